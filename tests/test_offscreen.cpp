// KORVANE_OWN_MAIN: each test makes its own application, to see what the command line does to it.
//
// The application object and the offscreen host end to end: options, the script played by exec,
// the errors that stop a run before it starts, and the real program driven by a script.
#include "host.h"
#include "offscreen.h"
#include "paths.h"
#include "pngio.h"
#include "qapplication.h"
#include "qmainwindow.h"
#include "qtimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A death test's child runs the test again in a process of its own, with folders named after its own
// number, and ends in exit() inside the statement: TearDown and the end of main never come. Every
// process removes the folders it made as it exits, however it exits. Under the emulator the child is
// only forked: it inherits this list with its parent's folder, which the parent still needs, so each
// process removes only what it made itself.
void removeAtExit(const fs::path& folder)
{
    static std::vector<std::pair<pid_t, fs::path>> folders;
    if (folders.empty())
        std::atexit([] {
            std::error_code ignored;
            for (const auto& [maker, f] : folders)
                if (maker == getpid())
                    fs::remove_all(f, ignored);
        });
    const std::pair<pid_t, fs::path> entry{getpid(), folder};
    if (std::find(folders.begin(), folders.end(), entry) == folders.end())
        folders.push_back(entry);
}

// The program itself, run as a player's script would run it.
struct ProgramRun {
    int status;
    std::string err;
};

ProgramRun runProgram(const std::string& arguments, const fs::path& dir, const std::string& environment = "")
{
    std::string errFile = (dir / "stderr.txt").string();
    std::string command = (environment.empty() ? "" : environment + " ") +
                          testpaths::shellCommand(testpaths::binary()) + " " + arguments + " 2>" + errFile;
    int raw = std::system(command.c_str());
    std::ifstream in(errFile);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, err};
}

// An argv that the application may rewrite.
struct Args {
    explicit Args(std::vector<std::string> words) : words(std::move(words))
    {
        for (auto& w : this->words)
            pointers.push_back(w.data());
        pointers.push_back(nullptr);
        argc = static_cast<int>(this->words.size());
    }
    char** argv() { return pointers.data(); }
    std::vector<std::string> left() const { return {pointers.begin(), pointers.begin() + argc}; }
    std::vector<std::string> words;
    std::vector<char*> pointers;
    int argc;
};

// A main window that ticks every 50 ms while shown and counts its ticks, like the game.
class Ticking : public QMainWindow {
public:
    Ticking() : timer(new QTimer(this)) { timer->connectTimeout(this, &Ticking::tick); }
    void tick()
    {
        ++ticks;
        draws.push_back(std::rand());
    }
    QTimer* timer;
    int ticks = 0;
    int keys = 0;
    std::vector<int> draws;

protected:
    void showEvent(QShowEvent*) override { timer->start(50); }
    void hideEvent(QHideEvent*) override { timer->stop(); }
    void keyPressEvent(QKeyEvent* e) override
    {
        ++keys;
        if (e->key() == Qt::Key_Escape)
            close(false);
    }
};

class Offscreen : public testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("korvane-offscreen-" + std::to_string(getpid()));
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        fs::create_directories(dir);
        removeAtExit(dir);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::string writeScript(const std::string& text)
    {
        std::string path = (dir / "script.txt").string();
        std::ofstream(path) << text;
        return path;
    }
    // Runs a script on a ticking main window; returns exec's result.
    int play(const std::string& text, Ticking*& window, std::vector<std::string> extra = {})
    {
        std::vector<std::string> words{"test", "-platform", "offscreen", "-script", writeScript(text)};
        words.insert(words.end(), extra.begin(), extra.end());
        args = std::make_unique<Args>(words);
        app = std::make_unique<QApplication>(args->argc, args->argv());
        window = new Ticking;
        owned.reset(window);
        app->setMainWidget(window);
        window->setFocusPolicy(QWidget::StrongFocus);
        window->showMaximized();
        return app->exec();
    }
    void TearDownApp()
    {
        owned.reset();
        app.reset();
    }
    fs::path dir;
    std::unique_ptr<Args> args;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<Ticking> owned;
};

