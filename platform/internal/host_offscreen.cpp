// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. The functions of offscreen.h drive the same operations from code.
#include "headless.h"
#include "host.h"
#include "http_post.h"
#include "mixer.h"
#include "offscreen.h"
#include "program.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"
#include "view.h"
#include "wav.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Longer than any request of the program's may take.
constexpr int settleMs = 30000;
// Answers that ask again, in a chain: a bound however the board answers.
constexpr int maxSettleRounds = 8;

class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, int rotation, std::vector<script::Command> commands, std::string scriptName)
        : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName))
    {
        // What a grabview shows, and how a script's viewkey arrows turn: the picture as the desktop
        // shows it on a display of unknown shape.
        viewer().setRotation(view::chooseRotation(rotation, 0, 0));
    }
    // The run's sound goes to `path` as it is made; false with the reason when it cannot.
    bool recordSound(const std::string& path, std::string& error);

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;
    bool headless() const override { return true; }

    void advance(long long ms) override;
    void setScreenSize(QSize size) override { screen_ = size; }
    Mixer* mixer() override { return mixer_.get(); }
    bool paints() const override { return paints_ && !betweenLooks_; }
    void paintSkipped(QWidget* widget, int x, int y, int w, int h, bool erase) override
    {
        if (betweenLooks_)
            skipped_.push_back({widget, x, y, w, h, erase});
    }
    void drawHeldBackPaints() override
    {
        std::vector<SkippedPaint> held;
        held.swap(skipped_);
        const bool between = std::exchange(betweenLooks_, false);
        for (const SkippedPaint& p : held)
            p.widget->repaint(p.x, p.y, p.w, p.h, p.erase);
        betweenLooks_ = between;
    }
    void widgetDestroyed(QWidget* widget) override
    {
        std::erase_if(skipped_, [widget](const SkippedPaint& p) { return p.widget == widget; });
        Host::widgetDestroyed(widget);
    }
    bool usesStoredSettings() const override { return !headless_; }

    // Plays someone's replay to learn how it ends: the settings are the replay's alone, and unless
    // `paint`, no frame is drawn. `done` is asked after every timer that fires; once it holds, the
    // clock stands still.
    void playHeadless(bool paint, std::function<bool()> done)
    {
        headless_ = true;
        paints_ = paint;
        done_ = std::move(done);
    }
    bool finished() const { return finished_; }
    bool quitRequested() const { return quitRequested_; }

private:
    // Mixes every sample before the clock's moment, so that a sound asked for next begins at it.
    void catchUpSound();

    QSize screen_;
    std::vector<script::Command> commands_;
    std::string scriptName_;
    long long clock_ = 0;
    bool running_ = false;
    std::string audioPath_;
    std::unique_ptr<Mixer> mixer_;
    wav::Stream sound_;
    long long mixed_ = 0; // samples mixed so far, from time 0
    bool soundStopped_ = false;
    bool headless_ = false;
    bool paints_ = true;
    // Inside a wait, only the frame of its last tick can be seen (by a grab, or at the end): the
    // repaints of each tick are held back until it is clear whether another tick follows before the
    // wait ends, and then drawn or dropped. A long wait on a big screen costs its ticks, not its frames.
    struct SkippedPaint {
        QWidget* widget;
        int x, y, w, h;
        bool erase;
    };
    bool betweenLooks_ = false;
    std::vector<SkippedPaint> skipped_;
    std::function<bool()> done_;
    bool finished_ = false;
};

OffscreenHost& host()
{
    auto* h = qApp ? dynamic_cast<OffscreenHost*>(qApp->host()) : nullptr;
    if (!h) {
        std::fprintf(stderr, "%sthe offscreen functions need the application on -platform offscreen\n",
                     program::prefix().c_str());
        std::abort();
    }
    return *h;
}

} // namespace

namespace offscreen {

void advance(int ms)
{
    host().advance(ms < 0 ? 0 : ms);
}

void key(int code)
{
    host().tapKey(code);
}

void press(int x, int y)
{
    host().deliverPointer(QPoint(x, y), true);
}

void release(int x, int y)
{
    host().deliverPointer(QPoint(x, y), false);
}

void resizeScreen(int w, int h)
{
    host().resizeScreen(QSize(w, h));
}

void hideMain()
{
    host().hideMain();
}

void showMain()
{
    host().showMain();
}

QPixmap grab()
{
    return host().grabScreen();
}

bool grabTo(const std::string& path)
{
    return host().grabScreenTo(path);
}

void closeMain()
{
    host().closeMain();
}

} // namespace offscreen

