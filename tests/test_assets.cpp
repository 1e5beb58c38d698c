// The 89 images: drawn by the tool, committed, embedded, and loaded with the sizes and pixel formats
// the drawing code relies on.
#include "embedded_images.h"
#include "gamewidget.h"
#include "paths.h"
#include "pngio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, not an error; contentsOf then leaves the
// header empty.
std::vector<unsigned char> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a PNG file says and shows, apart from how its data happens to be compressed: the header's
// size, bit depth and colour type, and the decoded pixels.
struct Contents {
    std::vector<unsigned char> header; // the IHDR fields width, height, bit depth and colour type
    int width = 0, height = 0;
    std::vector<uint32_t> argb;
};

Contents contentsOf(const std::vector<unsigned char>& file)
{
    Contents c;
    // Bytes 0 to 15 are the PNG signature and IHDR's length and type. Width and height take bytes
    // 16 to 23, the bit depth is byte 24 and the colour type byte 25.
    if (file.size() >= 26)
        c.header.assign(file.begin() + 16, file.begin() + 26);
    png::decodeArgb(file.data(), file.size(), c.width, c.height, c.argb);
    return c;
}

// PNG colour types in the header: 2 RGB, 3 palette, 4 grey with alpha, 6 RGBA.
struct Form {
    int colourType;
    int bitDepth;
};

// Reads up to byte 25 without a length, so the data must hold at least 26 bytes.
Form formOf(const unsigned char* data)
{
    return {data[25], data[24]};
}

