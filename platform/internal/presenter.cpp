#include "presenter.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace view {

namespace {

// Changed device columns this close together are sent as one rectangle: fewer, slightly larger
// updates cost less than many thin ones.
constexpr int mergeGap = 8;
// Beyond this many separate changes one rectangle around them all is cheaper.
constexpr int maxUpdateRects = 32;
// Pixels compared at a go before looking at them one by one.
constexpr int compareBlock = 8;

// Puts device columns c0..c1, rows r0..r1 on the window, turned and scaled by the layout, and
// returns the window rectangle they cover (empty when off the window).
Rect drawPicture(const uint32_t* src, int w, const Layout& l, bool turned, const Surface& target, int c0,
                 int c1, int r0, int r1)
{
    // The same rectangle in picture pixels: turned, a device column is a picture row counted from
    // the bottom, and a device row a picture column.
    const int px0 = turned ? r0 : c0, px1 = turned ? r1 : c1;
    const int py0 = turned ? w - 1 - c1 : r0, py1 = turned ? w - 1 - c0 : r1;
    const int s = l.scale;
    const int left = std::max(l.x + px0 * s, 0), right = std::min(l.x + (px1 + 1) * s, target.width);
    const int top = std::max(l.y + py0 * s, 0), bottom = std::min(l.y + (py1 + 1) * s, target.height);
    if (right <= left || bottom <= top)
        return Rect{};

    if (!turned && s == 1) {
        // Unscaled and upright (the page's canvas): each row is one straight copy.
        for (int y = top; y < bottom; ++y)
            std::memcpy(target.pixels + static_cast<size_t>(y) * target.pitch + left,
                        src + static_cast<size_t>(y - l.y) * w + (left - l.x),
                        static_cast<size_t>(right - left) * 4);
        return Rect{left, top, right - left, bottom - top};
    }
    for (int py = py0; py <= py1; ++py) {
        const int y0 = std::max(l.y + py * s, top), y1 = std::min(l.y + (py + 1) * s, bottom);
        if (y0 >= y1)
            continue;
        // One window row is built from the picture row; the other rows of its scale copy it.
        uint32_t* row = target.pixels + static_cast<size_t>(y0) * target.pitch;
        const uint32_t* first = turned ? src + (w - 1 - py) : src + static_cast<size_t>(py) * w;
        const size_t step = turned ? static_cast<size_t>(w) : 1;
        for (int px = px0; px <= px1; ++px) {
            const uint32_t v = first[static_cast<size_t>(px) * step];
            const int x0 = std::max(l.x + px * s, left), x1 = std::min(l.x + (px + 1) * s, right);
            for (int x = x0; x < x1; ++x)
                row[x] = v;
        }
        for (int y = y0 + 1; y < y1; ++y)
            std::memcpy(target.pixels + static_cast<size_t>(y) * target.pitch + left, row + left,
                        static_cast<size_t>(right - left) * 4);
    }
    return Rect{left, top, right - left, bottom - top};
}

void fillBlack(const Surface& window)
{
    for (int y = 0; y < window.height; ++y)
        std::fill_n(window.pixels + static_cast<size_t>(y) * window.pitch, window.width, 0u);
}

} // namespace

