// The desktop host in a real window: under a virtual X server, driven as a player would with xdotool
// and looked at through xwd's screenshots, and under a Wayland compositor; each started by the test.
#include "korvane_run.h"
#include "paths.h"
#include "presenter.h"
#include "view.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace windowtest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The device frame an offscreen replay of `replay`'s lines before the `count`th line that is `stop`
// shows at that point.
std::vector<uint32_t> replayedFrame(const std::filesystem::path& dir, const std::string& replay,
                                    const std::string& stop, int count)
{
    std::istringstream in(replay);
    std::string script;
    int seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line == stop && ++seen == count)
            break;
        script += line + "\n";
    }
    script += "grab replayed.png\n";
    auto run = korvanerun::runScript(dir, script, {{"XDG_CONFIG_HOME", dir}});
    EXPECT_EQ(run.status, 0) << run.errors;
    return framePixels(korvanerun::loadFrame(dir / "replayed.png"));
}

// How many lines of `text` are `line`.
int countLines(const std::string& text, const std::string& line)
{
    std::istringstream in(text);
    int count = 0;
    for (std::string l; std::getline(in, l);)
        count += l == line;
    return count;
}

// A paused window shows the replayed frame dimmed, and the word over the middle of it.
void expectPausedOver(const std::vector<uint32_t>& paused, const std::vector<uint32_t>& frame)
{
    ASSERT_EQ(paused.size(), 240u * 320u);
    ASSERT_EQ(frame.size(), paused.size());
    int bright = 0, wrong = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            const uint32_t p = paused[static_cast<size_t>(y) * 240 + x];
            const bool label = std::abs(x - 120) <= 8 && std::abs(y - 160) <= 25;
            if (label)
                bright += (p & 0xff) > 0x60 || (p >> 8 & 0xff) > 0x60 || (p >> 16 & 0xff) > 0x60;
            else
                wrong += p != view::dimmed(frame[static_cast<size_t>(y) * 240 + x]);
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels outside the word that are not the dimmed frame";
    EXPECT_GT(bright, 40) << "no word over the middle";
}

TEST(DesktopHost, OpensAWindowAndEndsLikeEscapeWhenAskedToQuit)
{
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    korvanerun::TempDir home;
    markControlsShown(home.path());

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
        execGame();
    }
    // Once the window is open the game takes a quit request as the window manager's close (before,
    // the signal would end it as any program); it ticks a while first.
    ASSERT_FALSE(findWindow(display.name()).empty()) << "no window";
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the game ended by itself";
    kill(pid, SIGTERM);
    EXPECT_EQ(waitFor(pid, 30s), 0);

    std::string stored = korvanerun::readFile(home.path() / "Korvane.conf");
    EXPECT_NE(stored.find("[Settings]"), std::string::npos) << stored;
    EXPECT_NE(stored.find("Lefthand=0"), std::string::npos) << stored;
}

// The game in a window with SDL's audio driver chosen by the test, until its window is open and
// `ready` holds (or twenty seconds pass) and half a second more; its exit status after a quit request
// and what it wrote to standard error (in the home's stderr.txt).
struct WindowRun {
    int status = -1;
    std::string errors;
};
WindowRun runWithAudioDriver(const std::string& driver, const korvanerun::TempDir& home,
                             const std::function<bool()>& ready)
{
    VirtualDisplay display;
    if (display.name().empty())
        return {};
    const std::string errors = (home.path() / "stderr.txt").string();
    markControlsShown(home.path());
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        if (driver.empty()) {
            // SDL chooses, and a sound server where the test runs is out of its reach.
            unsetenv("SDL_AUDIODRIVER");
            setenv("PULSE_SERVER", ("unix:" + (home.path() / "no-server").string()).c_str(), 1);
        } else {
            setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        }
        setenv("SDL_DISKAUDIOFILE", (home.path() / "audio.raw").c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        std::string asan =
            std::string(getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0";
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        if (!freopen(errors.c_str(), "w", stderr))
            _exit(126);
        execGame();
    }
    if (!findWindow(display.name()).empty())
        waitUntil(20s, ready);
    std::this_thread::sleep_for(500ms);
    WindowRun run;
    if (waitpid(pid, nullptr, WNOHANG) != 0)
        return run;
    kill(pid, SIGTERM);
    run.status = waitFor(pid, 30s);
    run.errors = korvanerun::readFile(errors);
    return run;
}

// Whether the game has written a line to standard error yet.
std::function<bool()> saidALine(const korvanerun::TempDir& home)
{
    return
        [&home] { return korvanerun::readFile(home.path() / "stderr.txt").find('\n') != std::string::npos; };
}

TEST(DesktopHost, WithoutASoundDeviceTheGamePlaysSilentlyAfterOneLine)
{
    korvanerun::TempDir home;
    const WindowRun run = runWithAudioDriver("no-such-driver", home, saidALine(home));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.rfind("korvane: no sound: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST(DesktopHost, WithoutASoundCardTheGameSaysSoInOneLine)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", error))
        if (entry.path().filename().string().starts_with("pcmC"))
            GTEST_SKIP() << "this machine has a sound card";
    korvanerun::TempDir home;
    const WindowRun run = runWithAudioDriver("", home, saidALine(home));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.rfind("korvane: no sound: ", 0), 0u) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
}

