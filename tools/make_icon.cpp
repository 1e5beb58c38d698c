// Makes the program's icon from the ship's artwork: make_icon SHIP_PNG SIZE OUTPUT_PNG
//
// The ship is stored lying on its side, nose toward the image's right edge; the icon stands it
// upright, nose up, and enlarges it with nearest-neighbour sampling to fill the square. What is
// left of the square is transparent.
#include "pngio.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icon SHIP_PNG SIZE OUTPUT_PNG\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size < 1 || size > 1024) {
        std::fprintf(stderr, "make_icon: size must be from 1 to 1024, got '%s'\n", argv[2]);
        return 2;
    }

    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    std::vector<uint32_t> ship;
    if (!png::decodeArgb(bytes.data(), bytes.size(), width, height, ship)) {
        std::fprintf(stderr, "make_icon: '%s' is not a readable PNG\n", argv[1]);
        return 1;
    }

    // Only the ship's opaque part counts, so the picture fills the square as far as it can.
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if ((ship[y * width + x] >> 24) == 0)
                continue;
            left = x < left ? x : left;
            right = x > right ? x : right;
            top = y < top ? y : top;
            bottom = y > bottom ? y : bottom;
        }
    }
    if (right < 0) {
        std::fprintf(stderr, "make_icon: '%s' is empty\n", argv[1]);
        return 1;
    }

    // Turned a quarter turn anticlockwise the stored columns become rows: the source's width is the
    // upright picture's height.
    const int uprightWidth = bottom - top + 1;
    const int uprightHeight = right - left + 1;
    const int longest = uprightWidth > uprightHeight ? uprightWidth : uprightHeight;
    // Output pixel d shows artwork pixel d * down / up. A whole factor keeps every artwork pixel an
    // even block; below twice the artwork's size that would leave half the square empty, so the
    // picture is stretched to fill it instead.
    int up = size / longest;
    int down = 1;
    if (up < 2) {
        up = size;
        down = longest;
    }
    const int shownWidth = uprightWidth * up / down;
    const int shownHeight = uprightHeight * up / down;
    const int offsetX = (size - shownWidth) / 2;
    const int offsetY = (size - shownHeight) / 2;

    png::Image icon;
    icon.width = size;
    icon.height = size;
    icon.type = png::ColourType::Rgba8;
    icon.pixels.assign(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < shownHeight; ++y) {
        for (int x = 0; x < shownWidth; ++x) {
            // Upright (u, v) shows the stored pixel at column right - v, row top + u.
            const int sx = right - y * down / up;
            const int sy = top + x * down / up;
            const uint32_t argb = ship[sy * width + sx];
            uint8_t* out = &icon.pixels[(static_cast<size_t>(y + offsetY) * size + x + offsetX) * 4];
            out[0] = (argb >> 16) & 0xff;
            out[1] = (argb >> 8) & 0xff;
            out[2] = argb & 0xff;
            out[3] = argb >> 24;
        }
    }
    if (!png::write(argv[3], icon)) {
        std::fprintf(stderr, "make_icon: cannot write '%s'\n", argv[3]);
        return 1;
    }
    return 0;
}
