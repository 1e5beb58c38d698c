// KORVANE_OWN_MAIN: painting needs pixels only, no application.
#include "qpainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Pixels are read as 0xAARRGGBB, so this is the opaque form of the colour that canvas() fills
// with, (0x10, 0x20, 0x30). The two must change together, or expectDrawn() fails on pixels no test
// touched.
constexpr uint32_t background = 0xff102030u;
constexpr uint32_t white = 0xffffffffu;

// The starting surface is itself painted with fillRect(), so a broken full-size fill shows up in
// nearly all the tests here. The painter is a temporary that ends with its statement, before the
// pixmap is returned.
QPixmap canvas(int w = 12, int h = 9)
{
    QPixmap pm(w, h);
    QPainter(&pm).fillRect(0, 0, w, h, QBrush(QColor(0x10, 0x20, 0x30)));
    return pm;
}

// Every pixel of `pm` that `expected(x, y)` marks is `colour`; all others still show the background.
template <typename Marked> void expectDrawn(const QPixmap& pm, uint32_t colour, Marked expected)
{
    // ASSERT_EQ leaves only this helper, at the first wrong pixel, and the calling test carries
    // on. A caller that loops many times has to ask HasFatalFailure() itself if it wants to stop.
    for (int y = 0; y < pm.height(); ++y)
        for (int x = 0; x < pm.width(); ++x)
            ASSERT_EQ(pm.pixel(x, y), expected(x, y) ? colour : background) << "at " << x << "," << y;
}

// A device that counts how often painting on it ended.
class CountingDevice : public QPaintDevice {
public:
    // Only a reference is kept, so the pixmap must outlive the device. Painting lands in that
    // pixmap because its own target is passed on.
    explicit CountingDevice(QPixmap& pm) : pm_(pm) {}
    PaintTarget paintTarget() const override { return pm_.paintTarget(); }
    void paintingDone() const override { ++done; }
    // Mutable because paintingDone() is const and still has to count.
    mutable int done = 0;

private:
    QPixmap& pm_;
};

// The unclipped walk, one pixel a step: the rule the clipped line must reproduce exactly.
std::vector<std::pair<long long, long long>> referenceLine(long long x1, long long y1, long long x2,
                                                           long long y2)
{
    // The arithmetic is in long long because the distance between two int coordinates can be
    // nearly twice the largest int.
    long long dx = std::llabs(x2 - x1), dy = std::llabs(y2 - y1);
    int sx = x2 >= x1 ? 1 : -1, sy = y2 >= y1 ? 1 : -1;
    // On an exact diagonal both distances are equal and x counts as the major axis; the minor axis
    // then steps each time, so the choice does not alter the points.
    bool xMajor = dx >= dy;
    long long major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    std::vector<std::pair<long long, long long>> points;
    // Starting at major, half of the 2 * major threshold, is what rounds to the nearest pixel.
    // From (6,4) to (11,6), major is 5 and minor 2: err runs 5, 9, 13 and steps, leaving 3, then
    // 7, 11 and steps again, leaving 1. The points are (6,4), (7,4), (8,5), (9,5), (10,6), (11,6).
    long long x = x1, y = y1, err = major; // twice the distance to the rounding point, plus major
    // Both ends are included, so a line has major + 1 points. When the ends coincide, major is 0
    // and the one point is stored before the position moves.
    for (long long i = 0; i <= major; ++i) {
        points.emplace_back(x, y);
        err += 2 * minor;
        // With >= an exact half already steps, so ties go towards the end point. Drawing a line
        // backwards can therefore light different pixels, and the painter has to match that
        // direction too.
        bool step = err >= 2 * major;
        if (step)
            err -= 2 * major;
        if (xMajor) {
            x += sx;
            y += step ? sy : 0;
        } else {
            y += sy;
            x += step ? sx : 0;
        }
    }
    return points;
}

} // namespace

TEST(Painter, FillsAreClippedAtEveryEdge)
{
    struct Case {
        int x, y, w, h;
    } cases[] = {
        {2, 3, 4, 2},     {-3, 1, 5, 2}, {10, 2, 5, 3}, {4, -2, 2, 4}, {1, 7, 3, 9},
        {-5, -5, 40, 40}, {3, 3, 0, 4},  {3, 3, 4, -1}, {12, 0, 3, 3}, {-2147483647, -5, 2147483647, 10},
    };
    // The cases cross each edge in turn, cover the whole canvas, have no area, or start just past
    // the right edge. The last one ends at x = -2147483647 + 2147483647 = 0, which is exclusive,
    // so it must light nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        QPixmap pm = canvas();
        QPainter(&pm).fillRect(c.x, c.y, c.w, c.h, QBrush(QColor(255, 255, 255)));
        expectDrawn(pm, white, [&](int x, int y) {
            // The right and bottom edges are exclusive, and the sums are widened first so that the
            // expectation cannot overflow where the painter might.
            return x >= c.x && x < (long long)c.x + c.w && y >= c.y && y < (long long)c.y + c.h;
        });
    }
    // With Qt::NoBrush the colour is set but must not be used: the fill leaves the canvas as it
    // was.
    QPixmap pm = canvas();
    QPainter(&pm).fillRect(0, 0, 5, 5, QBrush(QColor(255, 255, 255), Qt::NoBrush));
    expectDrawn(pm, white, [](int, int) { return false; });
}

