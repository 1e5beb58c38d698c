// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

GameWidget::GameWidget(QWidget* parent, const char* name, unsigned int flags) : QWidget(parent, name, flags) {}
GameWidget::~GameWidget() {}
QString GameWidget::tr(const char* text, const char*) { return QString(text); }
void GameWidget::switchState(States) {}
void GameWidget::start() {}
void GameWidget::stop() {}
void GameWidget::timerTick() {}
void GameWidget::paintEvent(QPaintEvent*) {}
void GameWidget::resizeEvent(QResizeEvent*) {}
void GameWidget::showEvent(QShowEvent*) {}
void GameWidget::hideEvent(QHideEvent*) {}
