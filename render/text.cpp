// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::drawPixmapText(QPainter&, int, int, int, const char*) const {}
void GameWidget::drawPixmapTextCentered(QPainter&, int, int, int, const char*) const {}
void GameWidget::drawPixmapTextRightJustified(QPainter&, int, int, int, const char*) const {}