TEST(Painter, RectsAreOnePixelOutlines)
{
    struct Case {
        int x, y, w, h;
    } cases[] = {{2, 2, 5, 4},   {1, 1, 1, 1},   {3, 1, 1, 5}, {1, 3, 6, 1},  {4, 4, 2, 2},
                 {-2, -1, 6, 5}, {8, 6, 10, 10}, {2, 2, 0, 3}, {2, 2, 3, -2}, {-10, -10, 40, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        QPixmap pm = canvas();
        QPainter p(&pm);
        p.setPen(QColor(255, 255, 255));
        p.drawRect(c.x, c.y, c.w, c.h);
        // The outline lies within w by h pixels: x = 2 with w = 5 lights columns 2 to 6, not 7.
        // Clipping must not draw a new edge along the border, so the rectangle from (-10,-10),
        // whose sides are all outside, lights nothing.
        int right = c.x + c.w - 1, bottom = c.y + c.h - 1;
        expectDrawn(pm, white, [&](int x, int y) {
            bool inside = c.w > 0 && c.h > 0 && x >= c.x && x <= right && y >= c.y && y <= bottom;
            // A rectangle one pixel wide or high has its two sides on the same pixels and comes
            // out as a solid line or point. An empty or negative size fails the inside test and
            // draws nothing.
            return inside && (x == c.x || x == right || y == c.y || y == bottom);
        });
    }
}

TEST(Painter, PointsOffTheDeviceAreIgnored)
{
    QPixmap pm = canvas(4, 3);
    QPainter p(&pm);
    p.setPen(QColor(255, 255, 255));
    // The first two points are opposite corners of the 4 by 3 canvas and must be drawn. The other
    // four lie one pixel beyond the left, right, top and bottom edges, where an index computed
    // without a check could land on a neighbouring row.
    for (auto [x, y] : {std::pair{0, 0}, {3, 2}, {-1, 0}, {4, 1}, {1, -1}, {1, 3}})
        p.drawPoint(x, y);
    expectDrawn(pm, white, [](int x, int y) { return (x == 0 && y == 0) || (x == 3 && y == 2); });
}

TEST(Painter, LinesMatchTheUnclippedWalkInEveryOctantAndOffTheDevice)
{
    struct Case {
        int x1, y1, x2, y2;
    } cases[] = {
        // the eight octants from the middle, and the axes
        {6, 4, 11, 6},
        {6, 4, 8, 8},
        {6, 4, 5, 8},
        {6, 4, 0, 6},
        {6, 4, 0, 1},
        {6, 4, 4, 0},
        {6, 4, 8, 0},
        {6, 4, 11, 2},
        {0, 4, 11, 4},
        {3, 0, 3, 8},
        {2, 2, 2, 2},
        {0, 0, 8, 8},
        // entering, leaving or passing the device
        {-5, -3, 20, 12},
        {-50, 7, 30, 2},
        {5, -40, 7, 40},
        {11, 8, -30, -1},
        {-20, -20, -2, 30},
        {-100000, 5, 100000, 7},
        {5, 100000, 6, -100000},
        {-100, -100, -1, -50},
        {20, 1, 30, 8},
        // rows and columns, either way, cut at the edges or off the device
        {-5, 3, 30, 3},
        {20, 8, -20, 8},
        {4, -9, 4, 30},
        {11, 30, 11, -9},
        {-1, 0, -1, 8},
        {0, 9, 11, 9},
        {-100000, 2, 100000, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        QPixmap pm = canvas();
        QPainter p(&pm);
        p.setPen(QColor(255, 255, 255));
        p.drawLine(c.x1, c.y1, c.x2, c.y2);
        // One flag per pixel, row by row. The walk runs over the full line and only points on the
        // canvas are marked, so a clipped line that restarts at the edge with the wrong error term
        // differs from it by a pixel somewhere.
        std::vector<bool> lit(static_cast<size_t>(pm.width() * pm.height()));
        for (auto [x, y] : referenceLine(c.x1, c.y1, c.x2, c.y2))
            if (x >= 0 && y >= 0 && x < pm.width() && y < pm.height())
                lit[y * pm.width() + x] = true;
        expectDrawn(pm, white, [&](int x, int y) { return lit[y * pm.width() + x]; });
    }
}

TEST(Painter, ManyLinesAroundTheDeviceMatchTheUnclippedWalk)
{
    // A fixed seed makes each run draw the same lines, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        // The unsigned product wraps modulo 2^32 by definition, which the generator relies on; a
        // signed type would make the overflow undefined.
        seed = seed * 1103515245u + 12345u;
        // The low eight bits are dropped because they repeat with short periods in this kind of
        // generator. The result lies in -range to range, both included: next(30) takes 61 values.
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(2 * range + 1)) - range;
    };
    for (int n = 0; n < 3000; ++n) {
        // The offsets 6 and 4 centre the ends on the middle of the 12 by 9 canvas, giving x from
        // -24 to 36 and y from -21 to 29. This mixes lines that cross, enter, leave and miss it.
        int x1 = next(30) + 6, y1 = next(25) + 4, x2 = next(30) + 6, y2 = next(25) + 4;
        QPixmap pm = canvas();
        QPainter p(&pm);
        p.setPen(QColor(255, 255, 255));
        p.drawLine(x1, y1, x2, y2);
        std::vector<bool> lit(static_cast<size_t>(pm.width() * pm.height()));
        for (auto [x, y] : referenceLine(x1, y1, x2, y2))
            if (x >= 0 && y >= 0 && x < pm.width() && y < pm.height())
                lit[y * pm.width() + x] = true;
        SCOPED_TRACE(testing::Message() << x1 << "," << y1 << " to " << x2 << "," << y2);
        expectDrawn(pm, white, [&](int x, int y) { return lit[y * pm.width() + x]; });
        // Without this check a single fault could be reported for thousands of lines, since the
        // assertion inside expectDrawn() does not end this loop.
        if (HasFatalFailure())
            return;
    }
}

