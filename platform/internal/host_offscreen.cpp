// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. The functions of offscreen.h drive the same operations from code.
#include "headless.h"
#include "host.h"
#include "mixer.h"
#include "offscreen.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"
#include "view.h"
#include "wav.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, int rotation, std::vector<script::Command> commands, std::string scriptName,
                  std::string audioPath)
        : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName)),
          audioPath_(std::move(audioPath))
    {
        if (!audioPath_.empty())
            mixer_ = std::make_unique<Mixer>();
        // What a grabview shows, and how a script's viewkey arrows turn: the picture as the desktop
        // shows it on a display of unknown shape.
        viewer().setRotation(view::chooseRotation(rotation, 0, 0));
    }

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;
    bool headless() const override { return true; }

    void advance(long long ms) override;
    void setScreenSize(QSize size) override { screen_ = size; }
    Mixer* mixer() override { return mixer_.get(); }
    bool paints() const override { return paints_; }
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
    std::vector<std::int16_t> sound_; // everything mixed so far, from time 0
    bool headless_ = false;
    bool paints_ = true;
    std::function<bool()> done_;
    bool finished_ = false;
};

OffscreenHost& host()
{
    auto* h = qApp ? dynamic_cast<OffscreenHost*>(qApp->host()) : nullptr;
    if (!h) {
        std::fprintf(stderr,
                     "korvane: the offscreen functions need the application on -platform offscreen\n");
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

long long now()
{
    return host().now();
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
        fireTimer(timer);
        if (done_ && done_()) {
            finished_ = true;
            return;
        }
    }
    if (until > clock_)
        clock_ = until;
    catchUpSound();
}

void OffscreenHost::catchUpSound()
{
    if (!mixer_)
        return;
    const auto until = static_cast<size_t>(clock_) * (Mixer::rate / 1000);
    if (until <= sound_.size())
        return;
    const size_t from = sound_.size();
    sound_.resize(until);
    mixer_->mix(sound_.data() + from, static_cast<int>(until - from));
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
    }
    // The end of the script closes the window, as the environment would.
    if (!quitRequested_)
        offscreen::closeMain();
    running_ = false;
    quitRequested_ = false;
    // The file covers the run from time 0 to the moment it ended.
    catchUpSound();
    if (mixer_ && !wav::write(audioPath_, sound_)) {
        std::fprintf(stderr, "korvane: cannot write the sound '%s'\n", audioPath_.c_str());
        return 1;
    }
    return exitCode_ == 0 && grabFailed() ? 1 : exitCode_;
}

} // namespace

std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string&)
{
    return std::make_unique<OffscreenHost>(options.size, options.rotation, options.script, options.scriptName,
                                           options.audioPath);
}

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
                                                std::vector<script::Command>{}, "replay", std::string());
    host->playHeadless(s.paint, done);
    host->watchReplay(s.replay.settings);
    s.host = host.get();
    s.app = std::make_unique<QApplication>(std::move(host));
    s.window = makeWindow();

    for (const script::Command& c : s.replay.commands) {
        // Someone else's replay writes nothing here.
        if (c.kind == script::Kind::Grab)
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
