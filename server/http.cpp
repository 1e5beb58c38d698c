#include "http.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

namespace server {

namespace {

using nlohmann::json;

constexpr size_t maxReplayBytes = 256 * 1024;
constexpr int pendingConnections = 1024;
constexpr int defaultLimit = 10;
constexpr int maxLimit = 100;
// Far past any table, and small enough that offset + limit and the ranks counted from it stay ints.
constexpr long long maxOffset = 1 << 30;

using Clock = std::chrono::steady_clock;

// Time for one read or one write to make progress, whatever the deadlines leave.
constexpr auto progressWait = std::chrono::seconds(5);
// A request's first line and headers together; far past any browser's, and a client that sends more
// is cut off rather than held in memory.
constexpr size_t maxHeaderBytes = 64 * 1024;

// The connections each client (as clientOf counts them) holds now.
class AddressCounts {
public:
    // Counts one more for `address`; false, counting nothing, when it already holds `cap` (0: any).
    bool enter(const std::string& address, int cap)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int& held = held_[address];
        if (cap > 0 && held >= cap)
            return false;
        ++held;
        return true;
    }
    void leave(const std::string& address)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--held_[address] <= 0)
            held_.erase(address);
    }

private:
    std::mutex mutex_;
    std::map<std::string, int> held_;
};

// The numeric address and port of either end of a socket.
bool endpoint(int sock, bool peer, std::string& ip, int& port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    sockaddr* a = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? getpeername(sock, a, &length) : getsockname(sock, a, &length)) != 0)
        return false;
    char host[NI_MAXHOST], service[NI_MAXSERV];
    if (getnameinfo(a, length, host, sizeof host, service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) !=
        0)
        return false;
    ip = host;
    port = std::atoi(service);
    return true;
}

// Waits until `sock` may be read (POLLIN) or written (POLLOUT), at most until `until`.
bool ready(int sock, short events, Clock::time_point until)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{sock, events, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n > 0)
            return (p.revents & (events | POLLHUP | POLLERR)) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A client's connection as httplib reads and writes it, held to deadlines: the request's first line
// and headers must arrive within one (and within 64 kB), the whole request within another, however
// slowly or steadily the bytes trickle in. A read past its deadline fails, and httplib then drops the
// connection. Waiting for a verdict reads nothing, so it is never cut short.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(int sock) : sock_(sock) {}

    // A request may start arriving now.
    void expectRequest(Clock::time_point headersBy, Clock::time_point requestBy)
    {
        headersBy_ = headersBy;
        requestBy_ = requestBy;
        inHeaders_ = true;
        headerBytes_ = size_ - offset_;
    }
    // Its headers are in: from here only the whole request's deadline holds.
    void headersRead() { inHeaders_ = false; }
    // The answer said the connection ends with it: what follows the request is not read.
    void endAfterAnswer() { ended_ = true; }
    bool ended() const { return ended_; }
    Clock::time_point deadline() const { return inHeaders_ ? headersBy_ : requestBy_; }
    bool buffered() const { return offset_ < size_; }

    bool is_readable() const override
    {
        return buffered() || ready(sock_, POLLIN, std::min(deadline(), Clock::now() + progressWait));
    }
    bool is_writable() const override { return ready(sock_, POLLOUT, Clock::now() + progressWait); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (!buffered()) {
            if (!is_readable())
                return -1;
            const ssize_t n = recv(sock_, buffer_, sizeof buffer_, 0);
            if (n <= 0)
                return n;
            offset_ = 0;
            size_ = static_cast<size_t>(n);
            if (inHeaders_ && (headerBytes_ += size_) > maxHeaderBytes + sizeof buffer_)
                return -1;
        }
        const size_t n = std::min(size, size_ - offset_);
        std::memcpy(ptr, buffer_ + offset_, n);
        offset_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        return send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        endpoint(sock_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        endpoint(sock_, false, ip, port);
    }
    socket_t socket() const override { return sock_; }

private:
    const int sock_;
    char buffer_[4096];
    size_t offset_ = 0, size_ = 0;
    Clock::time_point headersBy_, requestBy_;
    bool inHeaders_ = true;
    size_t headerBytes_ = 0;
    bool ended_ = false;
};

