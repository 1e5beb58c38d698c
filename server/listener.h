#pragma once

#include "options.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace server {

class AddressCounts;
class ConnectionStream;

// httplib's server, with every connection held to the limits of the options. A connection is handed
// to one of --connections threads only once its request has arrived whole, its headers and its body,
// declared or chunked; until then one thread waits on all of them at once, so clients that send slowly,
// from however many addresses, hold no thread that a whole request could have. A request's line and
// headers must arrive within --header-seconds (and 64 kB), the whole request within
// --request-seconds, and the answer must be taken within --answer-seconds of its first byte. When
// too many connections or bytes are waiting for their requests, the one that has waited longest is
// cut. One client holds at most --per-address connections at once and is answered 429 beyond them.
// Waiting for the answer, a verdict say, is never cut short.
class Listener : public httplib::Server {
public:
    explicit Listener(const server::Options& options);
    ~Listener() override;

    // A longer backlog than httplib's short one, so that many clients connecting at once do not wait
    // for SYN retries. After binding.
    void widenBacklog();
    // To be called by the logger with every answer, which it logs: one that says "Connection: close"
    // ends its connection, whatever of the request is still unread, and one the client did not take
    // in time is logged with what was sent of it and the word "cut".
    static void answered(const httplib::Request& req, const httplib::Response& res);

    // The requests one connection may carry.
    static constexpr size_t keepAliveRequests = 100;

private:
    struct Connection;
    class Reception;
    class Threads;
    enum class Ending { Closed, Unread, Cut };

    // Called as each connection is accepted, on the accepting thread: it is turned away or starts
    // waiting for its request.
    bool process_and_close_socket(socket_t sock) override;
    // One request of `c`, on a thread of the pool; whether the connection carries another.
    bool serveOne(Connection& c);
    void close(Connection& c, Ending ending);
    static void linger(int sock);
    static void turnAway(int sock, const std::string& address);

    const server::Options& options_;
    const std::unique_ptr<AddressCounts> clients_;
    Threads* threads_ = nullptr; // while listening
};

// What a client sent, fit for one line of a log: at most 100 characters, control bytes escaped.
std::string printable(const std::string& text);
// One line of the request log, and never a body: the time, the address, the method, the path, the
// status and the size of the answer, and a note of the server's own if there is one.
void logLine(const std::string& address, const std::string& method, const std::string& path, int status,
             size_t bytes, const char* note = nullptr);

} // namespace server
