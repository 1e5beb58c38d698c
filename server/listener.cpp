#include "listener.h"
#include "service.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace server {

namespace {

constexpr int pendingConnections = 1024;
using Clock = std::chrono::steady_clock;

// Time for one read or one write to make progress, whatever the deadlines leave.
constexpr auto progressWait = std::chrono::seconds(5);
// A request's first line and headers together; far past any browser's, and a client that sends more
// is cut off rather than held in memory.
constexpr size_t maxHeaderBytes = 64 * 1024;
// The connections waiting for their requests, as a whole: this many for each thread that serves
// them, and the bytes read of their requests. Past either, the one that has waited longest is cut:
// a client that sends its request at once has left long before, unless connections come this many
// at a time.
constexpr size_t waitingPerThread = 16;
constexpr size_t maxWaitingBytes = 64 << 20;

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

// What of a request has arrived.
enum class Arrived { Partly, Whole, TooLarge };

// How a request's body comes, as its line and headers say.
struct Framing {
    size_t length = 0;     // declared by Content-Length
    bool chunked = false;  // in chunks, its length known only at the last
    bool handOff = false;  // not worth waiting for: refused by httplib or the pre-routing handler
    size_t expectAt = 0;   // where an "Expect: 100-continue" line starts, if there is one,
    size_t expectSize = 0; // and its size with its line end
};

// The framing of the body that `head`, a request's line and headers, announces; a declared length
// over `maxBody` is handed off to be refused at once.
Framing framing(std::string_view head, size_t maxBody)
{
    Framing f;
    for (size_t line = head.find("\r\n") + 2; line + 2 < head.size();) {
        const size_t next = head.find("\r\n", line);
        const std::string_view field = head.substr(line, next - line);
        const size_t start = line;
        line = next + 2;
        const size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string name(field.substr(0, colon)), value(field.substr(colon + 1));
        for (std::string* text : {&name, &value})
            std::transform(text->begin(), text->end(), text->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        if (name == "transfer-encoding") {
            f.chunked = value == "chunked";
            f.handOff = f.handOff || !f.chunked;
        } else if (name == "expect") {
            f.expectAt = start;
            f.expectSize = line - start;
            f.handOff = f.handOff || value != "100-continue";
        } else if (name == "content-length") {
            char* end = nullptr;
            const unsigned long long length = std::strtoull(value.c_str(), &end, 10);
            f.handOff = f.handOff || value.empty() || *end != '\0' || length > maxBody;
            f.length = static_cast<size_t>(std::min<unsigned long long>(length, maxBody));
        }
    }
    return f;
}

// What the waiting thread has found of a request so far, so that each byte is looked at about once.
struct Scan {
    size_t searched = 0; // of the bytes, for the end of the headers
    bool headersIn = false;
    size_t needed = 0;    // with a declared length: the bytes of the whole request
    bool chunked = false; // else the chunks, read as they come:
    size_t at = 0;        // where the next chunk's size line or the rest of its data starts
    size_t left = 0;      // of the chunk's data and its line end
    size_t data = 0;      // of the chunks' data so far
    bool last = false;    // the last chunk is in, the trailer lines follow
};

// Whether the chunks of a body have all arrived, reading on from where `s` says. Chunks past
// `maxBody`, or that cannot be read, are handed off whole to be refused.
Arrived chunksArrived(const std::string& bytes, size_t maxBody, Scan& s)
{
    for (;;) {
        const size_t take = std::min(s.left, bytes.size() - s.at);
        s.at += take;
        s.left -= take;
        if (s.left > 0)
            return Arrived::Partly;
        const size_t end = bytes.find("\r\n", s.at);
        if (end == std::string::npos)
            return Arrived::Partly;
        if (s.last) {
            if (end == s.at)
                return Arrived::Whole;
            s.at = end + 2;
            continue;
        }
        const std::string_view line(bytes.data() + s.at, end - s.at);
        const std::string_view digits = line.substr(0, std::min(line.find(';'), line.size()));
        size_t size = 0;
        const auto [stop, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), size, 16);
        if (digits.empty() || failure != std::errc() || stop != digits.data() + digits.size())
            return Arrived::Whole;
        s.at = end + 2;
        s.last = size == 0;
        s.data += size;
        if (s.data > maxBody)
            return Arrived::Whole;
        s.left = s.last ? 0 : size + 2;
    }
}

// Whether `bytes` hold a whole request: its line and headers, and its body, declared or chunked, up to
// `maxBody`; a longer body is handed off whole, to be refused by the thread that serves it. A request
// that asks whether to send its body has its "Expect" line taken out, and `sendContinue` set: the
// waiting thread tells the client to go on, so that the thread that serves it need not.
Arrived arrived(std::string& bytes, size_t maxBody, Scan& s, bool& sendContinue)
{
    // A body that never ends, in chunks of one byte say, ends here; well past any game's.
    if (bytes.size() > maxHeaderBytes + 4 * maxBody)
        return s.headersIn ? Arrived::Whole : Arrived::TooLarge;
    if (!s.headersIn) {
        const size_t end = bytes.find("\r\n\r\n", s.searched < 3 ? 0 : s.searched - 3);
        s.searched = bytes.size();
        if (end == std::string::npos)
            return bytes.size() > maxHeaderBytes ? Arrived::TooLarge : Arrived::Partly;
        if (end + 4 > maxHeaderBytes)
            return Arrived::TooLarge;
        s.headersIn = true;
        size_t headersEnd = end + 4;
        const Framing f = framing(std::string_view(bytes.data(), headersEnd), maxBody);
        if (f.handOff)
            return Arrived::Whole;
        if (f.expectSize) {
            bytes.erase(f.expectAt, f.expectSize);
            headersEnd -= f.expectSize;
            sendContinue = true;
        }
        s.chunked = f.chunked;
        s.at = headersEnd;
        s.needed = headersEnd + f.length;
    }
    if (s.chunked)
        return chunksArrived(bytes, maxBody, s);
    return bytes.size() >= s.needed ? Arrived::Whole : Arrived::Partly;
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

// A client's connection as httplib reads and writes it, once its request has arrived (the bytes read
// of it come first), held to deadlines: the rest of the request, a chunked body say, must arrive
// within one, and the answer must be taken within another from its first byte, however steadily the
// client reads. A read or write past its deadline fails, and httplib then drops the connection.
// Waiting for a verdict reads nothing, so it is never cut short.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(int sock, std::string early, Clock::time_point requestBy,
                     std::chrono::seconds answerTime)
        : sock_(sock), early_(std::move(early)), requestBy_(requestBy), answerTime_(answerTime)
    {}

