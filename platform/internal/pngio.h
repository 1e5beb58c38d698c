#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG encoding and decoding for the game's images, its tools and its frame grabs.
namespace png {

enum class ColourType { GreyAlpha8, Rgb8, Rgba8, Palette4 };

// Pixels in the layout of the colour type: 2 bytes a pixel for GreyAlpha8 (grey, alpha), 3 for Rgb8,
// 4 for Rgba8 (r, g, b, a), and for Palette4 one byte a pixel holding a palette index 0..15.
struct Image {
    int width = 0;
    int height = 0;
    ColourType type = ColourType::Rgba8;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette; // Palette4 only: up to 16 ARGB entries; alpha below 255 goes to tRNS
};

// The same image always encodes to the same bytes (no time stamp, fixed compression).
std::vector<uint8_t> encode(const Image& image);
// Through the safe writer: false with `error` saying why, an existing file then untouched.
bool write(const std::string& path, const Image& image, std::string& error);
bool write(const std::string& path, const Image& image);

// Decodes any PNG into 32-bit ARGB; false (and `out` empty) when the data is not a readable PNG.
bool decodeArgb(const uint8_t* data, size_t length, int& width, int& height, std::vector<uint32_t>& out);

// Writes 32-bit ARGB pixels as an 8-bit RGBA PNG (alpha kept), for frame grabs.
bool writeArgb(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error);
bool writeArgb(const std::string& path, const uint32_t* pixels, int width, int height);

} // namespace png
