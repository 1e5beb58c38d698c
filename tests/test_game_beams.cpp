// The beam ends and the sample table, checked against hand-worked values and the closed form.
#include "game_fixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using testgame::GameTest;

namespace {

// Checks how a widget's size becomes nine beams and a table of 100 points along each. Depth runs
// along the width, from baseY at the near end to horizonY at the far end, while the beams are
// spread across the height. The tests compare the ends first, then chosen points, then the whole
// table with a formula worked out independently in 64 bits. Another test resizes one widget to
// sizes that leave no room between horizon and base, where the earlier geometry must survive.
struct Geometry {
    int width, height;
    int horizonY, baseY;
    int nearX0, nearStep, farX0, farStep;
};

} // namespace

TEST_F(GameTest, BeamEndsAndLinesFollowTheSize)
{
    // For 240x320 the horizon is 240 / 5 + 20 = 68, the near spacing 320 / 8 = 40 and the far
    // spacing 40 / 3 = 13. Beam 4 stands at 160, so the far ends begin at 160 - 4 * 13 = 108. A
    // height of 7 gives a spacing of 0, and all the beams fall together at 3.
    const Geometry cases[] = {
        {240, 320, 68, 240, 0, 40, 108, 13},
        {320, 240, 84, 320, 0, 30, 80, 10},
        {26, 7, 25, 26, 3, 0, 3, 0},
    };
    for (const Geometry& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        remake(c.width, c.height);
        EXPECT_EQ(game->horizonY, c.horizonY);
        EXPECT_EQ(game->baseY, c.baseY);
        for (int i = 0; i < 9; ++i) {
            EXPECT_EQ(game->beams[i].nearX, c.nearX0 + i * c.nearStep) << "beam " << i;
            EXPECT_EQ(game->beams[i].farX, c.farX0 + i * c.farStep) << "beam " << i;
        }
    }
}

TEST_F(GameTest, SamplePointsOfA240By320Widget)
{
    struct Sample {
        int beam, depth, x, y;
    };
    // Steps shrink with distance: depth 1 is about 3 pixels above the base, while depths 98 and 99
    // are 1 pixel apart.
    const Sample samples[] = {
        {0, 0, 0, 240},   {0, 1, 2, 237},    {0, 50, 68, 132},  {0, 99, 108, 68}, {8, 0, 320, 240},
        {8, 1, 318, 237}, {8, 50, 252, 132}, {8, 99, 212, 68},  {4, 0, 160, 240}, {4, 2, 160, 235},
        {4, 3, 160, 232}, {4, 10, 160, 215}, {4, 50, 160, 132}, {4, 98, 160, 69}, {4, 99, 160, 68},
    };
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "beam " << s.beam << " depth " << s.depth);
        EXPECT_EQ(game->getXCoord(s.beam, s.depth), s.x);
        EXPECT_EQ(game->getYCoord(s.beam, s.depth), s.y);
    }
    // The y of a depth is the same on every beam.
    for (int b = 0; b < 9; ++b)
        for (int d = 0; d < 100; ++d)
            ASSERT_EQ(game->beamPoints[b][d].y, game->beamPoints[4][d].y) << b << "," << d;
}

TEST_F(GameTest, DepthsOnAndBeyondTheHorizonHaveNoPoint)
{
    // 100 is the first depth past the table, and it occurs in play because new enemies start
    // there. Callers must expect -1 for it.
    for (int depth : {100, 101, 250}) {
        EXPECT_EQ(game->getXCoord(3, depth), -1);
        EXPECT_EQ(game->getYCoord(3, depth), -1);
    }
}

// Large screens need more than 32 bits on the way; the table must still follow the closed form for
// y and the straight line from far end to near end, rounded, for x.
TEST_F(GameTest, SampleTableMatchesTheClosedFormAtAnySize)
{
    const std::pair<int, int> sizes[] = {{240, 320},   {26, 240},    {1200, 1200}, {1080, 1920},
                                         {1920, 1080}, {4096, 4096}, {4096, 1}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        remake(width, height);
        // 64 bits are needed here as well: 1000000 * 4096 does not fit in 32.
        const std::int64_t base = width, horizon = width / 5 + 20, span = base - horizon;
        ASSERT_EQ(game->baseY, base);
        ASSERT_EQ(game->horizonY, horizon);
        for (int b = 0; b < 9; ++b) {
            const std::int64_t farX = game->beams[b].farX, nearX = game->beams[b].nearX;
            ASSERT_EQ(nearX, height / 2 + (b - 4) * (height / 8));
            // The spacing is truncated before it is multiplied, so a beam four places out at
            // height 320 is 4 * 13 = 52 from the centre, not 53.
            ASSERT_EQ(farX, height / 2 + (b - 4) * (height / 8 / 3));
            for (std::int64_t d = 0; d < 100; ++d) {
                const BeamPoint p = game->beamPoints[b][d];
                // The first step is 15000 millionths of the span and each later one is 100
                // smaller. At depth 99 they add up to 999900, close enough for rounding to land on
                // the horizon.
                const std::int64_t y =
                    (1000000 * base - span * (15000 * d - 50 * d * (d - 1)) + 500000) / 1000000;
                ASSERT_EQ(p.y, y) << "beam " << b << " depth " << d;

                // x on the line, as a fraction num / span; rounding halves upward.
                const std::int64_t num = farX * span + (y - horizon) * (nearX - farX);
                const std::int64_t rounded = (2 * num + span) / (2 * span);
                // The slope is truncated to millionths, which may tip a value lying within
                // span / 1000000 of a half to the other side.
                const std::int64_t cell = (2 * num + span) % (2 * span);
                // A remainder near 0 or near 2 * span means x lies close to a half. The slope
                // error, below a millionth, grows over at most span pixels and is scaled by 2 *
                // span here, which gives the bound; the 1 covers its truncation.
                const bool nearHalf = std::min(cell, 2 * span - cell) <= 2 * span * span / 1000000 + 1;
                if (nearHalf)
                    ASSERT_LE(std::abs(p.x - rounded), 1) << "beam " << b << " depth " << d;
                else
                    ASSERT_EQ(p.x, rounded) << "beam " << b << " depth " << d;
            }
            EXPECT_EQ(game->beamPoints[b][0].x, nearX);
            EXPECT_EQ(game->beamPoints[b][99].x, farX);
            EXPECT_EQ(game->beamPoints[b][99].y, horizon);
        }
    }
}

TEST_F(GameTest, TooNarrowAWidgetKeepsThePreviousGeometry)
{
    const Beam beams0 = game->beams[0];
    const int horizon = game->horizonY, base = game->baseY;
    BeamPoint before[9][100];
    std::memcpy(before, game->beamPoints, sizeof before);

    // At 25 the horizon is 25 / 5 + 20 = 25, equal to the base, so the span is 0; 26 is the first
    // width that leaves 1 pixel.
    for (auto [width, height] : {std::pair{25, 320}, {24, 500}, {1, 4096}, {0, 0}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // resize() is called on the same widget, since remake() would not show that old values are
        // kept. The screen size does change, so it can disagree with the beams afterwards.
        game->resize(width, height);
        EXPECT_EQ(game->screenWidth, width);
        EXPECT_EQ(game->screenHeight, height);
        EXPECT_EQ(game->horizonY, horizon);
        EXPECT_EQ(game->baseY, base);
        EXPECT_EQ(game->beams[0].nearX, beams0.nearX);
        EXPECT_EQ(game->beams[0].farX, beams0.farX);
        EXPECT_EQ(std::memcmp(before, game->beamPoints, sizeof before), 0);
    }
}
