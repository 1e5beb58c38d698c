#pragma once

// The seam between the toolkit stand-ins and what shows them: the offscreen host for tests and
// scripts, the SDL host for a desktop. Not for the game's code.

#include "qnamespace.h"
#include "script.h"

#include <memory>
#include <string>
#include <vector>

class QTimer;
class QWidget;

class Host {
public:
    virtual ~Host() = default;

    // Milliseconds since the host started.
    virtual long long now() const = 0;
    // The device's screen, which a maximised window fills.
    virtual QSize screenSize() const = 0;
    // Runs the event loop until quit() is called; returns the exit code.
    virtual int exec() = 0;
    virtual void quit(int code);
    // A top-level widget's surface has new pixels.
    virtual void screenChanged(const QWidget*) {}
    // A widget is going away: forget every pointer to it.
    virtual void widgetDestroyed(QWidget*) {}

    // Timers register for their whole life; start() schedules one from now.
    void addTimer(QTimer* timer);
    void removeTimer(QTimer* timer);
    void scheduleTimer(QTimer* timer);
    // The active timer that falls due first, ties going to the one started first; null when none is
    // due at or before `limit`.
    QTimer* nextDueTimer(long long limit) const;

protected:
    bool quitRequested_ = false;
    int exitCode_ = 0;

private:
    std::vector<QTimer*> timers_;
    long long startCount_ = 0;
};

// The hosts' own makers. Each prints its own one-line reason and returns null when it cannot start.
struct HostOptions {
    QSize size{240, 320};
    int rotation = 90;  // sdl: 90 shows the device turned a quarter turn, 0 unturned
    std::string script; // offscreen: the script's text
    std::string scriptName;
};
std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string& error);
std::unique_ptr<Host> makeSdlHost(const HostOptions& options, std::string& error);
// Whether a display is there to open a window on.
bool sdlDisplayAvailable();

// The host without a window system: a virtual screen, a clock that moves only when told, and the
// input script that exec() plays. offscreen.h drives the same operations from code.
class OffscreenHost : public Host {
public:
    OffscreenHost(QSize screen, std::vector<script::Command> commands, std::string scriptName);

    long long now() const override { return clock_; }
    QSize screenSize() const override { return screen_; }
    int exec() override;
    void widgetDestroyed(QWidget* widget) override;

    void advance(long long ms);
    void setScreenSize(QSize size) { screen_ = size; }
    // The widget that took the last stylus press, which gets the release.
    QWidget* pressTarget = nullptr;

private:
    QSize screen_;
    std::vector<script::Command> commands_;
    std::string scriptName_;
    long long clock_ = 0;
    bool running_ = false;
};
