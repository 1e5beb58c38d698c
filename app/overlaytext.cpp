#include "korvane.h"

#include "gamewidget.h"
#include "qapplication.h"
#include "qpainter.h"

#include <algorithm>

namespace {

// A line of the game's font across the screen's short side: the glyph's 9 and a gap of 1.
constexpr int lineDeep = 9;
constexpr int lineStep = 10;

} // namespace

QPixmap drawOverlayText(QSize, const std::vector<std::string>& lines)
{
    auto* window = dynamic_cast<Korvane*>(qApp ? qApp->mainWidget() : nullptr);
    const GameWidget* game = window ? window->gameWidget : nullptr;
    if (!game || game->screenWidth <= 0 || game->screenHeight <= 0 || lines.empty())
        return QPixmap();
    // A clear picture of the whole screen with the lines where the game would centre them: turned for
    // the hand in force, like every text the game draws, and so read the same way; the game's screen
    // is the size asked for. One line lies where the game's own centred word would.
    QPixmap label(game->screenWidth, game->screenHeight);
    uint32_t* pixels = label.bits();
    std::fill(pixels, pixels + static_cast<size_t>(label.width()) * label.height(), 0u);
    QPainter p(&label);
    const int deep = lineStep * (static_cast<int>(lines.size()) - 1) + lineDeep;
    int y = (game->screenWidth - deep) / 2;
    for (const std::string& line : lines) {
        game->drawPixmapTextCentered(p, 0, y, game->screenHeight, line.c_str());
        y += lineStep;
    }
    return label;
}
