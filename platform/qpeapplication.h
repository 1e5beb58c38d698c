#pragma once

#include "qapplication.h"

// The handheld environment's application object.
class QPEApplication : public QApplication {
public:
    enum Type { Tty = 0, GuiClient = 1, GuiServer = 2 };
    enum InputMethodHint { Normal = 0, AlwaysOff = 1, AlwaysOn = 2 };

    QPEApplication(int& argc, char** argv, Type type = GuiClient) : QApplication(argc, argv) { (void)type; }

    // There is no on-screen input method here: nothing covers the window either way.
    static void setInputMethodHint(QWidget*, InputMethodHint, const QString& = QString::null) {}
};
