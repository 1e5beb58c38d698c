// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::loadPixmaps() {}
QPoint GameWidget::toScreen(int, int) const { return QPoint(); }
QPoint GameWidget::toLogical(int, int) const { return QPoint(); }
QPoint GameWidget::spriteCorner(int, int, int, int) const { return QPoint(); }
void GameWidget::drawSprite(QPainter&, const QPixmap&, int, int) const {}
QRect GameWidget::toScreenRect(int, int, int, int) const { return QRect(); }
int GameWidget::sizeBand(int) { return 4; }
int GameWidget::enemyBand(int) { return -1; }