const std::vector<Rect>& present(const uint32_t* frame, int w, int h, const Layout& layout, int rotation,
                                 Surface window, Shown& shown)
{
    std::vector<Rect>& rects = shown.rects;
    rects.clear();
    const bool turned = rotation == 90;
    const Rect all{0, 0, window.width, window.height};

    if (!frame || w <= 0 || h <= 0) {
        fillBlack(window);
        shown.valid = false;
        rects.push_back(all);
        return rects;
    }
    const size_t count = static_cast<size_t>(w) * h;
    if (!shown.valid || w != shown.width || h != shown.height) {
        shown.valid = true;
        shown.width = w;
        shown.height = h;
        shown.frame.assign(frame, frame + count);
        fillBlack(window);
        drawPicture(frame, w, layout, turned, window, 0, w - 1, 0, h - 1);
        rects.push_back(all);
        return rects;
    }

    // For each device column, the first and last row where it changed.
    std::vector<int>& top = shown.columnTop;
    std::vector<int>& bottom = shown.columnBottom;
    top.assign(w, INT_MAX);
    bottom.assign(w, -1);
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const uint32_t* now = frame + static_cast<size_t>(y) * w;
        uint32_t* was = shown.frame.data() + static_cast<size_t>(y) * w;
        if (std::memcmp(now, was, static_cast<size_t>(w) * 4) == 0)
            continue;
        any = true;
        int x = 0;
        while (x < w) {
            // Most of a changed row is as it was: equal stretches are passed over a block at a time.
            if (x + compareBlock <= w &&
                std::memcmp(now + x, was + x, static_cast<size_t>(compareBlock) * 4) == 0) {
                x += compareBlock;
                continue;
            }
            const int end = std::min(x + compareBlock, w);
            for (; x < end; ++x) {
                if (now[x] != was[x]) {
                    top[x] = std::min(top[x], y);
                    bottom[x] = y;
                    was[x] = now[x];
                }
            }
        }
    }
    if (!any)
        return rects;

    // Runs of changed columns, each with the rows it spans, merged across small gaps.
    std::vector<Shown::Run>& runs = shown.runs;
    runs.clear();
    for (int x = 0; x < w; ++x) {
        if (bottom[x] < 0)
            continue;
        if (!runs.empty() && x - runs.back().c1 <= mergeGap) {
            Shown::Run& r = runs.back();
            r.c1 = x;
            r.r0 = std::min(r.r0, top[x]);
            r.r1 = std::max(r.r1, bottom[x]);
        } else {
            runs.push_back(Shown::Run{x, x, top[x], bottom[x]});
        }
    }
    if (runs.size() > static_cast<size_t>(maxUpdateRects)) {
        Shown::Run merged = runs.front();
        for (const Shown::Run& r : runs) {
            merged.c1 = r.c1;
            merged.r0 = std::min(merged.r0, r.r0);
            merged.r1 = std::max(merged.r1, r.r1);
        }
        runs.assign(1, merged);
    }
    for (const Shown::Run& r : runs) {
        Rect changed = drawPicture(frame, w, layout, turned, window, r.c0, r.c1, r.r0, r.r1);
        if (changed.w > 0 && changed.h > 0)
            rects.push_back(changed);
    }
    return rects;
}

uint32_t dimmed(uint32_t pixel)
{
    auto channel = [pixel](int shift) { return ((pixel >> shift & 0xffu) * 3 / 8) << shift; };
    return 0xff000000u | channel(16) | channel(8) | channel(0);
}

void overlaidFrame(const uint32_t* frame, int w, int h, const uint32_t* label, int lw, int lh,
                   std::vector<uint32_t>& out)
{
    if (!frame || w <= 0 || h <= 0) {
        out.clear();
        return;
    }
    out.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = dimmed(frame[i]);
    if (!label || lw <= 0 || lh <= 0)
        return;
    const int left = (w - lw) / 2, top = (h - lh) / 2;
    for (int y = std::max(top, 0); y < std::min(top + lh, h); ++y) {
        for (int x = std::max(left, 0); x < std::min(left + lw, w); ++x) {
            const uint32_t s = label[static_cast<size_t>(y - top) * lw + (x - left)];
            const uint32_t a = s >> 24;
            uint32_t& d = out[static_cast<size_t>(y) * w + x];
            if (a == 255) {
                d = s;
            } else if (a > 0) {
                auto mix = [&](int shift) {
                    return ((s >> shift & 0xffu) * a + (d >> shift & 0xffu) * (255 - a) + 127) / 255 << shift;
                };
                d = 0xff000000u | mix(16) | mix(8) | mix(0);
            }
        }
    }
}

} // namespace view
