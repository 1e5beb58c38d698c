// The bitmap font and the three text functions, read back from the pixels they draw.
#include "gamewidget.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

constexpr int glyphCount = 58;
using Glyph = std::array<std::string, 9>; // rows 0..8 of six columns, '#' opaque

// Glyph k of a strip, read through the cell layout: in `text_r` strip column c and cell row r hold
// logical column r and row 8 - c; in `text_l` cell 57 - k, logical column 5 - r and row c.
Glyph stripGlyph(const QPixmap& strip, bool turned, int k)
{
    Glyph g;
    g.fill("......");
    for (int c = 0; c < 9; c++)
        for (int r = 0; r < 6; r++) {
            int cell = turned ? glyphCount - 1 - k : k;
            uint32_t argb = strip.pixel(c, 6 * cell + r);
            int col = turned ? 5 - r : r, row = turned ? c : 8 - c;
            if ((argb >> 24) != 0)
                g[row][col] = '#';
        }
    return g;
}

const Glyph capitalA = {"......", "...##.", "..###.", ".#.##.", "##.##.",
                        "#####.", "##.##.", "##.##.", "......"};
const Glyph digitZero = {"......", "..##..", ".#.##.", "##.##.", "#####.",
                         "##.##.", "##.#..", ".##...", "......"};

class TextTest : public testing::Test {
protected:
    GameWidget game;
    QPixmap screen{240, 320};
    std::vector<Glyph> font;

    void SetUp() override
    {
        game.screenWidth = 240;
        game.screenHeight = 320;
        game.lefthand = false;
        for (int k = 0; k < glyphCount; k++)
            font.push_back(stripGlyph(game.textPixmap[0], false, k));
        clear();
    }

    void clear()
    {
        QPainter p(&screen);
        p.fillRect(0, 0, 240, 320, QBrush(QColor(0, 0, 0)));
    }

    void draw(int x, int y, int right, const char* text)
    {
        QPainter p(&screen);
        game.drawPixmapText(p, x, y, right, text);
    }

    // The screen pixel of glyph pixel (column a, row q) in the cell at logical (px, py).
    bool lit(int px, int py, int a, int q) const
    {
        int sx = game.lefthand ? py + q : 240 - py - 1 - q;
        int sy = game.lefthand ? 320 - px - 1 - a : px + a;
        if (sx < 0 || sy < 0 || sx >= 240 || sy >= 320)
            return false;
        return (screen.pixel(sx, sy) & 0xffffffu) != 0;
    }

    // The character in the cell at logical (px, py): ' ' when empty, '?' when no glyph matches.
    char readCell(int px, int py) const
    {
        Glyph g;
        g.fill("......");
        bool any = false;
        for (int q = 0; q < 9; q++)
            for (int a = 0; a < 6; a++)
                if (lit(px, py, a, q)) {
                    g[q][a] = '#';
                    any = true;
                }
        if (!any)
            return ' ';
        for (int k = 0; k < glyphCount; k++)
            if (font[k] == g)
                return static_cast<char>(33 + k);
        return '?';
    }

    // The cells of the line at y from x on, as far as the screen reaches, trailing blanks dropped.
    std::string readLine(int x, int y) const
    {
        std::string s;
        for (int px = x; px + 6 <= 320; px += 7)
            s += readCell(px, y);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    int litPixels() const
    {
        int n = 0;
        for (int y = 0; y < 320; y++)
            for (int x = 0; x < 240; x++)
                n += (screen.pixel(x, y) & 0xffffffu) != 0;
        return n;
    }
};

TEST_F(TextTest, BothStripsHoldTheGivenCapitalAAndDigitZero)
{
    for (bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "text_l" : "text_r");
        EXPECT_EQ(stripGlyph(game.textPixmap[turned], turned, 'A' - 33), capitalA);
        EXPECT_EQ(stripGlyph(game.textPixmap[turned], turned, '0' - 33), digitZero);
    }
}

TEST_F(TextTest, EveryGlyphKeepsTheFontRules)
{
    const int shade[9] = {255, 255, 238, 221, 203, 186, 169, 151, 133};
    const std::string topRow = "\"'$()", bottomRow = "$(),/;Q", lastColumn = "+/";
    const QPixmap& strip = game.textPixmap[0];
    ASSERT_EQ(strip.width(), 9);
    ASSERT_EQ(strip.height(), 348);
    for (int y = 0; y < 348; y++)
        for (int c = 0; c < 9; c++) {
            uint32_t argb = strip.pixel(c, y);
            uint32_t alpha = argb >> 24, grey = argb & 0xff;
            ASSERT_TRUE(alpha == 0 || alpha == 255) << "strip pixel " << c << "," << y;
            if (alpha == 255) {
                ASSERT_EQ(grey, static_cast<uint32_t>(shade[8 - c])) << "strip pixel " << c << "," << y;
                ASSERT_EQ(argb, 0xff000000u | grey * 0x010101u) << "not grey at " << c << "," << y;
            }
        }
    for (int k = 0; k < glyphCount; k++) {
        const char code = static_cast<char>(33 + k);
        SCOPED_TRACE(std::string("glyph ") + code);
        const Glyph& g = font[k];
        EXPECT_NE(g, Glyph({"......", "......", "......", "......", "......", "......", "......", "......",
                            "......"}));
        EXPECT_TRUE(g[0] == "......" || topRow.find(code) != std::string::npos);
        EXPECT_TRUE(g[8] == "......" || bottomRow.find(code) != std::string::npos);
        bool column5 = false;
        for (const std::string& row : g)
            column5 = column5 || row[5] == '#';
        EXPECT_TRUE(!column5 || lastColumn.find(code) != std::string::npos);
        for (int other = 0; other < k; other++)
            EXPECT_NE(g, font[other]) << "same as " << static_cast<char>(33 + other);
    }
}

