/*
 * Drives programs on an X display and turns what they show into pixels a test can compare.
 * startGame forks the game with its display and settings folder in the environment, and findWindow
 * polls until xdotool reports the window id that the later calls take. screenshot parses an xwd
 * dump into a Shot, deviceFrame samples it back to device pixels, and frameOnceItIs and stillFrame
 * repeat that pair until the picture matches or settles. Failures come back as empty strings,
 * empty frames or -1, so callers have to check for them.
 */
#include "window_harness.h"

#include "paths.h"
#include "view.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

namespace windowtest {

using namespace std::chrono_literals;

void execGame(std::vector<std::string> args)
{
    std::vector<std::string> words = testpaths::command(testpaths::binary());
    words.insert(words.end(), args.begin(), args.end());
    execWords(std::move(words));
}

void execWords(std::vector<std::string> words)
{
    // These pointers lead into the strings of words, which must stay unchanged until the exec;
    // execvp finds the end of the list by the null.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached when the exec failed. _exit skips the exit handlers and stdio buffers the child
    // inherited from the test process.
    _exit(127);
}

int waitFor(pid_t pid, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // waitpid gives 0 while the child still runs. A child ended by a signal yields -1, just as
        // a timeout does.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(20ms);
    }
    // A limit of 0 skips the loop and comes straight here, which is how Game's destructor kills.
    // The second waitpid reaps the child so that no zombie stays.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string capture(const std::string& display, const std::string& command)
{
    std::string line = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[65536];
        size_t got;
        // Appended by length, since an xwd dump is binary and holds zero bytes.
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        if (pclose(pipe) != 0)
            out.clear();
    }
    return out;
}

void xdotool(const std::string& display, const std::string& arguments)
{
    capture(display, "xdotool " + arguments);
}

std::string findWindow(const std::string& display)
{
    // Thirty seconds: a sanitized build on a busy machine can take many seconds to open it.
    for (int i = 0; i < 300; ++i) {
        std::string ids = capture(display, "xdotool search --name '^Korvane$'");
        if (!ids.empty())
            return ids.substr(0, ids.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

std::string focusedWindow(const std::string& display)
{
    const std::string window = findWindow(display);
    if (!window.empty())
        xdotool(display, "windowfocus --sync " + window);
    return window;
}

Shot screenshot(const std::string& display, const std::string& window)
{
    Shot shot;
    const std::string xwd = capture(display, "xwd -silent -id " + window);
    // Builds header field i from its four big-endian bytes, whatever the host's byte order. It
    // checks no bounds, so the size test below must come before the first call.
    auto word = [&](size_t i) {
        const auto* b = reinterpret_cast<const unsigned char*>(xwd.data()) + 4 * i;
        return static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    };
    // The 25 fixed header fields take 100 bytes. A failed capture is empty and leaves here too,
    // with width 0, which deviceFrame turns into an empty frame.
    if (xwd.size() < 100)
        return shot;
    const uint32_t headerSize = word(0), width = word(4), height = word(5), bitsPerPixel = word(11),
                   bytesPerLine = word(12), colours = word(19), lsbFirst = word(6) == 0;
    // The pixels follow the header and 12 bytes for each colour map entry: a 107-byte header with
    // 256 colours puts them at 107 + 3072 = 3179.
    const size_t start = headerSize + static_cast<size_t>(colours) * 12;
    if (bitsPerPixel != 32 || !lsbFirst || xwd.size() < start + static_cast<size_t>(bytesPerLine) * height)
        return shot;
    shot.width = static_cast<int>(width);
    shot.height = static_cast<int>(height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t v;
            // Rows are bytesPerLine apart, which can be more than 4 * width, and start may be
            // unaligned, hence memcpy.
            std::memcpy(&v, xwd.data() + start + static_cast<size_t>(y) * bytesPerLine + 4 * x, 4);
            shot.pixels.push_back(v & 0xffffffu);
        }
    }
    return shot;
}

std::vector<uint32_t> deviceFrame(const Shot& shot, int rotation, int w, int h)
{
    std::vector<uint32_t> frame;
    if (shot.width == 0)
        return frame;
    const view::Layout l = view::pictureLayout(shot.width, shot.height, w, h, rotation);
    for (int dy = 0; dy < h; ++dy) {
        for (int dx = 0; dx < w; ++dx) {
            // At 90 the device's x axis runs up the picture: with w = 240, device (0, 0) lies at
            // picture (0, 239) and device (239, 0) at (0, 0).
            const int px = rotation == 90 ? dy : dx, py = rotation == 90 ? w - 1 - dx : dy;
            const int x = l.x + px * l.scale, y = l.y + py * l.scale;
            // A point outside the window gives 0, which no opaque pixel equals, because Shot::at
            // sets the alpha to 255.
            frame.push_back(x >= 0 && y >= 0 && x < shot.width && y < shot.height ? shot.at(x, y) : 0);
        }
    }
    return frame;
}

std::vector<uint32_t> framePixels(const QPixmap& pixmap)
{
    std::vector<uint32_t> frame;
    // Row by row with full alpha, as deviceFrame lists its pixels, so the two vectors compare
    // directly.
    for (int y = 0; y < pixmap.height(); ++y)
        for (int x = 0; x < pixmap.width(); ++x)
            frame.push_back(pixmap.pixel(x, y) | 0xff000000u);
    return frame;
}

bool waitUntil(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::vector<uint32_t> frameOnceItIs(const std::string& display, const std::string& window, int rotation,
                                    const std::vector<uint32_t>& expected, std::chrono::milliseconds limit)
{
    std::vector<uint32_t> frame;
    // The lambda assigns to the outer frame, so after a timeout the caller still gets the last
    // picture to report.
    waitUntil(limit, [&] {
        frame = deviceFrame(screenshot(display, window), rotation);
        return frame == expected;
    });
    return frame;
}

std::vector<uint32_t> stillFrame(const std::string& display, const std::string& window, int rotation,
                                 std::chrono::milliseconds apart, std::chrono::milliseconds limit)
{
    std::vector<uint32_t> before = deviceFrame(screenshot(display, window), rotation);
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(apart);
        std::vector<uint32_t> after = deviceFrame(screenshot(display, window), rotation);
        // Two failed screenshots are both empty and would agree, so an empty frame does not count
        // as still.
        if (!after.empty() && after == before)
            return after;
        before = std::move(after);
    }
    return {};
}

void markControlsShown(const std::filesystem::path& home)
{
    // The line goes at the end of what a test wrote already, which is the one group of the settings.
    const std::filesystem::path file = home / "Korvane.conf";
    std::string text;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            text.append(chunk, n);
        std::fclose(in);
    }
    if (text.find("ControlsShown") != std::string::npos)
        return;
    // A missing file also leaves the text empty, and the key then needs its group line first.
    if (text.empty())
        text = "[Settings]\n";
    else if (text.back() != '\n')
        text += '\n';
    text += "ControlsShown=1\n";
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

Game startGame(const std::string& display, const std::filesystem::path& home, std::vector<std::string> args,
               bool firstStart)
{
    // Done before the fork, so the mark is on disk before the game can read its settings.
    if (!firstStart)
        markControlsShown(home);
    Game game;
    game.pid = fork();
    if (game.pid == 0) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        // Appended, so options already in the environment are kept.
        std::string asan =
            std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        if (chdir(home.c_str()) != 0)
            _exit(127);
        // The child does not come back from here; only the parent returns, holding the child's
        // pid, or -1 if the fork failed.
        execGame(args);
    }
    return game;
}

} // namespace windowtest