namespace {

void OffscreenHost::advance(long long ms)
{
    if (finished_)
        return;
    long long until = clock_ + ms;
    while (!(running_ && quitRequested_)) {
        QTimer* timer = nextDueTimer(until);
        if (!timer)
            break;
        // Time stands at the timer's own moment, so a timer it starts counts from there.
        if (timer->dueAt() > clock_)
            clock_ = timer->dueAt();
        catchUpSound();
        skipped_.clear();
        betweenLooks_ = paints_;
        fireTimer(timer);
        betweenLooks_ = false;
        if (done_ && done_()) {
            finished_ = true;
            return;
        }
        if ((running_ && quitRequested_) || !nextDueTimer(until)) {
            // The last tick of the wait: its frames are the ones a grab or the run's end may see.
            std::vector<SkippedPaint> last;
            last.swap(skipped_);
            for (const SkippedPaint& p : last)
                p.widget->repaint(p.x, p.y, p.w, p.h, p.erase);
        }
    }
    skipped_.clear();
    if (until > clock_)
        clock_ = until;
    catchUpSound();
}

bool OffscreenHost::recordSound(const std::string& path, std::string& error)
{
    if (!sound_.open(path)) {
        error = "-audio: cannot write " + script::quoted(path) + ": " + sound_.error();
        return false;
    }
    audioPath_ = path;
    mixer_ = std::make_unique<Mixer>();
    return true;
}

void OffscreenHost::catchUpSound()
{
    if (!mixer_ || soundStopped_)
        return;
    // Mixed and written a piece at a time, so the run's length costs no memory.
    constexpr int piece = 4800;
    std::int16_t samples[piece];
    const long long until = clock_ * (Mixer::rate / 1000);
    while (mixed_ < until) {
        const int count = static_cast<int>(std::min<long long>(piece, until - mixed_));
        mixer_->mix(samples, count);
        mixed_ += count;
        if (!sound_.append(samples, static_cast<size_t>(count))) {
            // The game would go on in silence; the run stops here, with the sound up to this moment kept.
            std::fprintf(stderr, "%s%s: the sound stops after %.0f s: %s\n", program::prefix().c_str(),
                         audioPath_.c_str(), sound_.seconds(), sound_.error().c_str());
            soundStopped_ = true;
            quit(1);
            return;
        }
    }
}

int OffscreenHost::exec()
{
    running_ = true;
    quitRequested_ = false;
    exitCode_ = 0;
    for (const script::Command& c : commands_) {
        if (quitRequested_)
            break;
        play(c, scriptName_);
        // The board's answers are in before the next line plays, however slow the network: a
        // script shows the same whatever the board's speed. An answer taken in may ask again (the
        // rank of a game sent asks for the table), and that answer is waited for too.
        for (int round = 0; round < maxSettleRounds && http::unanswered() > 0; ++round)
            http::settle(settleMs);
        // A kept game asked to be watched plays on this clock before the script goes on.
        qApp->playPendingWatch();
    }
    // The end of the script closes the window, as the environment would.
    if (!quitRequested_)
        offscreen::closeMain();
    running_ = false;
    quitRequested_ = false;
    // The file covers the run from time 0 to the moment it ended.
    catchUpSound();
    if (mixer_ && !sound_.finish()) {
        std::fprintf(stderr, "%scannot write the sound %s: %s\n", program::prefix().c_str(),
                     script::quoted(audioPath_).c_str(), sound_.error().c_str());
        return 1;
    }
    if (soundStopped_)
        return 1;
    return exitCode_ == 0 && grabFailed() ? 1 : exitCode_;
}

} // namespace

namespace {

std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string& error)
{
    auto host =
        std::make_unique<OffscreenHost>(options.size, options.rotation, options.script, options.scriptName);
    if (!options.audioPath.empty() && !host->recordSound(options.audioPath, error))
        return nullptr;
    return host;
}

} // namespace

extern const HostKind offscreenHostRow{"offscreen", makeOffscreenHost, nullptr, true, true};

struct HeadlessRun::State {
    script::Result replay;
    bool paint = false;
    OffscreenHost* host = nullptr;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QWidget> window;
};

HeadlessRun::HeadlessRun(std::string_view text, bool paint) : state_(std::make_unique<State>())
{
    state_->replay = script::parse(text);
    state_->paint = paint;
}

HeadlessRun::~HeadlessRun()
{
    // The window goes while its application is still this thread's, then the application, which
    // gives the thread back the one it had.
    state_->window.reset();
    state_->app.reset();
}

bool HeadlessRun::ok() const
{
    return state_->replay.ok();
}

int HeadlessRun::errorLine() const
{
    return state_->replay.errorLine;
}

const std::string& HeadlessRun::error() const
{
    return state_->replay.error;
}

bool HeadlessRun::hasSeed() const
{
    return state_->replay.hasSeed;
}

unsigned HeadlessRun::seed() const
{
    return state_->replay.seed;
}

const std::string& HeadlessRun::initials() const
{
    return state_->replay.initials;
}

long long HeadlessRun::now() const
{
    return state_->host ? state_->host->now() : 0;
}

HeadlessRun::End HeadlessRun::play(const std::function<std::unique_ptr<QWidget>()>& makeWindow,
                                   const std::function<bool()>& done, long long limitMs)
{
    State& s = *state_;
    if (!s.replay.ok() || s.app)
        return End::ScriptEnded;
    const HostOptions defaults;
    auto host = std::make_unique<OffscreenHost>(defaults.size, defaults.rotation,
                                                std::vector<script::Command>{}, "replay");
    host->playHeadless(s.paint, done);
    host->watchReplay(s.replay.settings);
    s.host = host.get();
    s.app = std::make_unique<QApplication>(std::move(host));
    s.window = makeWindow();

    for (const script::Command& c : s.replay.commands) {
        // Someone else's replay writes nothing here.
        if (c.kind == script::Kind::Grab || c.kind == script::Kind::GrabView)
            continue;
        if (c.kind == script::Kind::Wait)
            s.host->advance(std::min<long long>(c.a, std::max(limitMs - s.host->now(), 0LL)));
        else
            s.host->play(c, "replay");
        if (s.host->finished())
            return End::Done;
        if (s.host->quitRequested())
            return End::Closed;
        if (s.host->now() >= limitMs)
            return End::TimeLimit;
    }
    return End::ScriptEnded;
}
