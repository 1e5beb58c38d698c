// Games kept by the real program: a game played to its end lands in the store as a replay of its
// own that plays again to the same end, -scores prints it, and watching it changes nothing.
#include "bestgames.h"
#include "gamestore.h"
#include "korvane_run.h"
#include "paths.h"
#include "verify.h"

#include <gtest/gtest.h>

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
    return s + "wait 90000\n";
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
    const auto played = runScript(dir.path(), playedToItsEnd(), env, {"-keep-games"});
    ASSERT_EQ(played.status, 0) << played.errors;
    auto index = games::parseIndex(readFile(folder / "index"));
    ASSERT_TRUE(index);
    ASSERT_EQ(index->size(), 1u);
    const games::Game kept = (*index)[0];
    EXPECT_GT(kept.score, 0);
    EXPECT_GT(kept.seconds, 20);

    // Its replay starts with the game's own seed and plays, headless, to the score and length that
    // the game-over screen showed.
    const std::string replay = readFile(folder / kept.file);
    EXPECT_EQ(replay.find("seed "), replay.find('\n') + 1) << replay.substr(0, 200);
    const verify::Verdict verdict = verify::check(replay);
    ASSERT_TRUE(verdict.gameOver()) << verdict.error;
    EXPECT_EQ(verdict.statistics.score, kept.score);
    EXPECT_EQ(verdict.statistics.seconds(), kept.seconds);
    // Nothing else was left in the folder, the replay being written included.
    EXPECT_EQ(filesIn(folder).size(), 2u);

    // The table on the command line.
    const std::string scores = run("XDG_DATA_HOME='" + data.string() + "' " +
                                   testpaths::shellCommand(testpaths::binary()) + " -scores");
    EXPECT_NE(scores.find("   1 ---"), std::string::npos) << scores;
    EXPECT_NE(scores.find(" " + std::to_string(kept.score) + "  "), std::string::npos) << scores;
    EXPECT_NE(scores.find((folder / kept.file).string()), std::string::npos) << scores;

    // Watched, it writes nothing: no setting, no game of its own, not even with -keep-games.
    // (The script and the errors are the test's own files.)
    auto untouched = [&] {
        auto files = filesIn(dir.path());
        files.erase((dir.path() / "stderr.txt").string());
        files.erase((dir.path() / "input.script").string());
        return files;
    };
    const auto before = untouched();
    const auto watched = runScript(dir.path(), "", env, {"-watch", "1", "-keep-games"});
    EXPECT_EQ(watched.status, 0) << watched.errors;
    EXPECT_EQ(untouched(), before);
}

TEST_F(KeptGamesTest, AGameLeftBeforeItsEndIsNotKept)
{
    const auto played =
        runScript(dir.path(), "wait 100\nkey Space\nwait 5000\nkey Escape\n", env, {"-keep-games"});
    ASSERT_EQ(played.status, 0) << played.errors;
    // The folder may have been made for the game's replay, but nothing is left in it.
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
    // Without -keep-games a script keeps nothing at all.
    runScript(dir.path(), playedToItsEnd(), env);
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));
}

} // namespace
