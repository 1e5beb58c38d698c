/*
 * Checks replays on a fixed set of threads, fed first in, first out from one queue. Each accepted
 * replay becomes a job whose promise the thread fulfils and whose future the caller holds. One
 * mutex guards the queue, the running count and the stop flag.
 */
#include "workers.h"

namespace server {

Workers::Workers(int threads, int capacity, Check check)
    : capacity_(static_cast<size_t>(capacity)), check_(std::move(check))
{
    for (int i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

Workers::~Workers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    // The lock is free again by now: the threads need it to finish.
    ready_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

std::optional<std::future<verify::Verdict>> Workers::check(std::string replay)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (jobs_.size() >= capacity_)
        return std::nullopt;
    jobs_.push_back({std::move(replay), {}});
    // Taken under the lock, before a thread can move the job out of the queue.
    std::future<verify::Verdict> verdict = jobs_.back().verdict.get_future();
    ready_.notify_one();
    return verdict;
}

Workers::Load Workers::load()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return {checking_, static_cast<int>(jobs_.size())};
}

void Workers::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Whatever is still queued is answered before the threads end.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            ++checking_;
        }
        verify::Verdict verdict = check_(job.replay);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Lowered before the verdict is delivered, so a caller who has it no longer finds this
            // replay counted in load().
            --checking_;
        }
        job.verdict.set_value(std::move(verdict));
    }
}

} // namespace server
