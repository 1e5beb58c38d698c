#pragma once

// How a windowed host puts the device's frames on its window: turned and scaled by a layout of
// view.h, and after the first frame only the parts that changed. A pure function of memory, so it
// can be tested against a plain turn-and-scale without a window.

#include "view.h"

#include <cstdint>
#include <vector>

namespace view {

// 32-bit pixels in memory; `pitch` counts pixels from one row to the next.
struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// What the window shows, kept from one frame to the next: the device frame last put on it, and room
// for the work of finding changes, so that presenting allocates nothing once the sizes settle.
struct Shown {
    bool valid = false; // false: the window's pixels are unknown, send the whole picture
    int width = 0;
    int height = 0;
    std::vector<uint32_t> frame;

    // Device columns c0..c1 that changed within rows r0..r1.
    struct Run {
        int c0, c1, r0, r1;
    };
    std::vector<int> columnTop;
    std::vector<int> columnBottom;
    std::vector<Run> runs;
    std::vector<Rect> rects;
};

// Puts the device frame (`width` x `height`, row by row) on `window`, turned when `rotation` is 90
// and scaled and placed by `layout`. When `shown` is not valid or had another size, the window is
// filled black and the whole picture drawn; otherwise only device pixels that differ from
// `shown.frame` are redrawn. A null frame leaves the window black. `shown` then holds this frame,
// and the result lists the window rectangles that were drawn (none when nothing changed).
const std::vector<Rect>& present(const uint32_t* frame, int width, int height, const Layout& layout,
                                 int rotation, Surface window, Shown& shown);

// What the viewer sees under an overlay (the pause's word, a table, a card): the frame (`width` x
// `height`) dimmed, with `label` (`labelWidth` x `labelHeight` ARGB, null for none) centred over it,
// in the device's orientation, so that it turns and scales with the picture. Clear label pixels
// leave the dimmed frame, partly clear ones blend into it; a label larger than the frame is cut
// evenly. `out` becomes the width x height result.
void overlaidFrame(const uint32_t* frame, int width, int height, const uint32_t* label, int labelWidth,
                   int labelHeight, std::vector<uint32_t>& out);
// One pixel of the dimmed frame: every channel at three eighths, opaque.
uint32_t dimmed(uint32_t pixel);

} // namespace view
