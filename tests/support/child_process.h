#pragma once

// For tests that must change what a process may do (its limits, its capabilities) without changing
// the test runner: the change is made in a child, and the child's ending is the test's evidence.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace childprocess {

// Runs `body` in a child process and returns how it ended: its exit code, or 128 + the signal.
template <class Body> int run(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Root passes every permission bit; without the file capabilities it is held to them like any
// user. True when this process now is (or always was).
bool dropFileCapabilities();

} // namespace childprocess