// The connection this thread is reading, for the hook that sees its headers arrive.
thread_local ConnectionStream* reading = nullptr;

void logLine(const std::string& address, const std::string& method, const std::string& path, int status,
             size_t bytes);

// httplib's server with connections served by the stream above, a cap on each address's share of
// them, and a longer backlog: httplib's own is short, and many clients connecting at once would wait
// for SYN retries.
class Listener : public httplib::Server {
public:
    explicit Listener(const server::Options& options) : options_(options) {}

    void widenBacklog() { ::listen(svr_sock_, pendingConnections); }

private:
    bool process_and_close_socket(socket_t sock) override
    {
        std::string address;
        int port = 0;
        endpoint(sock, true, address, port);
        const std::string client = clientOf(address);
        bool unread = false;
        if (!clients_.enter(client, options_.perAddress)) {
            turnAway(sock, address);
        } else {
            unread = serve(sock);
            clients_.leave(client);
        }
        if (unread)
            linger(sock);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    // Closing a socket with bytes of the client's still unread makes a reset, which can reach the
    // client before the answer it was sent and destroy it. So the answer is ended, and whatever comes
    // after it read away for a moment, until the client closes.
    static void linger(int sock)
    {
        ::shutdown(sock, SHUT_WR);
        const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
        static thread_local char away[65536];
        while (ready(sock, POLLIN, until) && recv(sock, away, sizeof away, 0) > 0) {
        }
    }

    // Requests one after another on one connection, as long as each arrives in time; whether it ended
    // with a request not read to its end.
    bool serve(int sock)
    {
        ConnectionStream stream(sock);
        reading = &stream;
        for (size_t served = 0; served < keepAliveRequests && svr_sock_ != INVALID_SOCKET; ++served) {
            const Clock::time_point now = Clock::now();
            stream.expectRequest(
                now + std::chrono::seconds(std::min(options_.headerSeconds, options_.requestSeconds)),
                now + std::chrono::seconds(options_.requestSeconds));
            if (!awaitRequest(stream))
                break;
            bool closed = false;
            if (!process_request(stream, served + 1 == keepAliveRequests, closed, nullptr) || closed ||
                stream.ended())
                break;
        }
        reading = nullptr;
        return stream.ended();
    }

    // Whether a request starts before its headers are due; in short waits, so that a connection left
    // idle does not hold up a server being stopped.
    bool awaitRequest(const ConnectionStream& stream) const
    {
        while (svr_sock_ != INVALID_SOCKET) {
            if (stream.buffered())
                return true;
            const Clock::time_point now = Clock::now();
            if (now >= stream.deadline())
                return false;
            if (ready(stream.socket(), POLLIN,
                      std::min(stream.deadline(), now + std::chrono::milliseconds(100))))
                return true;
        }
        return false;
    }

    // An address that holds its share of connections gets an answer saying so, and nothing more.
    static void turnAway(int sock, const std::string& address)
    {
        const std::string body = R"({"error":"too many connections from this address; try again later"})";
        const std::string response =
            "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n"
            "X-Content-Type-Options: nosniff\r\nRetry-After: 1\r\nConnection: close\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
        send(sock, response.data(), response.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // What the client sent already is read away, against the reset; waiting for more would hold a
        // thread for the one address that already holds too many.
        char away[4096];
        while (recv(sock, away, sizeof away, MSG_DONTWAIT) > 0) {
        }
        logLine(address, "-", "-", 429, body.size());
    }

public:
    static constexpr size_t keepAliveRequests = 100;

private:
    const server::Options& options_;
    AddressCounts clients_;
};

void answer(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason)
{
    answer(res, status, json{{"error", reason}});
}

json entryJson(const Game& g, long long rank)
{
    return json{{"id", g.id},
                {"rank", rank},
                {"initials", g.initials},
                {"score", g.score},
                {"seconds", g.gameTicks / 20},
                {"date", g.submitted},
                {"statistics",
                 {{"enemiesKilled", g.enemiesKilled},
                  {"mothershipsDestroyed", g.mothershipsDestroyed},
                  {"bulletsFired", g.bulletsFired},
                  {"bombsDropped", g.bombsDropped},
                  {"gameTicks", g.gameTicks}}}};
}

// A whole decimal number from 0 to `max`, or nothing.
std::optional<long long> number(const std::string& text, long long max)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// What a client sent, fit for one line of a log: at most 100 characters, control bytes escaped.
std::string printable(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size() && i < 100; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7e) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return text.size() > 100 ? out + "..." : out;
}

// One line a request, and never its body: the time, the address, the method, the path, the status and
// the size of the answer.
void logLine(const std::string& address, const std::string& method, const std::string& path, int status,
             size_t bytes)
{
    char when[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(stderr, "%s %s %s %s %d %zu\n", when, printable(address).c_str(), printable(method).c_str(),
                 printable(path).c_str(), status, bytes);
}

} // namespace

struct Http::Parts {
    Service& service;
    const Options& options;
    Listener http;
    int port = 0;

