#pragma once

#include "verify.h"

#include <condition_variable>
#include <deque>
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
    Workers(int threads, int capacity, verify::Limits limits);
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // The verdict to come; nothing when `capacity` replays are already waiting.
    std::optional<std::future<verify::Verdict>> check(std::string replay);

private:
    void work();

    struct Job {
        std::string replay;
        std::promise<verify::Verdict> verdict;
    };
    const size_t capacity_;
    const verify::Limits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace server
