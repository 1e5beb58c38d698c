/*
 * Answers HTTP requests by calling a Service and turning its results into JSON, or into plain text
 * for a stored replay. Http only forwards to Parts, which owns the Listener; the constructor has
 * Parts register its routes and hooks there before a socket exists. Handlers check numeric
 * parameters with number() before the service sees them, and report errors as a JSON "error"
 * field. bind() must succeed before run(), which only serves the socket already bound, until
 * stop() is called from elsewhere.
 */
#include "http.h"
#include "listener.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace server {

namespace {

using nlohmann::json;

// Also bounds the bodies the Listener waits for, through set_payload_max_length. Both 413 messages
// spell out 256 kB by hand and must change with it.
constexpr size_t maxReplayBytes = 256 * 1024;
constexpr int defaultLimit = 10;
constexpr int maxLimit = 100;
// Far past any table, and small enough that offset + limit and the ranks counted from it stay ints.
constexpr long long maxOffset = 1 << 30;

// dump() throws on a string that is not valid UTF-8; inside a route that ends in the exception
// handler's 500.
void answer(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, const std::string& reason)
{
    answer(res, status, json{{"error", reason}});
}

// The rank comes separately because the service returns it beside the game, not in it.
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
    // Eighteen digits stay below 10^18, so the loop cannot overflow a long long. Leading zeros
    // count too: "007" gives 7, but nineteen zeros are refused.
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // "105" goes 1, 10, 105.
        value = value * 10 + (c - '0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

} // namespace

struct Http::Parts {
    // Both are references, so the service and the options must outlive the Http.
    Service& service;
    const Options& options;
    Listener http;
    int port = 0;

    Parts(Service& s, const Options& o) : service(s), options(o), http(o) {}

    void postGame(const httplib::Request& req, const std::string& body, httplib::Response& res)
    {
        std::optional<int> claimed;
        if (req.has_param("score")) {
            // The bound, 1073741824, keeps the cast to int below from overflowing. A score that is
            // sent but unreadable is refused, not treated as absent.
            const auto value = number(req.get_param_value("score"), 1 << 30);
            if (!value)
                return refuse(res, 400, "score: expected a whole number");
            claimed = static_cast<int>(*value);
        }
        const Service::Submitted s = service.submit(body, claimed, req.remote_addr);
        // There is no default case, so a new Outcome needs its own here, or the handler returns
        // with no answer set.
        switch (s.outcome) {
        case Service::Outcome::Ranked:
            return answer(res, 201, entryJson(s.game, s.rank));
        // A known game gets the same body as a new one, and only the status, 200 against 201,
        // tells them apart.
        case Service::Outcome::Known:
            return answer(res, 200, entryJson(s.game, s.rank));
        case Service::Outcome::Refused:
            return refuse(res, 400, s.reason);
        case Service::Outcome::TooMany:
            // Never tells the client to retry at once: 0 becomes 1, while 40 stays 40.
            res.set_header("Retry-After", std::to_string(std::max(s.retryAfter, 1)));
            return refuse(res, 429, "too many games from this address; try again later");
        case Service::Outcome::Busy:
            res.set_header("Retry-After", "1");
            return refuse(res, 503, "every checker is busy; try again in a moment");
        }
    }

