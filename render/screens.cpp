// The prompt lines that the intro and the game-over screen share.
#include "screens.h"

namespace korvane {

void drawPrompts(const GameWidget& widget, QPainter& p)
{
    // Measured from the player's end, so they stay at the bottom of the held device on any size.
    const int flipY = widget.screenWidth - 36;
    const int startY = widget.screenWidth - 26;
    widget.drawPixmapTextCentered(p, 0, flipY, widget.screenHeight,
                                  GameWidget::tr("PRESS CURSOR UP/DOWN TO FLIP DISPLAY").latin1());
    widget.drawPixmapTextCentered(p, 0, startY, widget.screenHeight,
                                  GameWidget::tr("PRESS SPACE TO START").latin1());
}

} // namespace korvane