    // The request is being answered: whatever was written before, a "100 Continue" say, was not
    // the answer, whose time starts at its first byte.
    void routed() { answering_ = false; }
    // The answer said the connection ends with it: what follows the request is not read.
    void endAfterAnswer() { ended_ = true; }
    bool ended() const { return ended_; }
    // The client did not take the answer in time, and the connection is to be cut.
    bool cut() const { return cut_; }
    // What was sent of the answer, its status line and headers included.
    size_t sent() const { return sent_; }
    // What was read beyond the request: the start of the next one.
    std::string unread() const
    {
        return early_.substr(earlyAt_) + std::string(buffer_ + offset_, size_ - offset_);
    }

    bool is_readable() const override
    {
        return buffered() || ready(sock_, POLLIN, std::min(requestBy_, Clock::now() + progressWait));
    }
    bool is_writable() const override
    {
        const Clock::time_point now = Clock::now();
        return ready(sock_, POLLOUT,
                     std::min(answering_ ? answerBy_ : now + answerTime_, now + progressWait));
    }

    ssize_t read(char* ptr, size_t size) override
    {
        if (earlyAt_ < early_.size()) {
            const size_t n = std::min(size, early_.size() - earlyAt_);
            std::memcpy(ptr, early_.data() + earlyAt_, n);
            earlyAt_ += n;
            return static_cast<ssize_t>(n);
        }
        if (offset_ == size_) {
            if (!is_readable())
                return -1;
            const ssize_t n = recv(sock_, buffer_, sizeof buffer_, 0);
            if (n <= 0)
                return n;
            offset_ = 0;
            size_ = static_cast<size_t>(n);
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
    bool buffered() const { return earlyAt_ < early_.size() || offset_ < size_; }

    const int sock_;
    const std::string early_;
    size_t earlyAt_ = 0;
    char buffer_[4096];
    size_t offset_ = 0, size_ = 0;
    const Clock::time_point requestBy_;
    const std::chrono::seconds answerTime_;
    Clock::time_point answerBy_;
    bool answering_ = false;
    size_t sent_ = 0;
    bool ended_ = false;
    bool cut_ = false;
};

namespace {

// The connection this thread is serving, for the hooks that see its request and its answer.
thread_local ConnectionStream* reading = nullptr;

} // namespace

// A client's connection between its requests.
struct Listener::Connection {
    int sock = -1;
    std::string address, client;
    size_t served = 0; // requests answered on it
    // Since when it waits for its request, and by when the headers and the whole must be in.
    Clock::time_point since, headersBy, requestBy;
    std::string early; // read of the request so far
    Scan scan;

    void expectRequest(const server::Options& options)
    {
        since = Clock::now();
        headersBy = since + std::chrono::seconds(std::min(options.headerSeconds, options.requestSeconds));
        requestBy = since + std::chrono::seconds(options.requestSeconds);
        scan = Scan();
    }
    Clock::time_point deadline() const { return scan.headersIn ? requestBy : headersBy; }
};

// The threads of a listening server, as httplib's queue of accepted connections. One waits on every
// connection until its request is whole, reading what arrives; --connections serve the whole
// requests, first come first served, and hand each connection back to wait for its next request.
class Listener::Threads : public httplib::TaskQueue {
public:
    explicit Threads(Listener& listener)
        : listener_(listener), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          maxWaiting_(waitingPerThread * static_cast<size_t>(listener.options_.connections))
    {
        reception_ = std::thread([this] { receive(); });
        for (int i = 0; i < listener_.options_.connections; ++i)
            serving_.emplace_back([this] { serve(); });
    }
    ~Threads() override
    {
        shutdown();
        ::close(wake_);
    }

    // httplib's accepting thread hands each connection over here, to be taken at once.
    void enqueue(std::function<void()> take) override { take(); }

    void shutdown() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        poke();
        whole_.notify_all();
        reception_.join();
        for (std::thread& t : serving_)
            t.join();
        for (Connection& c : incoming_)
            listener_.close(c, Ending::Closed);
        for (Connection& c : ready_)
            listener_.close(c, Ending::Closed);
        listener_.threads_ = nullptr;
    }

    // `c` waits for its next request.
    void await(Connection c)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) {
            lock.unlock();
            listener_.close(c, Ending::Closed);
            return;
        }
        incoming_.push_back(std::move(c));
        lock.unlock();
        poke();
    }