TEST(DesktopHost, WithASoundDeviceTheMixerFillsIt)
{
    // SDL's disk driver: a device that writes what it plays into a file, about in real time.
    korvanerun::TempDir home;
    // At least half a second of 16-bit mono at 48 kHz.
    constexpr uintmax_t halfASecond = 48000;
    const fs::path audio = home.path() / "audio.raw";
    const WindowRun run = runWithAudioDriver("disk", home, [&audio] {
        std::error_code error;
        const uintmax_t size = fs::file_size(audio, error);
        return !error && size > halfASecond;
    });
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors.find("no sound"), std::string::npos) << run.errors;
    EXPECT_GT(korvanerun::readFile(audio).size(), halfASecond);
}

} // namespace

namespace {

TEST(DesktopHost, PausesUnderTheWordResumesFromTheSameTickAndQuitsFromPauseKeepingTheHand)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "paced by the wall clock, which an emulated build cannot keep: run natively";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    korvanerun::TempDir home;
    const std::string& x = display.name();
    Game game = startGame(x, home.path(), {"-seed", "3", "-record", "replay.txt"});
    const std::string window = focusedWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    std::this_thread::sleep_for(300ms);
    // Up (the device's Right, turned) flips the intro for the left hand, which Escape must keep; Space
    // starts a game.
    xdotool(x, "key Up");
    xdotool(x, "key space");
    std::this_thread::sleep_for(testpaths::emulated() ? 4000ms : 1500ms);

    // The replay, written as it goes, says when the game has taken each pause; the window then shows
    // a picture that stands still.
    const fs::path record = home.path() / "replay.txt";
    auto pauses = [&record] { return countLines(korvanerun::readFile(record), "hide"); };
    xdotool(x, "key p");
    ASSERT_TRUE(waitUntil(20s, [&] { return pauses() == 1; })) << "P did not pause";
    const std::vector<uint32_t> paused = stillFrame(x, window, 90, 800ms);
    ASSERT_FALSE(paused.empty()) << "the paused game moved";

    // Space resumes and fires nothing; losing the focus pauses again, and getting it back does not
    // resume.
    xdotool(x, "key space");
    std::this_thread::sleep_for(1200ms);
    const std::string other = capture(x, "sh -c 'xlogo >/dev/null 2>&1 & echo $!'");
    std::string logo;
    for (int i = 0; i < 50 && logo.empty(); ++i) {
        std::this_thread::sleep_for(100ms);
        logo = capture(x, "xdotool search --name '^xlogo$'");
    }
    ASSERT_FALSE(logo.empty()) << "no second window to move the focus to";
    xdotool(x, "windowfocus --sync " + logo.substr(0, logo.find('\n')));
    ASSERT_TRUE(waitUntil(20s, [&] { return pauses() == 2; })) << "losing the focus did not pause";
    xdotool(x, "windowfocus --sync " + window);
    std::this_thread::sleep_for(400ms);
    const std::vector<uint32_t> unfocused = stillFrame(x, window, 90, 600ms);
    EXPECT_FALSE(unfocused.empty()) << "regaining the focus resumed";

    // Written as it went: the replay so far, read while the game still runs.
    const std::string replay = korvanerun::readFile(record);
    xdotool(x, "key Escape");
    EXPECT_EQ(game.end(30s), 0);
    if (!other.empty())
        kill(std::stoi(other), SIGTERM);

