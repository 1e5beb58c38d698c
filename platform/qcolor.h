/*
 * Packs a colour into one 32-bit word that the painter writes straight into pixels, and pairs it
 * with a style that decides whether a fill paints.
 */
#pragma once

#include "qnamespace.h"

#include <cstdint>

// A colour as 0xAARRGGBB; colours made through setRgb are opaque.
class QColor {
public:
    QColor() = default;
    QColor(int r, int g, int b) { setRgb(r, g, b); }

    void setRgb(int r, int g, int b);
    int red() const { return (argb_ >> 16) & 0xff; }
    int green() const { return (argb_ >> 8) & 0xff; }
    int blue() const { return argb_ & 0xff; }
    uint32_t argb() const { return argb_; }

    bool operator==(const QColor& o) const { return argb_ == o.argb_; }

private:
    uint32_t argb_ = 0xff000000u;
};

class QBrush {
public:
    QBrush() = default;
    // Not explicit, so a bare QColor passed where a brush is expected becomes a solid fill.
    QBrush(const QColor& colour, Qt::BrushStyle style = Qt::SolidPattern) : colour_(colour), style_(style) {}

    const QColor& color() const { return colour_; }
    Qt::BrushStyle style() const { return style_; }

private:
    QColor colour_;
    // With this default QPainter::fillRect returns before writing a pixel.
    Qt::BrushStyle style_ = Qt::NoBrush;
};
