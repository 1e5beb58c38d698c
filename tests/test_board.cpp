// What the program sends to a board and what it makes of the answers: the replay as the body of one
// POST, from a thread of its own, the answers taken in on the program's thread, the world rank, or
// why not, in one line; and every answer read as the untrusted text it is.
#include "board.h"
#include "http_post.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string jsonAnswer(int status, const std::string& json)
{
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
           "\r\n\r\n" + json;
}

// A board on loopback that takes one request for each of `answers`, keeps them, and gives each answer
// back in turn; an empty answer is one it never gives, holding the connection past the program's
// closing wait. Its tests are BoardOverASocket's: the page's build has no socket to listen on.
class StandInBoard {
public:
    explicit StandInBoard(std::vector<std::string> answers) : answers_(std::move(answers))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] {
            for (const std::string& answer : answers_) {
                const int client = accept(listener_, nullptr, nullptr);
                std::string request;
                char chunk[4096];
                // The whole request: its headers, then as much body as they announce.
                while (request.find("\r\n\r\n") == std::string::npos ||
                       request.size() < request.find("\r\n\r\n") + 4 + announced(request)) {
                    const ssize_t n = recv(client, chunk, sizeof chunk, 0);
                    if (n <= 0)
                        break;
                    request.append(chunk, static_cast<size_t>(n));
                }
                requests_.push_back(request);
                if (answer.empty()) {
                    std::this_thread::sleep_for(std::chrono::seconds(10));
                } else {
                    send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
                close(client);
            }
        });
    }
    ~StandInBoard()
    {
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // What was sent; read only once every answer has been taken in.
    const std::vector<std::string>& requests() const { return requests_; }

private:
    static size_t announced(const std::string& request)
    {
        const size_t at = request.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
    }
    std::vector<std::string> answers_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<std::string> requests_;
    std::thread thread_;
};

const std::string oneRow =
    R"({"id":4,"rank":12,"initials":"KVA","score":750,"seconds":67,"date":1766102400})";

TEST(BoardOverASocket, AGameIsSentAsItsReplayAndTheRankShowsWithTheTableAskedAgain)
{
    StandInBoard board(
        {jsonAnswer(201, oneRow), jsonAnswer(200, R"({"total":1,"scores":[)" + oneRow + "]}")});
    const std::string replay = "seed 7\ninitials KVA\nwait 100\nkey Space\n";
    testing::internal::CaptureStdout();
    {
        board::Client client(board.url() + "/");
        int told = 0;
        client.setChanged([&] { ++told; });
        client.send(replay);
        EXPECT_EQ(client.world().line, "SENDING THE GAME...");
        // Nothing arrives but where the host's loop takes it in.
        EXPECT_EQ(told, 0);
        // The answer to the game asks for the table, whose answer comes next.
        http::settle(10000);
        EXPECT_TRUE(http::settle(10000));
        EXPECT_EQ(told, 2);
        EXPECT_EQ(client.world().line, "WORLD 12TH");
        EXPECT_EQ(client.world().sentId, 4);
        EXPECT_EQ(client.world().rows.size(), 1u);
        EXPECT_EQ(client.world().rows.empty() ? "" : client.world().rows[0].initials, "KVA");
        EXPECT_EQ(client.world().state, board::World::State::Shown);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "korvane: WORLD 12TH\n");
    ASSERT_EQ(board.requests().size(), 2u);
    EXPECT_EQ(board.requests()[0].rfind("POST /api/games HTTP/1.1\r\n", 0), 0u) << board.requests()[0];
    EXPECT_EQ(board.requests()[0].substr(board.requests()[0].size() - replay.size()), replay);
    EXPECT_EQ(board.requests()[1].rfind("GET /api/scores?limit=10 HTTP/1.1\r\n", 0), 0u)
        << board.requests()[1];
}

TEST(BoardOverASocket, ABoardThatNeverAnswersIsSaidToHaveNotAnswered)
{
    StandInBoard board({""});
    testing::internal::CaptureStdout();
    {
        board::Client client(board.url());
        client.send("seed 7\n");
    }
    const std::string said = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    // The closing wait gave up on it; its answer, when it comes, is heard of no more.
    EXPECT_EQ(said, "korvane: the board did not answer in time; the game is kept here\n");
    EXPECT_TRUE(http::settle(30000));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "korvane: the board cannot be reached (no HTTP answer); the game is kept here\n");
}