private:
    void poke()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    }

    // Reads what arrives on every waiting connection until its request is whole, and cuts those
    // whose requests are late or too large, and the longest waiting when too many wait.
    void receive()
    {
        std::vector<Connection> waiting;
        std::vector<pollfd> polls;
        size_t bytes = 0;
        static thread_local char chunk[16384];
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    break;
                for (Connection& c : incoming_) {
                    bytes += c.early.size();
                    waiting.push_back(std::move(c));
                }
                incoming_.clear();
            }
            Clock::time_point next = Clock::now() + std::chrono::seconds(1);
            polls.assign(1, pollfd{wake_, POLLIN, 0});
            for (const Connection& c : waiting) {
                polls.push_back(pollfd{c.sock, POLLIN, 0});
                next = std::min(next, c.deadline());
            }
            // A request read ahead may be whole already: no wait then.
            const bool early = std::any_of(waiting.begin(), waiting.end(), [](const Connection& c) {
                return !c.early.empty() && !c.scan.searched;
            });
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            if (poll(polls.data(), polls.size(), early ? 0 : static_cast<int>(std::max<long long>(wait, 0))) <
                    0 &&
                errno != EINTR)
                break;
            uint64_t pokes = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &pokes, sizeof pokes);

            const Clock::time_point now = Clock::now();
            for (size_t i = waiting.size(); i-- > 0;) {
                Connection& c = waiting[i];
                bool gone = false;
                if (polls[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = recv(c.sock, chunk, sizeof chunk, MSG_DONTWAIT);
                    gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
                    if (got > 0) {
                        c.early.append(chunk, static_cast<size_t>(got));
                        bytes += static_cast<size_t>(got);
                    }
                }
                const size_t before = c.early.size();
                bool sendContinue = false;
                const Arrived a = gone
                                      ? Arrived::Partly
                                      : arrived(c.early, listener_.payload_max_length_, c.scan, sendContinue);
                bytes -= before - c.early.size();
                static constexpr char goOn[] = "HTTP/1.1 100 Continue\r\n\r\n";
                if (sendContinue)
                    send(c.sock, goOn, sizeof goOn - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (!gone && a == Arrived::Partly && now < c.deadline())
                    continue;
                bytes -= c.early.size();
                if (a == Arrived::Whole) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ready_.push_back(std::move(c));
                    whole_.notify_one();
                } else if (gone) {
                    listener_.close(c, Ending::Closed);
                } else {
                    logLine(c.address, "-", "-", a == Arrived::TooLarge ? 431 : 408, 0,
                            a == Arrived::TooLarge ? "cut: headers over 64 kB" : "cut: request not in time");
                    listener_.close(c, Ending::Cut);
                }
                if (i + 1 < waiting.size())
                    waiting[i] = std::move(waiting.back());
                waiting.pop_back();
            }
            while (waiting.size() > maxWaiting_ || bytes > maxWaitingBytes) {
                const auto oldest = std::min_element(
                    waiting.begin(), waiting.end(),
                    [](const Connection& a, const Connection& b) { return a.since < b.since; });
                bytes -= oldest->early.size();
                logLine(oldest->address, "-", "-", 503, 0, "cut: too many connections waiting");
                listener_.close(*oldest, Ending::Cut);
                if (oldest + 1 != waiting.end())
                    *oldest = std::move(waiting.back());
                waiting.pop_back();
            }
        }
        for (Connection& c : waiting)
            listener_.close(c, Ending::Closed);
    }

    // Serves whole requests as they come, one at a time.
    void serve()
    {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            whole_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
            if (stopping_)
                return;
            Connection c = std::move(ready_.front());
            ready_.pop_front();
            lock.unlock();
            if (listener_.serveOne(c))
                await(std::move(c));
        }
    }

    Listener& listener_;
    const int wake_;
    const size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable whole_;
    bool stopping_ = false;
    std::vector<Connection> incoming_; // handed over, not yet seen by the waiting thread
    std::deque<Connection> ready_;     // whole requests for the serving threads
    std::thread reception_;
    std::vector<std::thread> serving_;
};

