#include "qpainter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// x / 255 rounded to nearest, exact for every x up to 255 * 255 * 2.
inline uint32_t divide255(uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over of a partly transparent pixel (0 < alpha < 255), without premultiplied alpha.
inline uint32_t blendOver(uint32_t src, uint32_t dst)
{
    uint32_t sa = src >> 24;
    uint32_t da = dst >> 24;
    if (da == 255) {
        uint32_t ia = 255 - sa;
        // Red and blue side by side in 16-bit lanes: each lane's sum stays below 65536, and the
        // rounding divide done per lane gives what divide255 gives per channel.
        uint32_t rb = (src & 0x00ff00ffu) * sa + (dst & 0x00ff00ffu) * ia + 0x00800080u;
        rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
        uint32_t g = divide255(((src >> 8) & 0xff) * sa + ((dst >> 8) & 0xff) * ia);
        return 0xff000000u | rb | g << 8;
    }
    // A see-through destination: weigh each side by its share of the resulting coverage.
    uint32_t dw = divide255(da * (255 - sa));
    uint32_t oa = sa + dw;
    if (oa == 0)
        return 0;
    auto channel = [&](int shift) {
        uint32_t s = (src >> shift) & 0xff;
        uint32_t d = (dst >> shift) & 0xff;
        return (s * sa + d * dw + oa / 2) / oa;
    };
    return oa << 24 | channel(16) << 16 | channel(8) << 8 | channel(0);
}

// The minor coordinate's offset at step i of a line that moves `minor` over `major` steps:
// i * minor / major rounded to nearest, halves away from the start.
inline long long minorOffset(long long i, long long major, long long minor)
{
    __int128 num = static_cast<__int128>(2) * i * minor + major;
    return static_cast<long long>(num / (2 * static_cast<__int128>(major)));
}

// How many pixels from the start of src[0, n) are opaque; those are copied to dst on the way.
// Eight at a time where SSE2 is there: the frame's copy to the window is all opaque rows.
inline int copyOpaqueRun(uint32_t* dst, const uint32_t* src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        const __m128i both = _mm_and_si128(_mm_and_si128(a, b), alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(both, alpha)) != 0xffff)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), b);
    }
#endif
    for (; i < n && (src[i] >> 24) == 255; ++i)
        dst[i] = src[i];
    return i;
}

// How many pixels from the start of src[0, n) are fully transparent: the margins of sprites.
inline int clearRun(const uint32_t* src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 4));
        const __m128i either = _mm_and_si128(_mm_or_si128(a, b), alpha);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(either, zero)) != 0xffff)
            break;
    }
#endif
    while (i < n && (src[i] >> 24) == 0)
        ++i;
    return i;
}

// One row of source-over: opaque runs copied, clear runs skipped, partly transparent pixels blended.
void drawRow(uint32_t* dst, const uint32_t* src, int width)
{
    int i = 0;
    while (i < width) {
        const uint32_t alpha = src[i] >> 24;
        if (alpha == 255) {
            i += copyOpaqueRun(dst + i, src + i, width - i);
        } else if (alpha == 0) {
            i += clearRun(src + i, width - i);
        } else {
            dst[i] = blendOver(src[i], dst[i]);
            ++i;
        }
    }
}

// Source-over onto a destination known to be opaque: the first branch of blendOver, which for alpha
// 0 and 255 gives the destination and the source unchanged, so a run may hold those too.
inline uint32_t blendOntoOpaque(uint32_t src, uint32_t dst)
{
    const uint32_t sa = src >> 24;
    const uint32_t ia = 255 - sa;
    uint32_t rb = (src & 0x00ff00ffu) * sa + (dst & 0x00ff00ffu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    const uint32_t g = divide255(((src >> 8) & 0xff) * sa + ((dst >> 8) & 0xff) * ia);
    return 0xff000000u | rb | g << 8;
}

// blendOntoOpaque over n pixels; four at a time where SSE2 is there, with the same divide per
// channel in 16-bit lanes (s * a + d * (255 - a) + 128 stays below 65536).
void blendRunOntoOpaque(uint32_t* dst, const uint32_t* src, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(255);
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));
    auto blendTwo = [&](__m128i s, __m128i d) {
        const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
        __m128i x = _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a)));
        x = _mm_add_epi16(x, half);
        return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i low = blendTwo(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        const __m128i high = blendTwo(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_packus_epi16(low, high), alpha));
    }
    // The last one to three pixels in the same lanes: runs of sprites are short, so these are many.
    if (i + 2 <= n) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
        const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i two = blendTwo(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_packus_epi16(two, two), alpha));
        i += 2;
    }
    if (i < n) {
        const __m128i s = _mm_cvtsi32_si128(static_cast<int>(src[i]));
        const __m128i d = _mm_cvtsi32_si128(static_cast<int>(dst[i]));
        const __m128i one = blendTwo(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero));
        dst[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(_mm_packus_epi16(one, one), alpha)));
    }
