// What every host shares: the timer list, the routing of input to widgets, and the table of hosts.
#include "host.h"

#include "mixer.h"
#include "pngio.h"
#include "program.h"
#include "qapplication.h"
#include "qpixmap.h"
#include "qtimer.h"
#include "qwidget.h"

#include <algorithm>
#include <cstdio>

// Only notes the wish: the handler that called it runs on to its end, and fireDueTimers() looks at
// the flag before each timer.
void Host::quit(int code)
{
    quitRequested_ = true;
    exitCode_ = code;
}

void Host::widgetDestroyed(QWidget* widget)
{
    // Otherwise the release would be sent to a deleted widget. With the target forgotten,
    // deliverPointer() sends it to the widget under the release point.
    if (pressTarget_ == widget)
        pressTarget_ = nullptr;
}

void Host::addTimer(QTimer* timer)
{
    timers_.push_back(timer);
}

void Host::recordFromHere(std::unique_ptr<record::Recorder> recorder)
{
    // The new recorder learns of the running timers before it takes over, each with its whole
    // interval, even one that is halfway through its period.
    for (QTimer* t : timers_) {
        if (t->isActive())
            recorder->clock().timerStarted(t, t->interval());
    }
    recorder_ = std::move(recorder);
}

void Host::stopRecording()
{
    if (recorder_)
        recorder_->finish();
    recorder_.reset();
}

void Host::removeTimer(QTimer* timer)
{
    if (recorder_)
        recorder_->clock().timerGone(timer);
    timers_.erase(std::remove(timers_.begin(), timers_.end(), timer), timers_.end());
}

// Also restarts a timer that is already running: its due time counts from now and it gets a new
// place in the start order.
void Host::scheduleTimer(QTimer* timer)
{
    timer->setDueAt(now() + timer->interval());
    // Two timers of 100 ms started in the same millisecond fall due together; the lower number
    // fires first, which keeps the order the same from run to run.
    timer->setStartOrder(++startCount_);
    if (recorder_)
        recorder_->clock().timerStarted(timer, timer->interval());
}

void Host::fireTimer(QTimer* timer)
{
    // The tick is written before the handler runs, so whatever the handler causes to be recorded
    // comes after it. The mixer's tick is moved on first for the same reason: sounds the handler
    // plays belong to this tick.
    if (recorder_)
        recorder_->clock().timerFired(timer, timer->interval());
    // The game's ticks are its timers firing: copies of a sound are counted within one.
    if (Mixer* m = mixer())
        m->nextTick();
    timer->fire();
}

void Host::fireDueTimers()
{
    while (!quitRequested_) {
        // The clock is read and the list searched again on each pass, because a handler takes time
        // and may start, stop or remove timers. The loop relies on fire() moving the due time on
        // or stopping the timer.
        long long t = now();
        QTimer* timer = nextDueTimer(t);
        if (!timer)
            return;
        // At 10000, a timer due at 9700 is 300 ms late and is moved to 10000; one due at 9800
        // keeps its time and so can catch up.
        if (timer->dueAt() < t - maxTimerLag)
            timer->setDueAt(t);
        fireTimer(timer);
    }
}

QTimer* Host::nextDueTimer(long long limit) const
{
    QTimer* best = nullptr;
    for (QTimer* t : timers_) {
        // A timer due exactly at `limit` counts as due.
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
    // With no main window set, the widget's own visibility decides.
    QWidget* main = qApp->mainWidget();
    return !main || main->isVisible();
}

// The deepest visible widget under a screen pixel: the main window first, then the other
// top-level widgets, youngest first.
QWidget* widgetAt(QPoint screen)
{
    // The reverse of the order in which grabScreen() paints, so that a press reaches the window
    // seen on top; change the two together. The main window may turn up a second time among the
    // top-level widgets, but by then it has already missed.
    std::vector<QWidget*> order;
    if (QWidget* main = qApp->mainWidget())
        order.push_back(main);
    const auto& tops = qApp->topLevelWidgets();
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
        order.push_back(*it);
    for (QWidget* top : order) {
        // childAt() is given the point relative to the window's own corner.
        if (QWidget* hit = top->childAt(screen.x() - top->x(), screen.y() - top->y()))
            return hit;
    }
    return nullptr;
}

} // namespace

