// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::drawStats(QPainter&) {}
void GameWidget::drawBar(QPainter&, int, int, int, int, int, int, int) {}