// A connection closed before the body its headers announced is an answer cut short, however
// well-formed the part that came.
TEST(BoardOverASocket, AnAnswerShorterThanItsLengthIsCutShort)
{
    const std::string whole = R"({"total":0,"scores":[]})";
    StandInBoard board(
        {"HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(whole.size() + 1) + "\r\n\r\n" + whole,
         jsonAnswer(200, whole)});
    http::Request request;
    request.url = board.url() + "/api/scores?limit=10";
    const http::Answer cut = http::exchange(request);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error, "the answer was cut short");
    const http::Answer answer = http::exchange(request);
    EXPECT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.body, whole);
}

// A proxy in front of a board may pass the answer on in chunks: made whole when every chunk came,
// and cut short, never half taken, when the chunks stop early or cannot be read.
TEST(BoardOverASocket, AnAnswerInChunksIsMadeWholeOrCutShort)
{
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: Chunked\r\n\r\n";
    const struct {
        std::string chunks;
        const char* body; // null: cut short
    } cases[] = {
        {"9\r\n{\"total\":\r\ne;name=x\r\n0,\"scores\":[]}\r\n0\r\n\r\n", R"({"total":0,"scores":[]})"},
        {"9\r\n{\"total\":\r\n", nullptr},                          // no last chunk
        {"9\r\n{\"total\":0,\"scores\":[]}\r\n0\r\n\r\n", nullptr}, // a chunk longer than said
        {"zz\r\n{}\r\n0\r\n\r\n", nullptr},                         // a size that is not hex
        {"fffffffff\r\n{}\r\n0\r\n\r\n", nullptr},                  // a size past any answer
    };
    std::vector<std::string> answers;
    for (const auto& c : cases)
        answers.push_back(head + c.chunks);
    StandInBoard board(answers);
    http::Request request;
    request.url = board.url() + "/api/scores?limit=10";
    for (const auto& c : cases) {
        const http::Answer answer = http::exchange(request);
        if (c.body) {
            EXPECT_TRUE(answer.ok) << answer.error;
            EXPECT_EQ(answer.body, c.body);
        } else {
            EXPECT_FALSE(answer.ok) << c.chunks;
            EXPECT_EQ(answer.error, "the answer was cut short") << c.chunks;
        }
    }
}

TEST(Board, RanksReadAsATableShowsThem)
{
    const std::pair<long long, const char*> ranks[] = {
        {1, "1ST"},   {2, "2ND"},   {3, "3RD"},   {4, "4TH"},     {11, "11TH"},   {12, "12TH"},
        {13, "13TH"}, {21, "21ST"}, {22, "22ND"}, {103, "103RD"}, {111, "111TH"}, {1012, "1012TH"}};
    for (const auto& [rank, shown] : ranks)
        EXPECT_EQ(board::ordinal(rank), shown);
}

