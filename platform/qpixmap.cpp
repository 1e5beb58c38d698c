#include "qpixmap.h"

#include "pngio.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Larger requests are refused (the pixmap stays empty) instead of exhausting memory.
constexpr int maxSide = 16384;
constexpr long long maxPixels = 1LL << 26;

bool acceptableSize(int width, int height)
{
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
           static_cast<long long>(width) * height <= maxPixels;
}

// A clear stretch this short between drawn pixels joins them into one run: blending a clear pixel
// changes nothing, and one run costs less than two.
constexpr int joinedGap = 2;
// An opaque stretch shorter than this beside a mixed one is blended with it rather than copied.
constexpr int shortestCopy = 4;

bool clear(uint32_t argb)
{
    return argb >> 24 == 0;
}

bool opaque(uint32_t argb)
{
    return argb >> 24 == 255;
}

// Appends the runs of one row of `width` pixels.
void addRowRuns(std::vector<PixelRun>& out, const uint32_t* row, int width)
{
    int i = 0;
    while (i < width) {
        while (i < width && clear(row[i]))
            ++i;
        if (i == width)
            break;
        // One segment: drawn pixels up to the next clear stretch longer than joinedGap.
        const int start = i;
        int end = i;
        while (i < width) {
            if (!clear(row[i])) {
                end = ++i;
                continue;
            }
            int j = i;
            while (j < width && clear(row[j]))
                ++j;
            if (j == width || j - i > joinedGap)
                break;
            i = j;
        }
        i = end;
        // The segment cut into opaque and other stretches; short opaque ones go with their mixed
        // neighbours.
        const size_t first = out.size();
        for (int k = start; k < end;) {
            const bool o = opaque(row[k]);
            int e = k + 1;
            while (e < end && opaque(row[e]) == o)
                ++e;
            out.push_back({k, e, o});
            k = e;
        }
        for (size_t r = first; r < out.size(); ++r) {
            const bool beside =
                (r > first && !out[r - 1].opaque) || (r + 1 < out.size() && !out[r + 1].opaque);
            if (out[r].opaque && out[r].end - out[r].start < shortestCopy && beside)
                out[r].opaque = false;
        }
        // Neighbours of one kind become one run.
        size_t kept = first;
        for (size_t r = first + 1; r < out.size(); ++r) {
            if (out[r].opaque == out[kept].opaque)
                out[kept].end = out[r].end;
            else
                out[++kept] = out[r];
        }
        out.resize(kept + 1);
    }
}

// Images decoded once for the whole process: every game made decodes the same built-in pictures, and
// checking replays makes a game for each. Keyed by where the data lies, and only a hit when the bytes
// there are still the same, so data in a buffer that is later reused decodes afresh.
class DecodedImages {
public:
    struct Image {
        std::string png;
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;
        bool opaque = true;
    };

    std::shared_ptr<const Image> find(const unsigned char* data, unsigned int length)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = images_.find({data, length});
        if (it == images_.end() || std::memcmp(it->second->png.data(), data, length) != 0)
            return nullptr;
        return it->second;
    }

    void keep(const unsigned char* data, unsigned int length, std::shared_ptr<const Image> image)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto& slot = images_[{data, length}];
        const size_t cost = image->png.size() + image->pixels.size() * sizeof(uint32_t);
        const size_t freed = slot ? slot->png.size() + slot->pixels.size() * sizeof(uint32_t) : 0;
        if (bytes_ - freed + cost > maxBytes) {
            if (!slot)
                images_.erase({data, length});
            return;
        }
        bytes_ = bytes_ - freed + cost;
        slot = std::move(image);
    }

private:
    // The game's pictures take well under a megabyte; past this, further images are not kept.
    static constexpr size_t maxBytes = 64u << 20;
    std::mutex mutex_;
    std::map<std::pair<const unsigned char*, unsigned int>, std::shared_ptr<const Image>> images_;
    size_t bytes_ = 0;
};

DecodedImages& decodedImages()
{
    static DecodedImages images;
    return images;
}

} // namespace