#else
    for (; i < n; ++i)
        dst[i] = blendOntoOpaque(src[i], dst[i]);
#endif
}

// A copy of n pixels, inline: most opaque runs of a sprite are a few pixels long, too short for
// a call to memcpy to pay.
inline void copyRun(uint32_t* dst, const uint32_t* src, int n)
{
    if (n > 32) {
        std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(uint32_t));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    if (i + 2 <= n) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i)));
        i += 2;
    }
    if (i < n)
        dst[i] = src[i];
#else
    for (; i < n; ++i)
        dst[i] = src[i];
#endif
}

} // namespace

QPainter::QPainter(const QPaintDevice* device) : device_(device)
{
    if (device_)
        target_ = device_->paintTarget();
    if (!target_.pixels || target_.width <= 0 || target_.height <= 0 || target_.stride < target_.width)
        target_ = PaintTarget{};
}

QPainter::~QPainter()
{
    end();
}

void QPainter::end()
{
    const QPaintDevice* device = device_;
    device_ = nullptr;
    target_ = PaintTarget{};
    if (device)
        device->paintingDone();
}

void QPainter::drawPixmap(int x, int y, const QPixmap& pixmap, int sx, int sy, int sw, int sh)
{
    if (!target_.pixels || pixmap.isNull())
        return;
    // 64-bit so that no combination of int arguments overflows while clipping.
    long long dx = x, dy = y, left = sx, top = sy;
    long long w = sw < 0 ? pixmap.width() - left : sw;
    long long h = sh < 0 ? pixmap.height() - top : sh;
    // Clip the source to the image; a pixel (sx + i, sy + j) always lands on (x + i, y + j).
    if (left < 0) {
        w += left;
        dx -= left;
        left = 0;
    }
    if (top < 0) {
        h += top;
        dy -= top;
        top = 0;
    }
    w = std::min(w, pixmap.width() - left);
    h = std::min(h, pixmap.height() - top);
    // Then the destination to the device.
    if (dx < 0) {
        w += dx;
        left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        h += dy;
        top -= dy;
        dy = 0;
    }
    w = std::min(w, target_.width - dx);
    h = std::min(h, target_.height - dy);
    if (w <= 0 || h <= 0)
        return;

    const int width = static_cast<int>(w);
    const uint32_t* srcRow = pixmap.bits() + top * pixmap.width() + left;
    uint32_t* dstRow = target_.pixels + dy * target_.stride + dx;
    // Onto an opaque pixmap every result is opaque, so it stays opaque; the runs of the source are
    // read before this write is told, as they describe the source's pixels as they are now.
    const bool ontoOpaque = target_.state && target_.state->opaque;
    if (pixmap.isOpaque()) {
        noteWrite(true);
        // Whole rows on both sides (a frame to its window): one copy, as large as it gets.
        if (width == pixmap.width() && width == target_.stride) {
            std::memcpy(dstRow, srcRow,
                        static_cast<size_t>(width) * static_cast<size_t>(h) * sizeof(uint32_t));
            return;
        }
        for (long long row = 0; row < h; ++row, srcRow += pixmap.width(), dstRow += target_.stride)
            std::memcpy(dstRow, srcRow, static_cast<size_t>(width) * sizeof(uint32_t));
        return;
    }
    // Onto itself as it always was, as the runs would change under the painter; and a column or two
    // (the leaning ship) costs less pixel by pixel than looking up each row's runs.
    if (target_.state == pixmap.pixelState()) {
        noteWrite(ontoOpaque);
        for (long long row = 0; row < h; ++row, srcRow += pixmap.width(), dstRow += target_.stride)
            drawRow(dstRow, srcRow, width);
        return;
    }
    if (width < 3) {
        noteWrite(ontoOpaque);
        for (long long row = 0; row < h; ++row, srcRow += pixmap.width(), dstRow += target_.stride) {
            for (int i = 0; i < width; ++i) {
                const uint32_t alpha = srcRow[i] >> 24;
                if (alpha == 255)
                    dstRow[i] = srcRow[i];
                else if (alpha != 0)
                    dstRow[i] = blendOver(srcRow[i], dstRow[i]);
            }
        }
        return;
    }
    const PixelRuns& table = pixmap.runs();
    noteWrite(ontoOpaque);
    const int from = static_cast<int>(left);
    const int to = static_cast<int>(left + w);
    for (long long row = 0; row < h; ++row, srcRow += pixmap.width(), dstRow += target_.stride) {
        const PixelRun* run = table.runs.data() + table.rowStart[top + row];
        const PixelRun* end = table.runs.data() + table.rowStart[top + row + 1];
        for (; run != end && run->start < to; ++run) {
            const int a = std::max(run->start, from);
            const int b = std::min(run->end, to);
            if (a >= b)
                continue;
            if (run->opaque)
                copyRun(dstRow + (a - from), srcRow + (a - from), b - a);
            else if (ontoOpaque)
                blendRunOntoOpaque(dstRow + (a - from), srcRow + (a - from), b - a);
            else
                drawRow(dstRow + (a - from), srcRow + (a - from), b - a);
        }
    }
}

