// PNG for the browser build, which has no libpng: stb_image decodes the game's images to the same
// pixels. Nothing there writes PNG files, so encoding gives nothing and writing fails.
#include "pngio.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include "stb_image.h"

#include <climits>

namespace png {

namespace {

// As in the libpng build: a hostile header must not make us allocate gigabytes.
constexpr int maxSide = 16384;
constexpr unsigned long long maxPixels = 1ULL << 26;

} // namespace

std::vector<uint8_t> encode(const Image&)
{
    return {};
}

bool write(const std::string&, const Image&, std::string& error)
{
    error = "this build writes no PNG files";
    return false;
}

bool write(const std::string& path, const Image& image)
{
    std::string ignored;
    return write(path, image, ignored);
}

bool decodeArgb(const uint8_t* data, size_t length, int& width, int& height, std::vector<uint32_t>& out)
{
    width = 0;
    height = 0;
    out.clear();
    if (!data || length < 8 || length > static_cast<size_t>(INT_MAX))
        return false;
    const int size = static_cast<int>(length);
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(data, size, &w, &h, &channels) || w <= 0 || h <= 0 || w > maxSide ||
        h > maxSide || static_cast<unsigned long long>(w) * h > maxPixels)
        return false;
    stbi_uc* rgba = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
    if (!rgba)
        return false;
    out.resize(static_cast<size_t>(w) * h);
    const stbi_uc* p = rgba;
    for (uint32_t& pixel : out) {
        pixel = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                static_cast<uint32_t>(p[1]) << 8 | p[2];
        p += 4;
    }
    stbi_image_free(rgba);
    width = w;
    height = h;
    return true;
}

bool writeArgb(const std::string&, const uint32_t*, int, int, std::string& error)
{
    error = "this build writes no PNG files";
    return false;
}

bool writeArgb(const std::string& path, const uint32_t* pixels, int width, int height)
{
    std::string ignored;
    return writeArgb(path, pixels, width, height, ignored);
}

} // namespace png
