// The best games kept between runs: which games stay, in what order the table shows them, and what
// happens to the folder when its index or one of its replays is damaged.
#include "bestgames.h"
#include "game_fixture.h"
#include "gamestore.h"
#include "korvane_run.h"
#include "qnamespace.h"
#include "scorecard.h"
#include "scoretable.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using games::Game;
using korvanerun::readFile;
using korvanerun::TempDir;
using korvanerun::writeFile;

// 2026-12-18 12:00:00 UTC; game n ends n minutes later.
constexpr long long noon = 1797595200;

Game played(int n, int score, std::string initials = "")
{
    Game g;
    g.ended = noon + 60LL * n;
    g.file = games::gameFileName(g.ended, 1);
    g.score = score;
    g.seconds = 30 + n;
    g.initials = std::move(initials);
    return g;
}

std::vector<int> scoresOf(const std::vector<Game>& list)
{
    std::vector<int> scores;
    for (const Game& g : list)
        scores.push_back(g.score);
    return scores;
}

std::vector<Game> playedInOrder(const std::vector<int>& scores)
{
    std::vector<Game> list;
    for (size_t i = 0; i < scores.size(); ++i)
        list.push_back(played(static_cast<int>(i), scores[i]));
    return list;
}

TEST(BestGamesTable, OrdersByScoreWithTheEarlierOfEqualScoresFirst)
{
    const std::vector<Game> list = {played(0, 500), played(1, 900), played(2, 500), played(3, 0),
                                    played(4, 900)};
    const std::vector<Game> best = games::bestGames(list);
    EXPECT_EQ(scoresOf(best), (std::vector<int>{900, 900, 500, 500}));
    EXPECT_EQ(best[0].file, list[1].file);
    EXPECT_EQ(best[2].file, list[0].file);
    EXPECT_EQ(scoresOf(games::recentGames(list)), (std::vector<int>{900, 0, 500, 900, 500}));

    // Two games ending in the same second: the count in the name decides.
    Game first = played(5, 700), second = played(5, 700);
    second.file = games::gameFileName(second.ended, 2);
    Game tenth = second;
    tenth.file = games::gameFileName(second.ended, 10);
    EXPECT_TRUE(games::ranksAbove(first, second));
    EXPECT_FALSE(games::ranksAbove(second, first));
    EXPECT_TRUE(games::playedBefore(second, tenth));
}

