// Long runs of random input through the real timer path, checked after every tick and every paint
// by the soak tool; and the faults such runs have found, pinned down one by one.
#include "game_fixture.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Soak {
    int status = -1;
    std::string output;
};

Soak runSoak(unsigned seed, long long ticks)
{
    const std::string command = testpaths::shellCommand(std::string(testpaths::buildDir()) + "/tools/soak") +
                                " -seed " + std::to_string(seed) + " -ticks " + std::to_string(ticks) +
                                " 2>&1";
    Soak soak;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return soak;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        soak.output.append(chunk, n);
    const int status = pclose(pipe);
    soak.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return soak;
}

// Four seeds of 50,000 ticks each, 200,000 in all: separate cases, so ctest runs them side by side.
class SoakTest : public testing::TestWithParam<unsigned> {};

TEST_P(SoakTest, FiftyThousandTicksOfRandomInputKeepEveryRule)
{
    const Soak soak = runSoak(GetParam(), 50000);
    EXPECT_EQ(soak.status, 0) << soak.output;
    // A run that never left the intro would prove little.
    EXPECT_NE(soak.output.find(" game overs;"), std::string::npos) << soak.output;
    EXPECT_EQ(soak.output.find(" 0 games"), std::string::npos) << soak.output;
}

INSTANTIATE_TEST_SUITE_P(Seeds, SoakTest, testing::Values(1u, 2u, 3u, 4u));

TEST(SoakTool, RefusesBadOptions)
{
    EXPECT_EQ(runSoak(7, 0).status, 0);
    const std::string tool = testpaths::shellCommand(std::string(testpaths::buildDir()) + "/tools/soak");
    for (const char* options : {" -seed", " -ticks -1", " -seed x", " -size 3"}) {
        const int status = std::system((tool + options + " 2>/dev/null").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << options;
    }
}

using testgame::GameTest;

// The ship keeps its x through a resize. Shrunk, the screen's outer beams can lie far inside it, and
// jumps toward them used to count the beam index past 0 and 8, which the next shot read outside the
// beam table.
TEST_F(GameTest, JumpsAfterAShrinkingResizeKeepTheBeamOnTheField)
{
    remake(1080, 1920);
    startGame();
    for (int i = 0; i < 4; ++i) {
        game->moveRight();
        tick(40);
    }
    ASSERT_EQ(game->shipBeam, 8);
    game->resize(240, 320);
    for (auto move : {&GameWidget::moveLeft, &GameWidget::moveRight}) {
        for (int i = 0; i < 12; ++i) {
            (game.get()->*move)();
            game->fireBullet();
            tick(10);
            ASSERT_GE(game->shipBeam, 0);
            ASSERT_LE(game->shipBeam, 8);
        }
    }
}

} // namespace
