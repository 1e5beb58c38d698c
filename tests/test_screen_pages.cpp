// The intro pages and the game-over screen: page timing, images, line breaks, the statistics lines,
// the prompts, and the guard on translated statistics formats.
#include "game_fixture.h"
#include "gameover.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using screenprobe::cellRgb;
using screenprobe::matchImage;

namespace {

// Each TEST_P runs once per hand, the parameter being true for the left. The helpers set the
// game's state directly, draw one frame and hand back the buffer for the tests to probe, in device
// pixels with matchImage or in reading coordinates with cellRgb.
class Pages : public testgame::GameTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { game->lefthand = GetParam(); }

    // Setting stateTicks by hand reaches any moment of the intro without running the game up to
    // it.
    QPixmap intro(int stateTicks)
    {
        game->state = GameWidget::Intro;
        game->stateTicks = stateTicks;
        game->drawIntro();
        return *game->buffer;
    }

    // The counters are not touched here, so a test that checks the statistics sets them before the
    // call.
    QPixmap gameOver()
    {
        game->state = GameWidget::GameOver;
        game->drawGameOver();
        return *game->buffer;
    }

    // The span [first, last] of logical x lit in the text row from y to y + 8, between x0 and x1;
    // {-1, -1} when nothing is lit.
    std::pair<int, int> litSpan(const QPixmap& frame, int y, int x0, int x1) const
    {
        // Columns are scanned from left to right, so the first lit pixel fixes span.first once,
        // while span.second is overwritten until the rightmost lit column. Both x0 and x1 are
        // included.
        std::pair<int, int> span{-1, -1};
        for (int x = x0; x <= x1; ++x)
            for (int row = y; row < y + 9; ++row)
                if (cellRgb(*game, frame, x, row).isLit()) {
                    if (span.first < 0)
                        span.first = x;
                    span.second = x;
                }
        return span;
    }

    // A line of n characters starting at x: its first lit pixel in the first cell, its last in the
    // n-th (each cell 6 wide, 7 apart).
    void expectLine(const QPixmap& frame, const char* text, int x, int y, int x0, int x1) const
    {
        // Glyphs need not fill their cells, so each end gets a range of six columns. STRENGTH at x
        // 60 has 8 characters: its first lit column must lie in 60 to 65 and its last in 109 to
        // 114.
        const int n = static_cast<int>(std::strlen(text));
        const auto span = litSpan(frame, y, x0, x1);
        if (n == 0) {
            EXPECT_EQ(span.first, -1) << "an empty line at y " << y;
            // Without this return the unlit span of -1 would fail the first range check below.
            return;
        }
        EXPECT_GE(span.first, x) << text;
        EXPECT_LE(span.first, x + 5) << text;
        EXPECT_GE(span.second, x + 7 * (n - 1)) << text;
        EXPECT_LE(span.second, x + 7 * n - 2) << text;
    }