TEST(BestGamesTable, KeepsTheTenBestAndTheTenMostRecent)
{
    struct Case {
        const char* what;
        std::vector<int> scores; // in playing order
        std::vector<int> best;
        std::vector<int> keptScores; // in playing order
    } cases[] = {
        {"fewer than ten", {3, 1, 2}, {3, 2, 1}, {3, 1, 2}},
        {"an eleventh better game drops the worst",
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 55},
         {100, 90, 80, 70, 60, 55, 50, 40, 30, 20},
         {20, 30, 40, 50, 60, 70, 80, 90, 100, 55}},
        {"a worse game is kept only among the recent",
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 5},
         {190, 180, 170, 160, 150, 140, 130, 120, 110, 100},
         {100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 5}},
        {"a good old game outlives ten recent ones",
         {999, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         {999, 11, 10, 9, 8, 7, 6, 5, 4, 3},
         {999, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        {"a tie with the tenth does not enter",
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
         {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
        {"games that scored nothing are only recent", {0, 0, 7}, {7}, {0, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Game> list = playedInOrder(c.scores);
        EXPECT_EQ(scoresOf(games::bestGames(list)), c.best);
        const games::Kept kept = games::keepGames(list);
        EXPECT_EQ(scoresOf(kept.games), c.keptScores);
        EXPECT_EQ(kept.games.size() + kept.dropped.size(), list.size());
        for (const std::string& file : kept.dropped)
            EXPECT_TRUE(std::none_of(kept.games.begin(), kept.games.end(),
                                     [&](const Game& g) { return g.file == file; }));
    }
}

TEST(BestGamesTable, ANewScoreEntersOnlyByBeatingTheTenth)
{
    const std::vector<Game> nine = playedInOrder({50, 60, 70, 80, 90, 100, 110, 120, 130});
    std::vector<Game> ten = nine;
    ten.push_back(played(9, 40));
    struct Case {
        const std::vector<Game>* kept;
        int score;
        bool enters;
    } cases[] = {
        {&nine, 1, true}, {&nine, 0, false},  {&ten, 40, false},
        {&ten, 41, true}, {&ten, 1000, true}, {&ten, 39, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(games::entersBest(*c.kept, c.score), c.enters) << c.score << " over " << c.kept->size();
}

TEST(BestGamesIndex, ReadsBackWhatItWritesAndRefusesAnythingDamaged)
{
    const std::vector<Game> list = {played(0, 1200, "ABC"), played(1, 0), played(2, 35, "J "),
                                    played(3, 7, " 9 ")};
    const std::string text = games::formatIndex(list);
    auto back = games::parseIndex(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ((*back)[i].file, list[i].file);
        EXPECT_EQ((*back)[i].score, list[i].score);
        EXPECT_EQ((*back)[i].seconds, list[i].seconds);
        EXPECT_EQ((*back)[i].ended, list[i].ended);
        EXPECT_EQ((*back)[i].initials, list[i].initials);
    }
    EXPECT_TRUE(games::parseIndex("korvane-games 1\n"));

    const std::string line = "20261218-120000.replay 10 30 1797595200 ABC\n";
    const char* damaged[] = {
        "",
        "korvane-games 1",   // cut before its line feed
        "korvane-games 2\n", // not this version
        "\x01\x02\x03",
        "korvane-games 1\n20261218-120000.replay 10 30 1797595200",     // cut short
        "korvane-games 1\n20261218-120000.replay 10 30 1797595200 ABC", // last line feed missing
        "korvane-games 1\n../etc/passwd 10 30 1797595200 ABC\n",
        "korvane-games 1\n20261218-120000.replay -10 30 1797595200 ABC\n",
        "korvane-games 1\n20261218-120000.replay 99999999999 30 1797595200 ABC\n",
        "korvane-games 1\n20261218-120000.replay 10 30 1797595200 abc\n",
        "korvane-games 1\n20261218-120000.replay 10 30 1797595200 ABCD\n",
        "korvane-games 1\n20261218-120000.replay 1x 30 1797595200 ABC\n",
        "korvane-games 1\n20261218-120000.replay 10 30 1797595200 ABC extra\n",
    };
    for (const char* d : damaged)
        EXPECT_FALSE(games::parseIndex(d)) << d;
    EXPECT_FALSE(games::parseIndex("korvane-games 1\n" + line + line)) << "the same file twice";
}

TEST(BestGamesIndex, NamesReplaysByTheSecondTheirGameEnded)
{
    EXPECT_EQ(games::gameFileName(noon, 1), "20261218-120000.replay");
    EXPECT_EQ(games::gameFileName(noon + 61, 3), "20261218-120101.3.replay");
    for (int count : {1, 2, 12})
        EXPECT_EQ(games::endedFromFileName(games::gameFileName(noon + 5, count)), noon + 5);
    for (const char* other :
         {"index", "20261218-120000.replay.XXXXXX", "20261218-120000.0.replay", "20261218-120000..replay",
          "20261318-120000.replay", "2026121-8120000.replay", ".run.replay", "20261218-120000.txt"})
        EXPECT_FALSE(games::endedFromFileName(other)) << other;
    EXPECT_EQ(games::formatLength(187), "3:07");
    EXPECT_EQ(games::formatLength(5), "0:05");
}

TEST(BestGamesIndex, PutsTheInitialsInTheReplaysHeaderOnce)
{
    const std::string replay = "# a game of Korvane\nseed 7\nwait 50\nkey Space\n";
    const std::string once = games::withInitials(replay, "A B");
    EXPECT_EQ(once, "# a game of Korvane\ninitials A_B\nseed 7\nwait 50\nkey Space\n");
    EXPECT_EQ(games::withInitials(once, "XYZ"),
              "# a game of Korvane\ninitials XYZ\nseed 7\nwait 50\nkey Space\n");
}

// A folder of kept games with a stand-in for headless replaying: each fake replay names its own
// score, and anything else cannot be replayed.
class GameStoreTest : public testing::Test {
protected:
    static std::optional<games::Verdict> fakeVerify(const std::string& text, std::string& error)
    {
        int score = 0, seconds = 0;
        char initials[4] = {};
        if (std::sscanf(text.c_str(), "fake %d %d %3s", &score, &seconds, initials) < 2) {
            error = "line 1: not a replay";
            return std::nullopt;
        }
        games::Verdict v{score, seconds, initials};
        if (v.initials == "-")
            v.initials.clear();
        return v;
    }
    static std::string replayOf(const Game& g)
    {
        return "fake " + std::to_string(g.score) + " " + std::to_string(g.seconds) + " -\n";
    }

    TempDir dir;
    std::string folder = (dir.path() / "games").string();
    std::vector<std::string> warnings;
    games::Warn warn = [this](const std::string& line) { warnings.push_back(line); };
    games::Store store{folder, fakeVerify, warn};

    std::vector<int> keptScores()
    {
        games::Store fresh(folder, fakeVerify, warn);
        return scoresOf(fresh.load());
    }
    void addGames(const std::vector<int>& scores)
    {
        for (size_t i = 0; i < scores.size(); ++i) {
            std::string error;
            const Game g = played(static_cast<int>(i), scores[i]);
            ASSERT_TRUE(store.add(replayOf(g), g, error)) << error;
        }
    }
    size_t replayFiles()
    {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(folder))
            n += games::endedFromFileName(e.path().filename().string()) ? 1 : 0;
        return n;
    }
};

TEST_F(GameStoreTest, KeepsGamesAcrossRunsAndRemovesTheFilesOfThoseItDrops)
{
    EXPECT_TRUE(store.load().empty());
    addGames({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 5});
    // 10 is neither among the best nor among the ten most recent; 20 is still among the best.
    EXPECT_EQ(keptScores(), (std::vector<int>{20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 5}));
    EXPECT_EQ(replayFiles(), 11u);
    // Nothing left over beside the replays and the index.
    for (const auto& e : fs::directory_iterator(folder))
        EXPECT_TRUE(e.path().filename() == "index" || games::endedFromFileName(e.path().filename().string()))
            << e.path();

    // Two games that end in the same second keep a file each.
    std::string error;
    auto first = store.add(replayOf(played(20, 300)), played(20, 300), error);
    auto second = store.add(replayOf(played(20, 301)), played(20, 301), error);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->file, second->file);
    EXPECT_EQ(readFile(fs::path(folder) / second->file), replayOf(played(20, 301)));
}

TEST_F(GameStoreTest, RebuildsAMissingOrDamagedIndexFromTheReplays)
{
    addGames({10, 20, 30});
    const std::string good = readFile(fs::path(folder) / "index");
    for (const char* damage :
         std::initializer_list<const char*>{"", "korvane-games 1\nnonsense\n", "\xff\xfe garbage", nullptr}) {
        if (damage)
            writeFile(fs::path(folder) / "index", damage);
        else
            fs::remove(fs::path(folder) / "index");
        EXPECT_EQ(keptScores(), (std::vector<int>{10, 20, 30}));
        // Written again, as it was.
        EXPECT_EQ(readFile(fs::path(folder) / "index"), good);
    }
}

TEST_F(GameStoreTest, ADamagedReplaySkipsOneLineAndKeepsTheOthers)
{
    addGames({10, 20, 30});
    const Game damaged = store.load()[1];
    writeFile(fs::path(folder) / damaged.file, "\x01 not a replay at all");
    fs::remove(fs::path(folder) / "index");

    EXPECT_EQ(keptScores(), (std::vector<int>{10, 30}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(damaged.file), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find('\n'), std::string::npos) << warnings[0];
    // Left where it was: it may be worth something to someone who can read it.
    EXPECT_TRUE(fs::exists(fs::path(folder) / damaged.file));

    // A folder in place of a replay, and a replay gone behind the index's back.
    fs::create_directory(fs::path(folder) / games::gameFileName(noon + 3600, 1));
    fs::remove(fs::path(folder) / store.load()[0].file);
    EXPECT_EQ(keptScores(), (std::vector<int>{30}));
}

TEST_F(GameStoreTest, StoresTheInitialsInTheIndexAndTheReplay)
{
    addGames({10, 20});
    const Game g = store.load()[1];
    std::string error;
    ASSERT_TRUE(store.setInitials(g.file, "KV ", error)) << error;
    EXPECT_EQ(store.load()[1].initials, "KV ");
    EXPECT_EQ(store.load()[0].initials, "");
    EXPECT_NE(readFile(fs::path(folder) / g.file).find("initials KV_\n"), std::string::npos);
    EXPECT_FALSE(store.setInitials("20000101-000000.replay", "ABC", error));
}

TEST_F(GameStoreTest, AnIndexThatCannotBeWrittenLosesNoGame)
{
    addGames({10, 20});
    // Something that is not a file where the index goes: refused, never replaced.
    fs::remove(fs::path(folder) / "index");
    fs::create_directory(fs::path(folder) / "index");
    std::string error;
    EXPECT_TRUE(store.add(replayOf(played(5, 30)), played(5, 30), error));
    EXPECT_TRUE(fs::is_directory(fs::path(folder) / "index"));
    // Found again by replaying them.
    EXPECT_EQ(keptScores(), (std::vector<int>{10, 20, 30}));

    // No folder at all.
    games::Store nowhere(std::string(), fakeVerify);
    EXPECT_TRUE(nowhere.load().empty());
    EXPECT_FALSE(nowhere.add(replayOf(played(6, 30)), played(6, 30), error));
    EXPECT_FALSE(error.empty());
}

// With a board the table has a third page, the world's: the pages turn round all three either way,
// and a world row is watched by the row, as the player's own are.
TEST(BestGamesWorldPage, TurnsRoundThreePagesAndWatchesAWorldRow)
{
    using games::Page;
    auto after = [](const std::vector<int>& keys, int worldRows) {
        games::Table t;
        for (int k : keys)
            t = games::tableKey(t, k, false, 3, 5, worldRows);
        return t;
    };
    // Right hand: the device's Down is the player's right, its Up the player's left.
    EXPECT_EQ(after({Qt::Key_Down}, 4).page, Page::Recent);
    EXPECT_EQ(after({Qt::Key_Down, Qt::Key_Down}, 4).page, Page::World);
    EXPECT_EQ(after({Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 4).page, Page::Best);
    EXPECT_EQ(after({Qt::Key_Up}, 4).page, Page::World);
    EXPECT_EQ(after({Qt::Key_Up}, -1).page, Page::Recent);
    const games::Table watched =
        after({Qt::Key_Up, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Space}, 4);
    EXPECT_EQ(watched.selected, 3);
    EXPECT_EQ(watched.watch, 3);
    // Before the board has answered the page has no rows to watch.
    EXPECT_EQ(after({Qt::Key_Up, Qt::Key_Space}, 0).watch, -1);
    games::Tap title;
    title.page = true;
    games::Table onRecent;
    onRecent.page = Page::Recent;
    EXPECT_EQ(games::tableTap(onRecent, title, 3, 5, 4).page, Page::World);
}

class WorldCardTest : public testgame::GameTest {};

// The board's word under the world's rows is the game's own text, where the card centres it.
TEST_F(WorldCardTest, ShowsTheWorldsRowsAndTheBoardsWordInTheGamesFont)
{
    board::World world;
    world.state = board::World::State::Shown;
    world.rows = {{4, 1, "KVA", 750, 67, noon}, {9, 2, "A B", 20, 9, noon}};
    world.line = "WORLD 12TH";
    games::Table table;
    table.page = games::Page::World;
    const games::Card card = games::drawTableCard(*game, table, {}, {}, &world);
    ASSERT_EQ(games::cardScale(card, 320, 240), 1);
    ASSERT_EQ(card.spots.size(), 3u) << "the title and the two rows";
    const QPixmap shown = games::presentCard(card, QSize(240, 320), false);

    const int left = (320 - card.picture.width()) / 2, top = (240 - card.picture.height()) / 2;
    // Under the room for ten rows, which begins 38 pixels down and gives each 12.
    const int lineTop = top + 38 + 10 * 12 + 3;
    const int lineLeft = left + (card.picture.width() - (7 * static_cast<int>(world.line.size()) - 1)) / 2;
    EXPECT_TRUE(screenprobe::showsGameText(*game, shown, lineLeft, lineTop, world.line, 51));
    // Turning to the world page keeps the card's size, so its scale on the screen stays.
    const games::Card best = games::drawTableCard(*game, games::Table{}, {}, {}, &world);
    EXPECT_EQ(best.picture.width(), card.picture.width());
    EXPECT_EQ(best.picture.height(), card.picture.height());
}

} // namespace