void Host::deliverKey(int code, bool down, bool autoRepeat)
{
    // A replay's key is a press and its release; only presses reach the game's keys, so a press is
    // written where it happened and its release goes with it.
    if (recorder_ && down)
        recorder_->key(code);
    // A key the overlay takes goes no further, though its press has been recorded by now.
    if (viewer_.overlayKey(code, down))
        return;
    // Looked up for each press and release: a press may close or delete the focus widget.
    QWidget* target = qApp->focusWidget();
    if (!canReceive(target))
        return;
    // Codes 1 to 127 serve as their own character: 0x41 gives 65, while a code such as 0x1000
    // gives 0.
    int ascii = code > 0 && code < 0x80 ? code : 0;
    QKeyEvent e(code, ascii, 0, autoRepeat);
    if (down)
        target->sendKeyPress(&e);
    else
        target->sendKeyRelease(&e);
}

// The focus is looked up for each half, so a press that moves the focus sends its release to
// another widget.
void Host::tapKey(int code)
{
    deliverKey(code, true);
    deliverKey(code, false);
}

void Host::deliverPointer(QPoint screen, bool down)
{
    if (recorder_)
        recorder_->pointer(screen.x(), screen.y(), down);
    QWidget* main = qApp->mainWidget();
    // The overlay works in coordinates of the main window, so its corner is taken off the screen
    // point first.
    if (main && viewer_.overlayPointer(QPoint(screen.x() - main->x(), screen.y() - main->y()), down))
        return;
    QWidget* target = nullptr;
    if (down) {
        // Cleared before the lookup, so that a press that hits nothing leaves no older target to
        // receive the next release.
        pressTarget_ = nullptr;
        target = widgetAt(screen);
        if (!canReceive(target))
            return;
        if (target->focusPolicy() & QWidget::ClickFocus)
            target->setFocus();
        // Set before the press is sent: if the handler deletes the widget, widgetDestroyed() can
        // still clear the pointer.
        pressTarget_ = target;
    } else {
        target = pressTarget_ ? pressTarget_ : widgetAt(screen);
        pressTarget_ = nullptr;
        if (!canReceive(target))
            return;
    }
    // A release may lie outside the widget that took the press, so these coordinates can be
    // negative or beyond its size.
    QMouseEvent e(target->mapFromGlobal(screen), Qt::LeftButton);
    if (down)
        target->sendMousePress(&e);
    else
        target->sendMouseRelease(&e);
}

void Host::play(const script::Command& c, const std::string& scriptName)
{
    switch (c.kind) {
    case script::Kind::Wait:
        advance(c.a);
        break;
    case script::Kind::Key:
        tapKey(c.a);
        break;
    case script::Kind::Press:
    case script::Kind::Release:
        deliverPointer(QPoint(c.a, c.b), c.kind == script::Kind::Press);
        break;
    case script::Kind::Resize:
        resizeScreen(QSize(c.a, c.b));
        break;
    case script::Kind::Hide:
        hideMain();
        break;
    case script::Kind::Show:
        showMain();
        break;
    case script::Kind::Grab:
    case script::Kind::GrabView:
        // Someone else's replay names files of the viewer's: it writes none.
        if (watching_ && !headless()) {
            // Said once for each host, however many grabs the replay holds. A skipped grab does
            // not count as failed.
            if (!grabSkipNoted_)
                std::fprintf(stderr, "%s%s: a replay writes no files: its grabs are skipped\n",
                             program::prefix().c_str(), scriptName.c_str());
            grabSkipNoted_ = true;
            break;
        }
        // A frame that cannot be written is reported and the run goes on: the frames after it and
        // the game's own ending are still worth having.
        if (!(c.kind == script::Kind::Grab ? grabScreenTo(c.file) : grabViewTo(c.file))) {
            std::fprintf(stderr, "%s%s:%d: cannot write the grab %s: %s\n", program::prefix().c_str(),
                         scriptName.c_str(), c.line, script::quoted(c.file).c_str(), grabError_.c_str());
            grabFailed_ = true;
        }
        break;
    case script::Kind::ViewKey:
        // Goes straight to the viewer, past deliverKey(), so no key is recorded there or offered
        // to the focus widget.
        viewer_.key(c.a, true, false);
        viewer_.key(c.a, false, false);
        break;
    case script::Kind::Close:
        closeMain();
        break;
    }
}

QPixmap Host::grabScreen() const
{
    constexpr uint32_t black = 0xff000000u;
    QSize screen = screenSize();
    QPixmap shot(screen.width(), screen.height());
    uint32_t* out = shot.bits();
    // The cast comes before the multiplication, so the pixel count is worked out in size_t and not
    // in int.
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
        // Clips the window to the screen: at x = -10 and 240 wide on a 240 wide screen, columns 0
        // to 229 are painted from surface columns 10 to 239. A window wholly outside leaves an
        // empty range.
        int left = std::max(top->x(), 0), right = std::min(top->x() + surface->width(), shot.width());
        int upper = std::max(top->y(), 0), lower = std::min(top->y() + surface->height(), shot.height());
        for (int y = upper; y < lower; ++y) {
            // Or-ing with opaque black sets just the alpha: 0x00123456 becomes 0xff123456.
            for (int x = left; x < right; ++x)
                shot.setPixel(x, y, surface->pixel(x - top->x(), y - top->y()) | black);
        }
    }
    return shot;
}

