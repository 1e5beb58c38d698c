#pragma once

#include "qcolor.h"
#include "qpixmap.h"

// Draws into one paint device in device pixels; everything outside the device is clipped.
class QPainter {
public:
    explicit QPainter(const QPaintDevice* device);
    ~QPainter();
    QPainter(const QPainter&) = delete;
    QPainter& operator=(const QPainter&) = delete;

    // Copies the rectangle (sx, sy, sw, sh) of the image with its top left at (x, y); -1 for sw or sh
    // reaches the image's edge. Alpha 0 leaves the destination, 255 copies, anything else blends.
    void drawPixmap(int x, int y, const QPixmap& pixmap, int sx = 0, int sy = 0, int sw = -1, int sh = -1);
    void fillRect(int x, int y, int w, int h, const QBrush& brush);
    // The one-pixel outline of the w by h rectangle, in the pen colour.
    void drawRect(int x, int y, int w, int h);
    // A one-pixel line in the pen colour, both end points included.
    void drawLine(int x1, int y1, int x2, int y2);
    void drawPoint(int x, int y);
    void setPen(const QColor& colour) { pen_ = colour; }
    const QColor& pen() const { return pen_; }
    // Ends painting early; the destructor does the same.
    void end();

private:
    // Tells a pixmap target that its pixels are about to change, and whether they stay opaque.
    void noteWrite(bool staysOpaque);

    const QPaintDevice* device_;
    PaintTarget target_;
    QColor pen_{0, 0, 0};
};