    Parts(Service& s, const Options& o) : service(s), options(o), http(o) {}

    void postGame(const httplib::Request& req, const std::string& body, httplib::Response& res)
    {
        std::optional<int> claimed;
        if (req.has_param("score")) {
            const auto value = number(req.get_param_value("score"), 1 << 30);
            if (!value)
                return refuse(res, 400, "score: expected a whole number");
            claimed = static_cast<int>(*value);
        }
        const Service::Submitted s = service.submit(body, claimed, req.remote_addr);
        switch (s.outcome) {
        case Service::Outcome::Ranked:
            return answer(res, 201, entryJson(s.game, s.rank));
        case Service::Outcome::Known:
            return answer(res, 200, entryJson(s.game, s.rank));
        case Service::Outcome::Refused:
            return refuse(res, 400, s.reason);
        case Service::Outcome::TooMany:
            res.set_header("Retry-After", std::to_string(std::max(s.retryAfter, 1)));
            return refuse(res, 429, "too many games from this address; try again later");
        case Service::Outcome::Busy:
            res.set_header("Retry-After", "1");
            return refuse(res, 503, "every checker is busy; try again in a moment");
        }
    }

    void getScores(const httplib::Request& req, httplib::Response& res)
    {
        const auto limit =
            req.has_param("limit") ? number(req.get_param_value("limit"), maxLimit) : defaultLimit;
        const auto offset = req.has_param("offset") ? number(req.get_param_value("offset"), maxOffset) : 0;
        if (!limit || *limit == 0)
            return refuse(res, 400, "limit: expected 1 to " + std::to_string(maxLimit));
        if (!offset)
            return refuse(res, 400, "offset: expected 0 to " + std::to_string(maxOffset));
        json scores = json::array();
        for (const Service::Ranked& r : service.scores(static_cast<int>(*limit), static_cast<int>(*offset)))
            scores.push_back(entryJson(r.game, r.rank));
        answer(res, 200, json{{"total", service.total()}, {"scores", scores}});
    }

    void getGame(const httplib::Request& req, httplib::Response& res)
    {
        const auto id = number(req.matches[1], 1LL << 62);
        const std::optional<std::string> replay = id ? service.replay(*id) : std::nullopt;
        if (!replay)
            return refuse(res, 404, "no such game");
        res.set_content(*replay, "text/plain; charset=us-ascii");
    }

    void getEntry(const httplib::Request& req, httplib::Response& res)
    {
        const auto id = number(req.matches[1], 1LL << 62);
        const std::optional<Service::Ranked> entry = id ? service.entry(*id) : std::nullopt;
        if (!entry)
            return refuse(res, 404, "no such game");
        answer(res, 200, entryJson(entry->game, entry->rank));
    }

    void health(httplib::Response& res)
    {
        const Workers::Load load = service.load();
        if (service.healthy())
            answer(res, 200, json{{"status", "ok"}, {"checking", load.checking}, {"waiting", load.waiting}});
        else
            refuse(res, 503, "the database does not answer");
    }

