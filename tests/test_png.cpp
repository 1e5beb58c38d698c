// KORVANE_OWN_MAIN: encoding and decoding images needs no application.
#include "pngio.h"
#include "qpixmap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

// argb holds 0xAARRGGBB words with the colour not multiplied by alpha, so a fully clear pixel may
// still carry one.
struct Fixture {
    const char* name;
    png::Image image;
    std::vector<uint32_t> argb; // what decoding must give, row by row
};

// 3 x 2 images of each colour type, with clear, partial and opaque pixels where the type has alpha.
std::vector<Fixture> fixtures()
{
    std::vector<Fixture> f;
    // The samples are pairs of grey and alpha. The fifth pair, 200 and 1, becomes 0x01c8c8c8: the
    // grey is copied into all three channels and isn't scaled down by its low alpha.
    f.push_back({"grey+alpha",
                 {3, 2, png::ColourType::GreyAlpha8, {0, 0, 128, 255, 255, 64, 10, 255, 200, 1, 77, 128}, {}},
                 {0x00000000u, 0xff808080u, 0x40ffffffu, 0xff0a0a0au, 0x01c8c8c8u, 0x804d4d4du}});
    f.push_back({"rgb",
                 {3,
                  2,
                  png::ColourType::Rgb8,
                  {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 250, 251, 252, 0, 0, 0},
                  {}},
                 {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xff010203u, 0xfffafbfcu, 0xff000000u}});
    // Samples run red, green, blue, alpha, while the expected words have alpha on top: 200, 100,
    // 50, 254 gives 0xfec86432. The first pixel is clear red and must come back as 0x00ff0000, not
    // as plain zero.
    f.push_back({"rgba",
                 {3,
                  2,
                  png::ColourType::Rgba8,
                  {255, 0, 0, 0, 0, 255, 0, 128, 0, 0, 255, 255, 9, 8, 7, 1, 200, 100, 50, 254, 0, 0, 0, 0},
                  {}},
                 {0x00ff0000u, 0x8000ff00u, 0xff0000ffu, 0x01090807u, 0xfec86432u, 0x00000000u}});
    // An odd width, so the last byte of each row holds one pixel; opaque entries after the last
    // clear one make tRNS shorter than the palette.
    f.push_back(
        {"palette",
         {3,
          2,
          png::ColourType::Palette4,
          {0, 1, 2, 3, 15, 0},
          {0x00000000u, 0x80ff0000u, 0xff00ff00u, 0xff123456u, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xffabcdefu}},
         {0x00000000u, 0x80ff0000u, 0xff00ff00u, 0xff123456u, 0xffabcdefu, 0x00000000u}});
    return f;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Index 2 is the rgba entry, so the order of fixtures() matters here. The image has to stay tiny,
// because BrokenDataLeavesThePixmapEmpty decodes it about twice for each of its bytes.
std::vector<uint8_t> samplePng()
{
    return png::encode(fixtures()[2].image);
}

} // namespace

TEST(Png, EachColourTypeDecodesToItsPixels)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        std::vector<uint8_t> bytes = png::encode(f.image);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(png::encode(f.image), bytes) << "the same image must give the same bytes";

        QPixmap pm;
        ASSERT_TRUE(pm.loadFromData(bytes.data(), static_cast<unsigned>(bytes.size())));
        ASSERT_EQ(pm.width(), 3);
        ASSERT_EQ(pm.height(), 2);
        // Index i walks the picture row by row: i = 4 is column 1 of row 1.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(pm.pixel(i % 3, i / 3), f.argb[i]) << "pixel " << i;
    }
}

