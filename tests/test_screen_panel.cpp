// The status panel's bars and score, and the starfield: colours, outlines and places.
#include "game_fixture.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <string>

using screenprobe::cellRgb;
using screenprobe::Rgb;

namespace {

const Rgb black{0, 0, 0};
const Rgb red{255, 0, 0};
const Rgb yellow{255, 255, 0};
const Rgb green{0, 255, 0};

class Panel : public testgame::GameTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override { game->lefthand = GetParam(); }

    // Runs `draw` with a painter on the buffer, cleared to black first.
    template <typename Draw> QPixmap drawOnBlack(Draw draw)
    {
        {
            QPainter p(game->buffer);
            p.fillRect(0, 0, game->screenWidth, game->screenHeight,
                       QBrush(QColor(0, 0, 0), Qt::SolidPattern));
            draw(p);
        }
        return *game->buffer;
    }
};

INSTANTIATE_TEST_SUITE_P(Hands, Panel, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return info.param ? "Left" : "Right";
});

TEST_P(Panel, BarsFillAndOutlineByThreshold)
{
    struct Case {
        const char* what;
        int value, low, mid, max;
        Rgb colour;
        int filled; // of the bar's 50 pixels
        bool outline;
    };
    const Case cases[] = {
        {"full guns", 100, 10, 25, 100, green, 50, false}, {"no guns", 0, 10, 25, 100, red, 0, true},
        {"guns 10", 10, 10, 25, 100, red, 5, true},        {"guns 11", 11, 10, 25, 100, yellow, 5, true},
        {"shield 25", 25, 25, 50, 100, red, 12, true},     {"shield 26", 26, 25, 50, 100, yellow, 13, true},
        {"shield 50", 50, 25, 50, 100, yellow, 25, true},  {"shield 51", 51, 25, 50, 100, green, 25, true},
        {"broken shield", -20, 25, 50, 100, red, 0, true}, {"no bombs", 0, 0, 0, 3, red, 0, true},
        {"one bomb", 1, 0, 0, 3, green, 16, true},         {"one life", 1, 1, 2, 6, red, 8, true},
        {"two lives", 2, 1, 2, 6, yellow, 16, true},       {"three lives", 3, 1, 2, 6, green, 25, true},
        {"six lives", 6, 1, 2, 6, green, 50, false},
    };
    const int x0 = 160, y0 = 10, length = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QColor penAfter;
        const QPixmap drawn = drawOnBlack([&](QPainter& p) {
            game->drawBar(p, x0, y0, length, c.value, c.low, c.mid, c.max);
            penAfter = p.pen();
        });
        EXPECT_EQ(penAfter, QColor(255, 255, 255));
        for (int x = x0 - 1; x <= x0 + length; ++x) {
            const bool inBar = x >= x0 && x < x0 + length;
            const bool inFill = x < x0 + c.filled && inBar;
            const bool atEnd = x == x0 || x == x0 + length - 1;
            // The edge rows and the middle row of the 8 pixel deep bar.
            const Rgb edge = inFill || (c.outline && inBar) ? c.colour : black;
            const Rgb middle = inFill || (c.outline && atEnd) ? c.colour : black;
            ASSERT_EQ(cellRgb(*game, drawn, x, y0), edge) << "x " << x;
            ASSERT_EQ(cellRgb(*game, drawn, x, y0 + 7), edge) << "x " << x;
            ASSERT_EQ(cellRgb(*game, drawn, x, y0 + 4), middle) << "x " << x;
        }
        EXPECT_EQ(cellRgb(*game, drawn, x0 + 1, y0 - 1), black);
        EXPECT_EQ(cellRgb(*game, drawn, x0 + 1, y0 + 8), black);
    }
}

// The last pixel column of the rightmost glyph lit in the logical rows y to y + 8, between x0 and x1.
int lastLitX(const GameWidget& game, const QPixmap& frame, int x0, int x1, int y)
{
    for (int x = x1; x >= x0; --x)
        for (int row = y; row < y + 9; ++row)
            if (cellRgb(game, frame, x, row).isLit())
                return x;
    return -1;
}

TEST_P(Panel, BarAboveItsMaximumFillsPastItsLength)
{
    struct Case {
        int value, max;
        int filled; // value * 50 / max
    };
    for (const Case& c : {Case{200, 100, 100}, Case{4, 3, 66}, Case{7, 6, 58}}) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << " of " << c.max);
        QPixmap drawn = drawOnBlack([&](QPainter& p) { game->drawBar(p, 50, 10, 50, c.value, 0, 0, c.max); });
        for (int x = 50; x < 50 + c.filled; ++x)
            for (int y : {10, 14, 17})
                ASSERT_EQ(cellRgb(*game, drawn, x, y), green) << "x " << x << ", y " << y;
        EXPECT_EQ(cellRgb(*game, drawn, 50 + c.filled, 14), black);
    }
}

