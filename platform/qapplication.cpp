#include "qapplication.h"

#include "bounded_read.h"
#include "host.h"
#include "program.h"
#include "qtimer.h"
#include "qwidget.h"
#include "recorder.h"
#include "script.h"
#include "translation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

thread_local QApplication* QApplication::instance_ = nullptr;

namespace {

constexpr int statusBadUsage = 2;
constexpr int statusNoHost = 1;

[[noreturn]] void fail(int status, const std::string& message)
{
    std::fprintf(stderr, "%s%s\n", program::prefix().c_str(), message.c_str());
    std::fflush(stderr);
    std::exit(status);
}

std::string hostNames();

struct Option {
    const char* name;
    const char* value; // what it takes, null when nothing
    const char* help;
};

// Every option the application takes, as --help lists them.
constexpr Option applicationOptions[] = {
    {"-platform", "NAME", "where the game shows: in a window, on a page, or nowhere"},
    {"-size", "WxH", "the device's screen in pixels, 240x320 unless given"},
    {"-script", "FILE", "play an input script (- reads standard input); in a window it is a replay"},
    {"-seed", "N", "start the random numbers from N"},
    {"-rotate", "0|90", "in a window: the picture unturned (0) or turned a quarter (90)"},
    {"-audio", "FILE", "offscreen: write the run's sound into FILE as WAV"},
    {"-record", "FILE", "write the game as it is played into FILE, a script that replays it"},
    {"-mute", nullptr, "start with the sound off, leaving the stored choice as it is"},
    {"-keep-games", nullptr, "keep a script's games among the best games, as a player's are"},
    {"-h, --help", nullptr, "print the options and end"},
    {"--version", nullptr, "print the program's name and version and end"},
};

std::vector<Option>& programOptions()
{
    static std::vector<Option> options;
    return options;
}

const Option* findOption(const std::string& word)
{
    for (const Option& o : applicationOptions) {
        if (word == o.name)
            return &o;
    }
    return nullptr;
}

void printHelp()
{
    std::vector<Option> all(std::begin(applicationOptions), std::end(applicationOptions));
    // The program's own options before the two that end every run.
    all.insert(all.end() - 2, programOptions().begin(), programOptions().end());
    std::printf("Usage: %s [OPTION]...\n", program::name().c_str());
    for (const Option& o : all) {
        const std::string left = std::string(o.name) + (o.value ? std::string(" ") + o.value : "");
        const bool hosts = std::string(o.name) == "-platform";
        std::printf("  %-18s %s%s\n", left.c_str(), o.help, hosts ? (" (" + hostNames() + ")").c_str() : "");
    }
}

std::optional<QSize> parseSize(const std::string& text)
{
    auto x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    auto w = script::parseNumber(text.substr(0, x), script::maxScreenSide);
    auto h = script::parseNumber(text.substr(x + 1), script::maxScreenSide);
    if (!w || !h)
        return std::nullopt;
    return QSize(static_cast<int>(*w), static_cast<int>(*h));
}

bool readScript(const std::string& path, std::string& text, std::string& reason)
{
    if (path == "-")
        return safe::readAll(STDIN_FILENO, script::maxScriptBytes, text, reason);
    return safe::readFile(path, script::maxScriptBytes, text, reason);
}

const HostKind* findHost(const std::string& name)
{
    for (const HostKind& kind : hostKinds()) {
        if (name == kind.name)
            return &kind;
    }
    return nullptr;
}

std::string hostNames()
{
    std::string names;
    for (const HostKind& kind : hostKinds())
        names += (names.empty() ? "" : ", ") + std::string(kind.name);
    return names;
}

// The host the command line asks for, else the one that plays scripts when a script is given, else
// the first that can open here.
const HostKind& chooseHost(const std::string& platform, bool hasScript)
{
    if (!platform.empty()) {
        const HostKind* kind = findHost(platform);
        if (!kind)
            fail(statusBadUsage, "-platform: unknown platform '" + platform + "' (" + hostNames() + ")");
        if (hasScript && !kind->playsScripts)
            fail(statusBadUsage, "-script: the platform '" + platform + "' plays no scripts");
        return *kind;
    }
    std::string why;
    for (const HostKind& kind : hostKinds()) {
        if (hasScript ? kind.scriptsByDefault : kind.available && kind.available(why))
            return kind;
    }
    fail(statusNoHost, "no display to open a window on" + (why.empty() ? "" : " (" + why + ")") +
                           "; run with -platform offscreen");
}

} // namespace

