#include "qpainter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

// Sixteen bytes of pixels in the machine's vector registers: SSE2 on amd64, NEON on aarch64. A target
// without such registers gets the same arithmetic a word at a time from the compiler.
typedef uint32_t Pixels __attribute__((vector_size(16)));
typedef uint64_t PixelPairs __attribute__((vector_size(16)));
typedef uint8_t Bytes __attribute__((vector_size(16)));
// A channel a lane, two pixels to a vector.
typedef uint16_t Channels __attribute__((vector_size(16)));

// The lanes take a pixel's bytes in memory order, where alpha comes fourth on little-endian machines.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

constexpr uint32_t alphaMask = 0xff000000u;
constexpr Pixels opaqueBlack = {alphaMask, alphaMask, alphaMask, alphaMask};

template <typename Vector> inline Vector load(const uint32_t* p)
{
    Vector v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename Vector> inline void store(uint32_t* p, Vector v)
{
#if defined(__aarch64__)
    // Through a vector lvalue: given a copy of sixteen bytes, the aarch64 compiler moves the vector
    // into a pair of general registers and stores those, sixteen bytes to an instruction, where a pair
    // of vector registers stores thirty-two. Elsewhere memcpy gives the vector store already. Loads
    // stay with memcpy: read the same way, the sprites' blending comes out longer.
    typedef Vector Unaligned __attribute__((aligned(alignof(uint32_t)), may_alias));
    *reinterpret_cast<Unaligned*>(p) = v;
#else
    std::memcpy(p, &v, sizeof v);
#endif
}

inline bool allZero(Pixels v)
{
    const PixelPairs halves = reinterpret_cast<PixelPairs>(v);
    return (halves[0] | halves[1]) == 0;
}

// Four opaque black pixels, the field's background under most of a sprite.
inline bool allOpaqueBlack(Pixels v)
{
#if defined(__aarch64__) && defined(__ARM_NEON)
    // The largest lane in one instruction, where the or of the two halves takes two.
    return vmaxvq_u32(v ^ opaqueBlack) == 0;
#else
    return allZero(v ^ opaqueBlack);
#endif
}

// x / 255 rounded to nearest, exact for every x up to 255 * 255 * 2.
inline uint32_t divide255(uint32_t x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Source-over onto an opaque pixel; for alpha 0 and 255 it gives the destination and the source
// unchanged, so a run may hold those too.
inline uint32_t blendOntoOpaque(uint32_t src, uint32_t dst)
{
    const uint32_t sa = src >> 24;
    const uint32_t ia = 255 - sa;
    // Red and blue side by side in 16-bit lanes: each lane's sum stays below 65536, and the rounding
    // divide done per lane gives what divide255 gives per channel.
    uint32_t rb = (src & 0x00ff00ffu) * sa + (dst & 0x00ff00ffu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    const uint32_t g = divide255(((src >> 8) & 0xff) * sa + ((dst >> 8) & 0xff) * ia);
    return alphaMask | rb | g << 8;
}

// Source-over of a partly transparent pixel (0 < alpha < 255), without premultiplied alpha.
inline uint32_t blendOver(uint32_t src, uint32_t dst)
{
    const uint32_t sa = src >> 24;
    const uint32_t da = dst >> 24;
    if (da == 255)
        return blendOntoOpaque(src, dst);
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

// The minor coordinate's offset at step i (0 <= i <= major) of a line that moves `minor` (<= major)
// over `major` steps: i * minor / major rounded to nearest, halves away from the start; and twice
// what is left over, plus major, which the walk carries as its error term. Both sides of a line are
// ints, so i * minor stays below 2^64; splitting it by major keeps every sum within 64 bits.
struct MinorStep {
    long long offset;
    long long remainder; // in [0, 2 * major)
};

inline MinorStep minorStep(long long i, long long major, long long minor)
{
    const uint64_t product = static_cast<uint64_t>(i) * static_cast<uint64_t>(minor);
    const uint64_t m = static_cast<uint64_t>(major);
    const uint64_t whole = product / m;
    const uint64_t left = 2 * (product % m) + m; // below 3 * major
    const bool up = left >= 2 * m;
    return {static_cast<long long>(whole + up), static_cast<long long>(up ? left - 2 * m : left)};
}

inline long long minorOffset(long long i, long long major, long long minor)
{
    return minorStep(i, major, minor).offset;
}

// How many pixels from the start of src[0, n) are opaque; those are copied to dst on the way. Eight
// at a time: the frame's copy to the window is all opaque rows.
inline int copyOpaqueRun(uint32_t* dst, const uint32_t* src, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const Pixels a = load<Pixels>(src + i);
        const Pixels b = load<Pixels>(src + i + 4);
        if (!allZero(~(a & b) & alphaMask))
            break;
        store(dst + i, a);
        store(dst + i + 4, b);
    }
    for (; i < n && (src[i] >> 24) == 255; ++i)
        dst[i] = src[i];
    return i;
}

// How many pixels from the start of src[0, n) are fully transparent: the margins of sprites.
inline int clearRun(const uint32_t* src, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        if (!allZero((load<Pixels>(src + i) | load<Pixels>(src + i + 4)) & alphaMask))
            break;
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

// Two pixels a vector, a channel a 16-bit lane: the low or the high half of four pixels' bytes.
inline Channels lowChannels(Bytes v)
{
    return reinterpret_cast<Channels>(
        __builtin_shufflevector(v, Bytes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

inline Channels highChannels(Bytes v)
{
    return reinterpret_cast<Channels>(
        __builtin_shufflevector(v, Bytes{}, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

// The four pixels back from their channels, each of which is below 256.
inline Pixels packChannels(Channels low, Channels high)
{
#if defined(__SSE2__)
    // The saturating pack is the same for lanes below 256, and needs no masking first.
    typedef short Words __attribute__((vector_size(16)));
    return reinterpret_cast<Pixels>(
        __builtin_ia32_packuswb128(reinterpret_cast<Words>(low), reinterpret_cast<Words>(high)));
#else
    return reinterpret_cast<Pixels>(__builtin_shufflevector(reinterpret_cast<Bytes>(low),
                                                            reinterpret_cast<Bytes>(high), 0, 2, 4, 6, 8, 10,
                                                            12, 14, 16, 18, 20, 22, 24, 26, 28, 30));
#endif
}

// blendOntoOpaque of two pixels' channels: s * a + d * (255 - a) + 128 stays below 65536, so the
// rounding divide per lane is divide255's. The alpha lanes come out as junk for the caller to set.
inline Channels blendChannelsOntoOpaque(Channels s, Channels d)
{
    const Channels a = __builtin_shufflevector(s, s, 3, 3, 3, 3, 7, 7, 7, 7);
    const Channels x = s * a + d * (255 - a) + 128;
    return (x + (x >> 8)) >> 8;
}

// blendOntoOpaque of four pixels.
inline void blendFourOntoOpaque(uint32_t* dst, const uint32_t* src)
{
    const Bytes s = load<Bytes>(src);
    const Bytes d = load<Bytes>(dst);
    const Pixels out = packChannels(blendChannelsOntoOpaque(lowChannels(s), lowChannels(d)),
                                    blendChannelsOntoOpaque(highChannels(s), highChannels(d)));
    store(dst, out | alphaMask);
}

// blendFourOntoOpaque with the source's products worked out beforehand (see SpriteSpans).
inline void blendFourWeightedOntoOpaque(uint32_t* dst, const uint16_t* weighted, const uint16_t* inverse)
{
    Channels w0, w1, v0, v1;
    std::memcpy(&w0, weighted, sizeof w0);
    std::memcpy(&w1, weighted + 8, sizeof w1);
    std::memcpy(&v0, inverse, sizeof v0);
    std::memcpy(&v1, inverse + 8, sizeof v1);
    const Bytes d = load<Bytes>(dst);
    const Channels low = w0 + lowChannels(d) * v0;
    const Channels high = w1 + highChannels(d) * v1;
    store(dst, packChannels((low + (low >> 8)) >> 8, (high + (high >> 8)) >> 8) | alphaMask);
}

// blendOntoOpaque over n pixels, four at a time.
void blendRunOntoOpaque(uint32_t* dst, const uint32_t* src, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        blendFourOntoOpaque(dst + i, src + i);
    // The last one to three pixels in the same lanes: runs of sprites are short, so these are many.
    auto blendLow = [](PixelPairs s, PixelPairs d) {
        return packChannels(blendChannelsOntoOpaque(lowChannels(reinterpret_cast<Bytes>(s)),
                                                    lowChannels(reinterpret_cast<Bytes>(d))),
                            Channels{});
    };
    if (i + 2 <= n) {
        const Pixels two = blendLow(PixelPairs{load<uint64_t>(src + i)}, PixelPairs{load<uint64_t>(dst + i)});
        store(dst + i, reinterpret_cast<PixelPairs>(two | alphaMask)[0]);
        i += 2;
    }
    if (i < n)
        dst[i] = blendLow(PixelPairs{src[i]}, PixelPairs{dst[i]})[0] | alphaMask;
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
    for (; i + 4 <= n; i += 4)
        store(dst + i, load<Pixels>(src + i));
    if (i + 2 <= n) {
        store(dst + i, load<uint64_t>(src + i));
        i += 2;
    }
    if (i < n)
        dst[i] = src[i];
}

// A long copy, thirty-two pixels a step, for whole rows (a frame to its window). Plain moves rather
// than memcpy: at the sizes of a small frame the C library chooses string moves, which are no
// faster here and cost a counted instruction per byte.
inline void copyPixels(uint32_t* dst, const uint32_t* src, long long n)
{
    long long i = 0;
    for (; i + 32 <= n; i += 32) {
        const Pixels a = load<Pixels>(src + i), b = load<Pixels>(src + i + 4);
        const Pixels c = load<Pixels>(src + i + 8), d = load<Pixels>(src + i + 12);
        const Pixels e = load<Pixels>(src + i + 16), f = load<Pixels>(src + i + 20);
        const Pixels g = load<Pixels>(src + i + 24), h = load<Pixels>(src + i + 28);
        store(dst + i, a);
        store(dst + i + 4, b);
        store(dst + i + 8, c);
        store(dst + i + 12, d);
        store(dst + i + 16, e);
        store(dst + i + 20, f);
        store(dst + i + 24, g);
        store(dst + i + 28, h);
    }
    for (; i + 4 <= n; i += 4)
        store(dst + i, load<Pixels>(src + i));
    for (; i < n; ++i)
        dst[i] = src[i];
}

// n pixels of one colour, thirty-two a step: a loop of one store a step runs only as fast as its
// place in the code lets the processor fetch it, several stores a step as fast as the memory takes
// them, and fewer steps are fewer instructions.
inline void fillRun(uint32_t* dst, long long n, uint32_t colour)
{
    const Pixels v = Pixels{} + colour;
    long long i = 0;
    for (; i + 32 <= n; i += 32) {
        store(dst + i, v);
        store(dst + i + 4, v);
        store(dst + i + 8, v);
        store(dst + i + 12, v);
        store(dst + i + 16, v);
        store(dst + i + 20, v);
        store(dst + i + 24, v);
        store(dst + i + 28, v);
    }
    for (; i + 4 <= n; i += 4)
        store(dst + i, v);
    for (; i < n; ++i)
        dst[i] = colour;
}

} // namespace

QPainter::QPainter(const QPaintDevice* device) : device_(device)
{
    if (device_)
        target_ = device_->paintTarget();
    if (!target_.pixels || target_.width <= 0 || target_.height <= 0 || target_.stride < target_.width)
        target_ = PaintTarget{};
    if (target_.state)
        ++target_.state->painters;
    if (target_.adopter)
        target_.adopter->notePainter(1);
}

QPainter::~QPainter()
{
    end();
}

void QPainter::end()
{
    const QPaintDevice* device = device_;
    device_ = nullptr;
    if (target_.state)
        --target_.state->painters;
    if (target_.adopter)
        target_.adopter->notePainter(-1);
    target_ = PaintTarget{};
    adopted_ = false;
    // A recording cut short stays unfinished, and so is never replayed.
    recording_ = nullptr;
    if (device)
        device->paintingDone();
}

void QPainter::drawPixmap(int x, int y, const QPixmap& pixmap, int sx, int sy, int sw, int sh)
{
    if (!target_.pixels || pixmap.isNull())
        return;
    // A whole opaque picture over all of a window's surface (a finished frame): the surface takes
    // the picture's pixels rather than a copy, when no other painter is writing either of them.
    if (target_.adopter && !recording_ && x == 0 && y == 0 && sx == 0 && sy == 0 &&
        (sw == -1 || sw == pixmap.width()) && (sh == -1 || sh == pixmap.height()) &&
        target_.adopter->painters() == 1 && target_.adopter->adopt(pixmap)) {
        adopted_ = true;
        return;
    }
    ownPixels();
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
    if (recording_)
        recordPixmap(dstRow - target_.pixels, srcRow, pixmap.width(), width, h,
                     target_.state == pixmap.pixelState());
    if (pixmap.isOpaque()) {
        noteWrite(true);
        // Whole rows on both sides (a frame to its window): one copy, as large as it gets.
        if (width == pixmap.width() && width == target_.stride) {
            const long long pixels = width * h;
            // Far past the caches (a frame of 1080x1920) the C library's copy stores around them,
            // without reading the window's memory in first; below that, plain moves are faster.
            constexpr long long uncachedBytes = 4 << 20;
            if (pixels * static_cast<long long>(sizeof(uint32_t)) >= uncachedBytes)
                std::memcpy(dstRow, srcRow, static_cast<size_t>(pixels) * sizeof(uint32_t));
            else
                copyPixels(dstRow, srcRow, pixels);
            return;
        }
        for (long long row = 0; row < h; ++row, srcRow += pixmap.width(), dstRow += target_.stride)
            copyPixels(dstRow, srcRow, width);
        return;
    }
    // A whole sprite onto an opaque target with room on its right for the blend spans' run-on: its
    // spans, with nothing to clip.
    if (ontoOpaque && target_.state != pixmap.pixelState() && left == 0 && top == 0 && w == pixmap.width() &&
        h == pixmap.height()) {
        const SpriteSpans& spans = pixmap.spans();
        if (dx + spans.reach <= target_.width) {
            noteWrite(true);
            const SpriteSpan* span = spans.spans.data();
            for (long long row = 0; row < h; ++row, dstRow += target_.stride) {
                const long long rowAt = row * spans.stride;
                for (const SpriteSpan* end = spans.spans.data() + spans.rowStart[row + 1]; span != end;
                     ++span) {
                    uint32_t* d = dstRow + span->start;
                    const long long at = rowAt + span->start;
                    if (span->copy) {
                        copyRun(d, spans.pixels.data() + at, span->length);
                    } else {
                        const uint16_t* weighted = spans.weighted.data() + 4 * at;
                        const uint16_t* inverse = spans.inverse.data() + 4 * at;
                        const uint32_t* onBlack = spans.onBlack.data() + at;
                        for (int i = 0; i < span->length; i += 4) {
                            if (allOpaqueBlack(load<Pixels>(d + i)))
                                store(d + i, load<Pixels>(onBlack + i));
                            else
                                blendFourWeightedOntoOpaque(d + i, weighted + 4 * i, inverse + 4 * i);
                        }
                    }
                }
            }
            return;
        }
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
    target_.state->changed();
    target_.state->opaque = target_.state->opaque && staysOpaque;
}

void QPainter::fillRect(int x, int y, int w, int h, const QBrush& brush)
{
    ownPixels();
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
    // Whole rows that follow one another in memory (a frame's background): one run.
    if (!recording_ && left == 0 && right == target_.width && target_.stride == target_.width) {
        fillRun(row, (bottom - top) * target_.width, colour);
        return;
    }
    for (long long r = top; r < bottom; ++r, row += target_.stride) {
        if (recording_)
            recording_->add(row - target_.pixels, colour, right - left);
        fillRun(row, right - left, colour);
    }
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
    ownPixels();
    if (!target_.pixels || x < 0 || y < 0 || x >= target_.width || y >= target_.height)
        return;
    noteWrite(pen_.argb() >> 24 == 255);
    const long long at = static_cast<long long>(y) * target_.stride + x;
    if (recording_)
        recording_->add(at, pen_.argb(), 1);
    target_.pixels[at] = pen_.argb();
}

void QPainter::drawLine(int x1, int y1, int x2, int y2)
{
    ownPixels();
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
            if (recording_)
                recording_->add(at * target_.stride + from, colour, to - from + 1);
            std::fill_n(target_.pixels + at * target_.stride + from, to - from + 1, colour);
        } else {
            const long long stride = target_.stride;
            uint32_t* p = target_.pixels + from * stride + at;
            long long i = from;
            if (recording_) {
                for (long long r = from; r <= to; ++r)
                    recording_->add(p - target_.pixels + (r - from) * stride, colour, 1);
            }
            // One cache line a pixel: on a target larger than the processor's caches, asking for the
            // lines ahead keeps several misses in flight; on a small one they are there already.
            constexpr long long ahead = 16;
            constexpr long long cachedBytes = 1 << 20;
            if (stride * target_.height * static_cast<long long>(sizeof(uint32_t)) > cachedBytes) {
                for (; i + ahead <= to; ++i, p += stride) {
                    __builtin_prefetch(p + ahead * stride, 1);
                    *p = colour;
                }
            }
            for (; i + 4 <= to + 1; i += 4, p += 4 * stride) {
                p[0] = colour;
                p[stride] = colour;
                p[2 * stride] = colour;
                p[3 * stride] = colour;
            }
            for (; i <= to; ++i, p += stride)
                *p = colour;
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
    const MinorStep start = minorStep(first, major, minor);
    const long long q = start.offset;
    long long remainder = start.remainder;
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
        if (recording_)
            recording_->add(p - target_.pixels, colour, 1);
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

void PaintRecording::clear()
{
    runs_.clear();
    runsInOrder_.clear();
    values_.clear();
    singles_.clear();
    singleValues_.clear();
    stride_ = width_ = height_ = 0;
    finished_ = blended_ = false;
    opaque_ = true;
    outer_ = nullptr;
}

void PaintRecording::add(long long offset, const uint32_t* values, long long n)
{
    if (n <= 0)
        return;
    if (outer_)
        outer_->add(offset, values, n);
    const auto first = static_cast<uint32_t>(values_.size());
    values_.insert(values_.end(), values, values + n);
    for (long long i = 0; i < n; ++i)
        opaque_ = opaque_ && values[i] >> 24 == 255;
    // A run that carries on where the last one ended, in the target and in the values, joins it.
    if (!runs_.empty()) {
        Run& last = runs_.back();
        if (last.offset + last.length == offset && last.first + last.length == first) {
            last.length += static_cast<uint32_t>(n);
            return;
        }
    }
    runs_.push_back({offset, first, static_cast<uint32_t>(n)});
}

void PaintRecording::add(long long offset, uint32_t value, long long n)
{
    if (n <= 0)
        return;
    const std::vector<uint32_t> run(static_cast<size_t>(n), value);
    add(offset, run.data(), n);
}

void QPainter::startRecording(PaintRecording& recording)
{
    recording.clear();
    recording.stride_ = target_.stride;
    recording.width_ = target_.width;
    recording.height_ = target_.height;
    recording.outer_ = recording_;
    recording_ = &recording;
}

void PaintRecording::finish()
{
    // Each pixel keeps the value written last, so the pixels may then be written in any order: runs
    // of neighbouring pixels, and the lone pixels (a steep line, a column) in a list of their own.
    std::vector<std::pair<long long, uint32_t>> writes;
    writes.reserve(values_.size());
    for (const Run& run : runs_)
        for (uint32_t i = 0; i < run.length; ++i)
            writes.emplace_back(run.offset + i, values_[run.first + i]);
    std::stable_sort(writes.begin(), writes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    runs_.clear();
    values_.clear();
    singles_.clear();
    singleValues_.clear();
    for (size_t i = 0; i < writes.size();) {
        // The last write of this run of neighbouring addresses, address by address.
        size_t end = i;
        std::vector<uint32_t> run;
        long long next = writes[i].first;
        while (end < writes.size() && writes[end].first <= next) {
            if (writes[end].first < next)
                run.back() = writes[end].second;
            else
                run.push_back(writes[end].second);
            next = writes[end].first + 1;
            ++end;
        }
        const long long offset = writes[i].first;
        if (run.size() == 1) {
            singles_.push_back(offset);
            singleValues_.push_back(run[0]);
        } else {
            runs_.push_back(
                {offset, static_cast<uint32_t>(values_.size()), static_cast<uint32_t>(run.size())});
            values_.insert(values_.end(), run.begin(), run.end());
        }
        i = end;
    }
    runsInOrder_ = runs_;
    // Runs of one length one after another: the copy's branches then go the same way run after run.
    std::stable_sort(runs_.begin(), runs_.end(),
                     [](const Run& a, const Run& b) { return a.length < b.length; });
    finished_ = true;
}

void QPainter::stopRecording()
{
    if (!recording_)
        return;
    PaintRecording* outer = recording_->outer_;
    recording_->finish();
    recording_->outer_ = nullptr;
    if (outer)
        outer->blended_ = outer->blended_ || recording_->blended_;
    recording_ = outer;
}

void QPainter::recordPixmap(long long offset, const uint32_t* src, int srcStride, int width, long long h,
                            bool ontoItself)
{
    // Drawn onto itself, a pixmap's pixels change while they are read.
    if (ontoItself)
        recording_->blended_ = true;
    for (long long row = 0; row < h; ++row, src += srcStride, offset += target_.stride) {
        for (int i = 0; i < width;) {
            const uint32_t alpha = src[i] >> 24;
            if (alpha == 0) {
                ++i;
                continue;
            }
            if (alpha != 255)
                recording_->blended_ = true;
            int e = i + 1;
            while (e < width && src[e] >> 24 == 255)
                ++e;
            recording_->add(offset + i, src + i, e - i);
            i = e;
        }
    }
}

bool QPainter::replay(const PaintRecording& recording)
{
    ownPixels();
    if (!recording.replayable() || recording.stride_ != target_.stride || recording.width_ != target_.width ||
        recording.height_ != target_.height)
        return false;
    if (!target_.pixels || (recording.runs_.empty() && recording.singles_.empty()))
        return true;
    noteWrite(recording.opaque_);
    const size_t singles = recording.singles_.size();
    if (recording_) {
        for (const PaintRecording::Run& run : recording.runs_)
            recording_->add(run.offset, recording.values_.data() + run.first, run.length);
        for (size_t i = 0; i < singles; ++i)
            recording_->add(recording.singles_[i], recording.singleValues_[i], 1);
    }
    for (const PaintRecording::Run& run : recording.runs_)
        copyRun(target_.pixels + run.offset, recording.values_.data() + run.first,
                static_cast<int>(run.length));
    const long long* at = recording.singles_.data();
    const uint32_t* value = recording.singleValues_.data();
    for (size_t i = 0; i < singles; ++i)
        target_.pixels[at[i]] = value[i];
    return true;
}

bool PaintRecording::touches(int x, int y, int w, int h) const
{
    if (stride_ <= 0)
        return false;
    auto inside = [&](long long offset) {
        const long long row = offset / stride_, column = offset % stride_;
        return column >= x && column < static_cast<long long>(x) + w && row >= y &&
               row < static_cast<long long>(y) + h;
    };
    for (const Run& run : runsInOrder_)
        for (uint32_t i = 0; i < run.length; ++i)
            if (inside(run.offset + i))
                return true;
    return std::any_of(singles_.begin(), singles_.end(), inside);
}

bool QPainter::fillWithLayer(const QColor& background, const PaintRecording& layer,
                             const PaintColumn* columns, int count)
{
    ownPixels();
    constexpr int mostColumns = 64;
    if (recording_ || count > mostColumns || !layer.replayable() || layer.stride_ != target_.stride ||
        layer.width_ != target_.width || layer.height_ != target_.height)
        return false;
    if (!target_.pixels)
        return true;
    // What the three drawings would tell the target, in their order.
    const uint32_t fill = background.argb();
    const uint32_t colour = pen_.argb();
    const bool solid = fill >> 24 == 255;
    noteWrite(solid);
    if (target_.state && solid)
        target_.state->opaque = true;
    if (!layer.runs_.empty() || !layer.singles_.empty())
        noteWrite(layer.opaque_);
    // Clipped as drawLine clips a column; those left are all on the device.
    PaintColumn kept[mostColumns];
    int shown = 0;
    for (int i = 0; i < count; ++i) {
        const PaintColumn& c = columns[i];
        const int from = std::max(std::min(c.from, c.to), 0);
        const int to = std::min(std::max(c.from, c.to), target_.height - 1);
        if (c.x < 0 || c.x >= target_.width || from > to)
            continue;
        noteWrite(colour >> 24 == 255);
        kept[shown++] = {c.x, from, to};
    }
    // Columns over the same rows (the usual case) are looked at once a row.
    const bool sameRows = std::all_of(kept, kept + shown, [&](const PaintColumn& c) {
        return c.from == kept[0].from && c.to == kept[0].to;
    });
    const long long stride = target_.stride;
    const PaintRecording::Run* run = layer.runsInOrder_.data();
    const PaintRecording::Run* runsEnd = run + layer.runsInOrder_.size();
    long long runDone = 0; // of *run, already written
    const long long* single = layer.singles_.data();
    const long long* singlesEnd = single + layer.singles_.size();
    const uint32_t* singleValue = layer.singleValues_.data();
    const uint32_t* values = layer.values_.data();
    uint32_t* const pixels = target_.pixels;
    for (long long r = 0; r < target_.height; ++r) {
        uint32_t* row = pixels + r * stride;
        const long long rowEnd = r * stride + target_.width;
        fillRun(row, target_.width, fill);
        // A run may carry on into the next row where rows follow one another in memory.
        while (run != runsEnd && run->offset + runDone < rowEnd) {
            const long long at = run->offset + runDone;
            const long long n = std::min<long long>(run->length - runDone, rowEnd - at);
            copyRun(pixels + at, values + run->first + runDone, static_cast<int>(n));
            runDone += n;
            if (runDone == run->length) {
                ++run;
                runDone = 0;
            }
        }
        for (; single != singlesEnd && *single < rowEnd; ++single, ++singleValue)
            pixels[*single] = *singleValue;
        if (sameRows) {
            if (r >= kept[0].from && r <= kept[0].to)
                for (int i = 0; i < shown; ++i)
                    row[kept[i].x] = colour;
        } else {
            for (int i = 0; i < shown; ++i)
                if (r >= kept[i].from && r <= kept[i].to)
                    row[kept[i].x] = colour;
        }
    }
    return true;
}
