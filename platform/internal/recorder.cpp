#include "recorder.h"

#include "program.h"
#include "script.h"

#include <algorithm>
#include <cstdio>

namespace record {

void ReplayClock::timerStarted(const void* timer, int interval)
{
    due_[timer] = now_ + std::max(interval, 0);
}

void ReplayClock::timerFired(const void* timer, int interval)
{
    auto it = due_.find(timer);
    if (it == due_.end())
        return;
    now_ = std::max(now_, it->second);
    // As the timer itself counts: at least a millisecond apart.
    it->second += std::max(interval, 1);
}

void ReplayClock::timerGone(const void* timer)
{
    due_.erase(timer);
}

long long ReplayClock::waitBeforeEvent()
{
    long long wait = now_ - written_;
    written_ = now_;
    return wait;
}

bool Recorder::open(const std::string& path, std::string& error)
{
    // In place from the first line on, so that whatever the run leaves behind is at the name asked.
    if (!file_.open(path) || !file_.write("# a game as it was played: replay it with -script\n") ||
        !file_.commit()) {
        error = "cannot write " + script::quoted(path) + ": " + file_.error();
        return false;
    }
    path_ = path;
    open_ = true;
    return true;
}

void Recorder::seed(unsigned seed)
{
    write("seed " + std::to_string(seed), false);
}

void Recorder::setting(const std::string& name, const std::string& group, const std::string& key,
                       const std::optional<std::string>& value)
{
    if (anyEvent_)
        return;
    auto oneWord = [](const std::string& s) {
        return !s.empty() && s.find_first_of(" \t\r\n#") == std::string::npos;
    };
    if (!oneWord(name) || !oneWord(group) || !oneWord(key))
        return;
    if (value && value->find_first_of("\r\n#") != std::string::npos)
        return;
    write("setting " + name + " " + group + " " + key + (value && !value->empty() ? " " + *value : ""),
          false);
}

void Recorder::key(int code)
{
    // A code the script language cannot name would stop the whole replay at its line.
    if (code <= 0 || code > script::maxKeyCode)
        return;
    write("key " + script::keyName(code));
}

void Recorder::pointer(int x, int y, bool down)
{
    if (x < 0 || y < 0 || x > script::maxCoordinate || y > script::maxCoordinate)
        return;
    write(std::string(down ? "press " : "release ") + std::to_string(x) + " " + std::to_string(y));
}

void Recorder::resize(int width, int height)
{
    write("resize " + std::to_string(std::min<long long>(width, script::maxScreenSide)) + " " +
          std::to_string(std::min<long long>(height, script::maxScreenSide)));
}

void Recorder::hide()
{
    write("hide");
}

void Recorder::show()
{
    write("show");
}

void Recorder::close()
{
    write("close");
}

void Recorder::finish()
{
    if (long long wait = clock_.waitBeforeEvent(); wait > 0)
        write("wait " + std::to_string(wait), false);
}

void Recorder::write(const std::string& line, bool event)
{
    if (!open_ || failed_)
        return;
    std::string text;
    if (event && clock_.now() > script::maxTotalWait) {
        // Past this the replay would be refused where it is played.
        std::fprintf(stderr, "%s%s: the replay stops here: a replay lasts at most %lld ms\n",
                     program::prefix().c_str(), path_.c_str(), script::maxTotalWait);
        failed_ = true;
        return;
    }
    if (event) {
        anyEvent_ = true;
        if (long long wait = clock_.waitBeforeEvent(); wait > 0)
            text = "wait " + std::to_string(wait) + "\n";
    }
    text += line + "\n";
    if (!file_.write(text)) {
        // The game goes on; only the replay stops short, and says so once.
        std::fprintf(stderr, "%s%s: the replay stops here: %s\n", program::prefix().c_str(), path_.c_str(),
                     file_.error().c_str());
        failed_ = true;
    }
}

} // namespace record
