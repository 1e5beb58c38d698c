#pragma once

#include "qobject.h"

#include <functional>

// A timer of the event loop. Its timeout runs the connected function on the GUI thread; a repeating
// timer falls due every period from the moment it was (re)started. A timer may be stopped, restarted
// or deleted from inside any timeout, its own included.
class QTimer : public QObject {
public:
    explicit QTimer(QObject* parent = nullptr, const char* name = nullptr);
    ~QTimer() override;

    const char* className() const override { return "QTimer"; }

    template <class Receiver> void connectTimeout(Receiver* receiver, void (Receiver::*slot)())
    {
        timeout_ = [receiver, slot] { (receiver->*slot)(); };
    }
    void connectTimeout(std::function<void()> timeout) { timeout_ = std::move(timeout); }

    // Starts, or restarts, the timer; returns its id.
    int start(int msec, bool singleShot = false);
    void stop();
    bool isActive() const { return active_; }
    int interval() const { return interval_; }
    bool isSingleShot() const { return singleShot_; }

    // For the event loop: the timer fell due.
    void fire();
    long long dueAt() const { return dueAt_; }
    void setDueAt(long long ms) { dueAt_ = ms; }
    // Orders timers that fall due at the same moment: the one started first goes first.
    long long startOrder() const { return startOrder_; }
    void setStartOrder(long long order) { startOrder_ = order; }

private:
    std::function<void()> timeout_;
    bool active_ = false;
    bool singleShot_ = false;
    int interval_ = 0;
    int id_;
    long long dueAt_ = 0;
    long long startOrder_ = 0;
};
