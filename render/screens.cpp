// The column of images and the prompt lines that the intro and the game-over screen share.
#include "screens.h"

namespace korvane {

void drawImageColumn(const GameWidget& widget, QPainter& p, int spread)
{
    const int w = widget.screenWidth;
    const int h = widget.screenHeight;
    const QPixmap* images[] = {&widget.shipPixmap[widget.lefthand ? 1 : 0], &widget.mothershipPixmap,
                               &widget.enemyPixmap[0], &widget.minePixmap[0]};
    // Straight to screen pixels, each hand's from its own corner of the screen.
    const QPoint left[] = {
        {20, h - 55}, {80 + spread, h - 49}, {110 + spread, h - 35}, {140 + spread, h - 27}};
    const QPoint right[] = {
        {w - 38, 20}, {w - 95 - spread, 20}, {w - 125 - spread, 20}, {w - 155 - spread, 20}};
    for (int i = 0; i < 4; ++i) {
        const QPoint at = widget.lefthand ? left[i] : right[i];
        p.drawPixmap(at.x(), at.y(), *images[i], 0, 0, -1, -1);
    }
}

void drawPrompts(const GameWidget& widget, QPainter& p)
{
    // Measured from the player's end, so they stay at the bottom of the held device on any size.
    const int flipY = widget.screenWidth - 36;
    const int startY = widget.screenWidth - 26;
    widget.drawPixmapTextCentered(p, 0, flipY, widget.screenHeight,
                                  GameWidget::tr("PRESS CURSOR UP/DOWN TO FLIP DISPLAY").latin1());
    widget.drawPixmapTextCentered(p, 0, startY, widget.screenHeight,
                                  GameWidget::tr("PRESS SPACE TO START").latin1());
}

} // namespace korvane
