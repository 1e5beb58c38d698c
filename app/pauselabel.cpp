#include "korvane.h"

#include "gamewidget.h"
#include "qapplication.h"
#include "qpainter.h"

#include <algorithm>

namespace {

// How deep a line of the game's font is, across the screen's short side.
constexpr int lineDeep = 9;

} // namespace

QPixmap drawPauseLabel()
{
    auto* window = dynamic_cast<Korvane*>(qApp ? qApp->mainWidget() : nullptr);
    const GameWidget* game = window ? window->gameWidget : nullptr;
    if (!game || game->screenWidth <= 0 || game->screenHeight <= 0)
        return QPixmap();
    // A clear picture of the whole screen with the word where the game would centre it: turned for
    // the hand in force, like every text the game draws, and so read the same way.
    QPixmap label(game->screenWidth, game->screenHeight);
    uint32_t* pixels = label.bits();
    std::fill(pixels, pixels + static_cast<size_t>(label.width()) * label.height(), 0u);
    QPainter p(&label);
    game->drawPixmapTextCentered(p, 0, (game->screenWidth - lineDeep) / 2, game->screenHeight, "PAUSED");
    return label;
}
