// What every host shares: the timer list, the routing of input to widgets, and the table of hosts.
#include "host.h"

#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"

#include <algorithm>

void Host::quit(int code)
{
    quitRequested_ = true;
    exitCode_ = code;
}

void Host::widgetDestroyed(QWidget* widget)
{
    if (pressTarget_ == widget)
        pressTarget_ = nullptr;
}

void Host::addTimer(QTimer* timer)
{
    timers_.push_back(timer);
}

void Host::removeTimer(QTimer* timer)
{
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

void Host::scheduleTimer(QTimer* timer)
{
    timer->setDueAt(now() + timer->interval());
    timer->setStartOrder(++startCount_);
}

QTimer* Host::nextDueTimer(long long limit) const
{
    QTimer* best = nullptr;
    for (QTimer* t : timers_) {
        if (!t->isActive() || t->dueAt() > limit)
            continue;
        if (!best || t->dueAt() < best->dueAt() ||
            (t->dueAt() == best->dueAt() && t->startOrder() < best->startOrder()))
            best = t;
    }
    return best;
}

namespace {

bool canReceive(QWidget* w)
{
    if (!w || !w->isVisible())
        return false;
    QWidget* main = qApp->mainWidget();
    return !main || main->isVisible();
}

// The deepest visible widget under a screen pixel: the main window first, then the other
// top-level widgets, youngest first.
QWidget* widgetAt(QPoint screen)
{
    std::vector<QWidget*> order;
    if (QWidget* main = qApp->mainWidget())
        order.push_back(main);
    const auto& tops = qApp->topLevelWidgets();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        order.push_back(*it);
    for (QWidget* top : order) {
        if (QWidget* hit = top->childAt(screen.x() - top->x(), screen.y() - top->y()))
            return hit;
    }
    return nullptr;
}

} // namespace

void Host::deliverKey(int code, bool down, bool autoRepeat)
{
    // Looked up for each press and release: a press may close or delete the focus widget.
    QWidget* target = qApp->focusWidget();
    if (!canReceive(target))
        return;
    int ascii = code > 0 && code < 0x80 ? code : 0;
    QKeyEvent e(code, ascii, 0, autoRepeat);
    if (down)
        target->sendKeyPress(&e);
    else
        target->sendKeyRelease(&e);
}

void Host::tapKey(int code)
{
    deliverKey(code, true);
    deliverKey(code, false);
}

void Host::deliverPointer(QPoint screen, bool down)
{
    QWidget* target = nullptr;
    if (down) {
        pressTarget_ = nullptr;
        target = widgetAt(screen);
        if (!canReceive(target))
            return;
        if (target->focusPolicy() & QWidget::ClickFocus)
            target->setFocus();
        pressTarget_ = target;
    } else {
        target = pressTarget_ ? pressTarget_ : widgetAt(screen);
        pressTarget_ = nullptr;
        if (!canReceive(target))
            return;
    }
    QMouseEvent e(target->mapFromGlobal(screen), Qt::LeftButton);
    if (down)
        target->sendMousePress(&e);
    else
        target->sendMouseRelease(&e);
}

// Each host's maker, and for a windowed host whether it can open here, defined in the host's file.
std::unique_ptr<Host> makeSdlHost(const HostOptions& options, std::string& error);
bool sdlDisplayAvailable();
std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string& error);

const std::vector<HostKind>& hostKinds()
{
    // In order of preference for the default.
    static const std::vector<HostKind> kinds = {
#ifdef KORVANE_HOST_SDL
        {"sdl", makeSdlHost, sdlDisplayAvailable, false},
#endif
        {"offscreen", makeOffscreenHost, nullptr, true},
    };
    return kinds;
}
