#include "qapplication.h"

#include "host.h"
#include "qtimer.h"
#include "qwidget.h"
#include "script.h"
#include "translation.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

QApplication* QApplication::instance_ = nullptr;

namespace {

constexpr int statusBadUsage = 2;
constexpr int statusNoHost = 1;

[[noreturn]] void fail(int status, const std::string& message)
{
    std::fprintf(stderr, "korvane: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(status);
}

std::optional<QSize> parseSize(const std::string& text)
{
    auto x = text.find('x');
    if (x == std::string::npos)
        return std::nullopt;
    auto w = script::parseNumber(text.substr(0, x), script::maxScreenSide);
    auto h = script::parseNumber(text.substr(x + 1), script::maxScreenSide);
    if (!w || !h)
        return std::nullopt;
    return QSize(static_cast<int>(*w), static_cast<int>(*h));
}

bool readWhole(const std::string& path, std::string& text, std::string& reason)
{
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        reason = std::strerror(errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

} // namespace

QApplication::QApplication(int& argc, char** argv)
{
    instance_ = this;

    std::string platform, scriptPath;
    HostOptions options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool takesValue = option == "-platform" || option == "-size" || option == "-script" ||
                          option == "-seed" || option == "-rotate";
        if (!takesValue) {
            argv[kept++] = argv[i];
            continue;
        }
        if (i + 1 >= argc)
            fail(statusBadUsage, option + " needs a value");
        std::string value = argv[++i];
        if (option == "-platform") {
            if (value != "offscreen" && value != "sdl")
                fail(statusBadUsage, "-platform: unknown platform '" + value + "' (offscreen or sdl)");
            platform = value;
        } else if (option == "-size") {
            auto size = parseSize(value);
            if (!size)
                fail(statusBadUsage, "-size: expected WxH with sides of 0 to 8192, got '" + value + "'");
            options.size = *size;
        } else if (option == "-script") {
            scriptPath = value;
        } else if (option == "-seed") {
            auto seed = script::parseNumber(value, 4294967295LL);
            if (!seed)
                fail(statusBadUsage, "-seed: expected a number from 0 to 4294967295, got '" + value + "'");
            hasSeed_ = true;
            seed_ = static_cast<unsigned>(*seed);
        } else {
            if (value != "0" && value != "90")
                fail(statusBadUsage, "-rotate: expected 0 or 90, got '" + value + "'");
            options.rotation = value == "0" ? 0 : 90;
        }
    }
    argc = kept;
    argv[argc] = nullptr;

    // A script only makes sense without a window, so it chooses the host when none is named.
    if (platform.empty() && !scriptPath.empty())
        platform = "offscreen";
    if (platform == "sdl" && !scriptPath.empty())
        fail(statusBadUsage, "-script needs -platform offscreen");
    if (platform.empty()) {
        if (!sdlDisplayAvailable())
            fail(statusNoHost, "no display to open a window on; run with -platform offscreen");
        platform = "sdl";
    }

    std::string error;
    if (platform == "offscreen") {
        if (!scriptPath.empty()) {
            std::string reason;
            if (!readWhole(scriptPath, options.script, reason))
                fail(statusBadUsage, scriptPath + ": cannot open the script: " + reason);
            options.scriptName = scriptPath == "-" ? "stdin" : scriptPath;
        }
        host_ = makeOffscreenHost(options, error);
        if (!host_)
            fail(statusBadUsage, error);
    } else {
        host_ = makeSdlHost(options, error);
        if (!host_)
            fail(statusNoHost, error);
    }
}

QApplication::~QApplication()
{
    host_.reset();
    if (instance_ == this)
        instance_ = nullptr;
}

void QApplication::setMainWidget(QWidget* widget)
{
    mainWidget_ = widget;
}

QWidget* QApplication::focusWidget() const
{
    if (focusWidget_)
        return focusWidget_;
    if (!mainWidget_)
        return nullptr;
    // Depth first, the main widget itself first.
    std::vector<QWidget*> pending{mainWidget_};
    while (!pending.empty()) {
        QWidget* w = pending.back();
        pending.pop_back();
        if (w->focusPolicy() != QWidget::NoFocus)
            return w;
        const auto& kids = w->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            if (auto* child = dynamic_cast<QWidget*>(*it))
                pending.push_back(child);
        }
    }
    return mainWidget_;
}

int QApplication::exec()
{
    // Seeded here, after the main window's constructor has seeded from the clock.
    if (hasSeed_)
        std::srand(seed_);
    return host_->exec();
}

void QApplication::exit(int code)
{
    host_->quit(code);
}

void QApplication::widgetCreated(QWidget* widget)
{
    if (widget->isTopLevel())
        topLevels_.push_back(widget);
}

void QApplication::widgetDestroyed(QWidget* widget)
{
    if (mainWidget_ == widget)
        mainWidget_ = nullptr;
    if (focusWidget_ == widget)
        focusWidget_ = nullptr;
    topLevels_.erase(std::remove(topLevels_.begin(), topLevels_.end(), widget), topLevels_.end());
    if (host_)
        host_->widgetDestroyed(widget);
}

void QApplication::mainWidgetClosed()
{
    host_->quit(0);
}

QString QApplication::translate(const char* context, const char* text) const
{
    if (!text)
        return QString();
    return QString(translation::lookup(context ? context : "", text));
}

// The part of the hosts that every one shares: the timer list.

void Host::quit(int code)
{
    quitRequested_ = true;
    exitCode_ = code;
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