// Steps from chunk to chunk and compares the type fields alone, so the same four letters inside
// compressed data do not count as a match.
bool hasChunk(const unsigned char* data, unsigned int length, const char* type)
{
    for (unsigned int at = 8; at + 8 <= length;) {
        unsigned int size = (data[at] << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
        if (std::string(reinterpret_cast<const char*>(data + at + 4), 4) == type)
            return true;
        // Besides its data a chunk has 4 bytes each of length, type and checksum. IHDR, with 13
        // bytes of data at offset 8, leads to 8 + 13 + 12 = 33.
        at += size + 12;
    }
    return false;
}

// Points at a pixmap inside the GameWidget, which must outlive the list.
struct Expected {
    const QPixmap* pixmap;
    int width, height;
};

// Pairs each loaded pixmap with the size it should have: 9 single ones, 20 bonuses, 8 bullets and
// mines, 6 enemies and 46 explosion frames, 89 together.
std::vector<Expected> everyImage(const GameWidget& g)
{
    std::vector<Expected> all = {
        {&g.textPixmap[0], 9, 348},   {&g.textPixmap[1], 9, 348}, {&g.logoPixmap[0], 200, 265},
        {&g.logoPixmap[1], 200, 265}, {&g.bombPixmap[0], 11, 11}, {&g.bombPixmap[1], 11, 11},
        {&g.shipPixmap[0], 18, 36},   {&g.shipPixmap[1], 18, 36}, {&g.mothershipPixmap, 15, 29}};
    // The first index picks the size, from 11 by 23 down to 5 by 11; the five pictures under it
    // share that size.
    const int bonusWidth[4] = {11, 9, 7, 5}, bonusHeight[4] = {23, 19, 15, 11};
    for (int s = 0; s < 4; s++)
        for (int k = 0; k < 5; k++)
            all.push_back({&g.bonusPixmap[s][k], bonusWidth[s], bonusHeight[s]});
    const int dot[4] = {7, 5, 3, 3};
    for (int i = 0; i < 4; i++) {
        all.push_back({&g.bulletPixmap[i], dot[i], dot[i]});
        all.push_back({&g.minePixmap[i], dot[i], dot[i]});
    }
    // The sides run 15, 13, 11, 9, 7, 5.
    for (int i = 0; i < 6; i++)
        all.push_back({&g.enemyPixmap[i], 15 - 2 * i, 15 - 2 * i});
    for (int f = 0; f < 23; f++) {
        all.push_back({&g.bigExplosionPixmap[f], 20, 40});
        all.push_back({&g.smallExplosionPixmap[f], 20, 20});
    }
    return all;
}

// Compares each pixel with the one diagonally opposite: in an 18 by 36 ship, (0, 0) against (17,
// 35). Null pixmaps give false, so two failed loads do not pass as twins.
bool turnedHalf(const QPixmap& a, const QPixmap& b)
{
    if (a.width() != b.width() || a.height() != b.height() || a.isNull())
        return false;
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if (a.pixel(x, y) != b.pixel(a.width() - 1 - x, a.height() - 1 - y))
                return false;
    return true;
}

// Compared by contents, not bytes: the compressed data depends on the zlib and libpng that wrote it.
TEST(Assets, TheToolRedrawsTheCommittedImages)
{
    const fs::path committed = fs::path(testpaths::sourceDir()) / "assets";
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path out = fs::temp_directory_path() / ("korvane-assets-" + std::to_string(getpid()));
    fs::create_directories(out);
    const std::string tool = std::string(testpaths::buildDir()) + "/tools/draw_assets";
    ASSERT_EQ(std::system((testpaths::shellCommand(tool) + " '" + out.string() + "'").c_str()), 0) << tool;

    std::vector<std::string> drawn, stored;
    for (const auto& entry : fs::directory_iterator(out))
        drawn.push_back(entry.path().filename().string());
    // The committed folder is filtered by extension, but the tool's is not, so a stray output file
    // makes the lists differ.
    for (const auto& entry : fs::directory_iterator(committed))
        if (entry.path().extension() == ".png")
            stored.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so both lists are sorted before they are
    // compared.
    std::sort(drawn.begin(), drawn.end());
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(drawn.size(), 89u);
    EXPECT_EQ(drawn, stored);
    for (const std::string& name : drawn) {
        SCOPED_TRACE(name);
        const Contents made = contentsOf(readFile(out / name));
        const Contents kept = contentsOf(readFile(committed / name));
        // Without this, two files that both decode to nothing would count as equal.
        ASSERT_FALSE(kept.argb.empty());
        EXPECT_EQ(made.header, kept.header);
        EXPECT_EQ(made.width, kept.width);
        EXPECT_EQ(made.height, kept.height);
        // Compared inside EXPECT_TRUE so that a failure prints this message and not the pixel
        // vectors.
        EXPECT_TRUE(made.argb == kept.argb) << "the pixels differ from assets/";
    }
    fs::remove_all(out);
}

TEST(Assets, EveryImageLoadsWithItsSize)
{
    GameWidget game;
    for (const Expected& e : everyImage(game)) {
        ASSERT_FALSE(e.pixmap->isNull());
        EXPECT_EQ(e.pixmap->width(), e.width);
        EXPECT_EQ(e.pixmap->height(), e.height);
    }
}

// Checks the embedded bytes themselves, because the loaded pixmaps no longer tell which PNG form
// they came from. Samples stand for each kind of image.
TEST(Assets, EachFileHasItsPngForm)
{
    struct Case {
        const unsigned char* data;
        unsigned int length;
        Form form;
    };
    // The order is colour type, then bit depth, the reverse of their order in the file.
    const Form grey{4, 8}, rgb{2, 8}, rgba{6, 8}, palette{3, 4};
    const Case cases[] = {
        {text_r_data_, text_r_data_len, grey},
        {text_l_data_, text_l_data_len, grey},
        {logo_r_data_, logo_r_data_len, rgb},
        {logo_l_data_, logo_l_data_len, rgb},
        {bomb_0_data_, bomb_0_data_len, rgba},
        {bonus_0b_data_, bonus_0b_data_len, rgba},
        {bonus_3m_data_, bonus_3m_data_len, rgba},
        {bullet_3_data_, bullet_3_data_len, rgba},
        {mine_0_data_, mine_0_data_len, rgba},
        {korvane_l_data_, korvane_l_data_len, rgba},
        {mothership_data_, mothership_data_len, rgba},
        {enemy_5_data_, enemy_5_data_len, rgba},
        {big_expl_0_data_, big_expl_0_data_len, palette},
        {big_expl_22_data_, big_expl_22_data_len, palette},
        {small_expl_11_data_, small_expl_11_data_len, palette},
    };
    for (const Case& c : cases) {
        Form f = formOf(c.data);
        EXPECT_EQ(f.colourType, c.form.colourType);
        EXPECT_EQ(f.bitDepth, c.form.bitDepth);
        // A palette image keeps its transparency in a tRNS chunk; without one the explosions would
        // be drawn as solid rectangles.
        if (c.form.colourType == 3) {
            EXPECT_TRUE(hasChunk(c.data, c.length, "tRNS"));
        }
    }
}

TEST(Assets, SpritesStandOnTransparencyAndTheLogosAreOpaque)
{
    GameWidget game;
    for (const Expected& e : everyImage(game)) {
        const QPixmap& p = *e.pixmap;
        // Recognised by address, which works because everyImage points into this same game object.
        bool logo = &p == &game.logoPixmap[0] || &p == &game.logoPixmap[1];
        bool text = &p == &game.textPixmap[0] || &p == &game.textPixmap[1];
        int opaque = 0, clear = 0;
        for (int y = 0; y < p.height(); y++)
            for (int x = 0; x < p.width(); x++) {
                uint32_t alpha = p.pixel(x, y) >> 24;
                // Partly transparent edge pixels count as neither opaque nor clear, so the two
                // sums need not add up to the area.
                opaque += alpha == 255;
                clear += alpha == 0;
            }
        // A logo must be opaque throughout, 200 * 265 = 53000 pixels. The text strips and the 3 by
        // 3 dots meet neither branch and are not checked here.
        if (logo) {
            EXPECT_EQ(opaque, p.width() * p.height());
        } else if (!text && p.width() >= 5) { // a 3 by 3 dot is all dot, its corners the soft edge
            SCOPED_TRACE(testing::Message() << p.width() << "x" << p.height());
            EXPECT_EQ(p.pixel(0, 0) >> 24, 0u);
            EXPECT_EQ(p.pixel(p.width() - 1, p.height() - 1) >> 24, 0u);
            EXPECT_GT(clear, 0);
            EXPECT_LT(clear, p.width() * p.height()); // something is drawn
        }
    }
}

TEST(Assets, LeftTwinsAreTheRightOnesTurnedAHalfTurn)
{
    GameWidget game;
    EXPECT_TRUE(turnedHalf(game.textPixmap[0], game.textPixmap[1]));
    EXPECT_TRUE(turnedHalf(game.logoPixmap[0], game.logoPixmap[1]));
    EXPECT_TRUE(turnedHalf(game.shipPixmap[0], game.shipPixmap[1]));
}

TEST(Assets, TheShipPointsToTheRightEdgeWithinItsFirst35Rows)
{
    GameWidget game;
    const QPixmap& ship = game.shipPixmap[0];
    // The bounds start outside the 18 by 36 image, so the first solid pixel replaces them all. A
    // ship with no solid pixel would leave 36 + -1 = 35 and fail the centring check below.
    int firstRow = 36, lastRow = -1, leftColumn = 18, rightColumn = -1;
    for (int y = 0; y < 36; y++)
        for (int x = 0; x < 18; x++)
            if ((ship.pixel(x, y) >> 24) > 64) {
                // Solid here means an alpha above 64, which keeps faint edge pixels from widening
                // the bounds.
                firstRow = std::min(firstRow, y);
                lastRow = std::max(lastRow, y);
                leftColumn = std::min(leftColumn, x);
                rightColumn = std::max(rightColumn, x);
            }
    // Stricter than the bounds above: even a faint pixel in the last row fails.
    for (int x = 0; x < 18; x++)
        EXPECT_EQ(ship.pixel(x, 35) >> 24, 0u) << "row 35, column " << x;
    // The sum fixes the centre and not the height: rows 0 to 34 and rows 2 to 32 both give 34.
    EXPECT_EQ(firstRow + lastRow, 34); // centred on row 17
    // The nose: in the column nearest the right edge only the rows around 17 are solid.
    for (int y = 0; y < 36; y++)
        if ((ship.pixel(rightColumn, y) >> 24) > 64) {
            // Allows rows 15 to 19, so a blunt or flat right edge fails.
            EXPECT_NEAR(y, 17, 2) << "column " << rightColumn;
        }
    EXPECT_LE(leftColumn, 1);
}

} // namespace
