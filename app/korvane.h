#pragma once

#include "qmainwindow.h"

class GameWidget;

// The main window: a thin frame around the one game widget.
class Korvane : public QMainWindow {
public:
    explicit Korvane(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);
    // The game widget goes with the window's children, and stores the handedness as it goes.
    ~Korvane() override = default;

    const char* className() const override { return "Korvane"; }

    GameWidget* gameWidget;
};
