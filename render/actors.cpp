// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::drawBeams(QPainter&) {}
void GameWidget::drawMothership(QPainter&) {}
void GameWidget::drawBonuses(QPainter&) {}
void GameWidget::drawEnemies(QPainter&) {}
void GameWidget::drawBullets(QPainter&) {}
void GameWidget::drawMines(QPainter&) {}
void GameWidget::drawBomb(QPainter&) {}
void GameWidget::drawShip(QPainter&) {}
void GameWidget::drawExplosions(QPainter&) {}
