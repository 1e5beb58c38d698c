// korvane-server itself on loopback, started and stopped by each test: what it ranks is what the
// replay reaches, what it refuses it refuses with the right answer, and what it stored survives it.
#include "http.h"
#include "options.h"
#include "running_server.h"
#include "service.h"
#include "storage.h"
#include "verify.h"
#include "workers.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace {

using nlohmann::json;
using servertest::Folder;
using servertest::playedGame;
using servertest::RunningServer;
using servertest::serverBinary;

httplib::Result post(const RunningServer& s, const std::string& replay, const std::string& query = "")
{
    httplib::Client c("127.0.0.1", s.port());
    c.set_read_timeout(30);
    return c.Post(("/api/games" + query).c_str(), replay, "text/plain");
}

httplib::Result get(const RunningServer& s, const std::string& path)
{
    httplib::Client c("127.0.0.1", s.port());
    return c.Get(path.c_str());
}

json scores(const RunningServer& s, const std::string& query = "")
{
    const httplib::Result r = get(s, "/api/scores" + query);
    EXPECT_TRUE(r);
    return r ? json::parse(r->body) : json();
}

TEST(Server, RanksTheVerifiedScoreAndServesTheReplayBack)
{
    Folder data;
    RunningServer server(serverBinary(), data);
    const std::string replay = playedGame(42, 30, "K_9");
    const verify::Verdict truth = verify::check(replay);
    ASSERT_TRUE(truth.gameOver());

    const httplib::Result r = post(server, replay, "?score=" + std::to_string(truth.statistics.score));
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 201) << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff");
    const json entry = json::parse(r->body);
    EXPECT_EQ(entry["score"], truth.statistics.score);
    EXPECT_EQ(entry["initials"], "K 9");
    EXPECT_EQ(entry["rank"], 1);
    EXPECT_EQ(entry["seconds"], truth.statistics.seconds());
    EXPECT_EQ(entry["statistics"]["bulletsFired"], truth.statistics.bulletsFired);

    // The same game again, with a comment and other spacing, is the same entry.
    const httplib::Result again = post(server, "# sent twice\n" + replay + "\n\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(json::parse(again->body)["id"], entry["id"]);
    EXPECT_EQ(scores(server)["total"], 1);

    const httplib::Result watched = get(server, "/api/games/" + std::to_string(entry["id"].get<long long>()));
    ASSERT_TRUE(watched);
    EXPECT_EQ(watched->status, 200);
    EXPECT_EQ(watched->body, replay);
    EXPECT_EQ(get(server, "/api/games/999")->status, 404);
    EXPECT_EQ(json::parse(get(server, "/healthz")->body)["status"], "ok");
    // One line a request, and no replay in any of them.
    EXPECT_NE(server.log().find("POST /api/games 201"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("key Space"), std::string::npos);
}

// Whatever is done to a replay, the table holds at most what the changed replay really reaches.
TEST(Server, ATamperedGameNeverRanksAboveWhatItReaches)
{
    Folder data;
    RunningServer server(serverBinary(), data);
    const std::string replay = playedGame(7, 40);
    const verify::Verdict truth = verify::check(replay);
    ASSERT_TRUE(truth.gameOver());

    // A higher claim is refused outright.
    httplib::Result r = post(server, replay, "?score=" + std::to_string(truth.statistics.score + 100));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find("claimed"), std::string::npos);

    // One event moved: a key a tick later changes the game, to whatever it really reaches.
    std::string moved = replay;
    const size_t key = moved.find("key Left\nwait 300\n");
    ASSERT_NE(key, std::string::npos);
    moved.replace(key, 18, "wait 50\nkey Left\nwait 250\n");
    const verify::Verdict movedTruth = verify::check(moved);
    r = post(server, moved, "?score=" + std::to_string(truth.statistics.score));
    ASSERT_TRUE(r);
    if (movedTruth.statistics.score == truth.statistics.score) {
        EXPECT_EQ(r->status, 201);
    } else {
        EXPECT_EQ(r->status, 400) << "a claim of the untampered score must not hold";
        r = post(server, moved);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, movedTruth.gameOver() ? 201 : 400) << r->body;
    }
    const json table = scores(server);
    for (const json& e : table["scores"])
        EXPECT_TRUE(e["score"] == movedTruth.statistics.score) << e;
}

