/*
 * Sends HTTP requests in the background and hands their answers back when the program asks for
 * them. start() counts a request as out and passes it to transport::send, whose callback files the
 * answer in one shared inbox; deliver() empties that inbox and calls each `done`, and settle()
 * first waits for answers still out where waiting is possible. Outside Emscripten the transport
 * follows below: a detached thread runs exchange(), which splits the address, connects, sends,
 * reads until the server closes, and checks the answer. Connecting, sending and reading share one
 * deadline.
 */
#include "http_post.h"

#include "http_transport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace http {

namespace {

// The answers that have come and wait for deliver(), and how many requests are still out.
struct Inbox {
    // Guards `arrived` and `wake`; `out` is atomic because start() and unanswered() touch it
    // without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<Done, Answer>> arrived;
    // Started, not yet delivered; read without the lock by every script line a host plays.
    std::atomic<int> out{0};
    // Empty until setWake() is called, so it is tested before each call.
    std::function<void()> wake;
};

Inbox& inbox()
{
    // Never destroyed: a request's thread may still answer while the program ends.
    static Inbox* box = new Inbox;
    return *box;
}

} // namespace

void start(Request request, Done done)
{
    Inbox& box = inbox();
    // Counted before the request is sent: an answer could otherwise be delivered first and take
    // the count below zero.
    ++box.out;
    // The callback moves `done` out of itself, so a transport must call it once per request and no
    // more.
    transport::send(request, [done = std::move(done)](Answer answer) mutable {
        Inbox& box = inbox();
        std::function<void()> wake;
        {
            std::lock_guard<std::mutex> lock(box.mutex);
            box.arrived.emplace_back(std::move(done), std::move(answer));
            // Copied under the lock but called after it is released: a wake function that calls
            // back into deliver() or setWake() would otherwise lock the same mutex twice.
            wake = box.wake;
        }
        box.changed.notify_all();
        if (wake)
            wake();
    });
}

void deliver()
{
    Inbox& box = inbox();
    std::deque<std::pair<Done, Answer>> ready;
    {
        std::lock_guard<std::mutex> lock(box.mutex);
        // Taking the whole batch at once lets every `done` run without the lock, so it may call
        // start() itself. An answer that comes meanwhile waits for the next call.
        ready.swap(box.arrived);
        // Lowered before the callbacks run, so a `done` that asks unanswered() no longer sees its
        // own batch counted.
        box.out -= static_cast<int>(ready.size());
    }
    for (auto& [done, answer] : ready) {
        if (done)
            done(answer);
    }
}

int unanswered()
{
    return inbox().out.load();
}

bool canWait()
{
#ifdef __EMSCRIPTEN__
    return false;
#else
    return true;
#endif
}

bool settle(int ms)
{
    Inbox& box = inbox();
    if (canWait()) {
        std::unique_lock<std::mutex> lock(box.mutex);
        // With 3 started and 1 already delivered, `out` is 2 and the wait ends once 2 answers lie
        // in the inbox. With nothing out, 0 equals 0 and it returns at once. On a timeout the
        // answers that did come are still delivered below.
        box.changed.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return static_cast<int>(box.arrived.size()) == box.out.load(); });
    }
    deliver();
    // Asked after delivery, so a `done` that started a further request makes this false.
    return unanswered() == 0;
}

void setWake(std::function<void()> wake)
{
    Inbox& box = inbox();
    std::lock_guard<std::mutex> lock(box.mutex);
    box.wake = std::move(wake);
}

// Blocks the calling thread for the whole exchange. The size limit stays at the default of
// Request.
Answer post(const std::string& url, const std::string& body, const std::string& contentType, int seconds)
{
    Request r;
    r.method = "POST";
    r.url = url;
    r.body = body;
    r.contentType = contentType;
    r.seconds = seconds;
    return exchange(r);
}

} // namespace http

