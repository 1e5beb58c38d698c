#pragma once

// Writes a run as it is played into a script that replays it: the seed first, then every input with
// waits placed so that each event falls between the same two timer ticks as it did. A live host's
// clock is wall time, which drifts from the ticks (a late timer is fired late, a far-behind one starts
// afresh), so the waits are counted in the replay's own time: where each timer would fall due on a
// clock that moves only from tick to tick.

#include "safe_write.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace record {

// The replay's time, worked out from the timers' starts and ticks alone. Timers are only keys here.
class ReplayClock {
public:
    // A timer was started, or restarted, now.
    void timerStarted(const void* timer, int interval);
    // A timer ticked: the replay reaches its due time and counts the next period from there.
    void timerFired(const void* timer, int interval);
    void timerGone(const void* timer);
    // An input happens now: the wait to write before it, counted from the last input.
    long long waitBeforeEvent();
    long long now() const { return now_; }

private:
    long long now_ = 0;
    long long written_ = 0;
    std::unordered_map<const void*, long long> due_;
};

class Recorder {
public:
    // Makes the replay a file of its own at `path` (an older file there is replaced whole, never
    // emptied or written into); false with the reason when it cannot be written.
    bool open(const std::string& path, std::string& error);
    void seed(unsigned seed);
    // A stored setting the run read, written only before the first input: the replay reads the same
    // value wherever it plays. A value that the script language cannot hold is left out.
    void setting(const std::string& name, const std::string& group, const std::string& key,
                 const std::optional<std::string>& value);

    ReplayClock& clock() { return clock_; }
    // Each input is written with its wait at once, straight to the file, so a run that crashes or
    // is killed still leaves a replay of everything up to that moment.
    void key(int code);
    void pointer(int x, int y, bool down);
    void resize(int width, int height);
    void hide();
    void show();
    void close();
    // The replay ends here: a last wait brings it up to the present tick, so that it plays to the
    // moment it was ended even when no input came at the end.
    void finish();

private:
    // An event's line comes after the wait that leads up to it.
    void write(const std::string& line, bool event = true);

    safe::File file_;
    bool open_ = false;
    std::string path_;
    bool failed_ = false;
    bool anyEvent_ = false;
    ReplayClock clock_;
};

} // namespace record
