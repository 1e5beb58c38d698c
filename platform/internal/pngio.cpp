/*
 * Converts between pixel arrays in memory and PNG data through libpng. Encoding checks the image,
 * lays out its rows and collects libpng's output in a vector, which the write functions then hand
 * to safe::writeFile. Decoding brings the colour types libpng reads to 8-bit RGBA, then packs each
 * pixel into a 0xAARRGGBB value. libpng errors leave by longjmp, so the public functions own the
 * vectors and the inner encodeRows and decodeRows only borrow them. Failure shows as an empty
 * vector or false.
 */
#include "pngio.h"

#include "safe_write.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace png {

namespace {

// Images beyond these are refused on both sides: the game's own are a few hundred pixels, and a
// hostile header must not make us allocate gigabytes before the data runs out.
constexpr png_uint_32 maxSide = 16384;
// 67,108,864 pixels, or 256 MiB at four bytes each: 8192 by 8192 just fits, while 16384 by 16384
// passes the side limit but not this one.
constexpr unsigned long long maxPixels = 1ULL << 26;

// libpng reports errors by calling this; the longjmp lands in the setjmp of the function that
// created the struct. Nothing with a destructor may live in the frames it jumps over.
void onError(png_structp png, png_const_charp /*message*/)
{
    // libpng requires that an error handler never returns.
    png_longjmp(png, 1);
}

// Warnings are dropped, where libpng's default handler would print them; the image carries on.
void onWarning(png_structp, png_const_charp) {}

// Bytes a pixel takes in Image::pixels, not in the file: a Palette4 pixel is a whole byte here and
// half a byte once packed.
int bytesPerPixel(ColourType type)
{
    switch (type) {
    case ColourType::GreyAlpha8:
        return 2;
    case ColourType::Rgb8:
        return 3;
    case ColourType::Rgba8:
        return 4;
    case ColourType::Palette4:
        return 1;
    }
    // A value outside the enum gives 0, which validImage refuses.
    return 0;
}

// packRows and encodeRows index without checks of their own, so they rely on this having passed.
bool validImage(const Image& image)
{
    // Signs are tested first, since a negative side would turn into a huge unsigned number in the
    // cast.
    if (image.width <= 0 || image.height <= 0 || static_cast<png_uint_32>(image.width) > maxSide ||
        static_cast<png_uint_32>(image.height) > maxSide)
        return false;
    // A 10 by 4 Rgb8 image needs exactly 120 bytes. The side limit keeps the product within 2^30.
    size_t expected = static_cast<size_t>(image.width) * image.height * bytesPerPixel(image.type);
    if (bytesPerPixel(image.type) == 0 || image.pixels.size() != expected)
        return false;
    if (image.type == ColourType::Palette4) {
        // Four bits can name 16 entries, and encodeRows has fixed arrays of that size.
        if (image.palette.empty() || image.palette.size() > 16)
            return false;
        for (uint8_t index : image.pixels)
            if (index >= image.palette.size())
                return false;
    }
    return true;
}

// libpng calls this with each run of output; the pointer is the vector given to png_set_write_fn.
void appendBytes(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void noFlush(png_structp) {}

// Rows ready for libpng: Palette4 packed two pixels a byte, high nibble first.
std::vector<uint8_t> packRows(const Image& image, size_t& rowBytes)
{
    if (image.type != ColourType::Palette4) {
        rowBytes = static_cast<size_t>(image.width) * bytesPerPixel(image.type);
        return image.pixels;
    }
    // Rounded up, so an odd width ends in a half-used byte: 5 pixels take 3 bytes.
    rowBytes = (static_cast<size_t>(image.width) + 1) / 2;
    // Must start at zero, because the nibbles are ORed in. Indices 1, 2, 3 become 0x12, 0x30.
    std::vector<uint8_t> packed(rowBytes * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width;
        uint8_t* dst = packed.data() + static_cast<size_t>(y) * rowBytes;
        for (int x = 0; x < image.width; ++x)
            dst[x / 2] |= static_cast<uint8_t>((src[x] & 0x0f) << ((x & 1) ? 0 : 4));
    }
    return packed;
}

// Everything libpng touches is prepared by the caller, so a longjmp here skips no destructors.
bool encodeRows(const Image& image, png_bytepp rows, std::vector<uint8_t>* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Reached again with a non-zero value when a later libpng call fails, so it must come before
    // the calls below.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, noFlush);
    // Fixed level and filter, and no time chunk: the same image always gives the same bytes.
    png_set_compression_level(png, 9);
    // Paeth predicts a byte from its neighbours, which suits colour samples; palette indices have
    // no such numeric closeness.
    png_set_filter(png, PNG_FILTER_TYPE_BASE,
                   image.type == ColourType::Palette4 ? PNG_FILTER_NONE : PNG_FILTER_PAETH);

    int colourType = PNG_COLOR_TYPE_RGBA;
    int bitDepth = 8;
    switch (image.type) {
    case ColourType::GreyAlpha8:
        colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
        break;
    case ColourType::Rgb8:
        colourType = PNG_COLOR_TYPE_RGB;
        break;
    case ColourType::Rgba8:
        colourType = PNG_COLOR_TYPE_RGBA;
        break;
    case ColourType::Palette4:
        colourType = PNG_COLOR_TYPE_PALETTE;
        bitDepth = 4;
        break;
    }
    png_set_IHDR(png, info, image.width, image.height, bitDepth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);

    png_color palette[16];
    png_byte alpha[16];
    if (image.type == ColourType::Palette4) {
        int count = static_cast<int>(image.palette.size());
        int alphaCount = 0;
        for (int i = 0; i < count; ++i) {
            // Entries are 0xAARRGGBB: 0x80FF0000 is red 255 with alpha 128.
            uint32_t c = image.palette[i];
            palette[i].red = static_cast<png_byte>(c >> 16);
            palette[i].green = static_cast<png_byte>(c >> 8);
            palette[i].blue = static_cast<png_byte>(c);
            alpha[i] = static_cast<png_byte>(c >> 24);
            // tRNS may stop at the last entry that is not opaque; the rest count as opaque.
            if (alpha[i] != 255)
                alphaCount = i + 1;
        }
        png_set_PLTE(png, info, palette, count);
        if (alphaCount > 0)
            png_set_tRNS(png, info, alpha, alphaCount, nullptr);
    }
    // Only the pointers are stored, so the rows must stay alive until png_write_png has finished.
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A cursor over the caller's bytes, which it does not own; offset never passes length.
struct Reader {
    const uint8_t* data;
    size_t length;
    size_t offset;
};

void readBytes(png_structp png, png_bytep out, size_t length)
{
    auto* reader = static_cast<Reader*>(png_get_io_ptr(png));
    // Compared with what is left rather than as offset + length, which could wrap. png_error does
    // not return, so the copy is never reached on short input.
    if (length > reader->length - reader->offset)
        png_error(png, "truncated");
    std::memcpy(out, reader->data + reader->offset, length);
    reader->offset += length;
}

// Decodes into `rgba` (4 bytes a pixel) and `rows`, both owned by the caller; see encodeRows.
bool decodeRows(Reader* reader, png_uint_32* width, png_uint_32* height, std::vector<uint8_t>* rgba,
                std::vector<png_bytep>* rows)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, readBytes);
    // Set before png_read_info, so libpng applies these limits while it parses the header and
    // chunks.
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    // The product is taken in 64 bits, and before any pixel memory is allocated.
    if (w == 0 || h == 0 || w > maxSide || h > maxSide || static_cast<unsigned long long>(w) * h > maxPixels)
        png_error(png, "too large");

    png_byte colourType = png_get_color_type(png, info);
    // Expands palettes to RGB, small grey depths to 8 bits and tRNS to alpha; the steps below
    // bring what remains to four 8-bit channels.
    png_set_expand(png);
    png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // After expansion a tRNS chunk has become an alpha channel; only images without either need filler.
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image run all the passes of an interlaced file.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Asked after the update, so it reflects the transforms. Rows of any other length would not
    // match the buffer laid out below.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
        png_error(png, "unexpected layout");

    rgba->resize(static_cast<size_t>(w) * h * 4);
    rows->resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        (*rows)[y] = rgba->data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows->data());
    // Reads on to the end chunk, so a file cut off after its pixels still fails.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = w;
    *height = h;
    return true;
}

} // namespace

