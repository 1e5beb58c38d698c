#include "host.h"
#include "offscreen.h"
#include "qapplication.h"
#include "qtimer.h"
#include "qwidget.h"

#include <cstdio>

OffscreenHost::OffscreenHost(QSize screen, std::vector<script::Command> commands, std::string scriptName)
    : screen_(screen), commands_(std::move(commands)), scriptName_(std::move(scriptName))
{}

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

void OffscreenHost::widgetDestroyed(QWidget* widget)
{
    if (pressTarget == widget)
        pressTarget = nullptr;
}

std::unique_ptr<Host> makeOffscreenHost(const HostOptions& options, std::string& error)
{
    script::Result parsed = script::parse(options.script);
    if (!parsed.ok()) {
        error = options.scriptName + ":" + std::to_string(parsed.errorLine) + ": " + parsed.error;
        return nullptr;
    }
    return std::make_unique<OffscreenHost>(options.size, std::move(parsed.commands), options.scriptName);
}
