// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::fireBullet() {}
void GameWidget::moveLeft() {}
void GameWidget::moveRight() {}
void GameWidget::dropBomb() {}
void GameWidget::flipScreen() {}
void GameWidget::addScore(int) {}