TEST(Png, FrameGrabsRoundTrip)
{
    // The process id in the name keeps test runs going on side by side from overwriting each
    // other's file.
    const auto path =
        std::filesystem::temp_directory_path() / ("korvane-png-" + std::to_string(getpid()) + ".png");
    std::vector<uint32_t> pixels(7 * 5);
    // Every third pixel is partly clear and the rest are opaque: i = 1 gives 0xff030507, i = 3
    // gives 0x43090f15. Alpha that is dropped or multiplied into the colour therefore shows in the
    // comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint32_t>(i * 0x01030507u) | (i % 3 ? 0xff000000u : 0x40000000u);
    ASSERT_TRUE(png::writeArgb(path.string(), pixels.data(), 7, 5));

    std::vector<uint8_t> bytes = readFile(path);
    // The bytes are in memory by now, and removing the file before the asserts means a failed
    // decode leaves nothing behind.
    std::filesystem::remove(path);
    int w = 0, h = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(png::decodeArgb(bytes.data(), bytes.size(), w, h, back));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(back, pixels);

    // This path has just been written to, so only the null pixels can cause the refusal. The next
    // call turns that round, with good pixels and a missing folder.
    EXPECT_FALSE(png::writeArgb(path.string(), nullptr, 7, 5));
    EXPECT_FALSE(png::writeArgb("/nonexistent-folder/x.png", pixels.data(), 7, 5));
}

TEST(Png, ImagesThatDoNotFitTheirTypeAreNotEncoded)
{
    // Each image breaks one rule: 2 x 2 RGB needs 12 bytes and has 11; index 2 points past a
    // palette of two entries; index 0 has no palette at all; and a width of 0 leaves no pixels.
    png::Image shortRows{2, 2, png::ColourType::Rgb8, std::vector<uint8_t>(11), {}};
    png::Image badIndex{2, 1, png::ColourType::Palette4, {0, 2}, {0xff000000u, 0xffffffffu}};
    png::Image noPalette{1, 1, png::ColourType::Palette4, {0}, {}};
    png::Image empty{0, 3, png::ColourType::Rgba8, {}, {}};
    for (const png::Image* image : {&shortRows, &badIndex, &noPalette, &empty})
        EXPECT_TRUE(png::encode(*image).empty());
    EXPECT_FALSE(png::write("/tmp/never-written.png", badIndex));
}

TEST(Png, BrokenDataLeavesThePixmapEmpty)
{
    const std::vector<uint8_t> good = samplePng();
    auto expectRefused = [](const uint8_t* data, size_t length) {
        QPixmap pm(4, 4); // something there before, which a failed load must drop
        EXPECT_FALSE(pm.loadFromData(data, static_cast<unsigned>(length)));
        EXPECT_TRUE(pm.isNull());
        EXPECT_EQ(pm.width(), 0);
    };
    expectRefused(nullptr, 100);
    expectRefused(good.data(), 0);
    // The last round lacks a single byte, the end of the closing chunk's checksum, so even a file
    // whose pixel data is complete must be refused.
    for (size_t length = 1; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        expectRefused(good.data(), length);
    }
    // Any single changed byte past the signature breaks a checksum (or the data it guards).
    for (size_t at = 8; at < good.size(); ++at) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> bad = good;
        // XOR with a nonzero mask changes the byte whatever its value, and the fresh copy keeps it
        // the only one that differs.
        bad[at] ^= 0x5a;
        expectRefused(bad.data(), bad.size());
    }
    const char text[] = "not an image at all";
    expectRefused(reinterpret_cast<const uint8_t*>(text), sizeof text);
}

TEST(Png, HugeDeclaredSizesAreRefusedBeforeAllocating)
{
    // A valid image whose header claims 100000 x 100000 pixels (header checksum recomputed).
    std::vector<uint8_t> bytes = samplePng();
    // 100000 is 0x000186a0, high byte first as PNG stores numbers. Width sits at byte 16, after
    // the 8-byte signature and the chunk's length and type, and height follows at byte 20.
    const uint8_t side[4] = {0x00, 0x01, 0x86, 0xa0};
    std::copy(side, side + 4, bytes.begin() + 16);
    std::copy(side, side + 4, bytes.begin() + 20);
    // PNG's CRC-32 covers the chunk's type and its 13 data bytes, here bytes 12 to 28, and is
    // stored high byte first at 29. With the old checksum left in place the file would be refused
    // for that, and the size would never be tested.
    uint32_t crc = 0xffffffffu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    crc ^= 0xffffffffu;
    for (int k = 0; k < 4; ++k)
        bytes[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    // The outputs start out filled, so the checks below prove that a refusal resets them.
    int w = 1, h = 1;
    std::vector<uint32_t> out(3);
    EXPECT_FALSE(png::decodeArgb(bytes.data(), bytes.size(), w, h, out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(w, 0);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
