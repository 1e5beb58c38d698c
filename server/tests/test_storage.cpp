// The two stores behave alike: the same cases run against SQLite in a temporary file and against the
// PostgreSQL that the test script starts (KORVANE_TEST_POSTGRES, a URL without a database name; each
// test gets a database of its own there). Without it that half is skipped.
#include "storage.h"

#include <pqxx/pqxx>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Store {
    std::string name;
    std::function<std::unique_ptr<server::Storage>(std::string&)> open;
};

// Created on the first call and shared by every later one.
std::filesystem::path scratch()
{
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() /
                 ("korvane-storage-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A fresh, empty store for each test.
std::unique_ptr<server::Storage> openFresh(const std::string& kind, std::string& error)
{
    static int made = 0;
    // The numbered directory is not made here, so openSqlite has to create it.
    if (kind == "sqlite")
        return server::openSqlite((scratch() / ("t" + std::to_string(++made)) / "scores.sqlite").string(),
                                  error);
    const char* url = std::getenv("KORVANE_TEST_POSTGRES");
    // Null with `error` left empty means skip to SetUp(); a failure fills `error` instead.
    if (!url)
        return nullptr;
    const std::string name = "korvane_storage_" + std::to_string(getpid()) + "_" + std::to_string(++made);
    try {
        pqxx::connection admin(std::string(url) + "/postgres");
        // PostgreSQL refuses CREATE DATABASE inside a transaction block, hence nontransaction. The
        // name holds only lowercase letters, digits and underscores, so it needs no quoting.
        pqxx::nontransaction(admin).exec("CREATE DATABASE " + name);
    } catch (const std::exception& e) {
        error = e.what();
        return nullptr;
    }
    return server::openPostgres(std::string(url) + "/" + name, error);
}

// The other figures follow from the score: 300 gives 6 enemies killed and 1500 ticks. `submitted`
// is the same for every game, so it cannot settle a tie.
server::Game game(const std::string& key, int score, const std::string& initials = "AB ")
{
    server::Game g;
    g.key = key;
    g.initials = initials;
    g.score = score;
    g.enemiesKilled = score / 50;
    g.mothershipsDestroyed = 1;
    g.bulletsFired = 30;
    g.bombsDropped = 2;
    g.gameTicks = 1200 + score;
    g.submitted = 1700000000;
    return g;
}

class Storage : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override
    {
        std::string error;
        store = openFresh(GetParam(), error);
        if (!store && error.empty())
            GTEST_SKIP() << "no PostgreSQL to test against (KORVANE_TEST_POSTGRES)";
        // A skip or a fatal failure here keeps the test body from running, so the tests use
        // `store` without checking it.
        ASSERT_TRUE(store) << error;
    }
    std::unique_ptr<server::Storage> store;
};

// Seven adds carry five keys; a repeated key reports `created` as false and still returns the
// game.
TEST_P(Storage, RanksByScoreWithTiesToTheEarlierGameAndKeepsEachGameOnce)
{
    const struct {
        const char* key;
        int score;
        bool created;
    } sent[] = {{"a", 300, true}, {"b", 500, true}, {"c", 300, true}, {"a", 300, false},
                {"d", 900, true}, {"e", 0, true},   {"b", 500, false}};
    for (const auto& s : sent) {
        const server::Storage::Added added = store->add(game(s.key, s.score), std::string("replay ") + s.key);
        EXPECT_EQ(added.created, s.created) << s.key;
        EXPECT_EQ(added.game.key, s.key);
        EXPECT_EQ(added.game.score, s.score);
    }
    EXPECT_EQ(store->count(), 5);

    std::vector<std::string> order;
    for (const server::Game& g : store->best(10, 0))
        order.push_back(g.key);
    EXPECT_EQ(order, (std::vector<std::string>{"d", "b", "a", "c", "e"}));
    // Two games after skipping two, d and b. The offset of 5 below equals the number stored, so
    // that page is empty.
    const std::vector<server::Game> page = store->best(2, 2);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].key, "a");
    EXPECT_EQ(page[1].key, "c");
    EXPECT_TRUE(store->best(10, 5).empty());
    // Ranks count from 1: d, b and a stand before c.
    EXPECT_EQ(store->rank(page[1]), 4);

    const std::optional<server::Game> stored = store->game(page[0].id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->initials, "AB ");
    EXPECT_EQ(stored->gameTicks, 1500);
    EXPECT_EQ(store->replay(page[0].id), std::optional<std::string>("replay a"));
    EXPECT_FALSE(store->game(page[0].id + 1000));
    EXPECT_FALSE(store->replay(-1));
}

// Text from outside goes in as a value, never as part of a statement.
TEST_P(Storage, TextFromOutsideIsStoredAsIt)
{
    const std::string hostile = "x'); DROP TABLE games; --";
    store->add(game(hostile, 10, "'; "), hostile);
    ASSERT_EQ(store->count(), 1);
    const server::Game g = store->best(1, 0).at(0);
    EXPECT_EQ(g.key, hostile);
    EXPECT_EQ(g.initials, "'; ");
    EXPECT_EQ(store->replay(g.id), hostile);
    // The address that admit() takes is such text too; a first request fits a limit of 1.
    int retry = 0;
    EXPECT_TRUE(store->admit(hostile, 0, 1, retry));
}

TEST_P(Storage, AdmitsSoManyAMinuteForEachAddress)
{
    int retry = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(store->admit("10.0.0.1", 1000000 + i * 1000, 3, retry)) << i;
    EXPECT_FALSE(store->admit("10.0.0.1", 1010000, 3, retry));
    // The first of the three leaves the minute 50 s later.
    EXPECT_EQ(retry, 50);
    EXPECT_TRUE(store->admit("10.0.0.2", 1010000, 3, retry));
    // This is 60.001 s after the first admission, so only those at 1001000 and 1002000 still count
    // and there is room for a third. The refused try at 1010000 must not count, or this one would
    // be refused too.
    EXPECT_TRUE(store->admit("10.0.0.1", 1060001, 3, retry));
}

// The threads make 320 adds of 40 keys. Each starts five keys after the one before, so a key
// arrives with different scores: g5 has 5 from thread 0 and 0 from thread 1. Which add wins
// depends on timing, so no score is checked.
TEST_P(Storage, ManyThreadsAddingAtOnceLoseNothingAndDoubleNothing)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Every thread sends every game: each must be stored once.
            for (int i = 0; i < 40; ++i)
                store->add(game(std::string("g").append(std::to_string((i + t * 5) % 40)), i), "r");
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(store->count(), 40);
    EXPECT_TRUE(store->healthy());
}

// Each name reaches openFresh() through GetParam(); there, anything but "sqlite" selects
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(BothStores, Storage, testing::Values("sqlite", "postgresql"));

} // namespace
