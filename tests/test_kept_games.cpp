// Games kept by the real program: a game played to its end lands in the store as a replay of its
// own that plays again to the same end, -scores prints it, and watching it changes nothing.
#include "bestgames.h"
#include "gamestore.h"
#include "korvane_run.h"
#include "paths.h"
#include "verify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using korvanerun::readFile;
using korvanerun::runScript;
using korvanerun::TempDir;

// A game played by keys for a while, then left alone until the mines end it, and then the game-over
// screen for a few seconds.
std::string playedToItsEnd()
{
    std::string s = "wait 100\nkey Space\n";
    const char* moves[] = {"key Up\n",    "key Space\n", "key Down\nkey Down\n",
                           "key Right\n", "key Left\n",  "press 100 150\nwait 400\nrelease 100 150\n"};
    for (int step = 1; step <= 60; ++step)
        s += std::string(moves[step % 6]) + "wait 450\n";
    return s + "wait 150000\n";
}

// The entry of a new best game, seen and typed: K, V, then Enter over the offered AAA.
const char* typedInitials = "grabview entry.png\nkey 0x4b\nkey 0x56\nkey Enter\n"
                            // The table over the game-over screen, seen as the player sees it.
                            "key 0x1001\ngrabview table.png\ngrab frame.png\nkey Escape\n";

int yellowPixels(const QPixmap& picture)
{
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            n += (picture.pixel(x, y) & 0xffffffu) == 0xffff00u;
    return n;
}

std::string run(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        while (size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

// The box round a card's grey rim.
QRect rimBox(const QPixmap& picture)
{
    int left = picture.width(), right = -1, top = picture.height(), bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if ((picture.pixel(x, y) & 0xffffffu) != 0x707070u)
                continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1);
}

std::map<std::string, std::string> filesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file())
            files[e.path().string()] = readFile(e.path());
    }
    return files;
}

class KeptGamesTest : public testing::Test {
protected:
    TempDir dir;
    fs::path data = dir.path() / "data";
    fs::path config = dir.path() / "config";
    fs::path folder = data / "korvane" / "games";
    std::vector<std::pair<std::string, std::string>> env = {{"XDG_DATA_HOME", data.string()},
                                                            {"XDG_CONFIG_HOME", config.string()}};
};