    // Resuming took up no time of the game's and delivered nothing: the show follows the hide.
    EXPECT_NE(replay.find("hide\nshow\n"), std::string::npos) << replay;
    EXPECT_EQ(replay.find("key Space", replay.find("hide")), std::string::npos) << replay;
    EXPECT_EQ(replay.find("show", replay.rfind("hide")), std::string::npos) << "regaining the focus resumed";
    // Each pause shows the very frame the game had reached, as the replay reaches it offscreen.
    {
        SCOPED_TRACE("paused by P");
        expectPausedOver(paused, replayedFrame(home.path(), replay, "hide", 1));
    }
    {
        SCOPED_TRACE("paused by the lost focus");
        expectPausedOver(unfocused, replayedFrame(home.path(), replay, "hide", 2));
    }

    std::string stored = korvanerun::readFile(home.path() / "Korvane.conf");
    EXPECT_NE(stored.find("Lefthand=1"), std::string::npos) << stored;
}

} // namespace

namespace {

// The frame at the end of an offscreen script, from the right hand, as a first run starts.
std::vector<uint32_t> offscreenFrame(const std::string& script, const std::vector<std::string>& extra = {})
{
    korvanerun::TempDir fresh;
    const std::filesystem::path& dir = fresh.path();
    auto run = korvanerun::runScript(dir, script + "grab offscreen.png\n", {{"XDG_CONFIG_HOME", dir}}, extra);
    EXPECT_EQ(run.status, 0) << run.errors;
    return framePixels(korvanerun::loadFrame(dir / "offscreen.png"));
}

// The picture is turned for a landscape display and not for a portrait one, unless -rotate says
// otherwise, and Down acts as it points on the picture shown: turned, it is the device's Left,
// which flips the intro; unturned it stays Down, which turns the intro's page.
TEST(DesktopHost, APortraitDisplayShowsThePictureUnturnedAndTheArrowsFollow)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "paced by the wall clock, which an emulated build cannot keep: run natively";
    const std::vector<uint32_t> intro = offscreenFrame("wait 500\n");
    const std::vector<uint32_t> flipped = offscreenFrame("wait 500\nkey Left\nwait 100\n");
    const std::vector<uint32_t> nextPage = offscreenFrame("wait 500\nkey Down\nwait 100\n");
    ASSERT_NE(intro, flipped);
    ASSERT_NE(intro, nextPage);
    const struct {
        const char* screen;
        std::vector<std::string> options;
        int rotation;
    } cases[] = {
        {"600x1024x24", {}, 0},
        {"1280x1024x24", {}, 90},
        {"600x1024x24", {"-rotate", "90"}, 90},
        {"1280x1024x24", {"-rotate", "0"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen << (c.options.empty() ? "" : " -rotate ")
                                        << (c.options.empty() ? "" : c.options[1]));
        VirtualDisplay display(c.screen);
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        korvanerun::TempDir home;
        const std::string& x = display.name();
        Game game = startGame(x, home.path(), c.options);
        const std::string window = findWindow(x);
        ASSERT_FALSE(window.empty()) << "no window";
        EXPECT_EQ(frameOnceItIs(x, window, c.rotation, intro), intro);
        EXPECT_NE(deviceFrame(screenshot(x, window), 90 - c.rotation), intro);
        xdotool(x, "windowfocus --sync " + window);
        xdotool(x, "key Down");
        const std::vector<uint32_t>& pointed = c.rotation == 90 ? flipped : nextPage;
        EXPECT_EQ(frameOnceItIs(x, window, c.rotation, pointed), pointed);
        kill(game.pid, SIGTERM);
        EXPECT_EQ(game.end(30s), 0);
    }
}

// A script in a window plays at the pace of its waits and ends as it says, writing no file and no
// setting (it is someone else's replay); a key in the middle of one hands the game to the player, who
// then quits it.
TEST(DesktopHost, AWindowPlaysAScriptAtItsPaceWritingNothingAndAKeyHandsTheGameToThePlayer)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "paced by the wall clock, which an emulated build cannot keep: run natively";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string& x = display.name();
    korvanerun::TempDir home;
    const std::string stored = "[Settings]\nSound=1\nLefthand=0\n";
    korvanerun::writeFile(home.path() / "Korvane.conf", stored);
    // M mutes, and a mute is stored at once when a player presses it.
    const std::string script = "key M\nkey Space\nwait 1500\nkey Up\nwait 500\n";
    korvanerun::writeFile(home.path() / "short.script", script + "grab window.png\nclose\n");
    const auto start = std::chrono::steady_clock::now();
    // Settings that never saw the controls card: a replay neither shows it nor stores that it did.
    Game shortGame = startGame(x, home.path(), {"-platform", "sdl", "-script", "short.script"}, true);
    EXPECT_EQ(shortGame.end(60s), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2000ms) << "played faster than its waits";
    EXPECT_FALSE(std::filesystem::exists(home.path() / "window.png"));
    EXPECT_EQ(korvanerun::readFile(home.path() / "Korvane.conf"), stored);

