// What the desktop sends to a board and says of its answer: the replay as the body of one POST, from
// a thread of its own, and the world rank, or why not, in one line.
#include "board.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace {

// A board on loopback that takes one request, keeps it, and gives `answer` back.
class OneAnswerBoard {
public:
    explicit OneAnswerBoard(std::string answer) : answer_(std::move(answer))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        listen(listener_, 1);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this] {
            const int client = accept(listener_, nullptr, nullptr);
            char chunk[4096];
            // The whole request: its headers, then as much body as they announce.
            while (request_.find("\r\n\r\n") == std::string::npos ||
                   request_.size() < request_.find("\r\n\r\n") + 4 + announced()) {
                const ssize_t n = recv(client, chunk, sizeof chunk, 0);
                if (n <= 0)
                    break;
                request_.append(chunk, static_cast<size_t>(n));
            }
            send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
            close(client);
        });
    }
    ~OneAnswerBoard()
    {
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // What was sent; read only after the sender has gone.
    const std::string& request() const { return request_; }

private:
    size_t announced() const
    {
        const size_t at = request_.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(request_.substr(at + 16));
    }
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    std::string request_;
    std::thread thread_;
};

TEST(Board, AGameIsSentAsItsReplayAndTheRankIsSaid)
{
    const std::string json = R"({"id":4,"rank":12,"score":750})";
    OneAnswerBoard board("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                         std::to_string(json.size()) + "\r\n\r\n" + json);
    const std::string replay = "seed 7\ninitials KVA\nwait 100\nkey Space\n";
    testing::internal::CaptureStderr();
    {
        board::Sender sender(board.url() + "/");
        sender.send(replay);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "korvane: WORLD 12TH\n");
    EXPECT_EQ(board.request().rfind("POST /api/games HTTP/1.1\r\n", 0), 0u) << board.request();
    EXPECT_EQ(board.request().substr(board.request().size() - replay.size()), replay);
}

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
