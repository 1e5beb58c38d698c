#include "korvane.h"
#include "qpeapplication.h"

int main(int argc, char** argv)
{
    // Takes the host's options out of argv; the game has none of its own.
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    int result;
    {
        Korvane window(nullptr, nullptr, 0);
        app.setMainWidget(&window);
        // No on-screen keyboard over the play field.
        QPEApplication::setInputMethodHint(&window, QPEApplication::AlwaysOff, QString::null);
        window.showMaximized();
        result = app.exec();
        // Leaving the block destroys the window and the game widget in it, which stores the handedness
        // while the application object still exists.
    }
    return result;
}
