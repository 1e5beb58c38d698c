#include "qpixmap.h"

#include "pngio.h"

namespace {

// Larger requests are refused (the pixmap stays empty) instead of exhausting memory.
constexpr int maxSide = 16384;
constexpr long long maxPixels = 1LL << 26;

bool acceptableSize(int width, int height)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
           static_cast<long long>(width) * height <= maxPixels;
}

} // namespace

QPixmap::QPixmap(int width, int height, int /*depth*/, Optimization /*optimization*/)
{
    if (!acceptableSize(width, height))
        return;
    width_ = width;
    height_ = height;
    pixels_.assign(static_cast<size_t>(width) * height, 0xff000000u);
}

bool QPixmap::loadFromData(const unsigned char* data, unsigned int length, const char* /*format*/,
                           ColorMode /*mode*/)
{
    width_ = 0;
    height_ = 0;
    pixels_.clear();
    pixels_.shrink_to_fit();

    int width = 0, height = 0;
    std::vector<uint32_t> decoded;
    if (!png::decodeArgb(data, length, width, height, decoded) || !acceptableSize(width, height))
        return false;
    width_ = width;
    height_ = height;
    pixels_ = std::move(decoded);
    return true;
}

PaintTarget QPixmap::paintTarget() const
{
    if (isNull())
        return {};
    return {pixels_.data(), width_, width_, height_};
}
