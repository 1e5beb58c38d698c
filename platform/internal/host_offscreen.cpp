// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. The functions of offscreen.h drive the same operations from code.
#include "host.h"
#include "offscreen.h"
#include "pngio.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t black = 0xff000000u;

class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, std::vector<script::Command> commands, std::string scriptName)
        : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName))
    {}

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;

    void advance(long long ms);
    void setScreenSize(QSize size) { screen_ = size; }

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
    host().setScreenSize(QSize(std::max(w, 0), std::max(h, 0)));
    std::vector<QWidget*> tops = qApp->topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->isMaximized())
            top->setGeometry(0, 0, std::max(w, 0), std::max(h, 0));
    }
}

void hideMain()
{
    host();
    if (QWidget* main = qApp->mainWidget())
        main->hide();
}

void showMain()
{
    host();
    if (QWidget* main = qApp->mainWidget())
        main->show();
}

QPixmap grab()
{
    QSize screen = host().screenSize();
    QPixmap shot(screen.width(), screen.height());
    uint32_t* out = shot.bits();
    std::fill(out, out + static_cast<size_t>(shot.width()) * shot.height(), black);

    // Oldest first, so the main window, drawn last, lies on top.
    std::vector<QWidget*> order;
    for (QWidget* top : qApp->topLevelWidgets()) {
        if (top != qApp->mainWidget())
            order.push_back(top);
    }
    if (qApp->mainWidget())
        order.push_back(qApp->mainWidget());
    for (QWidget* top : order) {
        const QPixmap* surface = top->surface();
        if (!top->isVisible() || !surface || surface->isNull())
            continue;
        int left = std::max(top->x(), 0), right = std::min(top->x() + surface->width(), shot.width());
        int upper = std::max(top->y(), 0), lower = std::min(top->y() + surface->height(), shot.height());
        for (int y = upper; y < lower; ++y) {
            for (int x = left; x < right; ++x)
                shot.setPixel(x, y, surface->pixel(x - top->x(), y - top->y()) | black);
        }
    }
    return shot;
}

bool grabTo(const std::string& path)
{
    QPixmap shot = grab();
    if (shot.isNull())
        return false;
    return png::writeArgb(path, shot.bits(), shot.width(), shot.height());
}

void closeMain()
{
    host();
    if (QWidget* main = qApp->mainWidget())
        main->close(false);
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
        timer->fire();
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
        switch (c.kind) {
        case script::Kind::Wait:
            advance(c.a);
            break;
        case script::Kind::Key:
            offscreen::key(c.a);
            break;
        case script::Kind::Press:
            offscreen::press(c.a, c.b);
            break;
        case script::Kind::Release:
            offscreen::release(c.a, c.b);
            break;
        case script::Kind::Resize:
            offscreen::resizeScreen(c.a, c.b);
            break;
        case script::Kind::Hide:
            offscreen::hideMain();
            break;
        case script::Kind::Show:
            offscreen::showMain();
            break;
        case script::Kind::Grab:
            // A frame that cannot be written is reported and the run goes on: the frames after it
            // and the game's own ending are still worth having.
            if (!offscreen::grabTo(c.file))
                std::fprintf(stderr, "korvane: %s:%d: cannot write the grab '%s'\n", scriptName_.c_str(),
                             c.line, c.file.c_str());
            break;
        case script::Kind::Close:
            offscreen::closeMain();
            break;
        }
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