TEST(Painter, LinesSpanningTheWholeIntRangeStillLandRight)
{
    QPixmap pm = canvas();
    QPainter p(&pm);
    p.setPen(QColor(255, 255, 255));
    // The ends are 4294967294 apart on each axis, which no int can hold, so the clipping has to
    // compute in a wider type. Walking the line pixel by pixel would not be practical either, so
    // the expected pixels are given directly.
    p.drawLine(-2147483647, -2147483647, 2147483647, 2147483647);
    expectDrawn(pm, white, [](int x, int y) { return x == y; });

    // Level but for one step, which falls exactly half-way, at x = 0: the whole device is past it.
    QPixmap level = canvas();
    QPainter q(&level);
    q.setPen(QColor(255, 255, 255));
    // In the terms of referenceLine(), err starts at 4294967294 and gains 2 a pixel, reaching the
    // threshold of twice that after 2147483647 pixels, on arrival at x = 0. An error one unit too
    // small would leave the pixel at x = 0 in row 4.
    q.drawLine(-2147483647, 4, 2147483647, 3);
    expectDrawn(level, white, [](int, int y) { return y == 3; });
}

TEST(Painter, PixmapsKeepClearPixelsCopyOpaqueOnesAndBlendTheRest)
{
    QPixmap sprite(3, 2);
    // The clear pixel carries a strong colour under its zero alpha, so a painter that let this
    // colour through would be noticed.
    const uint32_t clear = 0x00ff00ffu, opaque = 0xff00ff00u, half = 0x80ff0000u;
    sprite.setPixel(0, 0, clear);
    sprite.setPixel(1, 0, opaque);
    sprite.setPixel(2, 0, half);
    sprite.setPixel(0, 1, opaque);
    sprite.setPixel(1, 1, half);
    sprite.setPixel(2, 1, clear);
    // 0x80 of red over (0x10, 0x20, 0x30): each channel (s * 128 + d * 127) / 255, rounded.
    const uint32_t blended = 0xff881018u;

    QPixmap pm = canvas(5, 4);
    QPainter(&pm).drawPixmap(1, 1, sprite);
    const uint32_t expected[4][5] = {
        {background, background, background, background, background},
        {background, background, opaque, blended, background},
        {background, opaque, blended, background, background},
        {background, background, background, background, background},
    };
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pm.pixel(x, y), expected[y][x]) << x << "," << y;

    // Onto a see-through destination the coverage adds up instead of turning opaque.
    QPixmap glass(1, 1);
    glass.setPixel(0, 0, 0x00000000u);
    // Takes only the half-transparent pixel at (2, 0) of the sprite. Over alpha 0 the destination
    // has no weight, so the source must arrive unchanged, with its alpha still 0x80.
    QPainter(&glass).drawPixmap(0, 0, sprite, 2, 0, 1, 1);
    EXPECT_EQ(glass.pixel(0, 0), half);
}

