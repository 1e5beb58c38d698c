#pragma once

#include "verify.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace server {

// Threads that check replays, one a core by default, fed from a queue of bounded length.
class Workers {
public:
    // What a thread does with a replay: the game's own check by default.
    using Check = std::function<verify::Verdict(const std::string& replay)>;
    Workers(
        int threads, int capacity,
        Check check = [](const std::string& replay) { return verify::check(replay); });
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // The verdict to come; nothing when `capacity` replays are already waiting.
    std::optional<std::future<verify::Verdict>> check(std::string replay);

    struct Load {
        int checking = 0; // replays on a thread now
        int waiting = 0;  // replays in the queue
    };
    Load load();

private:
    void work();

    struct Job {
        std::string replay;
        std::promise<verify::Verdict> verdict;
    };
    const size_t capacity_;
    const Check check_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    int checking_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace server
