#include "gamewidget.h"

void GameWidget::keyPressEvent(QKeyEvent* e)
{
    QWidget::keyPressEvent(e);

    // The first tick of the next page; all pages on but one is one page back on the cycle.
    const int pageStart = (stateTicks / introPageTicks) * introPageTicks;
    const int pageForward = pageStart + introPageTicks;
    const int pageBack = pageStart + (introPages - 1) * introPageTicks;
    const bool menu = state == Intro || state == GameOver;

    switch (e->key()) {
    case Qt::Key_Escape:
        stop();
        break;
    case Qt::Key_Space:
    case Qt::Key_Enter:
        if (menu)
            start();
        else
            fireBullet();
        break;
    // Held sideways, the keys beside the screen's long edges fire and bomb; which is which follows
    // the hand that holds the device.
    case Qt::Key_Left:
        if (menu)
            flipScreen();
        else if (lefthand)
            fireBullet();
        else
            dropBomb();
        break;
    case Qt::Key_Right:
        if (menu)
            flipScreen();
        else if (lefthand)
            dropBomb();
        else
            fireBullet();
        break;
    // The key that jumps right in play turns the intro page forward. Only the intro turns pages:
    // in GameOver these reach the moves, which do nothing there.
    case Qt::Key_Up:
        if (state == Intro)
            stateTicks = lefthand ? pageForward : pageBack;
        else if (lefthand)
            moveRight();
        else
            moveLeft();
        break;
    case Qt::Key_Down:
        if (state == Intro)
            stateTicks = lefthand ? pageBack : pageForward;
        else if (lefthand)
            moveLeft();
        else
            moveRight();
        break;
    default:
        break;
    }
}