namespace {

// The rule for one pixel, written out plainly: alpha 0 keeps the destination, 255 copies, anything
// else weighs source and destination, rounded to nearest.
uint32_t over(uint32_t s, uint32_t d)
{
    // Colours are not premultiplied by alpha, so both alphas are needed as weights below.
    const uint32_t sa = s >> 24, da = d >> 24;
    if (sa == 0)
        return d;
    if (sa == 255)
        return s;
    auto ch = [](uint32_t p, int shift) { return (p >> shift) & 0xff; };
    if (da == 255) {
        uint32_t out = 0xff000000u;
        // Doubling the sum, adding 255 and dividing by 510 rounds a division by 255 to nearest in
        // integers. For s = 255, sa = 128 and d = 16 the sum is 34672, and (69344 + 255) / 510
        // gives 136, where plain division would give 135.
        for (int shift = 0; shift < 24; shift += 8)
            out |= ((2 * (ch(s, shift) * sa + ch(d, shift) * (255 - sa)) + 255) / 510) << shift;
        return out;
    }
    // The destination keeps the share of its alpha that the source leaves free. For 0x80 over
    // 0x80, dw is (2 * 128 * 127 + 255) / 510 = 64 and the resulting alpha oa is 192.
    const uint32_t dw = (2 * da * (255 - sa) + 255) / 510, oa = sa + dw;
    uint32_t out = oa << 24;
    // Dividing by oa turns the weighted sum back into a plain colour. It cannot be zero, because a
    // source alpha of 0 has already returned and oa is at least sa.
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((ch(s, shift) * sa + ch(d, shift) * dw + oa / 2) / oa) << shift;
    return out;
}

// A small generator whose whole state is the seed: two objects with equal seeds give the same
// sequence, which the replay tests use to repeat a drawing exactly.
struct Random {
    uint32_t seed;
    uint32_t next()
    {
        seed = seed * 1103515245u + 12345u;
        // Leaves 24 bits, so a value can serve as a colour without reaching the alpha byte.
        return seed >> 8;
    }
    // Gives 0 to n - 1. The argument must be positive, as 0 would divide by zero; callers pass
    // sizes that are at least 1.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

// A pixel of a sprite in stretches of one kind: clear, opaque or partly transparent, as sprites are.
uint32_t spritePixel(Random& r, int kind)
{
    const uint32_t colour = (r.next() & 0xffff) | (r.next() & 0xff) << 16;
    // Partial alpha runs from 1 to 254, so kind 2 never turns into a clear or an opaque pixel by
    // chance.
    const uint32_t alpha = kind == 0 ? 0 : kind == 1 ? 255 : 1 + r.below(254);
    return alpha << 24 | colour;
}

} // namespace

TEST(Painter, EveryBlendOntoAnOpaquePixelRoundsToNearest)
{
    // Source value x at alpha y + 1 in each channel (a different mapping per channel), over every
    // destination value d.
    QPixmap sprite(256, 254);
    // Rows 0 to 253 give alphas 1 to 254, those that really blend; 0 and 255 have rules of their
    // own in over().
    for (int y = 0; y < 254; ++y)
        for (int x = 0; x < 256; ++x)
            sprite.setPixel(x, y,
                            uint32_t(y + 1) << 24 | uint32_t(x) << 16 | uint32_t(255 - x) << 8 | (x ^ 0x5a));
    for (int d = 0; d < 256; ++d) {
        // An exclusive or with a constant and a subtraction from 255 both only reorder the 256
        // values. So as d runs, each channel meets all its destination values, and with x and y
        // all combinations of source, destination and alpha.
        const uint32_t dst = 0xff000000u | uint32_t(d) << 16 | uint32_t(d ^ 0xa5) << 8 | uint32_t(255 - d);
        QPixmap pm(256, 254);
        QPainter p(&pm);
        // The full fill makes the destination opaque, so over() takes its branch for da == 255,
        // which is the one under test here.
        p.fillRect(0, 0, 256, 254, QBrush(QColor(d, d ^ 0xa5, 255 - d)));
        p.drawPixmap(0, 0, sprite);
        for (int y = 0; y < 254; ++y)
            for (int x = 0; x < 256; ++x)
                ASSERT_EQ(pm.pixel(x, y), over(sprite.pixel(x, y), dst)) << x << "," << y << " over " << d;
    }
}

TEST(Painter, RandomSpritesWithRandomClipsMatchThePixelRule)
{
    Random r{2024};
    for (int n = 0; n < 600; ++n) {
        const int w = 1 + r.below(40), h = 1 + r.below(12);
        QPixmap sprite(w, h);
        // This copy of the sprite starts as opaque black, like a new pixmap, so the expectation
        // holds even when the sprite is never painted. From here on both must be changed together.
        std::vector<uint32_t> sp(static_cast<size_t>(w) * h, 0xff000000u);
        auto paintSprite = [&] {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w;) {
                    // Short runs of up to 3 pixels alternate with runs of up to 12, so changes of
                    // kind fall at many positions, including in the middle of any group of pixels
                    // handled together.
                    const int kind = r.below(3), len = 1 + r.below(r.below(2) ? 3 : 12);
                    for (int k = 0; k < len && x < w; ++k, ++x) {
                        sp[y * w + x] = spritePixel(r, kind);
                        sprite.setPixel(x, y, sp[y * w + x]);
                    }
                }
        };
        if (r.below(8) != 0) // else left as made: opaque black
            paintSprite();

        // Onto an opaque canvas or onto one with see-through pixels.
        const int cw = 1 + r.below(48), ch = 1 + r.below(16);
        const bool glass = r.below(3) == 0;
        QPixmap pm(cw, ch);
        std::vector<uint32_t> expected(static_cast<size_t>(cw) * ch);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const uint32_t c = glass ? spritePixel(r, r.below(3)) : 0xff000000u | (r.next() & 0xffffff);
                pm.setPixel(x, y, c);
                expected[y * cw + x] = c;
            }
        if (!glass && r.below(2)) {
            // Painted over in full, which makes the canvas opaque again as far as the painter knows;
            // black like the field, or another colour.
            const bool black = r.below(2);
            QPainter(&pm).fillRect(0, 0, cw, ch, QBrush(black ? QColor(0, 0, 0) : QColor(9, 99, 199)));
            // 0xff0963c7 is the opaque form of (9, 99, 199). The expected pixels have to follow
            // the fill, as the blends below start from them.
            std::fill(expected.begin(), expected.end(), black ? 0xff000000u : 0xff0963c7u);
        }