void QPainter::noteWrite(bool staysOpaque)
{
    if (!target_.state)
        return;
    ++target_.state->generation;
    target_.state->opaque = target_.state->opaque && staysOpaque;
}

void QPainter::fillRect(int x, int y, int w, int h, const QBrush& brush)
{
    if (!target_.pixels || brush.style() == Qt::NoBrush)
        return;
    long long left = std::max<long long>(x, 0);
    long long top = std::max<long long>(y, 0);
    long long right = std::min<long long>(static_cast<long long>(x) + w, target_.width);
    long long bottom = std::min<long long>(static_cast<long long>(y) + h, target_.height);
    if (left >= right || top >= bottom)
        return;
    const uint32_t colour = brush.color().argb();
    const bool solid = colour >> 24 == 255;
    noteWrite(solid);
    // A target with a state is all of its pixmap: painted over in full with a solid colour, it is opaque.
    if (target_.state && solid && left == 0 && top == 0 && right == target_.width && bottom == target_.height)
        target_.state->opaque = true;
    uint32_t* row = target_.pixels + top * target_.stride + left;
    for (long long r = top; r < bottom; ++r, row += target_.stride)
        std::fill_n(row, right - left, colour);
}

void QPainter::drawRect(int x, int y, int w, int h)
{
    if (!target_.pixels || w <= 0 || h <= 0)
        return;
    QBrush pen(pen_);
    long long right = static_cast<long long>(x) + w - 1;
    long long bottom = static_cast<long long>(y) + h - 1;
    // Each side as a one-pixel fill; the clamps keep far-off rectangles within int.
    auto side = [&](long long l, long long t, long long r, long long b) {
        l = std::clamp<long long>(l, -1, target_.width);
        r = std::clamp<long long>(r, -1, target_.width);
        t = std::clamp<long long>(t, -1, target_.height);
        b = std::clamp<long long>(b, -1, target_.height);
        fillRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l + 1),
                 static_cast<int>(b - t + 1), pen);
    };
    side(x, y, right, y);
    if (h > 1)
        side(x, bottom, right, bottom);
    if (h > 2) {
        side(x, y + 1LL, x, bottom - 1);
        if (w > 1)
            side(right, y + 1LL, right, bottom - 1);
    }
}

void QPainter::drawPoint(int x, int y)
{
    if (!target_.pixels || x < 0 || y < 0 || x >= target_.width || y >= target_.height)
        return;
    noteWrite(pen_.argb() >> 24 == 255);
    target_.pixels[static_cast<long long>(y) * target_.stride + x] = pen_.argb();
}