Listener::Listener(const server::Options& options)
    : options_(options), clients_(std::make_unique<AddressCounts>())
{
    new_task_queue = [this] {
        threads_ = new Threads(*this);
        return threads_;
    };
    // Once the headers are read; this server's own, so the API sets no other. A body declared longer
    // than any accepted is refused here at once: httplib would first read it all, or wait for it.
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (reading)
            reading->routed();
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
    Connection c;
    c.sock = sock;
    int port = 0;
    endpoint(sock, true, c.address, port);
    c.client = clientOf(c.address);
    if (!threads_ || !clients_->enter(c.client, options_.perAddress)) {
        if (threads_)
            turnAway(sock, c.address);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }
    c.expectRequest(options_);
    threads_->await(std::move(c));
    return true;
}

bool Listener::serveOne(Connection& c)
{
    ConnectionStream stream(c.sock, std::move(c.early), c.requestBy,
                            std::chrono::seconds(options_.answerSeconds));
    c.early.clear();
    reading = &stream;
    bool closed = false;
    const bool carried =
        process_request(stream, c.served + 1 == keepAliveRequests, closed, nullptr) && !closed;
    reading = nullptr;
    ++c.served;
    const Ending ending = stream.cut() ? Ending::Cut : stream.ended() ? Ending::Unread : Ending::Closed;
    if (!carried || ending != Ending::Closed || c.served >= keepAliveRequests ||
        svr_sock_ == INVALID_SOCKET) {
        close(c, ending);
        return false;
    }
    c.early = stream.unread();
    c.expectRequest(options_);
    return true;
}

void Listener::close(Connection& c, Ending ending)
{
    if (ending == Ending::Unread)
        linger(c.sock);
    if (ending == Ending::Cut) {
        // Reset rather than closed: what is unsent is dropped at once, not left in the kernel's
        // buffers for a client that does not read it, and what is unread too.
        const struct linger now {
            1, 0
        };
        setsockopt(c.sock, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    } else {
        ::shutdown(c.sock, SHUT_RDWR);
    }
    ::close(c.sock);
    c.sock = -1;
    clients_->leave(c.client);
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