// A watched game's game-over screen stays as long as the game itself would keep it.
constexpr long long watchedGameOverMs = 30000;

struct QApplication::PendingWatch {
    script::Result replay;
};

namespace {

// What the words of a command line ask for.
struct CommandLine {
    std::string platform, scriptPath, recordPath;
    bool askedToKeepGames = false;
    bool startsMuted = false;
    std::optional<unsigned> seed;
    HostOptions options;
};

// Reads every word of the command line: --help and --version are answered at once, before
// anything could open a window, and the first word that is no option of ours, or an option without
// a good value, ends the program with status 2.
CommandLine readCommandLine(int argc, char** argv)
{
    CommandLine line;
    HostOptions& options = line.options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help") {
            printHelp();
            std::exit(0);
        }
        if (option == "--version") {
            std::printf("%s %s\n", program::name().c_str(), KORVANE_VERSION);
            std::exit(0);
        }
        const Option* known = findOption(option);
        if (!known)
            fail(statusBadUsage,
                 "unknown option " + script::quoted(option) + " (" + program::name() + " --help lists them)");
        if (option == "-mute") {
            line.startsMuted = true;
            continue;
        }
        if (option == "-keep-games") {
            line.askedToKeepGames = true;
            continue;
        }
        if (i + 1 >= argc)
            fail(statusBadUsage, option + " needs a value");
        std::string value = argv[++i];
        // An empty name would quietly turn the option off: no script played, no replay written.
        if (value.empty() && std::strcmp(known->value, "FILE") == 0)
            fail(statusBadUsage, option + " needs a file name");
        if (option == "-platform") {
            line.platform = value;
        } else if (option == "-size") {
            auto size = parseSize(value);
            if (!size)
                fail(statusBadUsage,
                     "-size: expected WxH with sides of 0 to 8192, got " + script::quoted(value));
            options.size = *size;
        } else if (option == "-script") {
            line.scriptPath = value;
        } else if (option == "-record") {
            line.recordPath = value;
        } else if (option == "-audio") {
            options.audioPath = value;
        } else if (option == "-seed") {
            auto seed = script::parseNumber(value, script::maxSeed);
            if (!seed)
                fail(statusBadUsage,
                     "-seed: expected a number from 0 to 4294967295, got " + script::quoted(value));
            line.seed = static_cast<unsigned>(*seed);
        } else {
            if (value != "0" && value != "90")
                fail(statusBadUsage, "-rotate: expected 0 or 90, got " + script::quoted(value));
            options.rotation = value == "0" ? 0 : 90;
        }
    }
    return line;
}

} // namespace

void QApplication::checkCommandLine(int argc, char** argv)
{
    program::setName(argc > 0 ? argv[0] : nullptr);
    readCommandLine(argc, argv);
}