TEST(Server, TakesAGameLabelledAsAFormAsCurlSendsIt)
{
    Folder data;
    RunningServer server(serverBinary(), data);
    // `curl --data-binary @FILE` says the body is a form; a real game is well over 8 kB.
    const std::string replay = playedGame(7, 150);
    ASSERT_GT(replay.size(), 8u * 1024);
    ASSERT_TRUE(verify::check(replay).gameOver());
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(30);
    const httplib::Result r = c.Post("/api/games", replay, "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 201) << r->body;
    const httplib::Result form = c.Post(
        "/api/games", httplib::MultipartFormDataItems{{"replay", replay, "game.replay", "text/plain"}});
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 400) << form->body;
    EXPECT_EQ(scores(server)["total"], 1);
}

// A socket connected to the server from `from`, one of the loopback addresses (127.0.0.1 to
// 127.255.255.254 all reach this machine), so that a test can be several clients at once; -1 on failure.
// A connection to the server from `from`, one of loopback's addresses; with a receive buffer of
// `receiveBuffer` bytes if that is not 0.
int connectFrom(const char* from, int port, int receiveBuffer = 0)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd >= 0 && receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in own{}, to{};
    own.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, from, &own.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

// What the server sends on `fd` until it closes it or `seconds` pass.
std::string readAll(int fd, int seconds)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return got;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return got;
        got.append(buffer, static_cast<size_t>(n));
    }
}

TEST(Server, RefusesWhatIsNoFinishedGameWithTheRightAnswer)
{
    Folder data;
    Folder page;
    RunningServer server(serverBinary(), data, {"--per-minute", "0"});
    // The server may answer a body too big as soon as it has the headers, and close while this side
    // still sends: that must come back as an answer or a failed request, not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string replay = playedGame(3, 20);
    std::string junk(300 * 1024, 'x');
    std::mt19937 random(1);
    for (char& c : junk)
        c = static_cast<char>(random());
    const struct {
        std::string body;
        std::string query;
        int status;
        const char* says;
    } cases[] = {
        {replay.substr(0, replay.find('\n', replay.size() / 2) + 1), "", 400, "no game over"},
        {replay.substr(0, replay.find("key", replay.size() / 2) + 3), "", 400, "unreadable"},
        {"seed 1\ninitials AB\nwait 100\nkey Space\nwait 20000\n", "", 400, "no game over"},
        {"initials AB\nwait 100\nkey Space\nwait 600000\n", "", 400, "not a replay"},
        {playedGame(3, 20).replace(0, 6, "seed 3\nbogus"), "", 400, "unreadable"},
        {"seed 3\ninitials ab\nwait 100\n", "", 400, "unreadable"},
        {replay.substr(replay.find("wait 100")).insert(0, "seed 3\n"), "", 400, "no initials"},
        {std::string("seed 3\ninitials A\xff\n"), "", 400, "plain text"},
        {replay, "?score=lots", 400, "score"},
        {"seed 3\ninitials NIL\nwait 100\nkey Space\nwait 600000\n", "", 400, "scored 0"},
        {junk, "", 413, "256 kB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const httplib::Result r = post(server, c.body, c.query);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        EXPECT_NE(r->body.find(c.says), std::string::npos) << r->body;
    }

    // A body that only shows its size as it comes: chunked, or small when compressed and 64 MB once
    // inflated. Either is cut off at the limit rather than held whole.
    httplib::Client c("127.0.0.1", server.port());
    c.set_read_timeout(30);
    const httplib::Result chunked = c.Post(
        "/api/games",
        [](size_t offset, httplib::DataSink& sink) {
            static const std::string block(64 * 1024, 'w');
            return offset < 1024 * 1024 ? sink.write(block.data(), block.size()) : (sink.done(), true);
        },
        "text/plain");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 413) << chunked->body;
    c.set_compress(true);
    const httplib::Result inflated = c.Post("/api/games", std::string(64 * 1024 * 1024, 'w'), "text/plain");
    ASSERT_TRUE(inflated);
    EXPECT_EQ(inflated->status, 413) << inflated->body;
    EXPECT_EQ(server.log().find(" 414 "), std::string::npos) << "the rest of a body was read as requests";
    // A length declared too large is answered at once, not after waiting for a body that never comes.
    const int fd = connectFrom("127.0.0.1", server.port());
    ASSERT_GE(fd, 0);
    const std::string head = "POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 300000\r\n\r\n";
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    const std::string declared = readAll(fd, 3);
    close(fd);
    EXPECT_EQ(declared.rfind("HTTP/1.1 413 ", 0), 0u) << declared;
    EXPECT_NE(declared.find("256 kB"), std::string::npos) << declared;

    EXPECT_EQ(scores(server)["total"], 0);
    for (const char* query : {"?limit=0", "?limit=101", "?limit=x", "?offset=-1", "?offset=2147483648"})
        EXPECT_EQ(get(server, std::string("/api/scores") + query)->status, 400) << query;
}

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

