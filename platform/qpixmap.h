#pragma once

#include "qnamespace.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// A number no pixels anywhere have had before, in any thread. Handed out a block at a time, so that
// taking one is an increment.
uint64_t reserveGenerations(uint64_t count);
inline uint64_t freshGeneration()
{
    constexpr uint64_t block = 1 << 16;
    thread_local uint64_t next = 0, end = 0;
    if (next == end) {
        next = reserveGenerations(block);
        end = next + block;
    }
    return next++;
}

// What a pixmap knows about its own pixels, kept up to date by whoever writes them: `generation`
// takes a fresh number with every write, so facts worked out from the pixels (the runs below)
// expire, and two pixmaps (or one, at two times) with the same generation hold the same pixels;
// `opaque` holds only while every pixel is known to have alpha 255.
struct PixelState {
    uint64_t generation = 0;
    bool opaque = true;
    // Painters open on the pixels now, which may write them through pointers of their own.
    int painters = 0;

    void changed() { generation = freshGeneration(); }
};

class QPixmap;

// The pixels a painter draws into: 32-bit ARGB, rows of `stride` pixels. A target with no pixels
// (a hidden or unplaced widget) swallows every drawing operation. `state`, when there, belongs to
// the pixmap that owns the pixels, and a painter tells it about every write.
struct PaintTarget {
    uint32_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    PixelState* state = nullptr;
    // Where the target is all of a pixmap that may take a whole opaque picture's pixels as its own
    // (a window's surface, shown a finished frame): that pixmap, else null. See QPixmap::adopt.
    QPixmap* adopter = nullptr;
};

// A row of a pixmap cut into runs between fully transparent stretches: an opaque run is copied as
// it stands; a mixed run holds partly transparent pixels (and maybe a few clear or opaque ones) and
// is blended. Columns [start, end).
struct PixelRun {
    int start;
    int end;
    bool opaque;
};

// Every row's runs: row y's are runs[rowStart[y]] up to runs[rowStart[y + 1]].
struct PixelRuns {
    uint64_t generation = ~uint64_t{0};
    std::vector<PixelRun> runs;
    std::vector<uint32_t> rowStart;
};

// A whole image's rows cut for drawing onto an opaque target: a copy span copies opaque pixels as
// they stand; a blend span, a multiple of four pixels long, blends whatever it covers, which onto an
// opaque pixel gives the destination for a clear pixel and the source for an opaque one, so a blend
// span may hold both. `pixels` are the image's rows with clear pixels after each row's end, where
// blend spans may run on past the image's right edge as far as `reach`. For blending, each of those
// pixels is also kept as four 16-bit lanes (blue, green, red, alpha) twice over: `weighted` holds each
// colour channel times alpha plus 128, for the rounding, and `inverse` 255 minus alpha, so that a
// channel blended onto d is (x + (x >> 8)) >> 8 with x = weighted + d * inverse. `onBlack` is that
// blend worked out for an opaque black destination, the field's background under most of a sprite:
// there a blend is a copy, and reads a quarter of the memory.
struct SpriteSpan {
    int start;
    int length;
    bool copy;
};

struct SpriteSpans {
    uint64_t generation = ~uint64_t{0};
    int stride = 0;
    int reach = 0;
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> weighted;
    std::vector<uint16_t> inverse;
    std::vector<uint32_t> onBlack;
    std::vector<SpriteSpan> spans;
    std::vector<uint32_t> rowStart; // row y's spans are spans[rowStart[y]] up to spans[rowStart[y + 1]]
};

class QPaintDevice {
public:
    virtual ~QPaintDevice() = default;
    virtual PaintTarget paintTarget() const = 0;
    // Called when a painter on this device ends, so a window can be shown anew.
    virtual void paintingDone() const {}
};

// An image in memory at the display's depth, which here is always 32-bit ARGB.
class QPixmap : public QPaintDevice {
public:
    enum Optimization { DefaultOptim = 0, NoOptim, MemoryOptim, NormalOptim, BestOptim };
    enum ColorMode { Auto = 0, Color, Mono };

    QPixmap() = default;
    // A copy has pixels of its own, as a painter open on either may be writing them.
    QPixmap(const QPixmap& other);
    QPixmap& operator=(const QPixmap& other);
    QPixmap(QPixmap&&) = default;
    QPixmap& operator=(QPixmap&&) = default;
    // depth -1 asks for the display's depth; contents are undefined until drawn (here: black).
    QPixmap(int width, int height, int depth = -1, Optimization optimization = DefaultOptim);

    // Decodes a PNG image; on failure the pixmap is left empty and false is returned.
    bool loadFromData(const unsigned char* data, unsigned int length, const char* format = nullptr,
                      ColorMode mode = Auto);

    bool isNull() const { return width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixel(int x, int y) const { return (*pixels_)[static_cast<size_t>(y) * width_ + x]; }
    void setPixel(int x, int y, uint32_t argb)
    {
        writablePixels()[static_cast<size_t>(y) * width_ + x] = argb;
        state_.changed();
        state_.opaque = state_.opaque && argb >> 24 == 255;
    }
    // The smallest rectangle that holds every pixel that is not fully clear; empty when none is.
    QRect opaqueArea() const;
    // For reading, until the pixmap is next written or drawn.
    const uint32_t* bits() const { return pixels_ ? pixels_->data() : nullptr; }
    // For writing: the pixmap forgets what it knew about its pixels. The pointer is good for writes
    // only until the pixmap is next drawn; take it anew after that.
    uint32_t* bits()
    {
        state_.changed();
        state_.opaque = false;
        return writablePixels();
    }
    // The pixels for writing without a painter's reports (a window's surface, whose writes are its
    // own business): they stop being shared with any other pixmap first.
    uint32_t* writablePixels() const;
    // A painter opening (+1) or closing (-1) on these pixels without reporting its writes.
    void notePainter(int change) const { state_.painters += change; }
    int painters() const { return state_.painters; }

    // Takes the pixels of `picture`, a whole opaque pixmap of this size with no painter open on it,
    // as its own instead of copying them; the two then share them until either is written, which
    // gives the writer pixels of its own again. False, with nothing changed, where that does not
    // hold. For a window's surface shown a finished frame: the copy a frame costs at least.
    bool adopt(const QPixmap& picture);
    // Every pixel is about to be drawn over: pixels shared through adopt are left to the other
    // pixmap without being copied, and the ones taken instead hold any values until drawn.
    void discardPixels();

    // True while every pixel is known to be opaque (a fresh pixmap, a decoded image without any
    // transparency, one painted over in full with an opaque colour).
    bool isOpaque() const { return state_.opaque; }
    // Stands for the pixels as they are now: the same number, the same pixels (see PixelState).
    uint64_t generation() const { return state_.generation; }
    // The runs of every row for the current pixels, worked out on first use after a change.
    const PixelRuns& runs() const;
    // The spans of the current pixels, worked out on first use after a change.
    const SpriteSpans& spans() const;
    // Identifies the pixels' owner: a painter drawing a pixmap onto itself sees the same state.
    const PixelState* pixelState() const { return &state_; }

    PaintTarget paintTarget() const override;

private:
    int width_ = 0;
    int height_ = 0;
    // Shared only through adopt; `spare_` keeps the pixels a surface let go of, for the picture it
    // took them from to draw its next frame into.
    mutable std::shared_ptr<std::vector<uint32_t>> pixels_;
    mutable std::shared_ptr<std::vector<uint32_t>> spare_;
    mutable PixelState state_;
    mutable PixelRuns runs_;
    mutable SpriteSpans spans_;
};
