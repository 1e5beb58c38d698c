// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::dropMine(int, int) {}
void GameWidget::makeEnemy() {}
void GameWidget::makeExplosion(int, int, int) {}
void GameWidget::makeBonus(int, int, int) {}
void GameWidget::deleteBullet(int) {}
void GameWidget::deleteMine(int) {}
void GameWidget::deleteEnemy(int) {}
void GameWidget::deleteExplosion(int) {}
void GameWidget::deleteBonus(int) {}