TEST(Server, LimitsEachAddressAndCutsOffASlowClient)
{
    Folder data;
    RunningServer server(serverBinary(), data,
                         {"--per-minute", "2", "--header-seconds", "1", "--request-seconds", "3"});
    EXPECT_EQ(post(server, "seed 1\n")->status, 400);
    EXPECT_EQ(post(server, "seed 2\n")->status, 400);
    const httplib::Result r = post(server, "seed 3\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 429);
    const int retry = std::atoi(r->get_header_value("Retry-After").c_str());
    EXPECT_GE(retry, 1);
    EXPECT_LE(retry, 60);

    // A request trickled in a byte at a time is cut off, though no single wait is long: by the time
    // for headers while they come, by the time for the whole request while its body comes, and at
    // once when its headers outgrow any browser's.
    const std::string head = "POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
    const struct {
        const char* what;
        std::string sentAtOnce;
        int seconds;
    } slow[] = {
        {"headers", "", 1},
        {"body", head, 3},
        {"endless headers", "GET /healthz HTTP/1.1\r\n" + repeated("X-Pad: 1\r\n", 100000), 0},
    };
    for (const auto& s : slow) {
        SCOPED_TRACE(s.what);
        const int fd = connectFrom("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        const auto start = std::chrono::steady_clock::now();
        bool cut = false;
        for (size_t sent = 0; !cut && sent < s.sentAtOnce.size();) {
            const ssize_t n = send(fd, s.sentAtOnce.data() + sent, s.sentAtOnce.size() - sent, MSG_NOSIGNAL);
            cut = n <= 0;
            sent += n > 0 ? static_cast<size_t>(n) : 0;
        }
        for (size_t i = 0; !cut && std::chrono::steady_clock::now() - start < std::chrono::seconds(20); ++i) {
            const char c = i < head.size() && s.sentAtOnce.empty() ? head[i] : 'x';
            cut = send(fd, &c, 1, MSG_NOSIGNAL) != 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        close(fd);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(cut);
        EXPECT_GE(took, std::chrono::seconds(s.seconds));
        EXPECT_LT(took, std::chrono::seconds(s.seconds + 4));
    }
}

// Clients that connect and then send slowly, or nothing, hold no thread while they send, from however
// many addresses and however their bodies come: a whole request is served at once, long before theirs
// are late. When too many wait,
// the one that has waited longest is cut, and one address holds only its share.
TEST(Server, SlowClientsLeaveRoomForOthers)
{
    Folder data;
    // Four threads serve, so 64 connections may wait for their requests, which have a minute each.
    RunningServer server(serverBinary(), data,
                         {"--workers", "1", "--queue", "1", "--connections", "4", "--per-minute", "0",
                          "--header-seconds", "60", "--request-seconds", "60"});
    // One address past its share: exactly one of its connections is answered, and the answer is
    // 429. (At once, but a loaded machine may take seconds; the others wait their minute.)
    std::vector<int> first, headers, bodies;
    std::vector<pollfd> polls;
    for (int i = 0; i < 17; ++i) {
        first.push_back(connectFrom("127.0.0.2", server.port()));
        ASSERT_GE(first.back(), 0);
        polls.push_back({first.back(), POLLIN, 0});
    }
    ASSERT_EQ(poll(polls.data(), polls.size(), 20000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(poll(polls.data(), polls.size(), 0), 1);
    const auto answered = std::find_if(polls.begin(), polls.end(), [](const pollfd& p) { return p.revents; });
    const std::string turnedAway = readAll(answered->fd, 2);
    EXPECT_EQ(turnedAway.rfind("HTTP/1.1 429 ", 0), 0u) << turnedAway;
    EXPECT_NE(turnedAway.find("Retry-After: 1"), std::string::npos) << turnedAway;
    close(answered->fd);
    first.erase(std::find(first.begin(), first.end(), answered->fd));
    // Two more addresses trickle their headers, and two their bodies behind headers that are whole,
    // of a declared length, sent once the server says to go on, or in chunks: 80 waiting in all, so
    // the 16 that came first are cut.
    for (int a = 3; a <= 6; ++a) {
        const std::string from = "127.0.0." + std::to_string(a);
        for (int i = 0; i < 16; ++i) {
            (a < 5 ? headers : bodies).push_back(connectFrom(from.c_str(), server.port()));
            ASSERT_GE((a < 5 ? headers : bodies).back(), 0);
        }
    }
    enum Framing { Declared, Expecting, Chunked };
    const std::string heads[] = {
        "POST /api/games HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n",
        "POST /api/games HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n",
        "POST /api/games HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
    };
    for (size_t i = 0; i < bodies.size(); ++i) {
        const std::string& head = heads[i % 3];
        ASSERT_EQ(send(bodies[i], head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        const std::string start = "GET /api/scores HTTP/1.1\r\nHost: x\r\nX-Slow: ";
        const std::string chunk = "1\r\nx\r\n";
        for (size_t i = 0; !done; ++i) {
            for (const std::vector<int>* fds : {&first, &headers, &bodies})
                for (size_t k = 0; k < fds->size(); ++k) {
                    const char c = fds != &bodies     ? (i < start.size() ? start[i] : 'z')
                                   : k % 3 == Chunked ? chunk[i % chunk.size()]
                                                      : 'x';
                    send((*fds)[k], &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });

    // Answered while every slow client still has most of its minute, a chunked game among them.
    httplib::Client honest("127.0.0.1", server.port());
    honest.set_read_timeout(30);
    const httplib::Result health = honest.Get("/healthz");
    const httplib::Result sent = post(server, playedGame(9, 20));
    const std::string game = playedGame(11, 20);
    const httplib::Result chunked = honest.Post(
        "/api/games",
        [&](size_t offset, httplib::DataSink& sink) {
            if (offset < game.size())
                sink.write(game.data() + offset, std::min<size_t>(1024, game.size() - offset));
            else
                sink.done();
            return true;
        },
        "text/plain");
    done = true;
    trickle.join();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->status, 201) << sent->body;
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->status, 201) << chunked->body;
    // Those that asked were told to go on, and nothing more.
    for (size_t i = Expecting; i < bodies.size(); i += 3) {
        char said[256];
        const ssize_t n = recv(bodies[i], said, sizeof said, MSG_DONTWAIT);
        EXPECT_EQ(std::string(said, static_cast<size_t>(std::max<ssize_t>(n, 0))),
                  "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // The first to come were cut when too many waited; the last are still waiting.
    const auto held = [](int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 0;
    };
    EXPECT_EQ(std::count_if(first.begin(), first.end(), held), 0);
    EXPECT_EQ(std::count_if(bodies.begin(), bodies.end(), held), 32);
    for (const std::vector<int>* fds : {&first, &headers, &bodies})
        for (int fd : *fds)
            close(fd);
    const std::string log = server.log();
    size_t cuts = 0;
    for (size_t at = log.find("cut: too many connections waiting"); at != std::string::npos;
         at = log.find("cut: too many connections waiting", at + 1))
        ++cuts;
    EXPECT_GE(cuts, 16u) << log;
}

// A client that takes an answer slowly holds its connection only for the time an answer has, however
// steadily it reads, and is then cut off; the connection serves the next client. It reads often
// enough that no single write waits long, so only the deadline on the whole answer can cut it.
TEST(Server, CutsOffAClientThatTakesAnAnswerTooSlowly)
{
    Folder data, site;
    // Far more than the kernel's buffers on both sides hold, so the server has to wait on the reader.
    const std::string page(16 * 1024 * 1024, 'k');
    std::ofstream(site.path() / "korvane.html") << page;
    // One connection served at a time: the next client is answered only once the slow one lets go.
    RunningServer server(serverBinary(), data,
                         {"--page", site.path().string(), "--connections", "1", "--answer-seconds", "2"});
    const int fd = connectFrom("127.0.0.1", server.port(), 4096);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /korvane.html HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    // 8 kB every 20 ms, until the server ends the connection: the page would take 40 s.
    std::atomic<size_t> taken{0};
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        char buffer[8192];
        while (!ended && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) > 0) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    ended = true;
                else
                    taken += static_cast<size_t>(n);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // Only once the slow client's answer has begun does the next one come.
    for (int i = 0; i < 600 && taken == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    httplib::Client next("127.0.0.1", server.port());
    next.set_read_timeout(60);
    const httplib::Result health = next.Get("/healthz");
    reader.join();
    close(fd);
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_TRUE(ended);
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, page.size());
    // Logged as cut, with what was sent of it, and none of the answer itself.
    const std::string log = server.log();
    EXPECT_NE(log.find(" GET /korvane.html 200 "), std::string::npos) << log;
    EXPECT_NE(log.find(" cut: answer not taken in time"), std::string::npos) << log;
    EXPECT_EQ(log.find("kkkk"), std::string::npos);
}

// One line or one machine is one client however many addresses of its IPv6 block it uses.
TEST(Server, CountsAClientByItsAddressOrItsBlock)
{
    const struct {
        const char* address;
        const char* client;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"::ffff:203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::clientOf(c.address), c.client) << c.address;
}

// With every checker busy and the queue full, a game is turned away at once, to be sent again. The
// server is built here from its parts, its one checker held at a gate, so the queue is known full.
TEST(Server, AFullQueueAnswersBusy)
{
    Folder data;
    std::string error;
    const std::unique_ptr<server::Storage> storage =
        server::openSqlite((data.path() / "s.sqlite").string(), error);
    ASSERT_TRUE(storage) << error;
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    server::Workers workers(1, 1, [&](const std::string& replay) {
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return open; });
        return verify::check(replay);
    });
    server::Service service(*storage, workers, 0);
    server::Options options;
    options.port = 0;
    options.workers = options.queue = 1;
    options = server::withDefaults(options, 1);
    server::Http http(service, options);
    ASSERT_TRUE(http.bind(error)) << error;
    std::thread serving([&] { http.run(); });
    // The status of a game sent, and its Retry-After.
    const auto sendGame = [&](unsigned seed) {
        httplib::Client c("127.0.0.1", http.port());
        c.set_read_timeout(60);
        const httplib::Result r = c.Post("/api/games", playedGame(seed, 20), "text/plain");
        return r ? std::to_string(r->status) + " " + r->get_header_value("Retry-After") : "no answer";
    };
    const auto until = [&](auto held) {
        while (!held(workers.load()))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    std::string first, second;
    std::thread a([&] { first = sendGame(31); });
    until([](server::Workers::Load l) { return l.checking == 1; });
    std::thread b([&] { second = sendGame(32); });
    until([](server::Workers::Load l) { return l.waiting == 1; });
    const std::string busy = sendGame(33);
    httplib::Client c("127.0.0.1", http.port());
    const httplib::Result health = c.Get("/healthz");
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
    }
    opened.notify_all();
    a.join();
    b.join();
    http.stop();
    serving.join();

    EXPECT_EQ(busy, "503 1");
    ASSERT_TRUE(health);
    EXPECT_EQ(json::parse(health->body), (json{{"status", "ok"}, {"checking", 1}, {"waiting", 1}}));
    EXPECT_EQ(first, "201 ");
    EXPECT_EQ(second, "201 ");
    EXPECT_EQ(storage->count(), 2);
}

TEST(Server, ServesOnlyThePagesFolder)
{
    Folder data;
    Folder site;
    std::filesystem::create_directories(site.path() / "page");
    std::ofstream(site.path() / "page" / "korvane.html") << "<!doctype html><title>Korvane</title>";
    std::ofstream(site.path() / "secret.txt") << "not for you";
    RunningServer server(serverBinary(), data, {"--page", (site.path() / "page").string()});
    const httplib::Result page = get(server, "/korvane.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(get(server, "/")->status, 302);
    for (const char* path :
         {"/../secret.txt", "/%2e%2e/secret.txt", "/page/../../secret.txt", "/..%2fsecret.txt"}) {
        const httplib::Result r = get(server, path);
        ASSERT_TRUE(r) << path;
        EXPECT_NE(r->status, 200) << path;
        EXPECT_EQ(r->body.find("not for you"), std::string::npos) << path;
    }
    // A folder without the page is a mistake to tell at once, not a server that answers 404.
    const std::string command =
        std::string(serverBinary()) + " --page " + (site.path() / "missing").string() + " 2>/dev/null";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
}

TEST(Server, RefusesAPortAnotherServerListensOn)
{
    Folder data, other;
    RunningServer first(serverBinary(), data);
    const std::vector<std::string> samePort = {"--listen", "127.0.0.1:" + std::to_string(first.port())};
    EXPECT_THROW(RunningServer(serverBinary(), other, samePort), std::runtime_error);
}

TEST(Server, ARestartKeepsTheTable)
{
    Folder data;
    std::string before;
    {
        RunningServer server(serverBinary(), data);
        for (unsigned seed : {11u, 12u, 13u})
            ASSERT_EQ(post(server, playedGame(seed, 20))->status, 201);
        before = scores(server).dump();
        EXPECT_EQ(server.stop(), 0);
    }
    RunningServer again(serverBinary(), data);
    EXPECT_EQ(scores(again).dump(), before);
    EXPECT_EQ(scores(again)["total"], 3);
}

// Several servers share one PostgreSQL and hold nothing of their own: each finds the other's games.
TEST(Server, TwoInstancesOnOnePostgresqlSeeEachOthersEntries)
{
    const char* url = std::getenv("KORVANE_TEST_POSTGRES");
    if (!url)
        GTEST_SKIP() << "no PostgreSQL to test against (KORVANE_TEST_POSTGRES)";
    const std::string name = "korvane_two_" + std::to_string(getpid());
    pqxx::connection admin(std::string(url) + "/postgres");
    pqxx::nontransaction(admin).exec("CREATE DATABASE " + name);
    const std::string database = std::string(url) + "/" + name;
    Folder dataA, dataB;
    RunningServer a(serverBinary(), dataA, {"--database", database});
    RunningServer b(serverBinary(), dataB, {"--database", database});
    const httplib::Result viaA = post(a, playedGame(21, 20, "AAA"));
    const httplib::Result viaB = post(b, playedGame(22, 30, "BBB"));
    ASSERT_TRUE(viaA && viaB);
    ASSERT_EQ(viaA->status, 201) << viaA->body;
    ASSERT_EQ(viaB->status, 201) << viaB->body;
    // The same game through the other server is still one entry.
    EXPECT_EQ(post(b, playedGame(21, 20, "AAA"))->status, 200);
    for (const RunningServer* s : {&a, &b}) {
        const json table = scores(*s);
        EXPECT_EQ(table["total"], 2);
        std::set<std::string> initials;
        for (const json& e : table["scores"])
            initials.insert(e["initials"].get<std::string>());
        EXPECT_EQ(initials, (std::set<std::string>{"AAA", "BBB"}));
    }
}

// The program's own runs, offscreen, keeping their games: a new best game goes to the board that the
// command line or the settings name once its initials are in, and nowhere when neither names one.
TEST(Server, TheDesktopSendsANewBestGameOnceItsInitialsAreIn)
{
    Folder data;
    RunningServer server(serverBinary(), data);
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port());
    const struct {
        std::vector<std::string> args;
        std::string settings;
        long long tableAfter;
        bool says;
    } runs[] = {
        {{"-board", address}, "", 1, true},
        {{}, "[Settings]\nBoard = " + address + "\n", 2, true},
        {{}, "", 2, false},
    };
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(n);
        Folder home;
        const std::filesystem::path config = home.path() / "config";
        std::filesystem::create_directories(config);
        std::ofstream(config / "Korvane.conf") << r.settings;
        // Played by keys for a while, left alone until the mines end it, then K, V and Enter over the
        // offered AAA.
        std::string script = "wait 100\nkey Space\n";
        const char* moves[] = {"key Up\n",    "key Space\n", "key Down\nkey Down\n",
                               "key Right\n", "key Left\n",  "press 100 150\nwait 400\nrelease 100 150\n"};
        for (int step = 1; step <= 60; ++step)
            script += std::string(moves[(step + n) % 6]) + "wait 450\n";
        std::ofstream(home.path() / "game.script")
            << script << "wait 150000\nkey 0x4b\nkey 0x56\nkey Enter\n";
        std::string command = "env XDG_DATA_HOME=" + (home.path() / "data").string() +
                              " XDG_CONFIG_HOME=" + config.string() + " " + KORVANE_BINARY +
                              " -platform offscreen -keep-games -script " +
                              (home.path() / "game.script").string();
        for (const std::string& a : r.args)
            command += " " + a;
        // The board's word is news, on standard output; anything that went wrong is beside it.
        command += " >" + (home.path() / "errors").string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::ifstream in(home.path() / "errors");
        const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(errors.find("korvane: WORLD ") != std::string::npos, r.says) << errors;
        const json table = scores(server);
        EXPECT_EQ(table["total"], r.tableAfter);
        ++n;
    }
    const json table = scores(server);
    for (const json& e : table["scores"])
        EXPECT_EQ(e["initials"], "KVA");
}

} // namespace
