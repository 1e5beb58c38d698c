// Every screen at every small size and at a few huge ones: drawn and ticked with a full field, in
// both hands, without a fault. Run under the sanitizers this is what proves no size reads or writes
// outside a buffer, a table or an image.
#include "game_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace {

// The screens to draw: the three intro pages, play in each of its states, and game over.
struct Screen {
    const char* name;
    GameWidget::States state;
    int stateTicks;
};
constexpr Screen screens[] = {
    {"title page", GameWidget::Intro, 0},   {"controls page", GameWidget::Intro, 200},
    {"bonus page", GameWidget::Intro, 400}, {"playing", GameWidget::Playing, 5},
    {"dying", GameWidget::Dying, 29},       {"respawning", GameWidget::Respawning, 7},
    {"game over", GameWidget::GameOver, 3},
};

// Fills every pool to its capacity with actors spread over the beams, depths, kinds and frames,
// the horizon included, with a bomb about to go off and a mothership on the horizon.
void fillField(GameWidget& g)
{
    g.start();
    for (int i = 0; i < GameWidget::maxBullets; ++i)
        g.bullets[i] = Bullet{i * 4, i * 49};
    g.bulletCount = GameWidget::maxBullets;
    for (int i = 0; i < GameWidget::maxMines; ++i)
        g.mines[i] = Mine{i % GameWidget::beamCount, 99 - i * 5};
    g.mineCount = GameWidget::maxMines;
    for (int i = 0; i < GameWidget::maxEnemies; ++i) {
        const int depth = i < 3 ? 100 : 100 - i * 11;
        g.enemies[i] = Enemy{g.screenHeight * i / 9 - 7,
                             g.beams[i % 9].farX,
                             g.screenHeight + 7,
                             i % 9,
                             depth,
                             i % 2 ? 100 : 30};
    }
    g.enemyCount = GameWidget::maxEnemies;
    for (int i = 0; i < GameWidget::maxBonuses; ++i)
        g.bonuses[i] = Bonus{i * 3 + 1, i == 0 ? 100 : 40 * i, i * 2};
    g.bonusCount = GameWidget::maxBonuses;
    for (int i = 0; i < GameWidget::maxExplosions; ++i)
        g.explosions[i] = Explosion{g.screenHeight * i / 31, g.screenWidth * (31 - i) / 31, i % 2,
                                    i % GameWidget::explosionFrames};
    g.explosionCount = GameWidget::maxExplosions;
    g.bombTicks = 2;
    g.bombX = g.screenHeight / 2;
    g.bombY = g.screenWidth / 2;
    g.mothershipX = g.screenHeight / 3;
    g.mothershipTargetX = g.screenHeight + 14;
    // Statistics of ten digits, with room for the ticks below to count on.
    g.score = 2147400000;
    g.gameTicks = 2147400000;
    g.enemiesKilled = g.mothershipsDestroyed = g.bulletsFired = g.bombsDropped = 2147400000;
    g.guns = -9;
    g.shield = -75;
}

// The frame buffer matches the screen (a screen without area has an empty one), and no pool has
// grown past its capacity.
void expectSizesKept(const GameWidget& g, int width, int height)
{
    ASSERT_EQ(g.screenWidth, width);
    ASSERT_EQ(g.screenHeight, height);
    ASSERT_TRUE(g.buffer != nullptr);
    const bool empty = width == 0 || height == 0;
    ASSERT_EQ(g.buffer->width(), empty ? 0 : width);
    ASSERT_EQ(g.buffer->height(), empty ? 0 : height);
    const std::pair<int, int> pools[] = {
        {g.bulletCount, GameWidget::maxBullets}, {g.mineCount, GameWidget::maxMines},
        {g.enemyCount, GameWidget::maxEnemies},  {g.explosionCount, GameWidget::maxExplosions},
        {g.bonusCount, GameWidget::maxBonuses},
    };
    for (auto [count, capacity] : pools) {
        ASSERT_GE(count, 0);
        ASSERT_LE(count, capacity);
    }
}

// Draws each screen and ticks it twice (a frame each).
void drawEveryScreen(GameWidget& g, int width, int height)
{
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        fillField(g);
        g.switchState(s.state);
        g.stateTicks = s.stateTicks;
        g.repaint(false);
        g.timerTick();
        g.timerTick();
        expectSizesKept(g, width, height);
    }
}

// One case per hand, so that the two can run side by side.
class EverySmallSize : public testing::TestWithParam<bool> {};

TEST_P(EverySmallSize, EachScreenIsDrawnAndTickedFromNothingUpTo64By64)
{
    std::srand(5);
    auto game = testgame::makeGameWidget(0, 0);
    game->lefthand = GetParam();
    for (int width = 0; width <= 64; ++width) {
        for (int height = 0; height <= 64; ++height) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            game->resize(width, height);
            drawEveryScreen(*game, width, height);
            if (HasFatalFailure())
                return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hands, EverySmallSize, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Left" : "Right");
                         });

// Huge in one direction or both; painted only a few times each, as one frame of 4096x4096 pixels
// is large.
TEST(EverySize, EachScreenIsDrawnAndTickedAtHugeSizes)
{
    std::srand(6);
    const std::pair<int, int> sizes[] = {{1, 4096}, {4096, 1}, {4096, 4096}};
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        auto game = testgame::makeGameWidget(width, height);
        game->lefthand = width == 4096 && height == 4096;
        drawEveryScreen(*game, width, height);
    }
}

// From a huge geometry straight to none and back: the beams computed for one size are drawn at the
// other. A screen too narrow for beams keeps the last ones; any other gets those of its own size.
TEST(EverySize, ASizeChangeInTheMiddleOfAGameIsDrawnBothWays)
{
    std::srand(7);
    auto game = testgame::makeGameWidget(4096, 4096);
    fillField(*game);
    for (auto [width, height] : {std::pair{3, 2}, {64, 25}, {25, 64}, {0, 4096}, {4096, 0}, {240, 320}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto before = std::to_array(game->beams);
        game->resize(width, height);
        game->timerTick();
        game->switchState(GameWidget::GameOver);
        game->repaint(false);
        game->switchState(GameWidget::Playing);
        game->timerTick();
        expectSizesKept(*game, width, height);

        if (width < 26) {
            for (int i = 0; i < GameWidget::beamCount; ++i) {
                EXPECT_EQ(game->beams[i].nearX, before[i].nearX) << "beam " << i;
                EXPECT_EQ(game->beams[i].farX, before[i].farX) << "beam " << i;
            }
        } else {
            // The fan is centred across the screen, its near ends on the player's edge.
            EXPECT_EQ(game->beams[GameWidget::middleBeam].nearX, height / 2);
            EXPECT_EQ(game->beams[GameWidget::middleBeam].farX, height / 2);
            EXPECT_EQ(game->baseY, width);
        }
    }
}

} // namespace