bool Host::grabScreenTo(const std::string& path) const
{
    QPixmap shot = grabScreen();
    // The reason for a picture without pixels, where the writer is not called and could not give
    // one.
    grabError_ = "the screen has no pixels";
    return !shot.isNull() && png::writeArgb(path, shot.bits(), shot.width(), shot.height(), grabError_);
}

bool Host::grabViewTo(const std::string& path)
{
    int w = 0, h = 0;
    std::vector<uint32_t> shot = viewer::upright(viewer_.picture(), viewer_.rotation(), w, h);
    if (shot.empty()) {
        // Nothing to show: the screen as the viewer sees it, black.
        const QSize screen = screenSize();
        // Turned a quarter, a 240 by 320 screen is seen as 320 by 240, so width and height change
        // places.
        const bool turned = viewer_.rotation() == 90;
        w = std::max(turned ? screen.height() : screen.width(), 0);
        h = std::max(turned ? screen.width() : screen.height(), 0);
        shot.assign(static_cast<size_t>(w) * h, 0);
    }
    // Makes every pixel opaque, which also turns the zeros of the empty picture into black.
    for (uint32_t& p : shot)
        p |= 0xff000000u;
    return png::writeArgb(path, shot.data(), w, h, grabError_);
}

void Host::resizeScreen(QSize size)
{
    // Clamped before recording, so a replay holds the size that was applied: -5 by 100 is written
    // as 0 by 100.
    QSize clamped(std::max(size.width(), 0), std::max(size.height(), 0));
    if (recorder_)
        recorder_->resize(clamped.width(), clamped.height());
    setScreenSize(clamped);
    // A copy, because a widget's answer to its new size may add or remove top-level widgets and
    // upset a walk over the live list.
    std::vector<QWidget*> tops = qApp->topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->isMaximized())
            top->setGeometry(0, 0, clamped.width(), clamped.height());
    }
}

void Host::settingRead(const std::string& name, const std::string& group, const std::string& key,
                       std::optional<std::string>& value)
{
    // The order of the steps is the order of precedence. With "1" stored, "2" standing in and "3"
    // in the replay, the game reads "3"; a replay entry marked as not present leaves no value at
    // all. The recorder comes last, so it notes what the game really gets.
    for (const script::Setting& s : standIns_) {
        if (s.name == name && s.group == group && s.key == key)
            value = s.value;
    }
    for (const script::Setting& s : replaySettings_) {
        if (s.name == name && s.group == group && s.key == key)
            value = s.present ? std::optional<std::string>(s.value) : std::nullopt;
    }
    if (recorder_)
        recorder_->setting(name, group, key, value);
}

void Host::standInForSetting(const std::string& name, const std::string& group, const std::string& key,
                             const std::string& value)
{
    // Replaces the value of a known setting, so the list holds one entry for each name, group and
    // key.
    for (script::Setting& s : standIns_) {
        if (s.name == name && s.group == group && s.key == key) {
            s.value = value;
            return;
        }
    }
    standIns_.push_back({name, group, key, true, value});
}

void Host::watchReplay(std::vector<script::Setting> settings)
{
    watching_ = true;
    replaySettings_ = std::move(settings);
}

void Host::stopWatching()
{
    watching_ = false;
    replaySettings_.clear();
}

bool Host::keepSettingForRun(const std::string& name, const std::string& group, const std::string& key,
                             const std::string& value)
{
    // False tells the caller to store the setting as usual.
    if (!watching_)
        return false;
    for (script::Setting& s : replaySettings_) {
        if (s.name == name && s.group == group && s.key == key) {
            // The replay may have listed this setting as absent; without the mark settingRead()
            // would go on hiding the new value.
            s.present = true;
            s.value = value;
            return true;
        }
    }
    replaySettings_.push_back({name, group, key, true, value});
    return true;
}

void Host::hideMain()
{
    // Recorded before the window changes, so anything the change sets off in the game follows it
    // in the replay. showMain() and closeMain() keep the same order.
    if (recorder_)
        recorder_->hide();
    if (QWidget* main = qApp->mainWidget())
        main->hide();
}

void Host::showMain()
{
    if (recorder_)
        recorder_->show();
    if (QWidget* main = qApp->mainWidget())
        main->show();
}

void Host::closeMain()
{
    if (recorder_)
        recorder_->close();
    if (QWidget* main = qApp->mainWidget())
        main->close(false);
}
