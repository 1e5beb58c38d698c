#include "parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

void runJobs(int count, const std::function<void(int)>& job)
{
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            job(i);
    };
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // The page's program is built without threads.
    work();
#else
    // A few threads are enough for the work given here; more would cost more to start than they save.
    constexpr unsigned most = 4;
    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    const unsigned helpers = std::min({most, cores, static_cast<unsigned>(std::max(count, 1))}) - 1;
    std::vector<std::thread> threads;
    for (unsigned k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no more threads to be had: the others and this one do the rest
        }
    }
    work();
    for (std::thread& t : threads)
        t.join();
#endif
}
