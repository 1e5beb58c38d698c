// Replays: the clock a recording counts in, and runs recorded offscreen and played back.
#include "korvane_run.h"
#include "recorder.h"
#include "script.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using korvanerun::loadFrame;
using korvanerun::readFile;
using korvanerun::runScript;
using korvanerun::TempDir;

// A live host fires its timers late, or starts a far-behind one afresh; the replay's clock counts
// only the ticks, each a full period on from the last, so the waits come out the same.
TEST(ReplayClock, CountsTicksInTheTimersOwnPeriodsWhateverTheWallClockDid)
{
    const int game = 0, once = 0, busy = 0;
    const void* gameTimer = &game;
    const void* onceTimer = &once;
    const void* busyTimer = &busy;
    enum Op { Start, Fire, Gone, Event };
    const struct {
        Op op;
        const void* timer;
        int interval;
        long long wait; // for an event
    } steps[] = {
        {Start, gameTimer, 50, 0},
        {Event, nullptr, 0, 0}, // before the first tick
        {Fire, gameTimer, 50, 0},
        {Fire, gameTimer, 50, 0},
        {Event, nullptr, 0, 100},
        {Event, nullptr, 0, 0},   // between the same two ticks as the one before
        {Fire, gameTimer, 50, 0}, // fired long after its time, as after a sleep
        {Event, nullptr, 0, 50},
        {Start, gameTimer, 50, 0}, // stopped and started again: a full period from now
        {Fire, gameTimer, 50, 0},
        {Event, nullptr, 0, 50},
        {Start, onceTimer, 120, 0},
        {Fire, gameTimer, 50, 0},
        {Fire, gameTimer, 50, 0},
        {Fire, onceTimer, 120, 0},
        {Event, nullptr, 0, 120},
        {Gone, onceTimer, 0, 0},
        {Fire, onceTimer, 120, 0}, // a timer that has gone moves nothing
        {Event, nullptr, 0, 0},
        {Start, busyTimer, 0, 0}, // a zero period still moves a millisecond a tick
        {Fire, busyTimer, 0, 0},
        {Fire, busyTimer, 0, 0},
        {Event, nullptr, 0, 1},
        {Gone, busyTimer, 0, 0},
        // A host may fire a timer after one that falls due later in the replay's time: the late one
        // counts its next period from its own due time, not from where the replay stands.
        {Start, gameTimer, 100, 0},
        {Start, onceTimer, 30, 0},
        {Fire, gameTimer, 100, 0},
        {Fire, onceTimer, 30, 0},
        {Fire, onceTimer, 30, 0},
        {Fire, onceTimer, 30, 0},
        {Event, nullptr, 0, 100},
        {Fire, onceTimer, 30, 0},
        {Event, nullptr, 0, 20},
    };
    record::ReplayClock clock;
    int i = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        switch (s.op) {
        case Start:
            clock.timerStarted(s.timer, s.interval);
            break;
        case Fire:
            clock.timerFired(s.timer, s.interval);
            break;
        case Gone:
            clock.timerGone(s.timer);
            break;
        case Event:
            EXPECT_EQ(clock.waitBeforeEvent(), s.wait);
            break;
        }
    }
}

// Settings are read as the run starts; one read after the first input (a later screen's) would
// put a line where the script reader refuses it, and the whole replay would be refused.
TEST(Recorder, WritesSettingsOnlyBeforeTheFirstInputSoTheReplayReadsBack)
{
    TempDir dir;
    const std::string path = (dir.path() / "replay.txt").string();
    {
        record::Recorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path, error)) << error;
        recorder.seed(9);
        recorder.setting("Korvane", "Settings", "Lefthand", std::string("1"));
        recorder.key(' ');
        recorder.setting("Korvane", "Settings", "Sound", std::string("0"));
        recorder.close();
    }
    const script::Result replay = script::parse(readFile(path));
    ASSERT_TRUE(replay.ok()) << replay.errorLine << ": " << replay.error;
    ASSERT_EQ(replay.settings.size(), 1u);
    EXPECT_EQ(replay.settings[0].key, "Lefthand");
    EXPECT_EQ(replay.commands.size(), 2u);
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The replay with a grab just before its closing line, where the recorded run grabbed its last frame.
std::string withGrabBeforeClose(const std::string& replay, const std::string& file)
{
    std::string text = replay;
    const size_t close = text.rfind("close\n");
    EXPECT_NE(close, std::string::npos) << replay;
    if (close != std::string::npos)
        text.insert(close, "grab " + file + "\n");
    return text;
}