QApplication::QApplication(int& argc, char** argv) : previous_(instance_)
{
    instance_ = this;

    std::vector<script::Setting> replaySettings;
    bool replay = false;
    program::setName(argc > 0 ? argv[0] : nullptr);
    CommandLine line = readCommandLine(argc, argv);
    const std::string& platform = line.platform;
    const std::string& scriptPath = line.scriptPath;
    const std::string& recordPath = line.recordPath;
    const bool askedToKeepGames = line.askedToKeepGames;
    HostOptions& options = line.options;
    startsMuted_ = line.startsMuted;
    if (line.seed) {
        hasSeed_ = true;
        seed_ = *line.seed;
    }
    // Every word was an option of ours: nothing is left for the program.
    argc = argc > 0 ? 1 : 0;
    argv[argc] = nullptr;

    options.hasScript = !scriptPath.empty();
    const HostKind& kind = chooseHost(platform, options.hasScript);
    // Only a virtual clock can place each sound at its exact sample.
    if (!options.audioPath.empty() && !kind.scriptsByDefault)
        fail(statusBadUsage, "-audio needs -platform offscreen");
    if (options.hasScript) {
        std::string text, reason;
        if (!readScript(scriptPath, text, reason))
            fail(statusBadUsage, scriptPath + ": cannot open the script: " + reason);
        options.scriptName = scriptPath == "-" ? "stdin" : scriptPath;
        // The whole script is checked before anything happens, so a bad line never stops a run
        // halfway.
        script::Result parsed = script::parse(text);
        if (!parsed.ok())
            fail(statusBadUsage,
                 options.scriptName + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error);
        options.script = std::move(parsed.commands);
        replay = parsed.isReplay();
        replaySettings = std::move(parsed.settings);
        if (!hasSeed_ && parsed.hasSeed) {
            hasSeed_ = true;
            seed_ = parsed.seed;
        }
    }

    // Opened before any window, so that a replay that cannot be written stops the run at once.
    std::unique_ptr<record::Recorder> recorder;
    if (!recordPath.empty()) {
        recorder = std::make_unique<record::Recorder>();
        std::string reason;
        if (!recorder->open(recordPath, reason))
            fail(statusBadUsage, "-record: " + reason);
        // A replay is only the same game from the same seed.
        if (!hasSeed_) {
            hasSeed_ = true;
            seed_ = std::random_device{}();
        }
        recorder->seed(seed_);
    }

    std::string error;
    host_ = kind.make(options, error);
    if (!host_)
        fail(statusNoHost, error);
    // A script watched in a window or on a page is someone else's game, whatever it opens with; an
    // empty one only starts the page on the script's clock, and the player plays.
    if (options.hasScript && (replay || (!host_->headless() && !options.script.empty())))
        host_->watchReplay(std::move(replaySettings));
    // A person plays a window that plays no script; a script stands in for one only when asked. A run
    // that -record writes whole is that one replay, and keeps no game of its own.
    keepsGames_ = recordPath.empty() && !host_->watchingReplay() &&
                  (askedToKeepGames || (!host_->headless() && !options.hasScript)) &&
                  !host_->repeatsAFixedGame();
    if (recorder)
        host_->record(std::move(recorder));
}

void QApplication::describeProgramOption(const char* name, const char* value, const char* help)
{
    programOptions().push_back({name, value, help});
}

QApplication::QApplication(std::unique_ptr<Host> host) : previous_(instance_), host_(std::move(host))
{
    instance_ = this;
}

bool QApplication::keepsGames() const
{
    return keepsGames_ && !(host_ && host_->watchingReplay());
}

bool QApplication::watchGame(const std::string& replay, std::string& error)
{
    script::Result parsed = script::parse(replay);
    if (!parsed.ok()) {
        error = "line " + std::to_string(parsed.errorLine) + ": " + parsed.error;
        return false;
    }
    if (!parsed.hasSeed) {
        error = "not a recorded game: it has no seed line";
        return false;
    }
    pendingWatch_ = std::make_unique<PendingWatch>(PendingWatch{std::move(parsed)});
    return true;
}

void QApplication::playPendingWatch()
{
    if (!pendingWatch_ || !host_)
        return;
    const std::unique_ptr<PendingWatch> watch = std::move(pendingWatch_);
    endRun();
    host_->watchReplay(watch->replay.settings);
    beginRun();
    seeder_(watch->replay.seed);
    host_->watchStarts();
    // A host whose loop must not block (a page) plays it from its loop, and ends it there.
    if (host_->watchesInItsLoop(watch->replay.commands, watchedGameOverMs))
        return;
    for (const script::Command& c : watch->replay.commands) {
        if (!host_->watchGoesOn())
            break;
        host_->play(c, "the watched game");
    }
    if (host_->watchGoesOn())
        host_->advance(watchedGameOverMs);
    finishWatch(true);
}

void QApplication::finishWatch(bool tellProgram)
{
    host_->watchEnds();
    endRun();
    host_->stopWatching();
    beginRun();
    if (tellProgram && watchEnded_)
        watchEnded_();
}

