// The texts of the screens read back character by character from the frames: every intro line, the
// double space of the right hand's navigation text, the prompts and the status panel's labels.
#include "game_fixture.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using screenprobe::cellRgb;

namespace {

constexpr int glyphCount = 58;
using Glyph = std::array<std::string, 9>; // rows 0..8 of six columns, '#' lit

// The glyphs as the right hand's strip holds them: strip column c, cell row r is logical column r,
// row 8 - c of cell k, the glyph of code 33 + k.
std::vector<Glyph> readFont(const QPixmap& strip)
{
    std::vector<Glyph> font(glyphCount);
    for (int k = 0; k < glyphCount; ++k) {
        font[k].fill("......");
        for (int c = 0; c < 9; ++c)
            for (int r = 0; r < 6; ++r)
                if ((strip.pixel(c, 6 * k + r) >> 24) != 0)
                    font[k][8 - c][r] = '#';
    }
    return font;
}

class ScreenTexts : public testgame::GameTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { use(240, 320); }

    void use(int width, int height)
    {
        remake(width, height);
        game->lefthand = GetParam();
        font = readFont(game->textPixmap[0]);
    }

    // The character in the cell at logical (px, py): ' ' when empty, '?' when no glyph matches.
    char readCell(const QPixmap& frame, int px, int py) const
    {
        Glyph g;
        g.fill("......");
        bool any = false;
        for (int q = 0; q < 9; ++q)
            for (int a = 0; a < 6; ++a)
                if (cellRgb(*game, frame, px + a, py + q).isLit()) {
                    g[q][a] = '#';
                    any = true;
                }
        if (!any)
            return ' ';
        for (int k = 0; k < glyphCount; ++k)
            if (font[k] == g)
                return static_cast<char>(33 + k);
        return '?';
    }

    // The cells of the line at y from x on, up to `end` (exclusive), trailing blanks dropped.
    std::string readLine(const QPixmap& frame, int x, int y, int end) const
    {
        std::string s;
        for (int px = x; px + 6 <= end; px += 7)
            s += readCell(frame, px, y);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    QPixmap intro(int stateTicks)
    {
        game->state = GameWidget::Intro;
        game->stateTicks = stateTicks;
        game->drawIntro();
        return *game->buffer;
    }

    std::vector<Glyph> font;
};

INSTANTIATE_TEST_SUITE_P(Hands, ScreenTexts, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "Left" : "Right";
});

struct Line {
    int x;
    int y;
    const char* text;
};

TEST_P(ScreenTexts, IntroPagesReadWordForWord)
{
    const bool left = GetParam();
    const std::vector<Line> page1 = {
        {65, 20, "NAVIGATING"},
        {65, 30, ""},
        {65, 40, "JUMP BETWEEN THE BEAMS USING"},
        {65, 50, "CURSOR UP/DOWN KEYS. USE SPACE OR"},
        {65, 60, left ? "CURSOR RIGHT TO FIRE A BULLET," : "CURSOR LEFT TO FIRE A BULLET,"},
        {65, 70, left ? "CURSOR LEFT TO DROP A BOMB" : "CURSOR RIGHT TO DROP A BOMB"},
        {65, 80, ""},
        {65, 90, ""},
        {65, 100, "THE ENEMIES"},
        {65, 110, ""},
        {65, 120, "THE MINERS TRY TO KILL YOU BY"},
        {65, 130, "DROPPING A MINE ON THE BEAM YOU"},
        {65, 140, "ARE USING"},
        {65, 150, "THE MOTHERSHIP HAS NO WEAPONS,"},
        {65, 160, "BUT YOU GET A BONUS IF YOU"},
        {65, 170, "DESTROY IT"},
        {34, 204, "PRESS CURSOR UP/DOWN TO FLIP DISPLAY"},
        {90, 214, "PRESS SPACE TO START"},
    };
    const std::vector<Line> page2 = {
        {60, 20, "THIS BONUS INCREASES YOUR GUN"},         {60, 30, "STRENGTH"},
        {60, 55, "THIS BONUS INCREASES YOUR SHIELD"},      {60, 65, "STRENGTH"},
        {60, 90, "THIS BONUS INCREASES YOUR FUEL"},        {60, 100, ""},
        {60, 125, "THIS BONUS GIVES YOU A BOMB THAT"},     {60, 135, "DESTROYS ALL ENEMIES"},
        {60, 160, "THIS BONUS GIVES YOU AN EXTRA LIVE"},   {60, 170, ""},
        {34, 204, "PRESS CURSOR UP/DOWN TO FLIP DISPLAY"}, {90, 214, "PRESS SPACE TO START"},
    };
    struct Page {
        int stateTicks;
        const std::vector<Line>* lines;
    };
    for (const Page& page : {Page{200, &page1}, Page{400, &page2}}) {
        const QPixmap frame = intro(page.stateTicks);
        for (const Line& line : *page.lines)
            EXPECT_EQ(readLine(frame, line.x, line.y, 320), line.text)
                << "page at " << page.stateTicks << ", y " << line.y;
    }
    // The title page has the prompts and nothing else in the logical frame's text rows but the logo.
    const QPixmap title = intro(0);
    EXPECT_EQ(readLine(title, 34, 204, 320), "PRESS CURSOR UP/DOWN TO FLIP DISPLAY");
    EXPECT_EQ(readLine(title, 90, 214, 320), "PRESS SPACE TO START");
}

