#pragma once

#include "gamewidget.h"

// What the three screens (play, intro, game over) share: how a frame reaches the window, and the
// column of images and the two prompts of the intro and game-over screens.
namespace korvane {

inline const QColor black(0, 0, 0);
inline const QColor white(255, 255, 255);

// How deep a glyph of the bitmap font is along logical y.
constexpr int glyphDepth = 9;

// composeFrame for a screen whose layers write every pixel of the buffer themselves.
template <typename DrawLayers> void composeWholeFrame(GameWidget& widget, DrawLayers&& drawLayers)
{
    if (widget.buffer == nullptr)
        return;
    // The layers draw over every pixel, so the last frame's pixels, which the window may still
    // show, need not be kept for them.
    widget.buffer->discardPixels();
    {
        QPainter bufferPainter(widget.buffer);
        drawLayers(bufferPainter);
    }
    // With the buffer's painter closed, the window can take the finished buffer whole.
    QPainter widgetPainter(&widget);
    widgetPainter.drawPixmap(0, 0, *widget.buffer, 0, 0, -1, -1);
}

// Composes one frame: the buffer is filled with `background`, `drawLayers` paints into it, and the
// finished buffer reaches the widget at once (taken whole where it can be, else in a single copy),
// so the window never shows half a frame.
template <typename DrawLayers>
void composeFrame(GameWidget& widget, const QColor& background, DrawLayers&& drawLayers)
{
    composeWholeFrame(widget, [&](QPainter& p) {
        p.fillRect(0, 0, widget.screenWidth, widget.screenHeight, QBrush(background, Qt::SolidPattern));
        drawLayers(p);
    });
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

// The screen rectangle that the status panel (drawStats) may write.
QRect statusPanel(const GameWidget& widget);

// The frame's background filled with the beams, the side lines, the horizon and the moving cross
// lines in it, in one pass (see QPainter::fillWithLayer): the same pixels as filling the background
// and drawing the beams, provided the status panel, drawn next, shares no pixel with them. False,
// with nothing drawn, when that cannot be shown or the still lines are not kept yet: then fill and
// draw the beams as usual.
bool fillWithBeams(GameWidget& widget, QPainter& p, const QColor& background);

// The ship, the mothership, an enemy and a mine in a column down the left of the held device, beside
// the texts; `spread` moves the last three further down.
void drawImageColumn(const GameWidget& widget, QPainter& p, int spread);

// The two prompt lines at the bottom of the intro and game-over screens.
void drawPrompts(const GameWidget& widget, QPainter& p);

} // namespace korvane