    void expectPrompts(const QPixmap& frame) const
    {
        // Text runs along the device's long side, so screenHeight is the width of a line and
        // screenWidth bounds its y.
        const int h = game->screenHeight, w = game->screenWidth;
        for (const char* prompt : {"PRESS CURSOR UP/DOWN TO FLIP DISPLAY", "PRESS SPACE TO START"}) {
            const int n = static_cast<int>(std::strlen(prompt));
            // The seventh character tells the prompts apart: C in CURSOR, S in SPACE. The second
            // prompt stands 10 pixels below the first.
            const int y = prompt[6] == 'C' ? w - 36 : w - 26;
            // A line of n cells is 7n - 1 wide, as no gap follows the last one. PRESS SPACE TO
            // START has 20 characters, so 139 pixels; on a line of 320 it starts at (320 - 139) /
            // 2 = 90. The whole row is searched, so anything else lit in it fails the check.
            expectLine(frame, prompt, (h - (7 * n - 1)) / 2, y, 0, h - 1);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Hands, Pages, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "Left" : "Right";
});

TEST_P(Pages, IntroTurnsItsPagesEveryTenSeconds)
{
    const bool left = game->lefthand;
    const int w = game->screenWidth, h = game->screenHeight;
    // The one image that marks each page, at its screen corner.
    const QPixmap* marks[3] = {&game->logoPixmap[left ? 1 : 0], &game->shipPixmap[left ? 1 : 0],
                               &game->bonusPixmap[0][GameWidget::BonusGuns]};
    // Corners are device pixels, and the two hands turn the screen opposite ways. What lies 20
    // below the reader's top edge starts at device x 20 for the left hand, but is counted back
    // from w for the right.
    const QPoint corners[3] = {left ? QPoint(0, 27) : QPoint(40, 27),
                               left ? QPoint(20, h - 55) : QPoint(w - 38, 20),
                               left ? QPoint(20, h - 43) : QPoint(w - 31, 20)};
    struct Case {
        int stateTicks, page;
    };
    // The page is stateTicks / 200 modulo 3. 199 and 200 lie on either side of a turn, 600 wraps
    // to page 0, and 1000 gives 5 modulo 3, page 2.
    for (const Case& c : {Case{0, 0}, Case{199, 0}, Case{200, 1}, Case{399, 1}, Case{400, 2}, Case{599, 2},
                          Case{600, 0}, Case{1000, 2}}) {
        const QPixmap drawn = intro(c.stateTicks);
        for (int page = 0; page < 3; ++page) {
            // All three marks are looked for each time, so a picture left over from another page
            // fails as well as a missing one.
            const auto m = matchImage(drawn, *marks[page], corners[page].x(), corners[page].y());
            EXPECT_EQ(m.whole(), page == c.page) << "stateTicks " << c.stateTicks << ", page " << page;
        }
        expectPrompts(drawn);
    }
}

TEST_P(Pages, IntroTextsBreakIntoTheirLines)
{
    const bool left = game->lefthand;
    struct Line {
        const char* text;
        int y;
    };
    // An empty text asks for a dark row, which pins the gaps between paragraphs. The other texts
    // count by their length: expectLine checks where a line starts and ends, not its letters, so a
    // word broken onto the wrong line shows as a wrong end.
    const std::vector<Line> controls = {
        {"NAVIGATING", 20},
        {"", 30},
        {"JUMP BETWEEN THE BEAMS USING", 40},
        {"CURSOR UP/DOWN KEYS. USE SPACE OR", 50},
        {left ? "CURSOR RIGHT TO FIRE A BULLET," : "CURSOR LEFT TO FIRE A BULLET,", 60},
        {left ? "CURSOR LEFT TO DROP A BOMB" : "CURSOR RIGHT TO DROP A BOMB", 70},
        {"", 80},
        {"THE ENEMIES", 100},
        {"", 110},
        {"THE MINERS TRY TO KILL YOU BY", 120},
        {"DROPPING A MINE ON THE BEAM YOU", 130},
        {"ARE USING", 140},
        {"THE MOTHERSHIP HAS NO WEAPONS,", 150},
        {"BUT YOU GET A BONUS IF YOU", 160},
        {"DESTROY IT", 170},
        {"", 180},
    };
    // Tick 200 is the first of the second page, and 400 below the first of the third.
    const QPixmap page1 = intro(200);
    // The search starts at 60, a little left of the text at 65, so a line that begins too early is
    // caught.
    for (const Line& line : controls)
        expectLine(page1, line.text, 65, line.y, 60, game->screenHeight - 1);

    // STRENGTH at y 30 is the rest of the sentence begun at y 20, so these two lines check the
    // break.
    const QPixmap page2 = intro(400);
    expectLine(page2, "THIS BONUS INCREASES YOUR GUN", 60, 20, 56, game->screenHeight - 1);
    expectLine(page2, "STRENGTH", 60, 30, 56, game->screenHeight - 1);
    expectLine(page2, "THIS BONUS INCREASES YOUR SHIELD", 60, 55, 56, game->screenHeight - 1);
    expectLine(page2, "THIS BONUS GIVES YOU AN EXTRA LIVE", 60, 160, 56, game->screenHeight - 1);
}

TEST_P(Pages, GameOverShowsTheStatisticsOfTheGame)
{
    struct Case {
        int gameTicks, score, kills, motherships, bullets, bombs;
        std::vector<const char*> lines;
    };
    // Seconds are gameTicks / 20 rounded down: 1219 gives 60, 1220 gives 61, and 19 gives 0.
    const Case cases[] = {
        {1219,
         0,
         12,
         1,
         40,
         2,
         {"GAME OVER AFTER 60 SECONDS!", "YOU SCORED 0 POINTS", "ENEMIES KILLED: 12",
          "MOTHERSHIPS DESTROYED: 1", "BULLETS FIRED: 40", "BOMBS DROPPED: 2"}},
        {1220,
         123450,
         0,
         0,
         7,
         0,
         {"GAME OVER AFTER 61 SECONDS!", "YOU SCORED 123450 POINTS", "ENEMIES KILLED: 0",
          "MOTHERSHIPS DESTROYED: 0", "BULLETS FIRED: 7", "BOMBS DROPPED: 0"}},
        {19,
         50,
         1,
         0,
         1,
         0,
         {"GAME OVER AFTER 0 SECONDS!", "YOU SCORED 50 POINTS", "ENEMIES KILLED: 1",
          "MOTHERSHIPS DESTROYED: 0", "BULLETS FIRED: 1", "BOMBS DROPPED: 0"}},
    };
    const int rows[6] = {20, 30, 80, 100, 120, 140};
    const int h = game->screenHeight, w = game->screenWidth;
    // One reference serves all the cases, so it is painted black before each; otherwise the last
    // case's text would show through.
    QPixmap reference(w, h);
    for (const Case& c : cases) {
        game->gameTicks = c.gameTicks;
        game->score = c.score;
        game->enemiesKilled = c.kills;
        game->mothershipsDestroyed = c.motherships;
        game->bulletsFired = c.bullets;
        game->bombsDropped = c.bombs;
        const QPixmap drawn = gameOver();
        {
            // The inner block ends the painter before the reference's pixels are read.
            QPainter p(&reference);
            p.fillRect(0, 0, w, h, QBrush(QColor(0, 0, 0), Qt::SolidPattern));
            for (int i = 0; i < 6; ++i)
                game->drawPixmapTextCentered(p, 75, rows[i], h - 20, c.lines[i]);
        }
        // Each line as the text functions draw its expected text; the image column ends before x 60.
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(c.lines[i]);
            int differing = 0;
            for (int x = 60; x < h; ++x)
                for (int y = rows[i]; y < rows[i] + 9; ++y)
                    differing += !(cellRgb(*game, drawn, x, y) == cellRgb(*game, reference, x, y));
            EXPECT_EQ(differing, 0);
            const int n = static_cast<int>(std::strlen(c.lines[i]));
            // The reference comes from the game's own text routine, so a fault in its centring
            // would show in both pictures. The start is therefore worked out here too: GAME OVER
            // AFTER 0 SECONDS! is 26 characters, 181 pixels, and with h at 320 the room from 75 to
            // 300 is 225, so it starts at 75 + 22 = 97.
            expectLine(drawn, c.lines[i], 75 + (h - 20 - 75 - (7 * n - 1)) / 2, rows[i], 60, h - 1);
        }
        expectPrompts(drawn);
    }
}

