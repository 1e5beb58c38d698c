#pragma once

#include "gamewidget.h"

// What the three screens (play, intro, game over) share: how a frame reaches the window, and the
// column of images and the two prompts of the intro and game-over screens.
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

// For drawings that come out the same frame after frame (texts, the beams): when `same` says that
// everything deciding the pixels is as it was when `kept` was recorded, those pixels are written
// again; otherwise `drawAfresh` draws and `kept` records it for the next time.
template <typename Draw> void drawKept(QPainter& p, PaintRecording& kept, bool same, Draw&& drawAfresh)
{
    if (same) {
        if (p.replay(kept))
            return;
        // Blended over what lies beneath: drawn afresh each time, as there is nothing to keep.
        if (kept.finished() && !kept.replayable()) {
            drawAfresh();
            return;
        }
    }
    p.startRecording(kept);
    drawAfresh();
    p.stopRecording();
}

// The ship, the mothership, an enemy and a mine in a column down the left of the held device, beside
// the texts; `spread` moves the last three further down.
void drawImageColumn(const GameWidget& widget, QPainter& p, int spread);

// The two prompt lines at the bottom of the intro and game-over screens.
void drawPrompts(const GameWidget& widget, QPainter& p);

} // namespace korvane
