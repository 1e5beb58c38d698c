// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::calculateBeams() {}
int GameWidget::getXCoord(int, int) const { return -1; }
int GameWidget::getYCoord(int, int) const { return -1; }
