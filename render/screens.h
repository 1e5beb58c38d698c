#pragma once

#include "gamewidget.h"

// What the three screens (play, intro, game over) share: how a frame reaches the window, the two
// prompts of the intro and game-over screens, and the guard on translated statistics formats.
namespace korvane {

inline const QColor black(0, 0, 0);
inline const QColor white(255, 255, 255);

// Composes one frame: the buffer is filled with `background`, `drawLayers` paints into it, and the
// finished buffer reaches the widget in a single copy, so the window never shows half a frame.
template <typename DrawLayers>
void composeFrame(GameWidget& widget, const QColor& background, DrawLayers&& drawLayers)
{
    if (widget.buffer == nullptr)
        return;
    // Declared in this order, the widget painter closes before the buffer painter.
    QPainter bufferPainter(widget.buffer);
    QPainter widgetPainter(&widget);
    bufferPainter.fillRect(0, 0, widget.screenWidth, widget.screenHeight,
                           QBrush(background, Qt::SolidPattern));
    drawLayers(bufferPainter);
    widgetPainter.drawPixmap(0, 0, *widget.buffer, 0, 0, -1, -1);
}

// The two prompt lines at the bottom of the intro and game-over screens.
void drawPrompts(const GameWidget& widget, QPainter& p);

// True when `format` may be handed to snprintf with one int: exactly one plain %d (a width of one or
// two digits allowed), any number of %%, nothing else after a per cent sign.
bool isStatisticFormat(const char* format);

// Writes one statistics line into `out` (`size` bytes): through `translated` when it passes
// isStatisticFormat, otherwise through `untranslated`, which must be a safe format itself.
void formatStatistic(char* out, int size, const char* translated, const char* untranslated, int value);

} // namespace korvane