TEST(Board, EachAnswerIsOneLineOnTheConsoleAndOneInTheOverlay)
{
    const struct {
        bool reached;
        int status;
        std::string body;
        const char* error;
        const char* line;
        const char* overlay;
    } cases[] = {
        {true, 201, oneRow, "", "WORLD 12TH", "WORLD 12TH"},
        {true, 200, R"({"id":4,"rank":3,"initials":"A","score":0,"seconds":0,"date":0})", "", "WORLD 3RD",
         "WORLD 3RD"},
        {true, 400, R"({"error":"no game over: the replay ends before the game does"})", "",
         "the board refused the game (400: no game over: the replay ends before the game does)",
         "THE BOARD REFUSED THE GAME"},
        {true, 400, "{\"error\":\"\x1b[2J\"}", "", "the board refused the game (400: ?[2J)",
         "THE BOARD REFUSED THE GAME"},
        {true, 429, R"({"error":"too many"})", "", "the board is busy; the game is kept here",
         "BOARD BUSY: GAME KEPT HERE"},
        {true, 201, "not json", "",
         "the board's answer cannot be read (the answer is not JSON); the game is kept here",
         "BAD ANSWER: GAME KEPT HERE"},
        {true, 201, R"({"id":4,"rank":0,"initials":"KVA","score":750,"seconds":67,"date":0})", "",
         "the board's answer cannot be read (an entry's rank is out of range); the game is kept here",
         "BAD ANSWER: GAME KEPT HERE"},
        {true, 500, R"({"error":"database down"})", "",
         "the board failed (500: database down); the game is kept here", "BOARD FAILED: GAME KEPT HERE"},
        {true, 502, "<html>Bad Gateway</html>", "", "the board failed (502); the game is kept here",
         "BOARD FAILED: GAME KEPT HERE"},
        {false, 0, "", "cannot connect to 127.0.0.1: Connection refused",
         "the board cannot be reached (cannot connect to 127.0.0.1: Connection refused); the game is kept "
         "here",
         "BOARD NOT REACHED: GAME KEPT HERE"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(board::describeAnswer(c.reached, c.status, c.body, c.error), c.line) << c.body;
        EXPECT_EQ(board::overlayLine(c.reached, c.status, c.body), c.overlay) << c.body;
    }
}

// A row as a board sends it, with one member replaced by `change` ("name":value), or left out
// when `change` is just a name.
std::string row(const std::string& change = "")
{
    std::string members[] = {R"("id":4)",      R"("rank":1)",     R"("initials":"KVA")",
                             R"("score":750)", R"("seconds":67)", R"("date":1766102400)"};
    std::string out = "{";
    for (std::string& m : members) {
        const std::string name = m.substr(0, m.find(':'));
        if (!change.empty() && change.rfind(name, 0) == 0)
            m = change.find(':') == std::string::npos ? "" : change;
        if (!m.empty())
            out += (out.size() > 1 ? "," : "") + m;
    }
    return out + "}";
}

std::string table(const std::vector<std::string>& rows)
{
    std::string out = R"({"total":99,"scores":[)";
    for (size_t i = 0; i < rows.size(); ++i)
        out += (i ? "," : "") + rows[i];
    return out + "]}";
}

TEST(Board, AHostileTableIsRefusedInOneLine)
{
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const struct {
        std::string body;
        const char* error;
    } cases[] = {
        {"", "the answer is not JSON"},
        {"<html>502 Bad Gateway</html>", "the answer is not JSON"},
        {R"({"scores":[)", "the answer is not JSON"},
        {R"({"scores":"many"})", "the answer holds no table"},
        {R"({"total":3})", "the answer holds no table"},
        {R"({"scores":)" + deep + "}", "the answer is not JSON"},
        {std::string(70 * 1024, ' ') + table({}), "the answer is too large"},
        {table(std::vector<std::string>(11, row())), "the table has more rows than were asked for"},
        {table({row(R"("rank":5)"), row(R"("rank":2)")}), "the table's ranks are out of order"},
        {table({R"([1,2])"}), "an entry is not an object"},
        {table({row("\"rank\"")}), "an entry's rank is missing"},
        {table({row(R"("rank":-1)")}), "an entry's rank is out of range"},
        {table({row(R"("rank":1.5)")}), "an entry's rank is out of range"},
        {table({row(R"("rank":"1")")}), "an entry's rank is out of range"},
        {table({row(R"("id":0)")}), "an entry's id is out of range"},
        {table({row(R"("id":123456789012345678901234567890)")}), "an entry's id is out of range"},
        {table({row(R"("score":-5)")}), "an entry's score is out of range"},
        {table({row(R"("score":99999999999)")}), "an entry's score is out of range"},
        {table({row(R"("seconds":1e9)")}), "an entry's seconds is out of range"},
        {table({row(R"("date":99999999999)")}), "an entry's date is out of range"},
        {table({row(R"("initials":"")")}), "an entry's initials are not one to three of A-Z, 0-9 and blank"},
        {table({row(R"("initials":"ABCD")")}),
         "an entry's initials are not one to three of A-Z, 0-9 and blank"},
        {table({row(R"("initials":"kva")")}),
         "an entry's initials are not one to three of A-Z, 0-9 and blank"},
        {table({row(R"("initials":"A\u0000B")")}),
         "an entry's initials are not one to three of A-Z, 0-9 and blank"},
        {table({row("\"initials\":\"A\xc3\x89\"")}),
         "an entry's initials are not one to three of A-Z, 0-9 and blank"},
        {table({row(R"("initials":7)")}), "an entry's initials are not one to three of A-Z, 0-9 and blank"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(board::readTable(c.body, error)) << c.body.substr(0, 200);
        EXPECT_EQ(error, c.error) << c.body.substr(0, 200);
    }
}

TEST(Board, ATableWithinTheLimitsIsRead)
{
    std::string error;
    // Members in any order, with others beside them, and blanks in the initials.
    const auto rows = board::readTable(
        table({row(), R"( { "date" : 0, "extra" : {"a":[null,true,false]}, "rank":10, "id":9, "score":0,
                      "seconds":0, "initials":"A B" } )"}),
        error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].initials, "KVA");
    EXPECT_EQ((*rows)[0].score, 750);
    EXPECT_EQ((*rows)[0].seconds, 67);
    EXPECT_EQ((*rows)[1].rank, 10);
    EXPECT_EQ((*rows)[1].initials, "A B");
    EXPECT_TRUE(board::readTable(table({}), error)->empty());
}

} // namespace
