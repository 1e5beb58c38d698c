// TEMPORARY placeholder: replaced by the real implementation.
#include "gamewidget.h"

void GameWidget::drawPlaying() {}
