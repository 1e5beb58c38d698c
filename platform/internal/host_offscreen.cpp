// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. The functions of offscreen.h drive the same operations from code.
#include "host.h"
#include "mixer.h"
#include "offscreen.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"
#include "wav.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, std::vector<script::Command> commands, std::string scriptName,
                  std::string audioPath)
        : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName)),
          audioPath_(std::move(audioPath))
    {
        if (!audioPath_.empty())
            mixer_ = std::make_unique<Mixer>();
    }

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;
    bool headless() const override { return true; }

    void advance(long long ms) override;
    void setScreenSize(QSize size) override { screen_ = size; }
    Mixer* mixer() override { return mixer_.get(); }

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
    return std::make_unique<OffscreenHost>(options.size, options.script, options.scriptName,
                                           options.audioPath);
}