// Only a column wide enough to keep "USING" and "CURSOR" on one line shows the right hand's two spaces.
TEST_P(ScreenTexts, OnlyTheRightHandsNavigationTextHasTheDoubleSpace)
{
    const bool left = GetParam();
    use(240, 1000);
    const QPixmap frame = intro(200);
    EXPECT_EQ(readLine(frame, 65, 40, 1000),
              left ? "JUMP BETWEEN THE BEAMS USING CURSOR UP/DOWN KEYS. USE SPACE OR CURSOR RIGHT TO FIRE "
                     "A BULLET, CURSOR LEFT TO DROP A BOMB"
                   : "JUMP BETWEEN THE BEAMS USING  CURSOR UP/DOWN KEYS. USE SPACE OR CURSOR LEFT TO FIRE "
                     "A BULLET, CURSOR RIGHT TO DROP A BOMB");
    EXPECT_EQ(readLine(frame, 65, 120, 1000),
              "THE MINERS TRY TO KILL YOU BY DROPPING A MINE ON THE BEAM YOU ARE USING");
    EXPECT_EQ(readLine(frame, 65, 130, 1000),
              "THE MOTHERSHIP HAS NO WEAPONS, BUT YOU GET A BONUS IF YOU DESTROY IT");
}

TEST_P(ScreenTexts, PanelLabelsAndScoreStandInTheirCells)
{
    struct View {
        int width, height;
        int score;
        const char* digits;
    };
    // On the narrow panel a five-digit score reaches back into its label, so it gets a short one.
    for (const View& view : {View{240, 320, 12340, "12340"}, View{320, 240, -7, "-7"}}) {
        SCOPED_TRACE(testing::Message() << view.width << "x" << view.height);
        use(view.width, view.height);
        game->score = view.score;
        game->state = GameWidget::Dying;
        for (Star& star : game->stars)
            star.size = 0;
        game->drawPlaying();
        const QPixmap frame = *game->buffer;
        const int colW = (view.height + 10) / 3;
        const std::vector<Line> labels = {
            {0, 0, "GUNS:"},      {0, 10, "SHIELD:"},      {colW, 0, "FUEL:"},
            {colW, 10, "BOMBS:"}, {2 * colW, 0, "LIVES:"}, {2 * colW, 10, "SCORE:"},
        };
        for (const Line& label : labels) {
            // Up to the bar (or the score) that follows the label in its column.
            EXPECT_EQ(readLine(frame, label.x, label.y, label.x + 49), label.text);
        }
        // Right-justified, its last cell ending where the bars end.
        const int n = static_cast<int>(std::string(view.digits).size());
        EXPECT_EQ(readLine(frame, 3 * colW - 10 - (7 * n - 1), 10, 3 * colW - 10 + 1), view.digits);
    }
}

} // namespace
