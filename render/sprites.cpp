// Where sprites land: the quarter turn between the logical frame and the screen, a sprite's corner,
// and the size an actor's picture takes at its depth.
#include "gamewidget.h"

QPoint GameWidget::toScreen(int x, int y) const
{
    if (lefthand)
        return QPoint(y, screenHeight - x);
    return QPoint(screenWidth - y, x);
}

QPoint GameWidget::toLogical(int sx, int sy) const
{
    if (lefthand)
        return QPoint(screenHeight - sy, sx);
    return QPoint(sy, screenWidth - sx);
}

QPoint GameWidget::spriteCorner(int x, int y, int w, int h) const
{
    // The halves drop their remainder: an odd sprite sits square on the point, an even one reaches a
    // pixel further toward the screen's top left than toward its bottom right, in both orientations.
    if (lefthand)
        return QPoint(y - w / 2, screenHeight - x - h / 2);
    return QPoint(screenWidth - y - w / 2, x - h / 2);
}

void GameWidget::drawSprite(QPainter& p, const QPixmap& pixmap, int x, int y) const
{
    QPoint corner = spriteCorner(x, y, pixmap.width(), pixmap.height());
    p.drawPixmap(corner.x(), corner.y(), pixmap, 0, 0, -1, -1);
}

QRect GameWidget::toScreenRect(int x, int y, int a, int b) const
{
    if (lefthand)
        return QRect(y, screenHeight - x - a, b, a);
    return QRect(screenWidth - y - b, x, b, a);
}

int GameWidget::sizeBand(int depth)
{
    return (100 - depth) / 25;
}

int GameWidget::enemyBand(int depth)
{
    return ((100 - depth) * 10) / 125;
}