        // Each sprite twice, changed in between: what the painter knew of it must not outlive it.
        for (int round = 0; round < 2; ++round) {
            // The position ranges from 10 columns left of the canvas to 9 past its width, and from
            // 5 rows above to 4 past its height, so some draws are cut and some miss entirely.
            const int x = r.below(cw + 20) - 10, y = r.below(ch + 10) - 5;
            const int sx = r.below(w + 4) - 2, sy = r.below(h + 2) - 1;
            // A negative size means up to the end of the sprite, while 0 means nothing. Larger
            // values may reach beyond the sprite and have to be cut there.
            const int sw = r.below(4) == 0 ? -1 : r.below(w + 3), sh = r.below(4) == 0 ? -1 : r.below(h + 2);
            SCOPED_TRACE(testing::Message() << "sprite " << n << " round " << round << ": " << w << "x" << h
                                            << " at " << x << "," << y << " from " << sx << "," << sy << " "
                                            << sw << "x" << sh << (glass ? " onto glass" : ""));
            QPainter(&pm).drawPixmap(x, y, sprite, sx, sy, sw, sh);
            const long long right = sw < 0 ? w : (long long)sx + sw, bottom = sh < 0 ? h : (long long)sy + sh;
            for (int py = 0; py < ch; ++py)
                for (int px = 0; px < cw; ++px) {
                    // Canvas pixel px shows sprite column sx + (px - x). A negative sx therefore
                    // shifts the picture: with sx = -2, sprite column 0 lands at x + 2, not at x.
                    const long long fx = (long long)sx + px - x, fy = (long long)sy + py - y;
                    if (fx >= std::max(sx, 0) && fy >= std::max(sy, 0) &&
                        fx < std::min<long long>(right, w) && fy < std::min<long long>(bottom, h))
                        expected[py * cw + px] = over(sp[fy * w + fx], expected[py * cw + px]);
                    ASSERT_EQ(pm.pixel(px, py), expected[py * cw + px]) << px << "," << py;
                }
            if (round == 0) {
                if (r.below(2)) {
                    paintSprite();
                } else {
                    // Or painted over by a painter: a band of solid colour.
                    const int band = r.below(h);
                    // Changes one whole row through a painter instead of setPixel(), so anything
                    // remembered about the sprite must be dropped on this path as well.
                    QPainter(&sprite).fillRect(0, band, w, 1, QBrush(QColor(1, 2, 3)));
                    std::fill_n(sp.begin() + band * w, w, 0xff010203u);
                }
            }
        }
    }
}

TEST(Painter, PixmapSourceAndDestinationAreClipped)
{
    // Every source pixel opaque and distinct, so each destination pixel tells where it came from.
    QPixmap sprite(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            sprite.setPixel(x, y, 0xff000000u | (x + 1) << 8 | (y + 1));
    struct Case {
        int x, y, sx, sy, sw, sh;
    } cases[] = {
        {1, 1, 0, 0, -1, -1}, {-2, -1, 0, 0, -1, -1}, {4, 3, 0, 0, -1, -1}, {1, 1, 1, 1, 2, 1},
        {1, 1, 2, 1, -1, -1}, {1, 1, 1, 0, 10, 10},   {1, 1, -2, -1, 4, 3}, {1, 1, 0, 0, 0, 2},
        {1, 1, 5, 0, -1, -1}, {-9, 0, 0, 0, -1, -1},  {0, 5, 0, 0, -1, -1}, {2147483647, 0, 0, 0, -1, -1},
    };
    // With source (-2, -1) and size 4 by 3 drawn at (1, 1), the source ends at column 2 and row 2,
    // so four sprite pixels appear, at (3, 2) to (4, 3). The case at x = 2147483647 has a right
    // edge beyond int and must simply draw nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y << " from " << c.sx << "," << c.sy
                                        << " " << c.sw << "x" << c.sh);
        QPixmap pm = canvas(6, 5);
        QPainter(&pm).drawPixmap(c.x, c.y, sprite, c.sx, c.sy, c.sw, c.sh);
        long long right = c.sw < 0 ? 4 : (long long)c.sx + c.sw,
                  bottom = c.sh < 0 ? 3 : (long long)c.sy + c.sh;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                long long sx = (long long)c.sx + x - c.x, sy = (long long)c.sy + y - c.y;
                // A pixel must lie in the sprite and in the requested part. Either test alone
                // would let through parts that start before the sprite or run past it.
                bool from = sx >= 0 && sy >= 0 && sx < 4 && sy < 3 && sx >= c.sx && sy >= c.sy &&
                            sx < right && sy < bottom;
                ASSERT_EQ(pm.pixel(x, y), from ? sprite.pixel(sx, sy) : background) << x << "," << y;
            }
    }
}

TEST(Painter, EmptyTargetsDrawNothingAndEveryPainterEndsOnce)
{
    QPixmap empty;
    {
        // A pixmap made without a size has no pixels, so each call here has to stop before it
        // touches memory.
        QPainter p(&empty);
        p.fillRect(0, 0, 5, 5, QBrush(QColor(1, 2, 3)));
        p.drawLine(0, 0, 5, 5);
        p.drawRect(0, 0, 3, 3);
        p.drawPoint(0, 0);
        p.drawPixmap(0, 0, canvas());
    }
    EXPECT_TRUE(empty.isNull());

    QPixmap pm = canvas(3, 3);
    CountingDevice device(pm);
    {
        QPainter p(&device);
        p.drawPixmap(0, 0, QPixmap()); // an empty image copies nothing
        // An explicit end reports to the device at once. The destructor runs at the closing brace,
        // and the count checked after it must still be 1.
        p.end();
        EXPECT_EQ(device.done, 1);
        p.fillRect(0, 0, 3, 3, QBrush(QColor(255, 255, 255))); // after end: ignored
    }
    EXPECT_EQ(device.done, 1);
    expectDrawn(pm, white, [](int, int) { return false; });
}

