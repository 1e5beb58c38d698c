#include "http_post.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t maxAnswerBytes = 64 * 1024;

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
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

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
    error = "cannot connect to " + host;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        int failure = 0;
        socklen_t length = sizeof failure;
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

Answer post(const std::string& url, const std::string& body, const std::string& contentType, int seconds)
{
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
    if (const size_t colon = authority.rfind(':');
        colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty() || port.empty() || path.find_first_of("\r\n ") != std::string::npos) {
        answer.error = "not an address: " + url;
        return answer;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    const int fd = connectTo(host, port, deadline, answer.error);
    if (fd < 0)
        return answer;
    const std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: " + authority + "\r\nContent-Type: " + contentType +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < request.size()) {
        if (!ready(fd, POLLOUT, deadline)) {
            close(fd);
            answer.error = "timed out sending";
            return answer;
        }
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            answer.error = std::string("cannot send: ") + std::strerror(errno);
            close(fd);
            return answer;
        }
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
        received.append(chunk, static_cast<size_t>(n));
        if (received.size() > maxAnswerBytes)
            break;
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
    answer.status = std::atoi(received.c_str() + space + 1);
    answer.body = received.substr(headersEnd + 4);
    answer.ok = answer.status >= 100;
    if (!answer.ok)
        answer.error = "no HTTP answer";
    return answer;
}

} // namespace http
