#pragma once

#include <functional>

// Runs job(0) .. job(count - 1), each once, on a few threads at once where the platform has them and
// one after another on this one where it has not, and returns when every job has ended. Jobs are
// taken in order of their number; they must not write what another job reads or writes.
void runJobs(int count, const std::function<void(int)>& job);
