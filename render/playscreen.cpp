// The frame of a running game: the status panel, the playfield and its actors, in layers.
#include "gamewidget.h"
#include "screens.h"

namespace {

const QColor black(0, 0, 0);
const QColor white(255, 255, 255);

} // namespace

void GameWidget::drawPlaying()
{
    // The bomb's last tick of flight flashes the whole field white, under every layer.
    const QColor& background = bombTicks == 1 ? white : black;
    korvane::composeFrame(*this, background, [this](QPainter& p) {
        p.setPen(white);
        // Later layers cover earlier ones: the panel lies under anything that reaches its strip, and
        // explosions over everything.
        drawStats(p);
        drawBeams(p);
        drawStars(p);
        drawMothership(p);
        drawBonuses(p);
        drawEnemies(p);
        drawBullets(p);
        drawMines(p);
        drawBomb(p);
        drawShip(p);
        drawExplosions(p);
    });
}