// Returns an empty vector when the image is invalid or libpng fails.
std::vector<uint8_t> encode(const Image& image)
{
    std::vector<uint8_t> out;
    if (!validImage(image))
        return out;
    size_t rowBytes = 0;
    std::vector<uint8_t> packed = packRows(image, rowBytes);
    std::vector<png_bytep> rows(image.height);
    // The pointers lead into `packed`, which must not be resized while they are in use.
    for (int y = 0; y < image.height; ++y)
        rows[y] = packed.data() + static_cast<size_t>(y) * rowBytes;
    if (!encodeRows(image, rows.data(), &out))
        out.clear();
    // Output may already have been appended when an error strikes; clearing it keeps a partial PNG
    // from passing for a whole one.
    return out;
}

bool write(const std::string& path, const Image& image, std::string& error)
{
    std::vector<uint8_t> bytes = encode(image);
    if (bytes.empty()) {
        error = "the image cannot be encoded";
        return false;
    }
    return safe::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                           error);
}

bool write(const std::string& path, const Image& image)
{
    std::string ignored;
    return write(path, image, ignored);
}

// The outputs are reset first and filled only on success, so a failure leaves 0 by 0 and no
// pixels.
bool decodeArgb(const uint8_t* data, size_t length, int& width, int& height, std::vector<uint32_t>& out)
{
    width = 0;
    height = 0;
    out.clear();
    // Length is checked first because png_sig_cmp reads eight bytes.
    if (!data || length < 8 || png_sig_cmp(data, 0, 8) != 0)
        return false;

    Reader reader{data, length, 0};
    png_uint_32 w = 0, h = 0;
    std::vector<uint8_t> rgba;
    std::vector<png_bytep> rows;
    if (!decodeRows(&reader, &w, &h, &rgba, &rows))
        return false;

    out.resize(static_cast<size_t>(w) * h);
    const uint8_t* p = rgba.data();
    for (uint32_t& pixel : out) {
        // Bytes 10 20 30 FF (hex) become 0xFF102030.
        pixel = static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
                static_cast<uint32_t>(p[1]) << 8 | p[2];
        p += 4;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool writeArgb(const std::string& path, const uint32_t* pixels, int width, int height)
{
    std::string ignored;
    return writeArgb(path, pixels, width, height, ignored);
}

bool writeArgb(const std::string& path, const uint32_t* pixels, int width, int height, std::string& error)
{
    // Tested before the sizes are computed, as a negative side would become a huge size_t.
    if (!pixels || width <= 0 || height <= 0) {
        error = "the screen has no pixels";
        return false;
    }
    Image image;
    image.width = width;
    image.height = height;
    image.type = ColourType::Rgba8;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* p = image.pixels.data();
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i, p += 4) {
        uint32_t c = pixels[i];
        // Shifts give R, G, B, A in memory whatever the machine's byte order.
        p[0] = static_cast<uint8_t>(c >> 16);
        p[1] = static_cast<uint8_t>(c >> 8);
        p[2] = static_cast<uint8_t>(c);
        p[3] = static_cast<uint8_t>(c >> 24);
    }
    return write(path, image, error);
}

} // namespace png