bool QApplication::beginGameReplay(const std::string& path, unsigned seed,
                                   const std::vector<StoredSetting>& settings, std::string& error)
{
    auto recorder = std::make_unique<record::Recorder>();
    if (!recorder->open(path, error))
        return false;
    recorder->seed(seed);
    for (const StoredSetting& s : settings)
        recorder->setting(s.name, s.group, s.key, s.value);
    host_->recordFromHere(std::move(recorder));
    return true;
}

void QApplication::replayStartsWith(int key)
{
    if (record::Recorder* recorder = host_->recorder())
        recorder->key(key);
}

void QApplication::replayStartsWith(QPoint press)
{
    if (record::Recorder* recorder = host_->recorder())
        recorder->pointer(press.x(), press.y(), true);
}

void QApplication::endGameReplay()
{
    host_->stopRecording();
}

QApplication::~QApplication()
{
    endRun();
    host_.reset();
    if (instance_ == this)
        instance_ = previous_;
}

void QApplication::showOverlay(std::unique_ptr<Overlay> overlay)
{
    if (host_)
        host_->viewer().open(std::move(overlay));
}

void QApplication::closeOverlay()
{
    if (host_)
        host_->viewer().close();
}

void QApplication::updateOverlay()
{
    if (host_)
        host_->viewer().redraw();
}

Overlay* QApplication::overlay() const
{
    return host_ ? host_->viewer().programOverlay() : nullptr;
}

bool QApplication::introducesControls() const
{
    return host_ && runsBegun_ == 1 && host_->viewer().introducesKeys() && !host_->watchingReplay();
}

void QApplication::showControlsCard(std::function<void()> closed)
{
    if (host_)
        host_->viewer().showControlsCard(std::move(closed));
}

void QApplication::playerFilesChanged()
{
    if (host_)
        host_->playerFilesChanged();
}

std::optional<std::string> QApplication::playerFolder() const
{
    return host_ ? host_->settingsFolder() : std::nullopt;
}

Mixer* QApplication::mixer() const
{
    return host_ ? host_->mixer() : nullptr;
}

void QApplication::beginRun()
{
    if (run_ || !makeRun_)
        return;
    ++runsBegun_;
    run_ = makeRun_();
}

void QApplication::endRun()
{
    // An overlay may hold on to the run's widgets: it goes first.
    if (host_)
        host_->viewer().reset();
    run_.reset();
}

void QApplication::setMainWidget(QWidget* widget)
{
    mainWidget_ = widget;
}

QWidget* QApplication::focusWidget() const
{
    if (focusWidget_)
        return focusWidget_;
    if (!mainWidget_)
        return nullptr;
    // Depth first, the main widget itself first.
    std::vector<QWidget*> pending{mainWidget_};
    while (!pending.empty()) {
        QWidget* w = pending.back();
        pending.pop_back();
        if (w->focusPolicy() != QWidget::NoFocus)
            return w;
        const auto& kids = w->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (auto* child = dynamic_cast<QWidget*>(*it))
                pending.push_back(child);
        }
    }
    return mainWidget_;
}

int QApplication::exec()
{
    beginRun();
    // Seeded here, after the main window's constructor has seeded from the clock.
    if (hasSeed_)
        seeder_(seed_);
    int code = host_->exec();
    endRun();
    return code;
}

void QApplication::exit(int code)
{
    host_->quit(code);
}

void QApplication::widgetCreated(QWidget* widget)
{
    if (widget->isTopLevel())
        topLevels_.push_back(widget);
}

void QApplication::widgetDestroyed(QWidget* widget)
{
    if (mainWidget_ == widget)
        mainWidget_ = nullptr;
    if (focusWidget_ == widget)
        focusWidget_ = nullptr;
    topLevels_.erase(std::remove(topLevels_.begin(), topLevels_.end(), widget), topLevels_.end());
    if (host_)
        host_->widgetDestroyed(widget);
}

void QApplication::mainWidgetClosed()
{
    host_->quit(0);
}

QString QApplication::translate(const char* context, const char* text) const
{
    if (!text)
        return QString();
    return QString(translation::lookup(context ? context : "", text));
}
