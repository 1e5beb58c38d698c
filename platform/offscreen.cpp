/*
 * Drives the application without a display: callers move the clock, send keys and stylus presses,
 * resize the screen, hide or show the main window and take pictures. Each call first looks up the
 * current application's host and ends the program if it is not the offscreen one. Input goes
 * straight to a widget's send functions, within the call. A press leaves its widget in the host's
 * pressTarget, which the next release takes and clears. Hit testing and grabbing share one
 * stacking order, so a click tries first the window that a picture shows on top.
 */
#include "offscreen.h"

#include "host.h"
#include "pngio.h"
#include "qapplication.h"
#include "qwidget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace offscreen {

namespace {

constexpr uint32_t black = 0xff000000u;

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

// Input reaches only a widget that can be seen, and nothing while the main window is hidden.
bool canReceive(QWidget* w)
{
    if (!w || !w->isVisible())
        return false;
    QWidget* main = qApp->mainWidget();
    return !main || main->isVisible();
}

// The deepest visible widget under a screen pixel: the main window first, then the other
// top-level widgets, youngest first.
QWidget* widgetAt(int x, int y)
{
    std::vector<QWidget*> order;
    if (QWidget* main = qApp->mainWidget())
        order.push_back(main);
    const auto& tops = qApp->topLevelWidgets();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        order.push_back(*it);
    for (QWidget* top : order) {
        if (QWidget* hit = top->childAt(x - top->x(), y - top->y()))
            return hit;
    }
    return nullptr;
}

void deliverMouse(QWidget* target, int x, int y, bool press)
{
    QMouseEvent e(target->mapFromGlobal(QPoint(x, y)), Qt::LeftButton);
    if (press)
        target->sendMousePress(&e);
    else
        target->sendMouseRelease(&e);
}

} // namespace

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
    // Called only for its check: it aborts with a message before qApp is used below.
    host();
    QWidget* target = qApp->focusWidget();
    if (!canReceive(target))
        return;
    // Codes 1 to 127 double as their own character, so 65 arrives with 65; anything outside that
    // range carries 0.
    int ascii = code > 0 && code < 0x80 ? code : 0;
    QKeyEvent down(code, ascii);
    target->sendKeyPress(&down);
    // The press may have closed or deleted the widget.
    target = qApp->focusWidget();
    if (!canReceive(target))
        return;
    QKeyEvent up(code, ascii);
    target->sendKeyRelease(&up);
}

void press(int x, int y)
{
    OffscreenHost& h = host();
    QWidget* target = widgetAt(x, y);
    // Cleared before the early return, so that a press nobody can receive leaves no older target
    // for the next release.
    h.pressTarget = nullptr;
    if (!canReceive(target))
        return;
    if (target->focusPolicy() & QWidget::ClickFocus)
        target->setFocus();
    h.pressTarget = target;
    deliverMouse(target, x, y, true);
}

void release(int x, int y)
{
    OffscreenHost& h = host();
    // The release goes to the widget that took the press, even when the stylus has since moved off
    // it; without one, to whatever lies under the point.
    QWidget* target = h.pressTarget ? h.pressTarget : widgetAt(x, y);
    h.pressTarget = nullptr;
    if (canReceive(target))
        deliverMouse(target, x, y, false);
}

void resizeScreen(int w, int h)
{
    host().setScreenSize(QSize(std::max(w, 0), std::max(h, 0)));
    // A copy, because a resize can run widget code that creates a top-level widget and so changes
    // the application's list during the loop.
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
        // Clips the window to the screen: at x -10, a surface 100 wide on a 240 screen fills
        // columns 0 to 89 from its own columns 10 to 99.
        int left = std::max(top->x(), 0), right = std::min(top->x() + surface->width(), shot.width());
        int upper = std::max(top->y(), 0), lower = std::min(top->y() + surface->height(), shot.height());
        for (int y = upper; y < lower; ++y) {
            // Forces full alpha: 0x00123456 is stored as 0xff123456.
            for (int x = left; x < right; ++x)
                shot.setPixel(x, y, surface->pixel(x - top->x(), y - top->y()) | black);
        }
    }
    return shot;
}

bool grabTo(const std::string& path)
{
    // A null picture is refused here, before anything is written to the path.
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
