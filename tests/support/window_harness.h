#pragma once

// What the window tests share: an X server of their own (Xvfb), the game started in it as a
// player would start it, driven with xdotool and looked at through xwd's screenshots.
#include "qpixmap.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace windowtest {

// Replaces the child with the game, started as this build starts its programs (through the
// emulator in a cross build), with these arguments after its name.
[[noreturn]] void execGame(std::vector<std::string> args = {});
// Replaces the child with the program the words name, found on the PATH, or ends it with 127.
[[noreturn]] void execWords(std::vector<std::string> words);

// An Xvfb of its own, on the first free display number it finds.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const char* screen = "1280x1024x24")
    {
        // Servers started at the same moment by other tests can race for a number and lose it.
        for (int attempt = 0; attempt < 3 && !answers(); ++attempt) {
            stop();
            start(screen);
        }
        if (!answers())
            name_.clear();
    }
    ~VirtualDisplay() { stop(); }
    const std::string& name() const { return name_; }

private:
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        name_.clear();
    }
    bool answers() const
    {
        if (name_.empty())
            return false;
        const std::string probe = "DISPLAY=" + name_ + " xdotool getdisplaygeometry >/dev/null 2>&1";
        return std::system(probe.c_str()) == 0;
    }
    void start(const char* screen)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            // Without -noreset the server resets when its last client leaves, as the probe below
            // does, and a game connecting in that moment is turned away.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes the number and its newline in two writes, and dies if the pipe is gone before
        // the second: read up to the newline.
        std::string number;
        char c;
        while (number.size() < 16 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }

    pid_t pid_ = -1;
    std::string name_;
};

// Waits up to `limit` for the child; its exit status, or -1 if it had to be killed.
int waitFor(pid_t pid, std::chrono::milliseconds limit);

// Output of a command run with the display's name set; empty when it failed.
std::string capture(const std::string& display, const std::string& command);
void xdotool(const std::string& display, const std::string& arguments);
// The game's window, once it has opened; empty if it never does.
std::string findWindow(const std::string& display);
// The game's window, opened and given the keyboard's focus; empty if it never opens.
std::string focusedWindow(const std::string& display);

// A window's pixels as xwd writes them: a big-endian header, a colour map, then rows of 32-bit pixels.
struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] | 0xff000000u; }
};

Shot screenshot(const std::string& display, const std::string& window);

// The device's frame as the window shows it, turned back and scaled down from where the host put it.
std::vector<uint32_t> deviceFrame(const Shot& shot, int rotation, int w = 240, int h = 320);
std::vector<uint32_t> framePixels(const QPixmap& pixmap);

// A loaded machine holds a window's frames and a game's answers back by seconds, so what a test waits
// for is polled, with a deadline far beyond what an idle machine needs.
// Asks `done` every tenth of a second until it holds (true) or `limit` has passed (false).
bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done);
// The window's device frame once it is `expected`, or the last one seen when `limit` passes first.
std::vector<uint32_t> frameOnceItIs(const std::string& display, const std::string& window, int rotation,
                                    const std::vector<uint32_t>& expected,
                                    std::chrono::milliseconds limit = std::chrono::seconds(20));
// The window's device frame once two screenshots `apart` from each other agree: a picture that stands
// still. Empty when none does within `limit`.
std::vector<uint32_t> stillFrame(const std::string& display, const std::string& window, int rotation,
                                 std::chrono::milliseconds apart,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));

// The game in a window; one that a failed test leaves running is killed with the test.
struct Game {
    pid_t pid = -1;
    Game() = default;
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;
    Game(Game&& other) noexcept : pid(other.pid) { other.pid = -1; }
    ~Game()
    {
        if (pid > 0)
            waitFor(pid, std::chrono::milliseconds(0));
    }
    // The exit status within `limit`, or -1.
    int end(std::chrono::milliseconds limit)
    {
        int status = waitFor(pid, limit);
        pid = -1;
        return status;
    }
};

// Settings in `home` of a player who has closed the controls card before. A window's first start
// on fresh settings shows the card and stands the game still until a key: every window test starts
// from this, but the one about the card.
void markControlsShown(const std::filesystem::path& home);

// The game in a window on `display`, its settings and working folder in `home`; `firstStart` leaves
// the settings as they are, the card's mark included.
Game startGame(const std::string& display, const std::filesystem::path& home, std::vector<std::string> args,
               bool firstStart = false);

} // namespace windowtest
