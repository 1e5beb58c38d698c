#include "korvane.h"
#include "qpeapplication.h"
#include "random.h"

#include <memory>

int main(int argc, char** argv)
{
    // Takes the host's options out of argv; the game has none of its own.
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    app.setSeeder(korvane::seedRandom);
    // A run is the main window with the game in it. The application ends a run by destroying the
    // window, and the game widget stores the handedness as it goes, while the application object
    // still exists.
    app.setRun(makeMainWindow);
    app.setOverlayText(drawOverlayText);
    return app.exec();
}