TEST_F(KeptGamesTest, AGamePlayedToItsEndIsKeptAsAReplayOfItsOwn)
{
    const auto played =
        runScript(dir.path(), playedToItsEnd() + typedInitials, env, {"-keep-games", "-seed", "7"});
    ASSERT_EQ(played.status, 0) << played.errors;
    auto index = games::parseIndex(readFile(folder / "index"));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 1u);
    const games::Game kept = (*index)[0];
    EXPECT_GT(kept.score, 0);
    EXPECT_GT(kept.seconds, 20);
    EXPECT_EQ(kept.initials, "KVA");
    EXPECT_NE(readFile(config / "Korvane.conf").find("Initials=KVA\n"), std::string::npos);

    // The entry and the table lie over the picture the player sees, never in the game's own frame;
    // the selected row and letter are framed in the game's yellow.
    const QPixmap entry = korvanerun::loadFrame(dir.path() / "entry.png");
    const QPixmap table = korvanerun::loadFrame(dir.path() / "table.png");
    const QPixmap frame = korvanerun::loadFrame(dir.path() / "frame.png");
    ASSERT_FALSE(entry.isNull() || table.isNull() || frame.isNull());
    EXPECT_GT(yellowPixels(entry), 50);
    EXPECT_GT(yellowPixels(table), 200);
    EXPECT_EQ(yellowPixels(frame), 0);
    // The entry lies over the game-over screen as it was drawn on the game's last tick, and covers
    // whole every line of it that it crosses: beside the card, on its rows, nothing is lit.
    const QRect card = rimBox(entry);
    ASSERT_GT(card.w, 100);
    int besideLit = 0;
    for (int y = card.y; y < card.y + card.h; ++y) {
        for (int x = 0; x < entry.width(); ++x)
            besideLit += (x < card.x || x >= card.x + card.w) && (entry.pixel(x, y) & 0xffffffu) != 0;
    }
    EXPECT_EQ(besideLit, 0);
    int statistics = 0; // the dimmed lines above the card
    for (int y = 0; y < card.y; ++y)
        for (int x = card.x; x < card.x + card.w; ++x)
            statistics += (entry.pixel(x, y) & 0xffffffu) != 0;
    EXPECT_GT(statistics, 200) << "the game-over screen is under the card";

    // Its replay starts with the initials and the game's own seed, and plays, headless, to the score and
    // length that the game-over screen showed.
    const std::string replay = readFile(folder / kept.file);
    EXPECT_EQ(replay.find("initials KVA\nseed "), replay.find('\n') + 1) << replay.substr(0, 200);
    const verify::Verdict verdict = verify::check(replay);
    ASSERT_TRUE(verdict.gameOver()) << verdict.error;
    EXPECT_EQ(verdict.initials, "KVA");
    EXPECT_EQ(verdict.statistics.score, kept.score);
    EXPECT_EQ(verdict.statistics.seconds(), kept.seconds);
    // And it is the game the same seeded run plays when it keeps nothing, as -record writes it whole.
    const fs::path whole = dir.path() / "whole.replay";
    ASSERT_EQ(runScript(dir.path(), playedToItsEnd(), env, {"-seed", "7", "-record", whole.string()}).status,
              0);
    EXPECT_EQ(verify::check(readFile(whole)).statistics, verdict.statistics);
    // Nothing else was left in the folder, the replay being written included.
    EXPECT_EQ(filesIn(folder).size(), 2u);

    // The table on the command line.
    const std::string scores = run("XDG_DATA_HOME='" + data.string() + "' " +
                                   testpaths::shellCommand(testpaths::binary()) + " -scores");
    EXPECT_NE(scores.find("   1 KVA"), std::string::npos) << scores;
    EXPECT_NE(scores.find(" " + std::to_string(kept.score) + "  "), std::string::npos) << scores;
    EXPECT_NE(scores.find((folder / kept.file).string()), std::string::npos) << scores;

    // Watched, it writes nothing: no setting, no game of its own, not even with -keep-games.
    // The settings and the store, as text (the script, its errors and its grabs are the test's own).
    auto untouched = [&] {
        std::string all;
        for (const auto& [path, text] : filesIn(dir.path())) {
            if (path.find("/config/") != std::string::npos || path.find("/data/") != std::string::npos)
                all += path + "\n" + text + "\n";
        }
        return all;
    };
    const auto before = untouched();
    const auto watched = runScript(dir.path(), "", env, {"-watch", "1", "-keep-games"});
    EXPECT_EQ(watched.status, 0) << watched.errors;
    EXPECT_EQ(untouched(), before);
    // A rank no game holds, or no word at all, is refused in the words of -watch.
    for (const char* what : {"2", ""}) {
        const auto refused = runScript(dir.path(), "", env, {"-watch", what});
        EXPECT_EQ(refused.status, 2) << what;
        EXPECT_NE(refused.errors.find("-watch"), std::string::npos) << refused.errors;
    }
    // Watched from the table: played to its end, and the table is back over a new run's intro. The
    // run's sound covers its virtual time, the watched game's length and its game-over screen.
    const auto fromTable = runScript(dir.path(), "wait 100\nkey 0x1001\nkey Enter\ngrabview back.png\n", env,
                                     {"-keep-games", "-audio", (dir.path() / "watch.wav").string()});
    EXPECT_EQ(fromTable.status, 0) << fromTable.errors;
    const auto bytesPerSecond = 48000 * 2;
    EXPECT_GT(fs::file_size(dir.path() / "watch.wav"), static_cast<uintmax_t>(bytesPerSecond * kept.seconds));
    EXPECT_GT(yellowPixels(korvanerun::loadFrame(dir.path() / "back.png")), 200);
    EXPECT_EQ(untouched(), before);
}

TEST_F(KeptGamesTest, AGameLeftBeforeItsEndIsNotKept)
{
    // What killed runs left: a game being played a day ago is given up, one of this hour is not.
    fs::create_directories(folder);
    korvanerun::writeFile(folder / ".playing-1.replay", "seed 1\n");
    korvanerun::writeFile(folder / ".playing-2.replay", "seed 2\n");
    fs::last_write_time(folder / ".playing-1.replay",
                        fs::file_time_type::clock::now() - std::chrono::hours(25));
    const auto played =
        runScript(dir.path(), "wait 100\nkey Space\nwait 5000\nkey Escape\n", env, {"-keep-games"});
    ASSERT_EQ(played.status, 0) << played.errors;
    EXPECT_FALSE(fs::exists(folder / ".playing-1.replay"));
    fs::remove(folder / ".playing-2.replay");
    // Nothing of the game left before its end is kept.
    EXPECT_TRUE(fs::is_empty(folder));
    // Without -keep-games a script keeps nothing at all.
    runScript(dir.path(), playedToItsEnd(), env);
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

} // namespace
