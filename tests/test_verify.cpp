// Recorded games checked headless: the verdict is what the game-over screen shows, drawing frames or
// not changes nothing, and checks on several threads beside a running game leave each other alone.
#include "game_fixture.h"
#include "korvane_run.h"
#include "verify.h"

#include "qapplication.h"
#include "random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using korvanerun::loadFrame;
using korvanerun::runScript;
using korvanerun::TempDir;

// A game started at once and played by a pattern of keys and stylus strokes every 300 ms for about
// `seconds`, then left alone, which loses it within a couple of minutes.
std::string playedGame(unsigned seed, int seconds, const std::string& header = "")
{
    std::string s = "seed " + std::to_string(seed) + "\n" + header + "wait 100\nkey Space\n";
    for (int i = 0; i < seconds * 10 / 3; ++i) {
        static const char* const moves[] = {
            "key Space", "key Left", "key Space", "key Right", "press 120 200\nwait 50\nrelease 120 200",
            "key Up"};
        s += std::string(moves[(i * 7 + seed) % 6]) + "\nwait 300\n";
    }
    return s + "wait 600000\n";
}

TEST(Verify, ReachesTheGameOverOfTheSameGameThatTheProgramShows)
{
    const std::string replay = playedGame(42, 40, "initials AB_\n");
    const verify::Verdict verdict = verify::check(replay);
    ASSERT_TRUE(verdict.gameOver()) << verdict.error;
    EXPECT_EQ(verdict.initials, "AB ");
    EXPECT_GT(verdict.statistics.score, 0);
    EXPECT_GT(verdict.statistics.bulletsFired, 0);

    // The program itself, given the same replay, shows the game-over screen a second after the end.
    TempDir dir;
    const std::string shown = (dir.path() / "over.png").string();
    std::string upToEnd = replay.substr(0, replay.rfind("wait 600000"));
    long long played = 0;
    for (size_t at = upToEnd.find("wait "); at != std::string::npos; at = upToEnd.find("wait ", at + 1))
        played += std::atoll(upToEnd.c_str() + at + 5);
    upToEnd += "wait " + std::to_string(verdict.endMs - played + 1000) + "\ngrab " + shown + "\n";
    ASSERT_EQ(runScript(dir.path(), upToEnd, {{"XDG_CONFIG_HOME", dir.path().string()}}).status, 0);

    // The same screen drawn from the verdict alone.
    auto game = testgame::makeGameWidget(240, 320);
    game->state = GameWidget::GameOver;
    game->score = verdict.statistics.score;
    game->enemiesKilled = verdict.statistics.enemiesKilled;
    game->mothershipsDestroyed = verdict.statistics.mothershipsDestroyed;
    game->bulletsFired = verdict.statistics.bulletsFired;
    game->bombsDropped = verdict.statistics.bombsDropped;
    game->gameTicks = verdict.statistics.gameTicks;
    game->drawGameOver();
    const QPixmap frame = loadFrame(shown);
    ASSERT_EQ(frame.width(), 240);
    ASSERT_EQ(frame.height(), 320);
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            differing += (frame.pixel(x, y) | 0xff000000u) != (game->buffer->pixel(x, y) | 0xff000000u);
    EXPECT_EQ(differing, 0);
}

TEST(Verify, DrawingTheFramesChangesNothing)
{
    for (unsigned seed : {1u, 7u, 42u, 2024u}) {
        SCOPED_TRACE(seed);
        const std::string replay =
            playedGame(seed, 30, seed % 2 ? "setting Korvane Settings Lefthand 1\n" : "");
        const verify::Verdict headless = verify::check(replay);
        const verify::Verdict painted = verify::check(replay, {}, true);
        ASSERT_TRUE(headless.gameOver()) << headless.error;
        EXPECT_EQ(headless.statistics, painted.statistics);
        EXPECT_EQ(headless.endMs, painted.endMs);
    }
}

TEST(Verify, RefusesWhatIsNoFinishedGame)
{
    const struct {
        std::string replay;
        verify::Limits limits;
        verify::Outcome outcome;
    } cases[] = {
        {"seed 1\nwait 100\nkey Space\nbogus 3\n", {}, verify::Outcome::Unreadable},
        {"wait 100\nkey Space\nwait 600000\n", {}, verify::Outcome::NotAReplay},
        {"", {}, verify::Outcome::NotAReplay},
        {"seed 1\nwait 100\nkey Space\nwait 5000\n", {}, verify::Outcome::NoGameOver},
        {"seed 1\nwait 100\nkey Space\nwait 5000\nclose\nwait 600000\n", {}, verify::Outcome::NoGameOver},
        {playedGame(3, 100), {10000, 5000}, verify::Outcome::TooLong},
        {playedGame(3, 100), {1000000000, 0}, verify::Outcome::TooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replay.substr(0, 60));
        const verify::Verdict verdict = verify::check(c.replay, c.limits);
        EXPECT_EQ(verify::outcomeName(verdict.outcome), std::string(verify::outcomeName(c.outcome)));
        EXPECT_FALSE(verdict.error.empty());
    }
}

// The desktop's own game goes on beside the checks: its generator, its settings file and its
// application are untouched, and threads checking at once agree with one checking alone.
TEST(Verify, ChecksOnSeveralThreadsLeaveEachOtherAndTheProgramAlone)
{
    TempDir dir;
    const std::string grabs =
        "grab " + (dir.path() / "a.png").string() + "\ngrabview " + (dir.path() / "b.png").string() + "\n";
    std::vector<std::string> replays;
    std::vector<verify::Verdict> alone;
    for (unsigned seed = 100; seed < 108; ++seed) {
        replays.push_back(
            playedGame(seed, 20, "setting Korvane Settings Lefthand " + std::to_string(seed % 2) + "\n"));
        replays.back().insert(replays.back().find("key Space"), grabs);
        alone.push_back(verify::check(replays.back()));
        ASSERT_TRUE(alone.back().gameOver()) << alone.back().error;
    }

    QApplication* app = qApp;
    korvane::seedRandom(7);
    const int firstDraw = korvane::drawRandom();
    korvane::seedRandom(7);
    const std::filesystem::path settings =
        std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Korvane.conf";
    std::filesystem::remove(settings);

    std::vector<std::thread> threads;
    std::vector<std::vector<verify::Verdict>> seen(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2; ++round)
                for (const std::string& replay : replays)
                    seen[t].push_back(verify::check(replay));
        });
    }
    // One more on this thread, under the program's application.
    const verify::Verdict here = verify::check(replays[0]);
    for (std::thread& t : threads)
        t.join();

    EXPECT_EQ(qApp, app);
    EXPECT_EQ(korvane::drawRandom(), firstDraw);
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(here.statistics, alone[0].statistics);
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), 2 * replays.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(list[i].statistics, alone[i % replays.size()].statistics) << i;
    }
}

} // namespace
