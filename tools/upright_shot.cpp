// Turns a right-handed frame grab as a player sees it and enlarges it for the README:
// upright_shot GRAB_PNG OUTPUT_PNG
//
// The device is held sideways, so the grab is turned a quarter turn counter-clockwise; each pixel
// becomes a 2x2 block, with no smoothing, so the pictures are the same on every machine.
#include "pngio.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr int scale = 2;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: upright_shot GRAB_PNG OUTPUT_PNG\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0;
    int height = 0;
    std::vector<uint32_t> grab;
    if (!png::decodeArgb(bytes.data(), bytes.size(), width, height, grab)) {
        std::fprintf(stderr, "upright_shot: '%s' is not a readable PNG\n", argv[1]);
        return 1;
    }

    // The grab's rows become the picture's columns: its top right corner lands at the top left.
    png::Image shot;
    shot.width = height * scale;
    shot.height = width * scale;
    shot.type = png::ColourType::Rgb8;
    shot.pixels.resize(static_cast<size_t>(shot.width) * shot.height * 3);
    for (int v = 0; v < shot.height; ++v) {
        for (int u = 0; u < shot.width; ++u) {
            const uint32_t argb = grab[static_cast<size_t>(u / scale) * width + (width - 1 - v / scale)];
            uint8_t* out = &shot.pixels[(static_cast<size_t>(v) * shot.width + u) * 3];
            out[0] = (argb >> 16) & 0xff;
            out[1] = (argb >> 8) & 0xff;
            out[2] = argb & 0xff;
        }
    }
    if (!png::write(argv[2], shot)) {
        std::fprintf(stderr, "upright_shot: cannot write '%s'\n", argv[2]);
        return 1;
    }
    return 0;
}