TEST_P(Panel, BarsAndScoreEndAtTheSameColumn)
{
    struct View {
        int width, height;
    };
    for (const View& view : {View{240, 320}, View{320, 240}}) {
        remake(view.width, view.height);
        game->lefthand = GetParam();
        const int colW = (view.height + 10) / 3;
        const int end = 2 * colW + colW - 10; // one past the last column of the third bar
        for (int score : {0, 1230, -50}) {
            SCOPED_TRACE(testing::Message() << view.width << "x" << view.height << ", score " << score);
            game->score = score;
            const QPixmap drawn = drawOnBlack([&](QPainter& p) { game->drawStats(p); });
            // Full gauges: every bar a solid green from its start to the common end.
            for (int column = 0; column < 3; ++column) {
                EXPECT_EQ(cellRgb(*game, drawn, column * colW + 50, 3), green);
                EXPECT_EQ(cellRgb(*game, drawn, column * colW + colW - 11, 3), green);
                if (column < 2) {
                    EXPECT_EQ(cellRgb(*game, drawn, column * colW + colW - 10, 3), black);
                }
            }
            // Both "0" and "-" leave the glyph's last column empty, and the cell ends where the bars do.
            EXPECT_EQ(lastLitX(*game, drawn, 2 * colW, end + 10, 10), end - 2);
        }
    }
}

TEST_P(Panel, StarsAreFadingPlusSigns)
{
    struct Case {
        Star star;
        Rgb rings[4];
    };
    const Case cases[] = {
        {{40, 60, 1, 0}, {{255, 255, 255}}},
        {{100, 50, 4, 1}, {{127, 127, 255}, {63, 63, 127}, {42, 42, 85}, {31, 31, 63}}},
        {{150, 120, 2, 2}, {{255, 255, 0}, {127, 127, 0}}},
        {{200, 180, 3, 3}, {{255, 0, 0}, {127, 0, 0}, {85, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour " << c.star.colour << ", size " << c.star.size);
        for (Star& star : game->stars)
            star = Star{};
        game->stars[7] = c.star;
        const QPixmap drawn = drawOnBlack([&](QPainter& p) { game->drawStars(p); });
        // Stars are kept in screen pixels: x the row, y the column.
        const int row = c.star.x, col = c.star.y;
        EXPECT_EQ(screenprobe::rgbAt(drawn, col, row), c.rings[0]);
        for (int i = 1; i <= 4; ++i) {
            const Rgb ring = i < c.star.size ? c.rings[i] : black;
            EXPECT_EQ(screenprobe::rgbAt(drawn, col, row + i), ring) << i;
            EXPECT_EQ(screenprobe::rgbAt(drawn, col, row - i), ring) << i;
            EXPECT_EQ(screenprobe::rgbAt(drawn, col + i, row), ring) << i;
            EXPECT_EQ(screenprobe::rgbAt(drawn, col - i, row), ring) << i;
        }
        EXPECT_EQ(screenprobe::rgbAt(drawn, col + 1, row + 1), black);
    }
}

TEST_P(Panel, StarsAreScatteredClearOfThePanel)
{
    // Four numbers per star: row, column, size and colour, the last two through their tables.
    draws.push({1000, 300, 10, 11, 5, 0, 0, 7});
    game->makeStars();
    EXPECT_EQ(draws.drawn(), 120);
    const int w = game->screenWidth;
    const bool left = game->lefthand;
    const Star& first = game->stars[0];
    EXPECT_EQ(first.x, 1000 % 320);
    EXPECT_EQ(first.y, left ? w - 300 % 220 : 300 % 220);
    EXPECT_EQ(first.size, 4);
    EXPECT_EQ(first.colour, 3);
    const Star& second = game->stars[1];
    EXPECT_EQ(second.x, 5);
    EXPECT_EQ(second.y, left ? w : 0);
    EXPECT_EQ(second.size, 1);
    EXPECT_EQ(second.colour, 1);

    // A star made on the panel's edge for the left hand stands just off the screen: only its left
    // arm shows.
    if (left) {
        game->stars[1].size = 2;
        for (int i = 2; i < GameWidget::starCount; ++i)
            game->stars[i].size = 0;
        game->stars[0].size = 0;
        const QPixmap drawn = drawOnBlack([&](QPainter& p) { game->drawStars(p); });
        EXPECT_EQ(screenprobe::rgbAt(drawn, w - 1, 5), (Rgb{63, 63, 127}));
        EXPECT_EQ(screenprobe::rgbAt(drawn, w - 2, 5), black);
    }
}

} // namespace