int main(int argc, char** argv)
{
    // GoogleTest registers its tests during static initialisation, before main() is entered, so
    // those defined further down run as well.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// A pixmap of random opaque pixels: what lies beneath must not show through a replay.
QPixmap noise(Random& r, int w, int h)
{
    QPixmap pm(w, h);
    // The generator gives 24 bits, so the random value fills the colour and leaves the alpha at
    // 0xff.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pm.setPixel(x, y, 0xff000000u | r.next());
    return pm;
}

bool samePixels(const QPixmap& a, const QPixmap& b)
{
    // Sizes are compared first, as the loops use the size of a to read from both.
    if (a.width() != b.width() || a.height() != b.height())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

} // namespace

TEST(Painter, AReplayWritesWhatItsDrawingWroteLastWriteWinning)
{
    Random r{7};
    // Clear, opaque and clear again in each row: the clear pixels must leave what lies beneath.
    QPixmap sprite(7, 5);
    // Only clear and opaque pixels are used, since a blended one would make the recording unfit
    // for replay. The clear ones lie on diagonals, so a row holds several separate runs.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            sprite.setPixel(x, y, spritePixel(r, (x + y) % 3 == 0 ? 0 : 1));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const int w = 20 + r.below(20), h = 10 + r.below(20);
        // Lines, points, fills, outlines and sprites, some across the edges and over one another.
        auto drawing = [&, seed = r.next()](QPainter& p) {
            // Each call starts again from the captured seed, so the recorded and the direct
            // drawing issue identical commands.
            Random d{seed};
            for (int i = 0; i < 12; ++i) {
                p.setPen(QColor(d.below(256), d.below(256), d.below(256)));
                const int x = d.below(w + 10) - 5, y = d.below(h + 10) - 5;
                switch (d.below(5)) {
                case 0:
                    p.drawLine(x, y, d.below(w + 10) - 5, d.below(h + 10) - 5);
                    break;
                case 1:
                    p.drawPoint(x, y);
                    break;
                case 2:
                    p.fillRect(x, y, d.below(8), d.below(8), QBrush(p.pen()));
                    break;
                case 3:
                    p.drawRect(x, y, d.below(8), d.below(8));
                    break;
                default:
                    p.drawPixmap(x, y, sprite);
                }
            }
        };
        // The recording is made over different noise than the replay, so a background pixel
        // carried along by mistake would show. The replay target is a copy of the direct one, and
        // the two differ only if their drawings do.
        QPixmap recorded = noise(r, w, h), direct = noise(r, w, h), replayed = direct;
        PaintRecording recording;
        {
            QPainter p(&recorded);
            p.startRecording(recording);
            drawing(p);
            p.stopRecording();
        }
        ASSERT_TRUE(recording.replayable());
        {
            QPainter p(&direct);
            drawing(p);
        }
        {
            QPainter p(&replayed);
            // The recording is used after the painter and the pass that made it have finished, and
            // on another pixmap of the same size.
            ASSERT_TRUE(p.replay(recording));
        }
        EXPECT_TRUE(samePixels(replayed, direct));
    }
}

