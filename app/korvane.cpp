#include "korvane.h"

#include "gamewidget.h"
#include "random.h"

#include <ctime>

Korvane::Korvane(QWidget* parent, const char* name, unsigned int flags) : QMainWindow(parent, name, flags)
{
    // Whole seconds: two runs started within the same second play the same game.
    korvane::seedRandom(static_cast<unsigned>(std::time(nullptr)));
    // The program's name, the same in every language.
    setCaption("Korvane");
    gameWidget = new GameWidget(this, nullptr, 0);
    setCentralWidget(gameWidget);
    gameWidget->show();
}
