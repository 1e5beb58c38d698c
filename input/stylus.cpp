#include "gamewidget.h"

void GameWidget::mousePressEvent(QMouseEvent* e)
{
    QWidget::mousePressEvent(e);

    // A tap that starts a game does not arm the automatic fire: the stylus must be lifted and put
    // down again before a held press fires.
    if (state == Intro || state == GameOver) {
        start();
        return;
    }

    const QPoint p = toLogical(e->x(), e->y());
    // One jump per press, however far from the ship it lands.
    if (p.x() < shipX)
        moveLeft();
    else if (p.x() > shipX)
        moveRight();
    // Only the half of the field toward the horizon fires.
    if (p.y() < screenWidth / 2)
        fireBullet();

    autoFire = true;
    autoFireTicks = 0;
}

void GameWidget::mouseReleaseEvent(QMouseEvent*)
{
    autoFireTicks = 0;
    autoFire = false;
}