TEST(Painter, RecordingsStandOnlyForUnblendedDrawingsOnTargetsOfTheirShape)
{
    QPixmap half(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            half.setPixel(x, y, 0x80ff0000u);
    struct Case {
        const char* what;
        int w, h;        // the target the recording is replayed on
        bool blend, cut; // a blended pixel in the drawing; painting ended before the stop
        bool replays;
    } cases[] = {
        {"the same shape", 8, 6, false, false, true}, {"wider", 9, 6, false, false, false},
        {"taller", 8, 7, false, false, false},        {"blended", 8, 6, true, false, false},
        {"cut short", 8, 6, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPixmap source = canvas(8, 6);
        PaintRecording recording;
        {
            QPainter p(&source);
            p.startRecording(recording);
            p.setPen(QColor(255, 255, 255));
            p.drawLine(0, 0, 7, 5);
            // Pixels at alpha 0x80 depend on what lies beneath, so what they wrote on one target
            // is not valid for another, and the recording must declare itself unusable.
            if (c.blend)
                p.drawPixmap(3, 3, half);
            // Ending the painter while recording spoils the recording; the stop that follows must
            // be harmless and must not make it valid again.
            if (c.cut)
                p.end();
            p.stopRecording();
        }
        // Shape plays no part here: the recordings for the wider and taller targets are replayable
        // in themselves, and only replay() on those targets refuses them.
        EXPECT_EQ(recording.replayable(), !c.blend && !c.cut);
        QPixmap target = canvas(c.w, c.h);
        QPainter p(&target);
        EXPECT_EQ(p.replay(recording), c.replays);
        p.end();
        // A refused replay must leave the target untouched, so that the caller can still draw the
        // ordinary way.
        if (!c.replays)
            expectDrawn(target, white, [](int, int) { return false; });
    }
}

TEST(Painter, ARecordingTakesInTheRecordingsReplayedAndMadeWithinIt)
{
    QPixmap first = canvas(), second = canvas();
    PaintRecording inner, outer, earlier;
    {
        QPainter p(&first);
        p.setPen(QColor(255, 255, 255));
        p.startRecording(earlier);
        p.drawPoint(1, 1);
        p.stopRecording();
        // Recordings nest. The first stop below closes inner and the second closes outer, so the
        // point at (3, 3) belongs to both.
        p.startRecording(outer);
        p.drawPoint(2, 2);
        // What a replay writes counts as drawing for the recording that is open, so (1, 1) reaches
        // outer although it was first drawn before outer began.
        p.replay(earlier);
        p.startRecording(inner);
        p.drawPoint(3, 3);
        p.stopRecording();
        p.stopRecording();
    }
    ASSERT_TRUE(inner.replayable() && outer.replayable());
    ASSERT_TRUE(QPainter(&second).replay(outer));
    // One point comes from the replay, one from drawing directly and one from the nested
    // recording, so a missing pixel tells which way in was lost.
    expectDrawn(second, white, [](int x, int y) { return x == y && x >= 1 && x <= 3; });
    QPixmap third = canvas();
    ASSERT_TRUE(QPainter(&third).replay(inner));
    expectDrawn(third, white, [](int x, int y) { return x == 3 && y == 3; });
}

TEST(Painter, AFillWithALayerWritesWhatTheFillTheReplayAndTheColumnsWouldWrite)
{
    Random r{99};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int w = 1 + r.below(30), h = 1 + r.below(20);
        // Lines, points and fills, some across the edges; a full-width fill makes runs that carry on
        // from one row into the next.
        auto drawing = [&, seed = r.next()](QPainter& p) {
            Random d{seed};
            for (int i = 0; i < 10; ++i) {
                p.setPen(QColor(d.below(256), d.below(256), d.below(256)));
                const int x = d.below(w + 10) - 5, y = d.below(h + 10) - 5;
                switch (d.below(4)) {
                case 0:
                    p.drawLine(x, y, d.below(w + 10) - 5, d.below(h + 10) - 5);
                    break;
                case 1:
                    p.drawPoint(x, y);
                    break;
                case 2:
                    // The height is 0 to 2 rows, so an empty fill is among the cases too.
                    p.fillRect(0, y, w, d.below(3), QBrush(p.pen()));
                    break;
                default:
                    p.fillRect(x, y, d.below(8), d.below(8), QBrush(p.pen()));
                }
            }
        };
        PaintRecording layer;
        {
            QPixmap scratch = noise(r, w, h);
            QPainter p(&scratch);
            p.startRecording(layer);
            drawing(p);
            p.stopRecording();
        }
        // Columns on and off the device, either way round, over the same rows or not.
        const bool sameRows = r.below(2);
        // The ends run from -3 to h + 2 and are drawn independently, so from may exceed to, and a
        // column may lie partly or wholly off the canvas.
        const int from = r.below(h + 6) - 3, to = r.below(h + 6) - 3;
        std::vector<PaintColumn> columns;
        // Up to 11 columns, or none, in which case the call below gets a count of 0. Columns may
        // repeat or touch.
        for (int n = r.below(12); n > 0; --n)
            columns.push_back(sameRows
                                  ? PaintColumn{r.below(w + 4) - 2, from, to}
                                  : PaintColumn{r.below(w + 4) - 2, r.below(h + 6) - 3, r.below(h + 6) - 3});
        const QColor fill(r.below(256), r.below(256), r.below(256)), pen(r.below(256), r.below(256), 7);

        // The two start from different noise. They can only end up equal if the fill covers the
        // whole surface, so a pixel left out shows at once.
        QPixmap direct = noise(r, w, h), fused = noise(r, w, h);
        {
            // This order is the rule the combined call must keep: the layer covers the fill, and
            // the columns cover both.
            QPainter p(&direct);
            p.fillRect(0, 0, w, h, QBrush(fill));
            ASSERT_TRUE(p.replay(layer));
            p.setPen(pen);
            for (const PaintColumn& c : columns)
                p.drawLine(c.x, c.from, c.x, c.to);
        }
        {
            QPainter p(&fused);
            // The columns take their colour from the painter's pen, whereas the fill colour is an
            // argument and the layer brings its own colours.
            p.setPen(pen);
            ASSERT_TRUE(p.fillWithLayer(fill, layer, columns.data(), static_cast<int>(columns.size())));
        }
        ASSERT_TRUE(samePixels(fused, direct));
        // After a fill of the whole surface the pixmap must also know that it has no see-through
        // pixels.
        EXPECT_TRUE(fused.isOpaque());
    }
}

TEST(Painter, AFillWithALayerIsRefusedWhereAReplayWouldBe)
{
    QPixmap half(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            half.setPixel(x, y, 0x80ff0000u);
    PaintRecording blended, plain, other;
    {
        QPixmap source = canvas(8, 6);
        QPainter p(&source);
        p.startRecording(blended);
        p.drawPixmap(3, 3, half);
        p.stopRecording();
        // The second recording on the same painter starts afresh: the blend in the first must not
        // count against it.
        p.startRecording(plain);
        p.drawPoint(1, 1);
        p.stopRecording();
    }
    const QColor red(255, 0, 0);
    QPixmap target = canvas(8, 6);
    QPainter p(&target);
    EXPECT_FALSE(p.fillWithLayer(red, blended, nullptr, 0));
    // While a recording is open the combined call is refused, even though the layer itself would
    // fit.
    p.startRecording(other);
    EXPECT_FALSE(p.fillWithLayer(red, plain, nullptr, 0));
    p.stopRecording();
    QPixmap wider = canvas(9, 6);
    EXPECT_FALSE(QPainter(&wider).fillWithLayer(red, plain, nullptr, 0));
    p.end();
    // Three refusals were made, two of them on this target, and none may leave a part of the fill
    // behind.
    expectDrawn(target, white, [](int, int) { return false; });
}

namespace {

// A window's surface as the widgets give it to painters: all of a pixmap, that may adopt a frame.
struct Window : QPaintDevice {
    QPixmap surface;
    explicit Window(int w, int h) : surface(w, h) {}
    PaintTarget paintTarget() const override
    {
        // The target describes the pixmap's own memory, with the width standing for the step from
        // row to row as well.
        PaintTarget t{surface.writablePixels(), surface.width(), surface.width(), surface.height()};
        // Naming an adopter is what allows a painter to hand over a whole frame instead of copying
        // it. The cast is needed because paintTarget() is const; the windows made in these tests
        // are not.
        t.adopter = const_cast<QPixmap*>(&surface);
        return t;
    }
};

} // namespace

TEST(Painter, AWindowTakesAFinishedFrameWholeAndEachSideKeepsItsOwnPixelsAfter)
{
    Random r{5};
    QPixmap frame = noise(r, 6, 4);
    // A copy that is never painted on keeps the first frame for comparison while frame itself is
    // changed below.
    const QPixmap shown = frame;
    Window window(6, 4);
    QPainter(&window).drawPixmap(0, 0, frame);
    // Equal addresses prove that the pixels are shared, which comparing colours could not. Both
    // are read as const so that asking for the address does not itself count as a write.
    EXPECT_EQ(std::as_const(window.surface).bits(), std::as_const(frame).bits()) << "taken, not copied";
    EXPECT_TRUE(samePixels(window.surface, shown));

    // Written after, either side gets pixels of its own and the other keeps the frame.
    QPainter(&frame).drawPoint(0, 0);
    EXPECT_TRUE(samePixels(window.surface, shown));
    QPainter(&window).drawPixmap(0, 0, frame);
    // This write comes from the window's side, the reverse of the point drawn on the frame above;
    // now the frame has to stay as it was.
    QPainter(&window).fillRect(5, 3, 1, 1, QBrush(QColor(1, 2, 3)));
    EXPECT_EQ(frame.pixel(5, 3), shown.pixel(5, 3));
    EXPECT_EQ(window.surface.pixel(5, 3), 0xff010203u);

    // A frame drawn over in full after its pixels are let go: the window keeps showing the last one.
    QPainter(&window).drawPixmap(0, 0, frame);
    const QPixmap last = frame;
    frame.discardPixels();
    // The fill covers the whole frame, so nothing depends on what its pixels hold after they were
    // let go.
    QPainter(&frame).fillRect(0, 0, 6, 4, QBrush(QColor(200, 0, 0)));
    EXPECT_TRUE(samePixels(window.surface, last));

    // The same painter drawing on after it took the frame draws on a copy.
    {
        QPainter p(&window);
        p.drawPixmap(0, 0, frame);
        // The pen was never set, so the point is opaque black on the window, while the frame keeps
        // its red, 0xc8 being 200.
        p.drawPoint(2, 2);
    }
    EXPECT_EQ(frame.pixel(2, 2), 0xffc80000u);
    EXPECT_EQ(window.surface.pixel(2, 2), 0xff000000u);
}

TEST(Painter, AWindowCopiesAFrameItCannotTake)
{
    Random r{6};
    const QPixmap opaque = noise(r, 6, 4);
    QPixmap glass(6, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            glass.setPixel(x, y, 0x80204080u);
    struct Case {
        const char* what;
        const QPixmap* frame;
        bool painterOpen;
        int x;
    } cases[] = {
        {"a painter is open on the frame", &opaque, true, 0},
        {"see-through pixels", &glass, false, 0},
        {"not over all of the surface", &opaque, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPixmap frame = *c.frame;
        Window window(6, 4), expected(6, 4);
        // The reference is painted straight onto the pixmap, not through Window and its adopter,
        // and so shows what a plain draw gives.
        QPainter(&expected.surface).drawPixmap(c.x, 0, frame);
        {
            // The painter exists in all the cases, but is ended at once except where an open one
            // is the reason for copying. It could still write to the frame, and the window would
            // then share pixels that are being changed.
            QPainter open(&frame);
            if (!c.painterOpen)
                open.end();
            QPainter(&window).drawPixmap(c.x, 0, frame);
        }
        // Different addresses show that the pixels were copied; the next check shows that the
        // copy, blended or shifted by a column, is still right.
        EXPECT_NE(std::as_const(window.surface).bits(), std::as_const(frame).bits());
        EXPECT_TRUE(samePixels(window.surface, expected.surface));
    }
}