    void getScores(const httplib::Request& req, httplib::Response& res)
    {
        // The default stands in only for a missing parameter. "limit=500" gives nothing and is
        // refused below rather than cut to 100; "limit=0" passes number() and needs its own test.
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
        // The route lets through 1 to 18 digits, all below 2^62 (about 4.6 * 10^18), so this bound
        // turns none of them away.
        const auto id = number(req.matches[1], 1LL << 62);
        const std::optional<std::string> replay = id ? service.replay(*id) : std::nullopt;
        if (!replay)
            return refuse(res, 404, "no such game");
        // No status is set: httplib sends 200 when a handler leaves it alone.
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

    // Runs before bind(), because the socket options are applied when the socket is created.
    void setUp()
    {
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
        // The Listener takes the same minimum for its own header deadline, so the two must stay
        // alike: with 10 and 5 seconds, both use 5.
        http.set_keep_alive_timeout(std::min(options.headerSeconds, options.requestSeconds));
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
                // Tested before appending, so the body never outgrows the limit: 262000 bytes held
                // and 4096 more make 266096, over 262144, and the piece is dropped.
                tooLarge = body.size() + size > maxReplayBytes;
                if (!tooLarge)
                    body.append(data, size);
                return !tooLarge;
            });
            // Must come before the test of `whole`: stopping the reader for size makes read()
            // return false as well, and the client would get no reason.
            if (tooLarge) {
                // The rest of the body is never read, so the connection cannot carry another request.
                res.set_header("Connection", "close");
                // Listener::answered() sees the Connection header, and the socket is then lingered
                // on, so that a reset does not destroy this answer while the client is still
                // sending.
                return refuse(res, 413, "too large: a replay is at most 256 kB");
            }
            // Where httplib has set an error status, the error handler adds the body.
            if (!whole)
                return;
            postGame(req, body, res);
        });
        http.Get("/api/scores",
                 [this](const httplib::Request& req, httplib::Response& res) { getScores(req, res); });
        // The 18 digits match number()'s own limit; a longer id fits no route and gets the 404.
        // The pattern must match the whole path, so the "/entry" route is not caught here.
        http.Get(R"(/api/games/(\d{1,18}))",
                 [this](const httplib::Request& req, httplib::Response& res) { getGame(req, res); });
        http.Get(R"(/api/games/(\d{1,18})/entry)",
                 [this](const httplib::Request& req, httplib::Response& res) { getEntry(req, res); });
        http.Get("/healthz", [this](const httplib::Request&, httplib::Response& res) { health(res); });
        if (!options.pageDir.empty()) {
            // Only files inside the page's folder; httplib refuses any path that climbs out with "..".
            http.set_mount_point("/", options.pageDir);
            // httplib looks in the mounted folder first, so an index.html there would be served
            // instead of this redirect.
            http.Get("/", [](const httplib::Request&, httplib::Response& res) {
                res.set_redirect("/korvane.html");
            });
        }

        http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // httplib calls this for refuse()'s answers too, and their reasons must be kept. Those
            // without a body, such as the 413 from the Listener's pre-routing handler, get one
            // below.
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
                // Rethrowing is the way to reach the exception's type; one that is not a
                // std::exception leaves `what` as "unknown".
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                what = ex.what();
            } catch (...) {
            }
            // The detail goes to the log alone, escaped and cut to 100 characters; the client gets
            // a fixed sentence.
            std::fprintf(stderr, "korvane-server: %s\n", printable(what).c_str());
            refuse(res, 500, "the server failed to answer");
        });
        // One line a request, without its body. An answer that says the connection ends ends it.
        http.set_logger(
            [](const httplib::Request& req, const httplib::Response& res) { Listener::answered(req, res); });
    }
};

Http::Http(Service& service, const Options& options) : parts_(std::make_unique<Parts>(service, options))
{
    // The handlers capture the address of Parts, which stays put on the heap.
    parts_->setUp();
}

// Defined here because unique_ptr needs the complete Parts to delete it.
Http::~Http() = default;

bool Http::bind(std::string& error)
{
    Parts& p = *parts_;
    // Port 0 lets the system pick a free one, which port() then reports.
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
    // Has to follow the bind: it calls listen() again on the bound socket to replace the backlog
    // httplib chose.
    p.http.widenBacklog();
    return true;
}

int Http::port() const
{
    // Still 0 until bind() has succeeded.
    return parts_->port;
}

void Http::run()
{
    parts_->http.listen_after_bind();
}

void Http::stop()
{
    // Requests already being served are finished before run() returns, since the Listener's
    // shutdown joins its threads; connections still waiting are closed.
    parts_->http.stop();
}

} // namespace server
