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

// The word PAUSED in the game's own font over a clear picture of the main window's screen, for the
// host to lay over the last frame while the game is paused; empty when there is no game to ask.
QPixmap drawPauseLabel();