TEST_F(TextTest, LineFeedsAndBytesWithoutAGlyphBreakTheLine)
{
    struct Case {
        const char* text;
        std::vector<std::string> lines; // at y 20, 30, 40, ...
    };
    const Case cases[] = {
        {"NAVIGATING\n\nJUMP", {"NAVIGATING", "", "JUMP"}},
        {"ONEaTWO", {"ONE", "TWO"}},
        {"CAF\xc9 OK", {"CAF", " OK"}},
        {"A\x01"
         "B\x7f"
         "C\xff"
         "D",
         {"A", "B", "C", "D"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        draw(65, 20, 0, c.text);
        for (size_t i = 0; i < c.lines.size(); i++)
            EXPECT_EQ(readLine(65, 20 + 10 * static_cast<int>(i)), c.lines[i]) << "line " << i;
        EXPECT_EQ(readLine(65, 20 + 10 * static_cast<int>(c.lines.size())), "");
        EXPECT_EQ(readCell(58, 20), ' '); // nothing left of the start
    }
    clear();
    draw(65, 20, 300, nullptr);
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(TextTest, WrapsTheIntroTextsIntoTheirLinesInBothOrientations)
{
    const char* navigation = "NAVIGATING\n\nJUMP BETWEEN THE BEAMS USING  CURSOR UP/DOWN KEYS. USE SPACE OR "
                             "CURSOR LEFT TO FIRE A BULLET, CURSOR RIGHT TO DROP A BOMB";
    const char* enemies = "THE ENEMIES\n\nTHE MINERS TRY TO KILL YOU BY DROPPING A MINE ON THE BEAM YOU ARE "
                          "USING\nTHE MOTHERSHIP HAS NO WEAPONS, BUT YOU GET A BONUS IF YOU DESTROY IT";
    const std::vector<std::string> navigationLines = {"NAVIGATING",
                                                      "",
                                                      "JUMP BETWEEN THE BEAMS USING",
                                                      "CURSOR UP/DOWN KEYS. USE SPACE OR",
                                                      "CURSOR LEFT TO FIRE A BULLET,",
                                                      "CURSOR RIGHT TO DROP A BOMB"};
    const std::vector<std::string> enemyLines = {"THE ENEMIES",
                                                 "",
                                                 "THE MINERS TRY TO KILL YOU BY",
                                                 "DROPPING A MINE ON THE BEAM YOU",
                                                 "ARE USING",
                                                 "THE MOTHERSHIP HAS NO WEAPONS,",
                                                 "BUT YOU GET A BONUS IF YOU",
                                                 "DESTROY IT"};
    for (bool lefthand : {false, true}) {
        SCOPED_TRACE(lefthand ? "lefthand" : "righthand");
        game.lefthand = lefthand;
        clear();
        draw(65, 20, 300, navigation);
        draw(65, 100, 300, enemies);
        for (size_t i = 0; i < navigationLines.size(); i++)
            EXPECT_EQ(readLine(65, 20 + 10 * static_cast<int>(i)), navigationLines[i]);
        EXPECT_EQ(readLine(65, 80), "");
        for (size_t i = 0; i < enemyLines.size(); i++)
            EXPECT_EQ(readLine(65, 100 + 10 * static_cast<int>(i)), enemyLines[i]);
        EXPECT_EQ(readLine(65, 180), "");
    }
}

TEST_F(TextTest, EachSpaceTestsOnlyTheWordAfterIt)
{
    const std::string first(32, 'W'); // from 60 the pen reaches 284 at the space after it
    struct Case {
        std::string text;
        int x;
        int right;
        std::vector<std::pair<int, std::string>> cells; // (x, text) per line from y 20 on
    };
    const Case cases[] = {
        // 284 + 7 = 291; a two-letter word would end past 300, a one-letter one fits.
        {first + " AB", 60, 300, {{60, first}, {60, "AB"}}},
        {first + " A", 60, 300, {{60, first + " A"}, {60, ""}}},
        // Of two spaces, the second breaks here; with a longer word before them (pen at 298 + 7,
        // past the boundary) the first does, and the second then indents the new line.
        {first + "  AB", 60, 300, {{60, first}, {60, "AB"}}},
        {std::string(34, 'W') + "  AB", 60, 300, {{60, std::string(34, 'W')}, {67, "AB"}}},
        // A word wider than the column gets a line of its own and runs past the boundary.
        {"AB " + std::string(40, 'X') + " C", 0, 200, {{0, "AB"}, {0, std::string(40, 'X')}, {0, "C"}}},
        // A boundary not above x switches wrapping off.
        {first + " AB", 60, 0, {{60, first + " AB"}, {60, ""}}},
        {first + " AB", 60, 60, {{60, first + " AB"}, {60, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " right " + std::to_string(c.right));
        clear();
        draw(c.x, 20, c.right, c.text.c_str());
        for (size_t i = 0; i < c.cells.size(); i++) {
            int y = 20 + 10 * static_cast<int>(i);
            EXPECT_EQ(readLine(c.cells[i].first, y), c.cells[i].second) << "line " << i;
            if (c.cells[i].first >= 7) {
                EXPECT_EQ(readCell(c.cells[i].first - 7, y), ' ') << "line " << i;
            }
        }
    }
}

TEST_F(TextTest, CentredAndRightJustifiedLinesStartWhereMeasured)
{
    struct Case {
        bool centred;
        int x, y, extent;
        const char* text;
        int start; // logical x of the first glyph
    };
    const Case cases[] = {
        {true, 0, 204, 320, "PRESS CURSOR UP/DOWN TO FLIP DISPLAY", 34},
        {true, 0, 214, 320, "PRESS SPACE TO START", 90},
        {true, 75, 80, 300, "ENEMIES KILLED: 12", 125},
        {false, 250, 10, 50, "1234", 273},
        {false, 270, 10, 50, "0", 314},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        clear();
        QPainter p(&screen);
        if (c.centred)
            game.drawPixmapTextCentered(p, c.x, c.y, c.extent, c.text);
        else
            game.drawPixmapTextRightJustified(p, c.x, c.y, c.extent, c.text);
        p.end();
        EXPECT_EQ(readLine(c.start, c.y), c.text);
        EXPECT_EQ(readCell(c.start - 7, c.y), ' ');
    }
    // The right-justified "1234" ends in the cell 294..299, whose last column is the glyphs' gap.
    bool column298 = false, column299 = false;
    clear();
    {
        QPainter p(&screen);
        game.drawPixmapTextRightJustified(p, 250, 10, 50, "1234");
    }
    for (int q = 0; q < 9; q++) {
        column298 = column298 || lit(294, 10, 4, q);
        column299 = column299 || lit(294, 10, 5, q);
    }
    EXPECT_TRUE(column298);
    EXPECT_FALSE(column299);
}

TEST_F(TextTest, CentredTextNeverWrapsAndKeepsItsStartAfterALineFeed)
{
    QPainter p(&screen);
    // 9 bytes measured, so the start is 10 + (100 - 62) / 2 = 29 for both lines.
    game.drawPixmapTextCentered(p, 10, 20, 110, "AB\nCDEFGH");
    // 60 bytes start left of the screen at (320 - 419) / 2 = -49, and still stay on one line.
    std::string words;
    for (int i = 0; i < 6; i++)
        words += "WORDS AND ";
    game.drawPixmapTextCentered(p, 0, 100, 320, words.c_str());
    p.end();
    EXPECT_EQ(readLine(29, 20), "AB");
    EXPECT_EQ(readLine(29, 30), "CDEFGH");
    // The first whole cell on the screen is byte 7's, at x 0; the last is byte 51's, at 308.
    EXPECT_EQ(readLine(0, 100), words.substr(7, 45));
    EXPECT_EQ(readLine(0, 110), "");
}

TEST_F(TextTest, LeftHandedTextIsTheRightHandedScreenTurnedAHalfTurn)
{
    const char* text = "GUNS: 100\nSHIELD: 25%\n(Q?) #1 $2 \"OK\" ;-) 4/5 <=> @*+&!";
    draw(3, 0, 200, text);
    QPixmap right = screen;
    clear();
    game.lefthand = true;
    draw(3, 0, 200, text);
    ASSERT_GT(litPixels(), 0);
    for (int y = 0; y < 320; y++)
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(screen.pixel(x, y), right.pixel(239 - x, 319 - y)) << x << "," << y;
}

} // namespace

TEST_F(TextTest, ATextDrawnAgainShowsTheStripAsItIsNow)
{
    draw(10, 10, 10, "AB");
    EXPECT_EQ(readLine(10, 10), "AB");
    // Glyph A's cell made into B's: the same text at the same place must show the new glyph.
    QPixmap& strip = game.textPixmap[0];
    for (int r = 0; r < 6; r++)
        for (int c = 0; c < 9; c++)
            strip.setPixel(c, 6 * ('A' - 33) + r, strip.pixel(c, 6 * ('B' - 33) + r));
    clear();
    draw(10, 10, 10, "AB");
    EXPECT_EQ(readLine(10, 10), "BB");
}