    korvanerun::writeFile(home.path() / "long.script", "key Space\nwait 60000\nclose\n");
    Game longGame = startGame(x, home.path(), {"-platform", "sdl", "-script", "long.script"}, true);
    const std::string window = focusedWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    std::this_thread::sleep_for(500ms);
    // A loaded machine may hold the window's first frames back, so the replay is given a few seconds to
    // show that it moves; a card over it would hold it still for all of them.
    const std::vector<uint32_t> early = deviceFrame(screenshot(x, window), 90);
    bool moved = false;
    for (auto end = std::chrono::steady_clock::now() + 8s;
         !moved && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(250ms);
        moved = deviceFrame(screenshot(x, window), 90) != early;
    }
    EXPECT_TRUE(moved) << "the replay stands still, as under a card";
    xdotool(x, "key space");
    std::this_thread::sleep_for(500ms);
    xdotool(x, "key Escape");
    EXPECT_EQ(longGame.end(30s), 0) << "the replay kept the game";
}

// The first start shows the controls card over the title, and the game stands still under it until a
// key, which closes it and does nothing else; from then on the settings remember it, and the next
// start goes straight to the title.
TEST(DesktopHost, TheFirstStartShowsTheControlsCardUntilAKeyAndTheNextDoesNot)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "paced by the wall clock, which an emulated build cannot keep: run natively";
    // The card as F1 shows it at once offscreen, turned back from the upright view to the device's.
    korvanerun::TempDir offscreen;
    auto run =
        korvanerun::runScript(offscreen.path(), "viewkey F1\ngrabview card.png\n",
                              {{"XDG_CONFIG_HOME", offscreen.path()}}, {"-seed", "3", "-rotate", "90"});
    ASSERT_EQ(run.status, 0) << run.errors;
    const QPixmap upright = korvanerun::loadFrame(offscreen.path() / "card.png");
    ASSERT_EQ(upright.width(), 320);
    std::vector<uint32_t> card;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 240; ++x)
            card.push_back(upright.pixel(y, 239 - x) | 0xff000000u);

    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string& x = display.name();
    korvanerun::TempDir home;
    Game first = startGame(x, home.path(), {"-seed", "3", "-record", "first.txt"}, true);
    std::string window = focusedWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    EXPECT_EQ(frameOnceItIs(x, window, 90, card), card) << "no card over the first frame";
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(deviceFrame(screenshot(x, window), 90), card) << "the game moved under the card";
    // Space would start a game; closing the card, it only closes it.
    xdotool(x, "key space");
    EXPECT_TRUE(waitUntil(20s, [&] {
        return korvanerun::readFile(home.path() / "Korvane.conf").find("ControlsShown=1") !=
               std::string::npos;
    })) << "closing the card was not stored";
    xdotool(x, "key Escape");
    EXPECT_EQ(first.end(30s), 0);
    const std::string replay = korvanerun::readFile(home.path() / "first.txt");
    EXPECT_NE(replay.find("hide\nshow\n"), std::string::npos) << replay;
    EXPECT_EQ(replay.find("key Space"), std::string::npos) << replay;

    Game second = startGame(x, home.path(), {"-seed", "3", "-record", "second.txt"}, true);
    window = focusedWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    // The first picture it shows, whenever a loaded machine lets it come, is not the card.
    std::vector<uint32_t> shown;
    waitUntil(20s, [&] {
        shown = deviceFrame(screenshot(x, window), 90);
        return std::any_of(shown.begin(), shown.end(), [](uint32_t p) { return (p & 0xffffffu) != 0; });
    });
    EXPECT_NE(shown, card);
    xdotool(x, "key Escape");
    EXPECT_EQ(second.end(30s), 0);
    EXPECT_EQ(korvanerun::readFile(home.path() / "second.txt").find("hide\n"), std::string::npos);
}