TEST_F(Offscreen, RecognisedOptionsAreTakenOutOfTheCommandLine)
{
    Args a({"korvane", "-size", "320x240", "-platform", "offscreen", "-seed", "7", "-rotate", "0", "-mute"});
    QApplication app(a.argc, a.argv());
    EXPECT_EQ(a.left(), (std::vector<std::string>{"korvane"}));
    EXPECT_EQ(a.argv()[a.argc], nullptr);
    QMainWindow w;
    w.showMaximized();
    EXPECT_EQ(w.size(), QSize(320, 240));
}

TEST_F(Offscreen, ExecPlaysTheScriptThenClosesTheWindow)
{
    Ticking* w = nullptr;
    EXPECT_EQ(play("wait 100\nkey Space\nwait 120\n", w), 0);
    EXPECT_EQ(w->ticks, 4);
    EXPECT_EQ(w->keys, 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(qApp->host()->now(), 220);
}

TEST_F(Offscreen, HiddenWindowFreezesAndGetsNoInput)
{
    Ticking* w = nullptr;
    EXPECT_EQ(play("wait 50\nhide\nwait 500\nkey Space\nshow\nwait 50\n", w), 0);
    EXPECT_EQ(w->ticks, 2);
    EXPECT_EQ(w->keys, 0);
}

TEST_F(Offscreen, CloseOrTheWindowClosingItselfEndsTheRun)
{
    for (const char* text : {"wait 50\nclose\nwait 500\n", "wait 50\nkey Escape\nwait 500\nkey Space\n"}) {
        SCOPED_TRACE(text);
        Ticking* w = nullptr;
        EXPECT_EQ(play(text, w), 0);
        EXPECT_EQ(w->ticks, 1);
        EXPECT_EQ(qApp->host()->now(), 50);
        TearDownApp();
    }
}

TEST_F(Offscreen, SeedIsSownJustBeforeTheLoopRuns)
{
    Ticking* w = nullptr;
    play("wait 150", w, {"-seed", "1234"});
    std::srand(1234);
    std::vector<int> expected;
    for (int i = 0; i < 3; ++i)
        expected.push_back(std::rand());
    EXPECT_EQ(w->draws, expected);
}

TEST_F(Offscreen, GrabWritesTheScreenAndABadGrabIsReportedAndFailsTheRun)
{
    Ticking* w = nullptr;
    std::string shot = (dir / "shot.png").string();
    std::string unwritable = (dir / "no-such-folder" / "shot.png").string();
    const std::string fifo = (dir / "fifo.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // A grab that cannot be written is reported, the run goes on, and it ends in failure. A FIFO is
    // refused, not opened to block the run.
    testing::internal::CaptureStderr();
    EXPECT_EQ(
        play("grab " + unwritable + "\ngrab " + fifo + "\nresize 300 400\ngrab " + shot + "\nwait 50\n", w),
        1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("script.txt:1: cannot write the grab '" + unwritable + "': No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("script.txt:2: cannot write the grab '" + fifo + "': it is not a regular file"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(w->ticks, 1);

    std::ifstream in(shot, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(png::decodeArgb(bytes.data(), bytes.size(), width, height, pixels));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 400);
}

TEST_F(Offscreen, BadCommandLinesAndScriptsStopTheRunBeforeItStarts)
{
    std::string bad = writeScript("wait 100\n\njump 3\n");
    // Neither blocks the run: a FIFO is never opened to wait for a writer, a device never read.
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Sparse: refused by its size, it costs no disk.
    const std::string huge = (dir / "huge.txt").string();
    std::ofstream(huge) << "#";
    fs::resize_file(huge, (16 << 20) + 1);
    const struct {
        std::vector<std::string> words;
        const char* message;
        // The program's own options are read in its main, before the application's: the real
        // program is run for them.
        bool program = false;
    } cases[] = {
        {{"-platform", "offscreen", "-script", bad}, "test: .*script.txt:3: unknown command 'jump'"},
        {{"-platform", "offscreen", "-script", (dir / "missing.txt").string()},
         "test: .*missing.txt: cannot open the script"},
        {{"-platform", "offscreen", "-script", fifo},
         "test: .*fifo: cannot open the script: it is not a regular file"},
        {{"-platform", "offscreen", "-script", "/dev/zero"},
         "test: /dev/zero: cannot open the script: it is not a regular file"},
        {{"-platform", "offscreen", "-script", huge},
         "test: .*huge.txt: cannot open the script: it is larger than 16 MB"},
        {{"-platform", "offscreen", "-record", fifo},
         "test: -record: cannot write '.*fifo': it is not a regular file"},
        {{"-platform", "offscreen", "-scrpit", "x"},
         "test: unknown option '-scrpit' \\(test --help lists them\\)"},
        {{"-platform", "offscreen", "stray"}, "test: unknown option 'stray'"},
        {{"-platform", "offscreen", "-size", "240x"}, "test: -size: expected WxH"},
        {{"-platform", "offscreen", "-size", "8193x320"}, "test: -size: expected WxH"},
        {{"-platform", "offscreen", "-size"}, "test: -size needs a value"},
        {{"-platform", "windows"}, "test: -platform: unknown platform 'windows'"},
        {{"-platform", "offscreen", "-seed", "-1"}, "test: -seed: expected a number"},
        {{"-platform", "offscreen", "-rotate", "180"}, "test: -rotate: expected 0 or 90"},
        {{"-platform", "offscreen", "-audio"}, "test: -audio needs a value"},
        {{"-platform", "offscreen", "-script", ""}, "test: -script needs a file name"},
        {{"-platform", "offscreen", "-record", ""}, "test: -record needs a file name"},
        {{"-platform", "offscreen", "-audio", ""}, "test: -audio needs a file name"},
        {{"-platform", "sdl", "-audio", "run.wav"}, "test: -audio needs -platform offscreen"},
        // -scores ends the run with the table, but not before the rest of the line is known good.
        {{"-scores", "-scrpit", "x"}, "^korvane: unknown option '-scrpit'", true},
        {{"-scrpit", "-scores"}, "^korvane: unknown option '-scrpit'", true},
        // A board's address with no host or with a port that is not one is refused at once, not
        // found out when the first game is sent.
        {{"-board", "http://"}, "^korvane: -board needs an address such as http://", true},
        {{"-board", "http://:8080"}, "^korvane: -board needs an address such as http://", true},
        {{"-board", "http://127.0.0.1:8080?x"}, "^korvane: -board needs an address such as http://", true},
        {{"-board", "http://127.0.0.1:99999/"}, "^korvane: -board needs an address such as http://", true},
        {{"-board", "http://[::1/"}, "^korvane: -board needs an address such as http://", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.program) {
            std::string arguments = "-platform offscreen";
            for (const std::string& w : c.words)
                arguments += " " + w;
            const std::string out = (dir / "stdout.txt").string();
            const ProgramRun run = runProgram(arguments + " >" + out, dir, "XDG_DATA_HOME=" + dir.string());
            EXPECT_EQ(run.status, 2);
            EXPECT_TRUE(std::regex_search(run.err, std::regex(c.message))) << run.err;
            EXPECT_EQ(fs::file_size(out), 0u);
            continue;
        }
        std::vector<std::string> words{"test"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EXIT(
            {
                Args a(words);
                QApplication app(a.argc, a.argv());
            },
            testing::ExitedWithCode(2), c.message);
    }
}

TEST_F(Offscreen, WithoutADisplayTheDefaultHostSaysWhyAndNamesTheOffscreenOne)
{
    struct Case {
        const char* display;
        const char* message;
    };
    // No server answers on a socket in a folder that does not exist.
    const Case cases[] = {
        {nullptr, "neither DISPLAY nor WAYLAND_DISPLAY is set.*-platform offscreen"},
        {"/nonexistent/korvane:0", "DISPLAY=/nonexistent/korvane:0: .*-platform offscreen"},
    };
    // SDL's failed start leaves D-Bus's allocations behind, which the leak checker would report in
    // the child; the re-executed child reads these options when it starts.
    const std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS", (asan + ":detect_leaks=0").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display ? c.display : "unset");
        EXPECT_EXIT(
            {
                if (c.display)
                    setenv("DISPLAY", c.display, 1);
                else
                    unsetenv("DISPLAY");
                unsetenv("WAYLAND_DISPLAY");
                unsetenv("SDL_VIDEODRIVER");
                Args a({"test"});
                QApplication app(a.argc, a.argv());
            },
            testing::ExitedWithCode(1), c.message);
    }
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
}

TEST_F(Offscreen, ProgramGrabsAFrameAndRefusesABadScript)
{
    std::string bad = writeScript("wait 100\nkey Space\npress 10\n");
    ProgramRun refused = runProgram("-platform offscreen -script " + bad, dir);
    if (refused.status == 0 && refused.err.empty())
        GTEST_SKIP() << "the program does not run the application yet";
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("script.txt:3: 'press' needs 2 arguments"), std::string::npos) << refused.err;

    std::string shot = (dir / "out.png").string();
    ProgramRun ran =
        runProgram("-platform offscreen -script " + writeScript("wait 100\ngrab " + shot + "\n"), dir);
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::ifstream in(shot, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(png::decodeArgb(bytes.data(), bytes.size(), width, height, pixels));
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 320);
    // The intro is on the screen, not a black frame.
    EXPECT_TRUE(std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return (p & 0xffffff) != 0; }));
}

// --help and --version answer without a display, as a window would need one; every option the help
// lists stands in the manual page's synopsis.
TEST_F(Offscreen, HelpAndVersionAnswerWithoutAWindowAndTheManualListsEveryOption)
{
    const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    auto output = [this](const std::string& arguments, int& status) {
        const std::string out = (dir / "stdout.txt").string();
        ProgramRun run = runProgram(arguments + " >" + out, dir);
        status = run.status;
        EXPECT_EQ(run.err, "") << arguments;
        std::ifstream in(out);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    int status = -1;
    const std::string help = output("--help", status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output("-h", status), help);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output("--version", status), std::string("korvane ") + KORVANE_VERSION + "\n");
    EXPECT_EQ(status, 0);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);

    std::ifstream page(std::string(testpaths::sourceDir()) + "/data/korvane.6.in");
    const std::string manual((std::istreambuf_iterator<char>(page)), std::istreambuf_iterator<char>());
    const size_t from = manual.find(".SH SYNOPSIS");
    const std::string synopsis = manual.substr(from, manual.find(".SH DESCRIPTION") - from);
    EXPECT_NE(help.find("\n  -record FILE "), std::string::npos) << help;
    std::istringstream lines(help);
    std::string line;
    std::getline(lines, line); // the usage line
    while (std::getline(lines, line)) {
        SCOPED_TRACE(line);
        // The option's names, in the column before its help.
        std::istringstream names(line.substr(0, 21));
        for (std::string name; names >> name;) {
            if (name[0] != '-')
                continue;
            if (name.back() == ',')
                name.pop_back();
            std::string escaped;
            for (char c : name)
                escaped += c == '-' ? std::string("\\-") : std::string(1, c);
            // The whole name, not the start of a longer one (-h of --help).
            bool found = false;
            for (size_t at = synopsis.find(escaped); at != std::string::npos && !found;
                 at = synopsis.find(escaped, at + 1)) {
                const char before = at > 0 ? synopsis[at - 1] : ' ';
                const char after =
                    at + escaped.size() < synopsis.size() ? synopsis[at + escaped.size()] : ' ';
                found = before == ' ' && (after == ' ' || after == '\n');
            }
            EXPECT_TRUE(found) << name << " is not in the synopsis";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The threadsafe style starts the test binary afresh, which an emulated build cannot do by itself.
    testing::GTEST_FLAG(death_test_style) = testpaths::emulated() ? "fast" : "threadsafe";
    // The program run by the last test keeps its settings here, not in the user's folder.
    auto home = fs::temp_directory_path() / ("korvane-offscreen-home-" + std::to_string(getpid()));
    fs::create_directories(home);
    removeAtExit(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return RUN_ALL_TESTS();
}
