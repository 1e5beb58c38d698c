// What the desktop says of the board's answer to a game it sent: the world rank, or why not.
#include "board.h"

#include <gtest/gtest.h>

namespace {

TEST(Board, RanksReadAsATableShowsThem)
{
    const std::pair<long long, const char*> ranks[] = {
        {1, "1ST"},   {2, "2ND"},   {3, "3RD"},   {4, "4TH"},     {11, "11TH"},   {12, "12TH"},
        {13, "13TH"}, {21, "21ST"}, {22, "22ND"}, {103, "103RD"}, {111, "111TH"}, {1012, "1012TH"}};
    for (const auto& [rank, shown] : ranks)
        EXPECT_EQ(board::ordinal(rank), shown);
}

TEST(Board, EachAnswerIsOneLine)
{
    const struct {
        bool reached;
        int status;
        const char* body;
        const char* error;
        const char* line;
    } cases[] = {
        {true, 201, R"({"id":4,"rank":12,"score":750})", "", "WORLD 12TH"},
        {true, 200, R"({"id":4,"rank":3})", "", "WORLD 3RD"},
        {true, 400, R"({"error":"no game over: the replay ends before the game does"})", "",
         "the board refused the game (400: no game over: the replay ends before the game does)"},
        {true, 400, "{\"error\":\"\x1b[2J\"}", "", "the board refused the game (400: ?[2J)"},
        {true, 429, R"({"error":"too many"})", "", "the board is busy; the game is kept here"},
        {true, 201, "not json", "", "the board refused the game (201)"},
        {false, 0, "", "cannot connect to 127.0.0.1: Connection refused",
         "the board cannot be reached: cannot connect to 127.0.0.1: Connection refused"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(board::describeAnswer(c.reached, c.status, c.body, c.error), c.line) << c.body;
}

} // namespace
