#pragma once

#include "options.h"

#include <httplib.h>

#include <memory>
#include <string>

namespace server {

class AddressCounts;
class ConnectionStream;

// httplib's server, with every connection held to the limits of the options, since each one holds a
// thread while it is served: a request's line and headers must arrive within --header-seconds (and
// 64 kB), the whole request within --request-seconds, however slowly or steadily it trickles in, and
// the answer must be taken within --answer-seconds of its first byte; one client holds at most
// --per-address connections at once and is answered 429 beyond them. Waiting for the answer, a
// verdict say, is never cut short.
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
    enum class Ending { Closed, Unread, Cut };
    bool process_and_close_socket(socket_t sock) override;
    Ending serve(int sock);
    bool awaitRequest(const ConnectionStream& stream) const;
    static void linger(int sock);
    static void turnAway(int sock, const std::string& address);

    const server::Options& options_;
    const std::unique_ptr<AddressCounts> clients_;
};

// What a client sent, fit for one line of a log: at most 100 characters, control bytes escaped.
std::string printable(const std::string& text);
// One line of the request log, and never a body: the time, the address, the method, the path, the
// status and the size of the answer, and a note of the server's own if there is one.
void logLine(const std::string& address, const std::string& method, const std::string& path, int status,
             size_t bytes, const char* note = nullptr);

} // namespace server
