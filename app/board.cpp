#include "board.h"

#include "config.h"
#include "http_post.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace board {

namespace {

// Long enough for a board far away checking a long game; the game does not wait for it.
constexpr int sendSeconds = 20;
// How long the program, closing, waits for a game still being sent.
constexpr auto closingWait = std::chrono::seconds(5);

std::string& runUrl()
{
    static std::string url;
    return url;
}

// The number after `"name":` in a JSON answer, or -1.
long long jsonNumber(const std::string& body, const std::string& name)
{
    const size_t at = body.find("\"" + name + "\":");
    if (at == std::string::npos)
        return -1;
    size_t i = at + name.size() + 3;
    long long value = -1;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9' && value < (1LL << 40))
        value = (value < 0 ? 0 : value * 10) + (body[i++] - '0');
    return value;
}

// The `"error":"..."` of an answer, cut short and with nothing but plain characters.
std::string jsonError(const std::string& body)
{
    const size_t at = body.find("\"error\":\"");
    std::string out;
    for (size_t i = at == std::string::npos ? body.size() : at + 9; i < body.size() && body[i] != '"'; ++i) {
        if (out.size() == 80)
            return out + "...";
        out += body[i] >= 0x20 && body[i] < 0x7f ? body[i] : '?';
    }
    return out;
}

} // namespace

void setRunUrl(std::string url)
{
    runUrl() = std::move(url);
}

std::string url()
{
    if (!runUrl().empty())
        return runUrl();
    Config config("Korvane", Config::User);
    config.setGroup("Settings");
    return config.readEntry("Board").bytes();
}

std::string ordinal(long long rank)
{
    const long long tens = rank % 100, ones = rank % 10;
    const char* suffix = tens >= 11 && tens <= 13 ? "TH"
                         : ones == 1              ? "ST"
                         : ones == 2              ? "ND"
                         : ones == 3              ? "RD"
                                                  : "TH";
    return std::to_string(rank) + suffix;
}

std::string describeAnswer(bool reached, int status, const std::string& body, const std::string& error)
{
    if (!reached)
        return "the board cannot be reached: " + error;
    const long long rank = jsonNumber(body, "rank");
    if ((status == 201 || status == 200) && rank > 0)
        return "WORLD " + ordinal(rank);
    if (status == 429 || status == 503)
        return "the board is busy; the game is kept here";
    const std::string why = jsonError(body);
    return "the board refused the game (" + std::to_string(status) + (why.empty() ? "" : ": " + why) + ")";
}

struct Sender::Shared {
    std::string url;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    bool busy = false;
    bool stopping = false;
    bool finished = false;
};

Sender::Sender(std::string url) : shared_(std::make_shared<Shared>())
{
    shared_->url = std::move(url);
    while (!shared_->url.empty() && shared_->url.back() == '/')
        shared_->url.pop_back();
    // The thread holds the shared part itself, so it may outlive this object when left.
    std::thread([shared = shared_] {
        std::unique_lock<std::mutex> lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->queue.empty())
                break;
            const std::string replay = std::move(shared->queue.front());
            shared->queue.pop_front();
            shared->busy = true;
            lock.unlock();
            const http::Answer a = http::post(shared->url + "/api/games", replay, "text/plain", sendSeconds);
            std::fprintf(stderr, "korvane: %s\n", describeAnswer(a.ok, a.status, a.body, a.error).c_str());
            lock.lock();
            shared->busy = false;
            shared->changed.notify_all();
        }
        shared->finished = true;
        shared->changed.notify_all();
    }).detach();
}

Sender::~Sender()
{
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, closingWait, [this] { return shared_->finished; });
}

void Sender::send(std::string replay)
{
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->queue.push_back(std::move(replay));
    shared_->changed.notify_all();
}

} // namespace board
