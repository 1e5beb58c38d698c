// The desktop host in a real window: under a virtual X server, and under a Wayland compositor, each
// started by the test itself.
#include "korvane_run.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::string>>;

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

// The game in a child with these variables set (an empty value unsets one), its standard error in
// `errors`.
pid_t startGame(const Environment& env, const fs::path& errors)
{
    std::vector<std::string> words = testpaths::command(testpaths::binary());
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        // The X, Wayland and D-Bus client libraries keep allocations to the end that a leak checker
        // reports; the game's own memory is checked by the offscreen runs.
        std::string asan =
            std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
            dup2(fd, 2);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TEST(DesktopHost, OpensAWindowAndEndsLikeEscapeWhenAskedToQuit)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    korvanerun::TempDir home;

    const pid_t pid = startGame(
        {{"DISPLAY", display.name()}, {"XDG_CONFIG_HOME", home.path().string()}, {"WAYLAND_DISPLAY", ""}},
        home.path() / "stderr.txt");
    // Long enough for the window to open and the game to tick; a quit request then arrives as the
    // window manager's close would.
    std::this_thread::sleep_for(testpaths::emulated() ? 4000ms : 1500ms);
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
        std::vector<std::string> words = testpaths::command(testpaths::binary());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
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

bool onPath(const std::string& program)
{
    const char* path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        if (access((folders.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Runs a program to its end with these variables set, in `dir`; its exit status, or -1.
int runTool(std::vector<std::string> words, const Environment& env, const fs::path& dir)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return waitFor(pid, 20s);
}

// A Weston of its own on a private runtime folder, shown in the virtual display. Weston's headless
// backend would need no X server, but it offers no seat, and SDL's Wayland driver (2.26) crashes
// while it starts on a compositor without one; the X11 backend brings Xvfb's keyboard as its seat.
// The kiosk shell shows each window full screen, as a handheld's compositor does. --debug lets the
// test take screenshots.
class Weston {
public:
    static constexpr const char* socket = "korvane-test";

    Weston(const std::string& display, const fs::path& runtime)
    {
        pid_ = fork();
        if (pid_ == 0) {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            unsetenv("WAYLAND_DISPLAY");
            const int log = open((runtime / "weston.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execlp("weston", "weston", "--backend=x11-backend.so", "--shell=kiosk-shell.so", "--use-pixman",
                   "--width=800", "--height=600", "--idle-time=0", "--debug",
                   (std::string("--socket=") + socket).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !ready_; ++i) {
            std::this_thread::sleep_for(50ms);
            ready_ = fs::exists(runtime / socket);
        }
    }
    ~Weston()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitFor(pid_, 10s);
        }
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// How many pixels of the screenshot are clearly blue, as the intro's sky and grid are: Weston's own
// background and panels are grey or black.
int bluePixels(const QPixmap& shot)
{
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const uint32_t p = shot.pixel(x, y);
            const int r = (p >> 16) & 0xff, b = p & 0xff;
            count += b > r + 64;
        }
    return count;
}

TEST(DesktopHost, ShowsTheGameUnderWaylandAndStoresTheFlipOnEscape)
{
    if (!onPath("weston"))
        GTEST_SKIP() << "weston is not installed";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    korvanerun::TempDir home;
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    chmod(runtime.c_str(), 0700);
    Weston weston(display.name(), runtime);
    ASSERT_TRUE(weston.ready()) << korvanerun::readFile(runtime / "weston.log");

    const Environment wayland = {{"XDG_RUNTIME_DIR", runtime.string()}, {"WAYLAND_DISPLAY", Weston::socket}};
    Environment game = wayland;
    game.insert(game.end(),
                {{"SDL_VIDEODRIVER", "wayland"}, {"DISPLAY", ""}, {"XDG_CONFIG_HOME", home.path().string()}});
    const pid_t pid = startGame(game, home.path() / "stderr.txt");

    // A frame shows: the compositor's own picture of its screen holds the intro, within a while
    // (an emulated build on a busy machine takes seconds to its first frame).
    const fs::path shots = home.path() / "shots";
    int blue = 0, area = 0;
    for (int attempt = 0; attempt < 40 && (area == 0 || blue <= area / 20); ++attempt) {
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0)
            << "the game ended by itself: " << korvanerun::readFile(home.path() / "stderr.txt");
        fs::remove_all(shots);
        fs::create_directories(shots);
        ASSERT_EQ(runTool({"weston-screenshooter"}, wayland, shots), 0);
        for (const auto& entry : fs::directory_iterator(shots)) {
            const QPixmap shot = korvanerun::loadFrame(entry.path());
            blue = bluePixels(shot);
            area = shot.width() * shot.height();
        }
    }
    ASSERT_GT(area, 0) << "no screenshot";
    EXPECT_GT(blue, area / 20);

    // Keys reach it through the compositor: Down flips the intro to the left hand, and Escape ends
    // the game, storing that hand.
    EXPECT_EQ(runTool({"xdotool", "mousemove", "400", "300", "sleep", "0.3", "key", "Down", "sleep",
                       testpaths::emulated() ? "1" : "0.3", "key", "Escape"},
                      {{"DISPLAY", display.name()}}, home.path()),
              0);
    EXPECT_EQ(waitFor(pid, 10s), 0) << korvanerun::readFile(home.path() / "stderr.txt");
    const std::string stored = korvanerun::readFile(home.path() / "Korvane.conf");
    EXPECT_NE(stored.find("Lefthand=1"), std::string::npos) << stored;
}

} // namespace
