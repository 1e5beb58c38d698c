#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The pixels a painter draws into: 32-bit ARGB, rows of `stride` pixels. A target with no pixels
// (a hidden or unplaced widget) swallows every drawing operation.
struct PaintTarget {
    uint32_t* pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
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
    // depth -1 asks for the display's depth; contents are undefined until drawn (here: black).
    QPixmap(int width, int height, int depth = -1, Optimization optimization = DefaultOptim);

    // Decodes a PNG image; on failure the pixmap is left empty and false is returned.
    bool loadFromData(const unsigned char* data, unsigned int length, const char* format = nullptr,
                      ColorMode mode = Auto);

    bool isNull() const { return width_ <= 0 || height_ <= 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void setPixel(int x, int y, uint32_t argb) { pixels_[static_cast<size_t>(y) * width_ + x] = argb; }
    const uint32_t* bits() const { return pixels_.data(); }
    uint32_t* bits() { return pixels_.data(); }

    PaintTarget paintTarget() const override;

private:
    int width_ = 0;
    int height_ = 0;
    mutable std::vector<uint32_t> pixels_;
};
