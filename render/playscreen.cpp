// The frame of a running game: the status panel, the playfield and its actors, in layers.
#include "gamewidget.h"
#include "screens.h"

void GameWidget::drawPlaying()
{
    // The bomb's last tick of flight flashes the whole field white, under every layer.
    const QColor& background = bombTicks == 1 ? korvane::white : korvane::black;
    korvane::composeWholeFrame(*this, [&](QPainter& p) {
        const bool beamsDrawn = korvane::fillWithBeams(*this, p, background);
        if (!beamsDrawn)
            p.fillRect(0, 0, screenWidth, screenHeight, QBrush(background, Qt::SolidPattern));
        p.setPen(korvane::white);
        // Later layers cover earlier ones: the panel lies under anything that reaches its strip, and
        // explosions over everything.
        drawStats(p);
        if (!beamsDrawn)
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