TEST_P(Pages, GameOverShowsItsImageColumn)
{
    const bool left = game->lefthand;
    const int w = game->screenWidth, h = game->screenHeight;
    struct Case {
        const QPixmap* image;
        QPoint corner;
    };
    // For the reader the four pictures stand one below the other, with tops at 20, 80, 110 and
    // 140. The enemy and the mine are expected in their first animation picture.
    const Case cases[] = {
        {&game->shipPixmap[left ? 1 : 0], left ? QPoint(20, h - 55) : QPoint(w - 38, 20)},
        {&game->mothershipPixmap, left ? QPoint(80, h - 49) : QPoint(w - 95, 20)},
        {&game->enemyPixmap[0], left ? QPoint(110, h - 35) : QPoint(w - 125, 20)},
        {&game->minePixmap[0], left ? QPoint(140, h - 27) : QPoint(w - 155, 20)},
    };
    const QPixmap drawn = gameOver();
    for (const Case& c : cases)
        EXPECT_TRUE(matchImage(drawn, *c.image, c.corner.x(), c.corner.y()).whole()) << c.corner.x();
}

TEST(StatisticFormat, OnlyOnePlainIntegerConversionPasses)
{
    struct Case {
        const char* format;
        bool safe;
    };
    // What passes is exactly one %d, with a width of at most two digits that does not begin with
    // 0, and any number of %% around it. Flags, precision, length modifiers and positions are
    // refused, and so is %i, though it would take the same int. A second conversion would read an
    // argument that is not there, and %s would take the number for a pointer.
    const Case cases[] = {
        {"GAME OVER AFTER %d SECONDS!", true},
        {"%d", true},
        {"100%% SICHER: %d", true},
        {"%d%%", true},
        {"%5d PUNKTE", true},
        {"%12d", true},
        {"", false},
        {"KEINE ZAHL", false},
        {"%%", false},
        {"%s", false},
        {"%n", false},
        {"%d%d", false},
        {"%d %s", false},
        {"%99999d", false},
        {"%123d", false},
        {"%*d", false},
        {"%ld", false},
        {"%lld", false},
        {"%hhd", false},
        {"%i", false},
        {"%x", false},
        {"%-d", false},
        {"%05d", false},
        {"%+d", false},
        {"%.3d", false},
        {"%1$d", false},
        {"%", false},
        {"%d%", false},
        {"ENDE %", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(korvane::isStatisticFormat(c.format), c.safe) << c.format;
    // A null format is refused rather than read.
    EXPECT_FALSE(korvane::isStatisticFormat(nullptr));
}

TEST(StatisticFormat, HostileTranslationFallsBackToTheOwnFormat)
{
    // The whole size is passed below, so 80 bytes hold at most 79 characters and the NUL.
    char line[80];
    // The translation comes first and the game's own format second; the value is printed with
    // whichever is chosen.
    korvane::formatStatistic(line, sizeof line, "%s%s%s%n", "BULLETS FIRED: %d", 42);
    EXPECT_STREQ(line, "BULLETS FIRED: 42");
    korvane::formatStatistic(line, sizeof line, "%99999d", "BOMBS DROPPED: %d", 3);
    EXPECT_STREQ(line, "BOMBS DROPPED: 3");
    // A translation that passes the check is used as it stands.
    korvane::formatStatistic(line, sizeof line, "ABGEWORFENE BOMBEN: %d", "BOMBS DROPPED: %d", 3);
    EXPECT_STREQ(line, "ABGEWORFENE BOMBEN: 3");
    // The widest accepted conversion is cut to the line, with its NUL.
    korvane::formatStatistic(line, sizeof line,
                             "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA%99d",
                             "%d", 1);
    // The width of 99 alone is more than the buffer holds, so the result stops at 80 - 1
    // characters.
    EXPECT_EQ(std::strlen(line), 79u);
}

} // namespace