    void setUp()
    {
        http.new_task_queue = [this] {
            return new httplib::ThreadPool(static_cast<size_t>(options.connections));
        };
        // A port is one server's: httplib's default SO_REUSEPORT would let a second server started on
        // it quietly take a share of its connections. SO_REUSEADDR still lets a restart bind at once.
        http.set_socket_options([](socket_t sock) {
            int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        http.set_payload_max_length(maxReplayBytes);
        // What the answers' Keep-Alive header says: the requests a connection may carry, and the time
        // the next one's headers have.
        http.set_keep_alive_max_count(Listener::keepAliveRequests);
        http.set_keep_alive_timeout(std::min(options.headerSeconds, options.requestSeconds));
        http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
            if (reading)
                reading->headersRead();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        http.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});

        // The body is read here rather than by httplib's form parser: `curl --data-binary @FILE`
        // labels it a form, and that parser refuses any form over 8 kB, most real games among them.
        http.Post("/api/games", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read) {
            if (req.is_multipart_form_data())
                return refuse(res, 400, "send the replay itself as the body, not as a form");
            // httplib holds a declared length to the limit, but a chunked or compressed body only
            // shows its size as it comes.
            std::string body;
            bool tooLarge = false;
            const bool whole = read([&](const char* data, size_t size) {
                tooLarge = body.size() + size > maxReplayBytes;
                if (!tooLarge)
                    body.append(data, size);
                return !tooLarge;
            });
            if (tooLarge) {
                // The rest of the body is never read, so the connection cannot carry another request.
                res.set_header("Connection", "close");
                return refuse(res, 413, "too large: a replay is at most 256 kB");
            }
            if (!whole)
                return;
            postGame(req, body, res);
        });
        http.Get("/api/scores",
                 [this](const httplib::Request& req, httplib::Response& res) { getScores(req, res); });
        http.Get(R"(/api/games/(\d{1,18}))",
                 [this](const httplib::Request& req, httplib::Response& res) { getGame(req, res); });
        http.Get(R"(/api/games/(\d{1,18})/entry)",
                 [this](const httplib::Request& req, httplib::Response& res) { getEntry(req, res); });
        http.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) { health(res); });
        if (!options.pageDir.empty()) {
            // Only files inside the page's folder; httplib refuses any path that climbs out with "..".
            http.set_mount_point("/", options.pageDir);
            http.Get("/", [](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("/korvane.html");
            });
        }

        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty())
                return;
            const char* what = res.status == 404   ? "not found"
                               : res.status == 413 ? "too large: a replay is at most 256 kB"
                                                   : "cannot answer that";
            answer(res, res.status, json{{"error", what}});
        });
        http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
            std::string what = "unknown";
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
            }
            std::fprintf(stderr, "korvane-server: %s\n", printable(what).c_str());
            refuse(res, 500, "the server failed to answer");
        });
        // One line a request, without its body. An answer that says the connection ends ends it.
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            if (reading && res.get_header_value("Connection") == "close")
                reading->endAfterAnswer();
            logLine(req.remote_addr, req.method, req.path, res.status, res.body.size());
        });
    }
};

Http::Http(Service& service, const Options& options) : parts_(std::make_unique<Parts>(service, options))
{
    parts_->setUp();
}

Http::~Http() = default;

bool Http::bind(std::string& error)
{
    Parts& p = *parts_;
    if (p.options.port == 0) {
        p.port = p.http.bind_to_any_port(p.options.host);
        if (p.port <= 0) {
            error = "cannot listen on " + p.options.host;
            return false;
        }
    } else {
        if (!p.http.bind_to_port(p.options.host, p.options.port)) {
            error = "cannot listen on " + p.options.host + ":" + std::to_string(p.options.port);
            return false;
        }
        p.port = p.options.port;
    }
    p.http.widenBacklog();
    return true;
}

int Http::port() const
{
    return parts_->port;
}

void Http::run()
{
    parts_->http.listen_after_bind();
}

void Http::stop()
{
    parts_->http.stop();
}

} // namespace server