uint64_t reserveGenerations(uint64_t count)
{
    // 0 is never handed out: it is the generation of a pixmap that never had pixels.
    static std::atomic<uint64_t> taken{1};
    return taken.fetch_add(count, std::memory_order_relaxed);
}

QPixmap::QPixmap(int width, int height, int /*depth*/, Optimization /*optimization*/)
{
    if (!acceptableSize(width, height))
        return;
    width_ = width;
    height_ = height;
    pixels_ = std::make_shared<std::vector<uint32_t>>(static_cast<size_t>(width) * height, 0xff000000u);
    state_.changed();
    state_.opaque = true;
}

bool QPixmap::loadFromData(const unsigned char* data, unsigned int length, const char* /*format*/,
                           ColorMode /*mode*/)
{
    width_ = 0;
    height_ = 0;
    pixels_.reset();
    spare_.reset();
    state_.changed();
    state_.opaque = true;

    std::shared_ptr<const DecodedImages::Image> image = decodedImages().find(data, length);
    if (!image) {
        auto made = std::make_shared<DecodedImages::Image>();
        if (!png::decodeArgb(data, length, made->width, made->height, made->pixels) ||
            !acceptableSize(made->width, made->height))
            return false;
        made->png.assign(reinterpret_cast<const char*>(data), length);
        made->opaque = std::all_of(made->pixels.begin(), made->pixels.end(), opaque);
        image = made;
        decodedImages().keep(data, length, image);
    }
    width_ = image->width;
    height_ = image->height;
    pixels_ = std::make_shared<std::vector<uint32_t>>(image->pixels);
    state_.opaque = image->opaque;
    return true;
}

const PixelRuns& QPixmap::runs() const
{
    if (runs_.generation == state_.generation)
        return runs_;
    runs_.runs.clear();
    runs_.rowStart.assign(1, 0);
    for (int y = 0; y < height_; ++y) {
        addRowRuns(runs_.runs, bits() + static_cast<size_t>(y) * width_, width_);
        runs_.rowStart.push_back(static_cast<uint32_t>(runs_.runs.size()));
    }
    runs_.generation = state_.generation;
    return runs_;
}

namespace {

// Blend spans go on four pixels at a time, past the row's end by up to three.
constexpr int spanStep = 4;
// An opaque stretch at least this long within a blended one is copied, and a clear one this long is
// skipped: either costs less than blending its pixels, even with the cost of one more span.
constexpr int shortestCopySpan = 8;

// Appends the spans of one row of `width` pixels.
void addRowSpans(std::vector<SpriteSpan>& out, const uint32_t* row, int width)
{
    int i = 0;
    while (i < width) {
        while (i < width && clear(row[i]))
            ++i;
        if (i == width)
            break;
        // A stretch to blend, up to the next long opaque stretch or the row's last drawn pixel.
        const int start = i;
        int end = i;
        int copyFrom = width;
        while (i < width) {
            int e = i;
            if (opaque(row[i])) {
                while (e < width && opaque(row[e]))
                    ++e;
                if (e - i >= shortestCopySpan) {
                    copyFrom = i;
                    break;
                }
                end = i = e;
            } else if (!clear(row[i])) {
                end = ++i;
            } else {
                // A long clear gap, or the clear end of the row, ends the stretch.
                while (e < width && clear(row[e]))
                    ++e;
                if (e == width || e - i >= shortestCopySpan)
                    break;
                i = e;
            }
        }
        if (end > start) {
            const int length = (end - start + spanStep - 1) / spanStep * spanStep;
            out.push_back({start, length, false});
        }
        if (copyFrom < width) {
            int e = copyFrom;
            while (e < width && opaque(row[e]))
                ++e;
            out.push_back({copyFrom, e - copyFrom, true});
            i = e;
        }
    }
}

} // namespace