#ifndef __EMSCRIPTEN__

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// A chunked body made whole: each chunk's size in hex on a line of its own (an extension after ';'
// ignored), then its bytes and a line end, up to a chunk of size 0. Nothing when it stops before
// that last chunk or a size cannot be read; the whole is never larger than what came.
std::optional<std::string> unchunked(const std::string& body)
{
    // Traced on "4\r\nabcd\r\n0\r\n\r\n": the size line ends at 1 and gives 4, the bytes start at
    // 3, the line end at 7 is checked, "abcd" is appended, and `at` moves to 9, where size 0
    // returns the whole.
    std::string whole;
    size_t at = 0;
    for (;;) {
        const size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return std::nullopt;
        // A ';' beyond this line, or none at all, loses to lineEnd in the min, so the size text
        // never runs into the chunk's bytes.
        const std::string sizeText = body.substr(at, std::min(body.find(';', at), lineEnd) - at);
        // Seven digits at most: no chunk size near the limit of a 32-bit size_t.
        if (sizeText.empty() || sizeText.size() > 7 ||
            sizeText.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return std::nullopt;
        const size_t size = std::strtoul(sizeText.c_str(), nullptr, 16);
        if (size == 0)
            return whole;
        at = lineEnd + 2;
        // `at` is at most body.size() here, since the line end was found inside the body, so the
        // subtraction cannot wrap.
        if (body.size() - at < size + 2 || body.compare(at + size, 2, "\r\n") != 0)
            return std::nullopt;
        whole.append(body, at, size);
        at += size + 2;
    }
}

// Never negative, because poll() takes a negative timeout as a wait without end. At 0 it still
// looks once without waiting.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool ready(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, remainingMs(deadline));
        // An error or a hang-up on the socket also counts as ready; the call that follows then
        // reports it.
        if (n > 0)
            return true;
        // A signal only restarts the wait, with the time left worked out afresh, so interruptions
        // do not extend the deadline.
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// Tries the addresses of `host` in turn and returns the first socket that connects, non-blocking
// and for the caller to close, or -1 with `error` set. All attempts share the one deadline.
int connectTo(const std::string& host, const std::string& port, Clock::time_point deadline,
              std::string& error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = std::string("cannot find ") + host + ": " + gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    // Set beforehand for the failures that leave no error code behind, such as a timeout.
    error = "cannot connect to " + host;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int failure = 0;
        socklen_t length = sizeof failure;
        // A non-blocking connect usually reports EINPROGRESS. The socket turns writable when the
        // attempt ends either way, so SO_ERROR has to tell success from failure.
        const bool connected = (connect(fd, a->ai_addr, a->ai_addrlen) == 0 || errno == EINPROGRESS) &&
                               ready(fd, POLLOUT, deadline) &&
                               getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
        if (!connected) {
            if (failure != 0)
                error = "cannot connect to " + host + ": " + std::strerror(failure);
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

} // namespace

Answer exchange(const Request& request)
{
    const std::string& url = request.url;
    Answer answer;
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) {
        answer.error = "only http:// addresses can be sent to";
        return answer;
    }
    const size_t slash = url.find('/', scheme.size());
    const std::string authority =
        url.substr(scheme.size(), slash == std::string::npos ? std::string::npos : slash - scheme.size());
    const std::string path = slash == std::string::npos ? "/" : url.substr(slash);
    std::string host = authority, port = "80";
    // The last colon starts a port unless a ']' follows it: "[::1]:8080" gives port 8080, while in
    // "[::1]" the colon belongs to the address and the port stays 80.
    if (const size_t colon = authority.rfind(':');
        colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // getaddrinfo() wants an IPv6 address without its brackets; the Host header below keeps them,
    // as it is built from `authority`.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // A space or line end in the path would break up the request line.
    if (host.empty() || port.empty() || path.find_first_of("\r\n ") != std::string::npos ||
        (request.method != "GET" && request.method != "POST")) {
        answer.error = "not an address: " + url;
        return answer;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(request.seconds);
    const int fd = connectTo(host, port, deadline, answer.error);
    if (fd < 0)
        return answer;
    const bool post = request.method == "POST";
    // "Connection: close" is what lets the reading loop below take the end of the connection for
    // the end of the answer.
    const std::string sending = request.method + " " + path + " HTTP/1.1\r\nHost: " + authority +
                                (post ? "\r\nContent-Type: " + request.contentType +
                                            "\r\nContent-Length: " + std::to_string(request.body.size())
                                      : std::string()) +
                                "\r\nConnection: close\r\n\r\n" + (post ? request.body : std::string());
    size_t sent = 0;
    while (sent < sending.size()) {
        if (!ready(fd, POLLOUT, deadline)) {
            close(fd);
            answer.error = "timed out sending";
            return answer;
        }
        // MSG_NOSIGNAL turns a connection closed by the other end into an error code; without it
        // SIGPIPE could end the program.
        const ssize_t n = send(fd, sending.data() + sent, sending.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            answer.error = std::string("cannot send: ") + std::strerror(errno);
            close(fd);
            return answer;
        }
        // A send that was interrupted or would block adds nothing, and the loop waits again with
        // the same bytes.
        sent += n > 0 ? static_cast<size_t>(n) : 0;
    }
    std::string received;
    for (;;) {
        if (!ready(fd, POLLIN, deadline)) {
            close(fd);
            answer.error = "timed out waiting for the answer";
            return answer;
        }
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            break;
        }
        // With the default limit, reading is given up past 65536 + 16384 = 81920 bytes, so memory
        // stays bounded however much is sent.
        received.append(chunk, static_cast<size_t>(n));
        // The headers' share is allowed for on top of the body's.
        if (received.size() > request.maxBytes + 16 * 1024) {
            close(fd);
            answer.error = "the answer is too large";
            return answer;
        }
    }
    close(fd);

    // "HTTP/1.1 201 Created\r\n...\r\n\r\nbody"; the server closes after one answer, so the body is
    // whatever follows the headers.
    const size_t space = received.find(' ');
    const size_t headersEnd = received.find("\r\n\r\n");
    if (received.rfind("HTTP/1.", 0) != 0 || space == std::string::npos || headersEnd == std::string::npos) {
        answer.error = "no HTTP answer";
        return answer;
    }
    // atoi() stops at the space after the number and gives 0 when there is no number, which the
    // last check turns into a failure.
    answer.status = std::atoi(received.c_str() + space + 1);
    answer.body = received.substr(headersEnd + 4);
    // The last header keeps its line end, so the searches for "\r\n" below find an end for it too.
    // Lower case makes the header names match however the server writes them.
    std::string headers = received.substr(0, headersEnd + 2);
    std::transform(headers.begin(), headers.end(), headers.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A proxy in front of the board may pass its answer on in chunks.
    const size_t coding = headers.find("\r\ntransfer-encoding:");
    // "chunked" must stand before the end of this header's own line; found in a later header, or
    // not at all, it does not count.
    const bool chunked =
        coding != std::string::npos && headers.find("chunked", coding) < headers.find("\r\n", coding + 2);
    if (chunked) {
        std::optional<std::string> whole = unchunked(answer.body);
        if (!whole) {
            answer.error = "the answer was cut short";
            answer.body.clear();
            return answer;
        }
        answer.body = std::move(*whole);
    }
    // The limit while reading left room for headers, so a body of 70000 bytes with short headers
    // gets this far and is refused here against 65536.
    if (answer.body.size() > request.maxBytes) {
        answer.error = "the answer is too large";
        return answer;
    }
    // An answer whose connection closed before the length it announced is not taken for whole.
    // (Chunks carry their own lengths, and say when they are cut short.)
    if (const size_t at = headers.find("\r\ncontent-length:"); !chunked && at != std::string::npos) {
        // 17 is the length of "\r\ncontent-length:"; strtoull() skips the blanks before the
        // number.
        const unsigned long long announced = std::strtoull(headers.c_str() + at + 17, nullptr, 10);
        if (announced > answer.body.size()) {
            answer.error = "the answer was cut short";
            answer.body.clear();
            return answer;
        }
    }
    // A 404 is ok as well: this says that an answer came, and the caller judges its status.
    answer.ok = answer.status >= 100;
    if (!answer.ok)
        answer.error = "no HTTP answer";
    return answer;
}

namespace transport {

void send(const Request& request, std::function<void(Answer)> arrived)
{
    // The thread holds its own copy of the request, since the caller's is gone once start()
    // returns. `arrived` runs on this thread.
    std::thread([request, arrived = std::move(arrived)] { arrived(exchange(request)); }).detach();
}

} // namespace transport

} // namespace http

#endif