// Keys within one tick and across ticks, a held stylus, a pause, and then nothing until the game is
// lost and its statistics show; the statistics stand still there, so two grabs a second apart agree.
const char* playedGame = "wait 120\n"
                         "key Space\n"
                         "wait 37\n"
                         "key Up\n"
                         "key Up\n"
                         "wait 213\n"
                         "press 120 100\n"
                         "wait 500\n"
                         "release 120 100\n"
                         "wait 80\n"
                         "hide\n"
                         "wait 5000\n"
                         "show\n"
                         "wait 333\n"
                         "key Down\n"
                         "wait 13\n"
                         "key Right\n"
                         "wait 1\n"
                         "key Right\n"
                         "wait 110000\n"
                         "grab played.png\n"
                         "wait 1000\n"
                         "grab played-later.png\n";

TEST(Replay, ARecordedGameReplaysToTheSameStatisticsWhateverHandIsStoredWhereItPlays)
{
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "recorded");
    std::filesystem::create_directories(dir.path() / "replayed");
    korvanerun::writeFile(dir.path() / "recorded" / "Korvane.conf", "[Settings]\nLefthand=1\n");
    auto live = runScript(dir.path(), playedGame, {{"XDG_CONFIG_HOME", dir.path() / "recorded"}},
                          {"-seed", "9", "-record", "replay.txt"});
    ASSERT_EQ(live.status, 0) << live.errors;
    // The PNG files are written deterministically, so equal frames are equal files.
    const std::string played = readFile(dir.path() / "played.png");
    ASSERT_FALSE(loadFrame(dir.path() / "played.png").isNull());
    ASSERT_TRUE(played == readFile(dir.path() / "played-later.png")) << "the game is not over yet";

    const std::string replay = readFile(dir.path() / "replay.txt");
    const std::vector<std::string> lines = linesOf(replay);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0][0], '#');
    EXPECT_EQ(lines[1], "seed 9");
    EXPECT_NE(replay.find("\nsetting Korvane Settings Lefthand 1\n"), std::string::npos) << replay;
    EXPECT_EQ(lines.back(), "close");
    // The pause froze the game: nothing of its five seconds is left in the replay.
    EXPECT_NE(replay.find("wait 100\nhide\nshow\nwait 300\nkey Down\nkey Right\nkey Right\n"),
              std::string::npos)
        << replay;

    auto again = runScript(dir.path(), withGrabBeforeClose(replay, "replayed.png"),
                           {{"XDG_CONFIG_HOME", dir.path() / "replayed"}});
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(readFile(dir.path() / "replayed.png") == played);
}