const SpriteSpans& QPixmap::spans() const
{
    if (spans_.generation == state_.generation)
        return spans_;
    spans_.stride = width_ + spanStep - 1;
    spans_.pixels.assign(static_cast<size_t>(spans_.stride) * height_, 0);
    spans_.spans.clear();
    spans_.rowStart.assign(1, 0);
    spans_.reach = 0;
    for (int y = 0; y < height_; ++y) {
        const uint32_t* row = bits() + static_cast<size_t>(y) * width_;
        std::copy(row, row + width_, spans_.pixels.begin() + static_cast<long>(y) * spans_.stride);
        addRowSpans(spans_.spans, row, width_);
        spans_.rowStart.push_back(static_cast<uint32_t>(spans_.spans.size()));
    }
    for (const SpriteSpan& span : spans_.spans)
        spans_.reach = std::max(spans_.reach, span.start + span.length);
    spans_.weighted.resize(spans_.pixels.size() * 4);
    spans_.inverse.resize(spans_.pixels.size() * 4);
    spans_.onBlack.resize(spans_.pixels.size());
    for (size_t i = 0; i < spans_.pixels.size(); ++i) {
        const uint32_t argb = spans_.pixels[i];
        const uint32_t alpha = argb >> 24;
        for (int lane = 0; lane < 4; ++lane) {
            const uint32_t channel = lane == 3 ? 0 : (argb >> (8 * lane)) & 0xff;
            spans_.weighted[4 * i + static_cast<size_t>(lane)] = static_cast<uint16_t>(channel * alpha + 128);
            spans_.inverse[4 * i + static_cast<size_t>(lane)] = static_cast<uint16_t>(255 - alpha);
        }
        uint32_t blended = 0xff000000u;
        for (int lane = 0; lane < 3; ++lane) {
            const uint32_t x = ((argb >> (8 * lane)) & 0xff) * alpha + 128;
            blended |= ((x + (x >> 8)) >> 8) << (8 * lane);
        }
        spans_.onBlack[i] = blended;
    }
    spans_.generation = state_.generation;
    return spans_;
}

PaintTarget QPixmap::paintTarget() const
{
    if (isNull())
        return {};
    // Whoever asks may write; the painter also reports each write through the state.
    state_.changed();
    return {writablePixels(), width_, width_, height_, &state_};
}

QPixmap::QPixmap(const QPixmap& other)
    : width_(other.width_), height_(other.height_),
      pixels_(other.pixels_ ? std::make_shared<std::vector<uint32_t>>(*other.pixels_) : nullptr),
      state_(other.state_), runs_(other.runs_), spans_(other.spans_)
{
    state_.painters = 0;
}

QPixmap& QPixmap::operator=(const QPixmap& other)
{
    if (this == &other)
        return *this;
    width_ = other.width_;
    height_ = other.height_;
    if (!other.pixels_)
        pixels_.reset();
    else if (pixels_ && pixels_.use_count() == 1)
        *pixels_ = *other.pixels_;
    else
        pixels_ = std::make_shared<std::vector<uint32_t>>(*other.pixels_);
    spare_.reset();
    const int painters = state_.painters;
    state_ = other.state_;
    state_.painters = painters;
    runs_ = other.runs_;
    spans_ = other.spans_;
    return *this;
}

uint32_t* QPixmap::writablePixels() const
{
    if (!pixels_)
        return nullptr;
    if (pixels_.use_count() > 1)
        pixels_ = std::make_shared<std::vector<uint32_t>>(*pixels_);
    return pixels_->data();
}

bool QPixmap::adopt(const QPixmap& picture)
{
    if (&picture == this || !picture.pixels_ || !pixels_ || picture.width_ != width_ ||
        picture.height_ != height_ || !picture.state_.opaque || picture.state_.painters != 0)
        return false;
    // What this pixmap held goes to the picture for its next frame, when nobody else holds it.
    if (pixels_.use_count() == 1)
        picture.spare_ = std::move(pixels_);
    pixels_ = picture.pixels_;
    spare_.reset();
    state_.generation = picture.state_.generation;
    state_.opaque = true;
    return true;
}

void QPixmap::discardPixels()
{
    if (!pixels_ || pixels_.use_count() == 1)
        return;
    if (spare_ && spare_.use_count() == 1 && spare_->size() == pixels_->size())
        pixels_ = std::move(spare_);
    else
        pixels_ = std::make_shared<std::vector<uint32_t>>(pixels_->size());
    spare_.reset();
    state_.changed();
}

QRect QPixmap::opaqueArea() const
{
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            if (pixel(x, y) >> 24 == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1);
}
