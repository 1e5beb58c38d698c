#pragma once

#include "qcolor.h"
#include "qpixmap.h"

#include <cstdint>
#include <vector>

// The pixels that a stretch of drawing wrote, in the order it wrote them, kept to be written again
// in one pass: for drawings that come out the same frame after frame. It stands for its drawing only
// on a target of the same shape, and only if no pixel it wrote depended on what lay beneath (nothing
// was blended).
class PaintRecording {
public:
    // Whether a painter may replay it: recorded to its end, and nothing blended.
    bool replayable() const { return finished_ && !blended_; }
    // Recorded to its end, replayable or not.
    bool finished() const { return finished_; }
    // Whether any pixel it writes lies in the rectangle of the target (x, y, w, h).
    bool touches(int x, int y, int w, int h) const;

private:
    friend class QPainter;
    // values_[first, first + length) go to the target's pixels [offset, offset + length).
    struct Run {
        long long offset;
        uint32_t first;
        uint32_t length;
    };
    void clear();
    // Leaves one write for each pixel.
    void finish();
    void add(long long offset, const uint32_t* values, long long n);
    void add(long long offset, uint32_t value, long long n);

    std::vector<Run> runs_;
    // The same runs in the order of their offsets, for writing row by row.
    std::vector<Run> runsInOrder_;
    std::vector<uint32_t> values_;
    // Pixels with no neighbour in the recording: target offsets and their values.
    std::vector<long long> singles_;
    std::vector<uint32_t> singleValues_;
    int stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool finished_ = false;
    bool blended_ = false;
    bool opaque_ = true;
    // A recording started inside another: what goes into this one goes into that one too.
    PaintRecording* outer_ = nullptr;
};

// A one-pixel column of the device, rows `from` through `to` (either way round); clipped as drawLine
// clips it.
struct PaintColumn {
    int x;
    int from;
    int to;
};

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

    // From here to stopRecording() every pixel this painter writes is also noted in `recording`,
    // which forgets what it held. Recordings nest: the one started last stops first.
    void startRecording(PaintRecording& recording);
    void stopRecording();
    // Writes a recording's pixels again; false, with nothing written, when it cannot stand for its
    // drawing here (see PaintRecording).
    bool replay(const PaintRecording& recording);
    // The same pixels as fillRect over the whole device, then replay(layer), then drawLine for each
    // column in the pen colour, but written a row at a time: a line or a column meets a new cache line
    // almost every pixel, and here each row is finished while it is in the nearest cache. False, with
    // nothing written, where replay would refuse the layer or while recording.
    bool fillWithLayer(const QColor& background, const PaintRecording& layer, const PaintColumn* columns,
                       int count);

private:
    // Tells a pixmap target that its pixels are about to change, and whether they stay opaque.
    void noteWrite(bool staysOpaque);
    // After the target adopted a picture, the pixels it shares become its own before a write.
    void ownPixels()
    {
        if (adopted_) {
            adopted_ = false;
            target_.pixels = target_.adopter->writablePixels();
        }
    }
    // Notes in the recording what drawing h rows of `width` source pixels at `offset` writes.
    void recordPixmap(long long offset, const uint32_t* src, int srcStride, int width, long long h,
                      bool ontoItself);

    const QPaintDevice* device_;
    PaintTarget target_;
    QColor pen_{0, 0, 0};
    PaintRecording* recording_ = nullptr;
    bool adopted_ = false;
};