void QPainter::drawLine(int x1, int y1, int x2, int y2)
{
    if (!target_.pixels)
        return;
    const long long dxAbs = std::llabs(static_cast<long long>(x2) - x1);
    const long long dyAbs = std::llabs(static_cast<long long>(y2) - y1);
    if (dxAbs == 0 && dyAbs == 0) {
        drawPoint(x1, y1);
        return;
    }
    const uint32_t colour = pen_.argb();
    // A row or a column (the horizon and the cross lines on screen): the walk below would step
    // exactly these pixels, at more cost.
    if (dyAbs == 0 || dxAbs == 0) {
        const bool row = dyAbs == 0;
        const long long at = row ? y1 : x1;
        const long long size = row ? target_.width : target_.height;
        if (at < 0 || at >= (row ? target_.height : target_.width))
            return;
        const long long from = std::max<long long>(row ? std::min(x1, x2) : std::min(y1, y2), 0);
        const long long to = std::min<long long>(row ? std::max(x1, x2) : std::max(y1, y2), size - 1);
        if (from > to)
            return;
        noteWrite(colour >> 24 == 255);
        if (row) {
            std::fill_n(target_.pixels + at * target_.stride + from, to - from + 1, colour);
        } else {
            // One cache line a pixel: asking for the lines ahead keeps several misses in flight.
            constexpr long long ahead = 16;
            uint32_t* p = target_.pixels + from * target_.stride + at;
            for (long long i = from; i <= to; ++i, p += target_.stride) {
                if (i + ahead <= to)
                    __builtin_prefetch(p + ahead * target_.stride, 1);
                *p = colour;
            }
        }
        return;
    }
    // Walk along the longer axis (major), one pixel a step; the other (minor) follows the rounded
    // slope. Clipping picks the range of steps inside the device, so a line far off the device
    // costs no more than one that fits.
    const bool xMajor = dxAbs >= dyAbs;
    const long long major = xMajor ? dxAbs : dyAbs;
    const long long minor = xMajor ? dyAbs : dxAbs;
    const long long majorStart = xMajor ? x1 : y1;
    const long long minorStart = xMajor ? y1 : x1;
    const int majorDir = (xMajor ? x2 >= x1 : y2 >= y1) ? 1 : -1;
    const int minorDir = (xMajor ? y2 >= y1 : x2 >= x1) ? 1 : -1;
    const long long majorSize = xMajor ? target_.width : target_.height;
    const long long minorSize = xMajor ? target_.height : target_.width;

    // Steps i in [0, major] whose major coordinate majorStart + majorDir * i is on the device.
    long long first = 0, last = major;
    if (majorDir > 0) {
        first = std::max(first, -majorStart);
        last = std::min(last, majorSize - 1 - majorStart);
    } else {
        first = std::max(first, majorStart - (majorSize - 1));
        last = std::min(last, majorStart);
    }
    if (first > last)
        return;
    // The minor offset q(i) grows with i; keep the steps where minorStart + minorDir * q is on the device.
    long long qLow = minorDir > 0 ? -minorStart : minorStart - (minorSize - 1);
    long long qHigh = minorDir > 0 ? minorSize - 1 - minorStart : minorStart;
    if (minorOffset(first, major, minor) < qLow) {
        long long lo = first, hi = last + 1; // first step with q >= qLow lies in (lo, hi]
        while (hi - lo > 1) {
            long long mid = lo + (hi - lo) / 2;
            (minorOffset(mid, major, minor) >= qLow ? hi : lo) = mid;
        }
        first = hi;
    }
    if (first > last)
        return;
    if (minorOffset(last, major, minor) > qHigh) {
        long long lo = first - 1, hi = last; // last step with q <= qHigh lies in [lo, hi)
        while (hi - lo > 1) {
            long long mid = lo + (hi - lo) / 2;
            (minorOffset(mid, major, minor) <= qHigh ? lo : hi) = mid;
        }
        last = lo;
    }
    if (first > last)
        return;

    // From here on everything is on the device; step a pointer with the error term of the rounding.
    const long long twoMajor = 2 * major;
    const long long twoMinor = 2 * minor;
    __int128 num = static_cast<__int128>(2) * first * minor + major;
    long long q = static_cast<long long>(num / twoMajor);
    long long remainder = static_cast<long long>(num % twoMajor);
    long long mj = majorStart + majorDir * first;
    long long mn = minorStart + minorDir * q;
    const long long px = xMajor ? mj : mn;
    const long long py = xMajor ? mn : mj;
    const long long majorStep = xMajor ? majorDir : static_cast<long long>(majorDir) * target_.stride;
    const long long minorStep = xMajor ? static_cast<long long>(minorDir) * target_.stride : minorDir;
    noteWrite(colour >> 24 == 255);
    uint32_t* p = target_.pixels + py * target_.stride + px;
    // A steep line meets a new cache line every step, as a column does: ask for the rows ahead (where
    // the line will be within a pixel or so of this column's cache line).
    constexpr long long ahead = 16;
    const long long prefetchUntil = xMajor ? first - 1 : last - ahead;
    for (long long i = first;; ++i) {
        if (i <= prefetchUntil)
            __builtin_prefetch(p + ahead * majorStep, 1);
        *p = colour;
        if (i == last)
            break;
        p += majorStep;
        remainder += twoMinor;
        if (remainder >= twoMajor) {
            remainder -= twoMajor;
            p += minorStep;
        }
    }
}
