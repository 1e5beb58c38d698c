// The desktop host in a real window, under a virtual X server that the test starts itself.
#include "korvane_run.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// An Xvfb of its own, on the first free display number it finds.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (got > 0)
            name_ = ":" + std::string(number, number + got - (number[got - 1] == '\n' ? 1 : 0));
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// Waits up to `limit` for the child; its exit status, or -1 if it had to be killed.
int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(DesktopHost, OpensAWindowAndEndsLikeEscapeWhenAskedToQuit)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    korvanerun::TempDir home;

    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // The X and D-Bus client libraries keep allocations to the end that a leak checker reports;
        // the game's own memory is checked by the offscreen runs.
        std::string asan =
            std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        execl(testpaths::binary(), "korvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Long enough for the window to open and the game to tick; a quit request then arrives as the
    // window manager's close would.
    std::this_thread::sleep_for(1500ms);
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the game ended by itself";
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid, 10s), 0);

    std::string stored = korvanerun::readFile(home.path() / "Korvane.conf");
    EXPECT_NE(stored.find("[Settings]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Lefthand=0"), std::string::npos) << stored;
}

// The game in a window for a second and a half, with SDL's audio driver chosen by the test; its exit status
// after a quit request and what it wrote to standard error.
struct WindowRun {
    int status = -1;
    std::string errors;
};
WindowRun runWithAudioDriver(const std::string& driver, const korvanerun::TempDir& home)
{
    VirtualDisplay display;
    if (display.name().empty())
        return {};
    const std::string errors = (home.path() / "stderr.txt").string();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        setenv("SDL_DISKAUDIOFILE", (home.path() / "audio.raw").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        std::string asan =
            std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        if (!freopen(errors.c_str(), "w", stderr))
            _exit(126);
        execl(testpaths::binary(), "korvane", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(1500ms);
    WindowRun run;
    if (waitpid(pid, nullptr, WNOHANG) != 0)
        return run;
    kill(pid, SIGTERM);
    run.status = waitFor(pid, 10s);
    run.errors = korvanerun::readFile(errors);
    return run;
}

TEST(DesktopHost, WithoutASoundDeviceTheGamePlaysSilentlyAfterOneLine)
{
    korvanerun::TempDir home;
    const WindowRun run = runWithAudioDriver("no-such-driver", home);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.rfind("korvane: no sound: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST(DesktopHost, WithASoundDeviceTheMixerFillsIt)
{
    // SDL's disk driver: a device that writes what it plays into a file, about in real time.
    korvanerun::TempDir home;
    const WindowRun run = runWithAudioDriver("disk", home);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("no sound"), std::string::npos) << run.errors;
    // At least half a second of 16-bit mono at 48 kHz.
    EXPECT_GT(korvanerun::readFile(home.path() / "audio.raw").size(), 48000u);
}

} // namespace