TEST(Replay, WithoutASeedTheRecordingPicksOneAndTheReplayUsesIt)
{
    TempDir dir;
    const char* game = "key Space\nwait 1500\nkey Up\nwait 2000\ngrab played.png\n";
    auto live = runScript(dir.path(), game, {{"XDG_CONFIG_HOME", dir.path()}}, {"-record", "replay.txt"});
    ASSERT_EQ(live.status, 0) << live.errors;
    const std::string replay = readFile(dir.path() / "replay.txt");
    const std::vector<std::string> lines = linesOf(replay);
    ASSERT_GE(lines.size(), 2u);
    ASSERT_EQ(lines[1].rfind("seed ", 0), 0u) << replay;

    auto again =
        runScript(dir.path(), withGrabBeforeClose(replay, "replayed.png"), {{"XDG_CONFIG_HOME", dir.path()}});
    ASSERT_EQ(again.status, 0) << again.errors;
    EXPECT_TRUE(readFile(dir.path() / "replayed.png") == readFile(dir.path() / "played.png"));
    // A seed on the command line comes before the replay's own, and so makes another game.
    auto other = runScript(dir.path(), withGrabBeforeClose(replay, "other.png"),
                           {{"XDG_CONFIG_HOME", dir.path()}}, {"-seed", lines[1] == "seed 1" ? "2" : "1"});
    ASSERT_EQ(other.status, 0) << other.errors;
    EXPECT_FALSE(readFile(dir.path() / "other.png") == readFile(dir.path() / "played.png"));
}

TEST(Replay, ACutOffOrHostileReplayStopsBeforeItStartsNamingItsLine)
{
    TempDir dir;
    const struct {
        const char* replay;
        const char* error;
    } cases[] = {
        // Killed in the middle of writing a line.
        {"# recorded\nseed 4\nwait 50\nkey Space\nwait 100\nke", ":6: unknown command 'ke'"},
        {"# recorded\nseed 4\nwait 50\npress 12", ":4: 'press' needs 2 arguments"},
        {"seed 4\nwait 50\nseed 5\n", ":3: 'seed' must come once, before every other command"},
        {"seed 99999999999\n", ":1: 'seed': expected a number from 0 to 4294967295, got '99999999999'"},
        {"seed 4\nwait 50\nkey \x01\xff\n", ":3: unknown key '\\x01\\xff'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replay);
        auto run = runScript(dir.path(), c.replay, {{"XDG_CONFIG_HOME", dir.path()}});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.errors.find("input.script" + std::string(c.error)), std::string::npos) << run.errors;
    }
}

// A replay flips the hand on the title screen, mutes with M and ends: offscreen, a script without the
// header lines of a replay stores both as a player would; a replay stores nothing, whatever its
// header line is, yet its own run sees its settings.
TEST(Replay, AReplayChangesNoStoredSettingAndAPlainScriptStoresThemAsAPlayer)
{
    const std::string stored = "[Settings]\nLefthand=0\nSound=1\n";
    const std::string played = "wait 100\nkey Left\nwait 100\nkey M\nwait 100\n";
    const struct {
        const char* header;
        bool stores;
    } cases[] = {
        {"", true},
        {"seed 5\n", false},
        {"setting Korvane Settings Sound 1\n", false},
        {"initials AB_\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        TempDir dir;
        korvanerun::writeFile(dir.path() / "Korvane.conf", stored);
        auto run =
            runScript(dir.path(), c.header + played + "grab end.png\n", {{"XDG_CONFIG_HOME", dir.path()}});
        ASSERT_EQ(run.status, 0) << run.errors;
        const std::string after = readFile(dir.path() / "Korvane.conf");
        if (c.stores)
            EXPECT_EQ(after, "[Settings]\nLefthand=1\nSound=0\n");
        else
            EXPECT_EQ(after, stored);
        // Offscreen, whoever ran the replay asked for its grabs.
        EXPECT_FALSE(loadFrame(dir.path() / "end.png").isNull());
    }
}

TEST(Replay, AReplayThatCannotBeWrittenStopsTheRunAndKeepsTheSettings)
{
    TempDir dir;
    korvanerun::writeFile(dir.path() / "Korvane.conf", "[Settings]\nLefthand=1\n");
    auto run = runScript(dir.path(), "key Left\nkey Escape\n", {{"XDG_CONFIG_HOME", dir.path()}},
                         {"-record", "no/such/folder/replay.txt"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("korvane: -record: cannot write 'no/such/folder/replay.txt': "),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(readFile(dir.path() / "Korvane.conf"), "[Settings]\nLefthand=1\n");
}

} // namespace
