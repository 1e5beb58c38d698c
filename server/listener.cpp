#include "listener.h"
#include "service.h"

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

constexpr int pendingConnections = 1024;
using Clock = std::chrono::steady_clock;

// Time for one read or one write to make progress, whatever the deadlines leave.
constexpr auto progressWait = std::chrono::seconds(5);
// A request's first line and headers together; far past any browser's, and a client that sends more
// is cut off rather than held in memory.
constexpr size_t maxHeaderBytes = 64 * 1024;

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

} // namespace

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

// A client's connection as httplib reads and writes it, held to deadlines: the request's first line
// and headers must arrive within one (and within 64 kB), the whole request within another, however
// slowly or steadily the bytes trickle in, and the answer must be taken within a third from its first
// byte, however steadily the client reads. A read or write past its deadline fails, and httplib then
// drops the connection. Waiting for a verdict reads nothing, so it is never cut short.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, std::chrono::seconds answerTime) : sock_(sock), answerTime_(answerTime) {}

    // A request may start arriving now.
    void expectRequest(Clock::time_point headersBy, Clock::time_point requestBy)
    {
        headersBy_ = headersBy;
        requestBy_ = requestBy;
        inHeaders_ = true;
        headerBytes_ = size_ - offset_;
        answering_ = false;
        sent_ = 0;
    }
    // Its headers are in: from here only the whole request's deadline holds.
    void headersRead() { inHeaders_ = false; }
    // The answer said the connection ends with it: what follows the request is not read.
    void endAfterAnswer() { ended_ = true; }
    bool ended() const { return ended_; }
    // The client did not take the answer in time, and the connection is to be cut.
    bool cut() const { return cut_; }
    // What was sent of the answer, its status line and headers included.
    size_t sent() const { return sent_; }
    Clock::time_point deadline() const { return inHeaders_ ? headersBy_ : requestBy_; }
    bool buffered() const { return offset_ < size_; }

    bool is_readable() const override
    {
        return buffered() || ready(sock_, POLLIN, std::min(deadline(), Clock::now() + progressWait));
    }
    bool is_writable() const override
    {
        const Clock::time_point now = Clock::now();
        return ready(sock_, POLLOUT,
                     std::min(answering_ ? answerBy_ : now + answerTime_, now + progressWait));
    }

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
        if (!answering_) {
            answering_ = true;
            answerBy_ = Clock::now() + answerTime_;
        }
        if (!is_writable()) {
            cut_ = true;
            return -1;
        }
        const ssize_t n = send(sock_, ptr, size, MSG_NOSIGNAL);
        sent_ += n > 0 ? static_cast<size_t>(n) : 0;
        return n;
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
    const std::chrono::seconds answerTime_;
    char buffer_[4096];
    size_t offset_ = 0, size_ = 0;
    Clock::time_point headersBy_, requestBy_, answerBy_;
    bool inHeaders_ = true;
    size_t headerBytes_ = 0;
    bool answering_ = false;
    size_t sent_ = 0;
    bool ended_ = false;
    bool cut_ = false;
};

namespace {

// The connection this thread is reading, for the hook that sees its headers arrive.
thread_local ConnectionStream* reading = nullptr;

} // namespace

Listener::Listener(const server::Options& options)
    : options_(options), clients_(std::make_unique<AddressCounts>())
{
    // Once the headers are read; this server's own, so the API sets no other. A body declared longer
    // than any accepted is refused here at once: httplib would first read it all, or wait for it.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (reading)
            reading->headersRead();
        const std::string length = req.get_header_value("Content-Length");
        char* end = nullptr;
        const unsigned long long declared = std::strtoull(length.c_str(), &end, 10);
        if (!length.empty() && *end == '\0' && declared > payload_max_length_) {
            res.status = 413;
            res.set_header("Connection", "close");
            return HandlerResponse::Handled;
        }
        return HandlerResponse::Unhandled;
    });
}

Listener::~Listener() = default;

void Listener::widenBacklog()
{
    ::listen(svr_sock_, pendingConnections);
}

void Listener::answered(const httplib::Request& req, const httplib::Response& res)
{
    if (reading && res.get_header_value("Connection") == "close")
        reading->endAfterAnswer();
    if (reading && reading->cut())
        logLine(req.remote_addr, req.method, req.path, res.status, reading->sent(),
                "cut: answer not taken in time");
    else
        logLine(req.remote_addr, req.method, req.path, res.status, res.body.size());
}

bool Listener::process_and_close_socket(socket_t sock)
{
    std::string address;
    int port = 0;
    endpoint(sock, true, address, port);
    const std::string client = clientOf(address);
    Ending ending = Ending::Closed;
    if (!clients_->enter(client, options_.perAddress)) {
        turnAway(sock, address);
    } else {
        ending = serve(sock);
        clients_->leave(client);
    }
    if (ending == Ending::Unread)
        linger(sock);
    if (ending == Ending::Cut) {
        // Reset rather than closed: the answer's unsent rest is dropped at once, not left in the
        // kernel's buffers for a client that does not read it.
        const struct linger now {
            1, 0
        };
        setsockopt(sock, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    } else {
        ::shutdown(sock, SHUT_RDWR);
    }
    ::close(sock);
    return true;
}

// Closing a socket with bytes of the client's still unread makes a reset, which can reach the
// client before the answer it was sent and destroy it. So the answer is ended, and whatever comes
// after it read away for a moment, until the client closes.
void Listener::linger(int sock)
{
    ::shutdown(sock, SHUT_WR);
    const Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    static thread_local char away[65536];
    while (ready(sock, POLLIN, until) && recv(sock, away, sizeof away, 0) > 0) {
    }
}

// Requests one after another on one connection, as long as each arrives in time and each answer is
// taken in time; how the connection ends.
Listener::Ending Listener::serve(int sock)
{
    ConnectionStream stream(sock, std::chrono::seconds(options_.answerSeconds));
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
    return stream.cut() ? Ending::Cut : stream.ended() ? Ending::Unread : Ending::Closed;
}

// Whether a request starts before its headers are due; in short waits, so that a connection left
// idle does not hold up a server being stopped.
bool Listener::awaitRequest(const ConnectionStream& stream) const
{
    while (svr_sock_ != INVALID_SOCKET) {
        if (stream.buffered())
            return true;
        const Clock::time_point now = Clock::now();
        if (now >= stream.deadline())
            return false;
        if (ready(stream.socket(), POLLIN, std::min(stream.deadline(), now + std::chrono::milliseconds(100))))
            return true;
    }
    return false;
}

// An address that holds its share of connections gets an answer saying so, and nothing more.
void Listener::turnAway(int sock, const std::string& address)
{
    const std::string body = R"({"error":"too many connections from this address; try again later"})";
    const std::string response = "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n"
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

void logLine(const std::string& address, const std::string& method, const std::string& path, int status,
             size_t bytes, const char* note)
{
    char when[32];
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
    std::fprintf(stderr, "%s %s %s %s %d %zu%s%s\n", when, printable(address).c_str(),
                 printable(method).c_str(), printable(path).c_str(), status, bytes, note ? " " : "",
                 note ? note : "");
}

} // namespace server
