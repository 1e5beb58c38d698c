#pragma once

// Reading frames back: pixels by screen or logical position, and whether an image shows at a place.
#include "gamewidget.h"
#include "qpainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

namespace screenprobe {

struct Rgb {
    int r = -1;
    int g = -1;
    int b = -1;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool isBlack() const { return r == 0 && g == 0 && b == 0; }
    // On the frame and not black.
    bool isLit() const { return r > 0 || g > 0 || b > 0; }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline Rgb rgbOf(uint32_t argb)
{
    return Rgb{static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff),
               static_cast<int>(argb & 0xff)};
}

// The screen pixel, or (-1, -1, -1) off the image.
inline Rgb rgbAt(const QPixmap& frame, int sx, int sy)
{
    if (sx < 0 || sy < 0 || sx >= frame.width() || sy >= frame.height())
        return Rgb{};
    return rgbOf(frame.pixel(sx, sy));
}

// The quarter turn from the logical frame onto the screen, written out here on its own so that the
// tests do not lean on the code they check.
inline QPoint screenOf(const GameWidget& game, int x, int y)
{
    return game.lefthand ? QPoint(y, game.screenHeight - x) : QPoint(game.screenWidth - y, x);
}

inline Rgb logicalRgb(const GameWidget& game, const QPixmap& frame, int x, int y)
{
    const QPoint s = screenOf(game, x, y);
    return rgbAt(frame, s.x(), s.y());
}

// The screen pixel of the logical cell from (x, y) to (x + 1, y + 1), as rectangles (bars, glyphs)
// are placed; along one axis it lies one pixel from where the point (x, y) is drawn.
inline Rgb cellRgb(const GameWidget& game, const QPixmap& frame, int x, int y)
{
    return game.lefthand ? rgbAt(frame, y, game.screenHeight - x - 1)
                         : rgbAt(frame, game.screenWidth - y - 1, x);
}

// Top-left screen corner of a w by h sprite centred on logical (x, y).
inline QPoint spriteCornerOf(const GameWidget& game, int x, int y, int w, int h)
{
    const QPoint s = screenOf(game, x, y);
    return QPoint(s.x() - w / 2, s.y() - h / 2);
}

struct Match {
    int opaque = 0;   // fully opaque pixels of the image that fall on the frame
    int matching = 0; // of those, how many the frame shows unchanged
    int lit = 0;      // of those, how many find the frame not black
    bool whole() const { return opaque > 0 && matching == opaque; }
};

// Compares the block (sx, sy, w, h) of `image`, placed with its top left at screen (left, top), with
// the frame; w or h of -1 reach the image's edge.
inline Match matchImage(const QPixmap& frame, const QPixmap& image, int left, int top, int sx = 0, int sy = 0,
                        int w = -1, int h = -1)
{
    Match m;
    if (w < 0)
        w = image.width() - sx;
    if (h < 0)
        h = image.height() - sy;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint32_t source = image.pixel(sx + x, sy + y);
            const int fx = left + x;
            const int fy = top + y;
            if ((source >> 24) != 0xff || fx < 0 || fy < 0 || fx >= frame.width() || fy >= frame.height())
                continue;
            ++m.opaque;
            const Rgb shown = rgbOf(frame.pixel(fx, fy));
            m.matching += shown == rgbOf(source);
            m.lit += shown.isLit();
        }
    }
    return m;
}

// Whether the image is drawn whole, centred on logical (x, y).
inline Match matchSprite(const GameWidget& game, const QPixmap& frame, const QPixmap& image, int x, int y)
{
    const QPoint corner = spriteCornerOf(game, x, y, image.width(), image.height());
    return matchImage(frame, image, corner.x(), corner.y());
}

inline bool sameFrame(const QPixmap& a, const QPixmap& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (rgbOf(a.pixel(x, y)) != rgbOf(b.pixel(x, y)))
                return false;
    return true;
}

// Whether `shown`, a screen as a host presents it, lights every pixel that the game's own text
// routine lights for `text` at logical (x, y), opaque and in the same colour: the reference for any
// text that something other than the game draws in the game's font. At least `atLeast` pixels must
// be compared, so that a text drawn off the screen cannot pass.
inline testing::AssertionResult showsGameText(const GameWidget& game, const QPixmap& shown, int x, int y,
                                              const std::string& text, int atLeast)
{
    QPixmap reference(shown.width(), shown.height());
    std::fill(reference.bits(), reference.bits() + static_cast<size_t>(shown.width()) * shown.height(), 0u);
    {
        QPainter p(&reference);
        game.drawPixmapText(p, x, y, x, text.c_str());
    }
    int compared = 0;
    for (int sy = 0; sy < shown.height(); ++sy) {
        for (int sx = 0; sx < shown.width(); ++sx) {
            const uint32_t want = reference.pixel(sx, sy);
            if (want >> 24 == 0)
                continue;
            ++compared;
            if (shown.pixel(sx, sy) != (want | 0xff000000u))
                return testing::AssertionFailure() << "'" << text << "' differs at " << sx << "," << sy;
        }
    }
    if (compared < atLeast)
        return testing::AssertionFailure() << "'" << text << "' lights only " << compared << " pixels";
    return testing::AssertionSuccess();
}

} // namespace screenprobe