// The game-over screen of a replay's game: the first picture that stands still for ten seconds. The
// statistics stay up for thirty; a quiet field in play can look the same in grabs a second apart, so
// the grabs come every quarter of a second and the run asked of them is long.
std::vector<uint32_t> gameOverFrame(const std::filesystem::path& dir, const std::string& replay)
{
    constexpr int grabs = 800, stillGrabs = 40;
    std::string script = replay;
    for (int i = 0; i < grabs; ++i)
        script += "wait 250\ngrab s" + std::to_string(i) + ".png\n";
    auto run = korvanerun::runScript(dir, script, {{"XDG_CONFIG_HOME", dir}});
    EXPECT_EQ(run.status, 0) << run.errors;
    std::string still;
    int stillFor = 0;
    for (int i = 0; i < grabs; ++i) {
        const std::string name = std::string("s").append(std::to_string(i)).append(".png");
        const std::string frame = korvanerun::readFile(dir / name);
        stillFor = frame == still ? stillFor + 1 : 1;
        still = frame;
        if (stillFor == stillGrabs)
            return framePixels(korvanerun::loadFrame(dir / name));
    }
    return {};
}

TEST(DesktopHost, AGameRecordedInTheWindowReplaysOffscreenToTheSameStatistics)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "paced by the wall clock, which an emulated build cannot keep: run natively";
    VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    const std::string& x = display.name();
    korvanerun::TempDir home;
    Game game = startGame(x, home.path(), {"-record", "replay.txt"});
    const std::string window = focusedWindow(x);
    ASSERT_FALSE(window.empty()) << "no window";
    std::this_thread::sleep_for(300ms);
    for (const char* key :
         {"space", "Left", "Up", "Up", "Right", "Right", "Right", "Up", "Down", "Left", "Up"}) {
        xdotool(x, std::string("key ") + key);
        std::this_thread::sleep_for(250ms);
    }
    // Nothing more is played: the replay so far says when the game will be lost and how it ends.
    korvanerun::TempDir offscreen;
    const std::string played = korvanerun::readFile(home.path() / "replay.txt");
    const std::vector<uint32_t> over = gameOverFrame(offscreen.path(), played);
    ASSERT_FALSE(over.empty()) << "the replayed game never ended";

    bool seen = false;
    int unreadable = 0, polls = 0;
    for (auto end = std::chrono::steady_clock::now() + 240s;
         !seen && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(500ms);
        const Shot shot = screenshot(x, window);
        unreadable += shot.width == 0;
        ++polls;
        seen = deviceFrame(shot, 90) == over;
    }
    EXPECT_TRUE(seen) << "the window never showed the replay's statistics; " << unreadable << " of " << polls
                      << " screenshots could not be read; the replay recorded since:\n"
                      << korvanerun::readFile(home.path() / "replay.txt").substr(played.size());
    xdotool(x, "key Escape");
    EXPECT_EQ(game.end(30s), 0);

    // The whole replay, quit from the statistics as the player did.
    std::string replay = korvanerun::readFile(home.path() / "replay.txt");
    ASSERT_GE(replay.size(), played.size());
    EXPECT_EQ(replay.compare(0, played.size(), played), 0);
    const size_t escape = replay.rfind("key Escape\n");
    ASSERT_NE(escape, std::string::npos) << replay;
    replay.insert(escape, "grab quit.png\n");
    auto run = korvanerun::runScript(offscreen.path(), replay, {{"XDG_CONFIG_HOME", offscreen.path()}});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(framePixels(korvanerun::loadFrame(offscreen.path() / "quit.png")), over);
}

// The game in a child with these variables set (an empty value unsets one), its standard error in
// `errors`.
pid_t startGame(const Environment& env, const fs::path& errors)
{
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
        execGame();
    }
    return pid;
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
        execWords(std::move(words));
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
    markControlsShown(home.path());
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
    EXPECT_EQ(waitFor(pid, 30s), 0) << korvanerun::readFile(home.path() / "stderr.txt");
    const std::string stored = korvanerun::readFile(home.path() / "Korvane.conf");
    EXPECT_NE(stored.find("Lefthand=1"), std::string::npos) << stored;
}

} // namespace
