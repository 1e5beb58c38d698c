#include "qtimer.h"

#include "host.h"
#include "qapplication.h"

#include <atomic>

namespace {

Host* currentHost()
{
    return qApp ? qApp->host() : nullptr;
}

// Timers may be made on several threads at once, each under its own application.
std::atomic<int> nextTimerId{1};

} // namespace

QTimer::QTimer(QObject* parent, const char* name) : QObject(parent, name), id_(nextTimerId++)
{
    if (Host* host = currentHost())
        host->addTimer(this);
}

QTimer::~QTimer()
{
    if (Host* host = currentHost())
        host->removeTimer(this);
}

int QTimer::start(int msec, bool singleShot)
{
    interval_ = msec < 0 ? 0 : msec;
    singleShot_ = singleShot;
    active_ = true;
    if (Host* host = currentHost())
        host->scheduleTimer(this);
    return id_;
}

void QTimer::stop()
{
    active_ = false;
}

void QTimer::fire()
{
    if (!active_)
        return;
    if (singleShot_) {
        active_ = false;
    } else {
        // At least a millisecond apart, so that a zero period cannot hold the clock still.
        dueAt_ += interval_ > 0 ? interval_ : 1;
    }
    // The timeout may delete this timer: run a copy and touch no member afterwards.
    std::function<void()> timeout = timeout_;
    if (timeout)
        timeout();
}
