// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. The functions of offscreen.h drive the same operations from code.
#include "host.h"
#include "offscreen.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, std::vector<script::Command> commands, std::string scriptName)
        : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName))
    {}

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;

    void advance(long long ms) override;
    void setScreenSize(QSize size) override { screen_ = size; }

private:
    QSize screen_;
    std::vector<script::Command> commands_;
    std::string scriptName_;
    long long clock_ = 0;
    bool running_ = false;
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
        fireTimer(timer);
    }
    if (until > clock_)
        clock_ = until;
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
    return exitCode_;
}

} // namespace

std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string&)
{
    return std::make_unique<OffscreenHost>(options.size, options.script, options.scriptName);
}
