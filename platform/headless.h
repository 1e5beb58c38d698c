#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QWidget;

// A replay played on this thread to learn how it ends: the offscreen host's virtual clock, timers and
// input routing, as every run has them, but no frame is painted, no file is read or written (the
// replay's grabs are skipped) and the settings are the replay's own, absent ones taking their
// defaults. While it plays it is this thread's application, and the application the thread had
// before (a desktop's) is left as it was; runs on different threads never meet.
class HeadlessRun {
public:
    // Reads the replay; nothing plays yet. `paint` draws every frame all the same, for comparing.
    explicit HeadlessRun(std::string_view text, bool paint = false);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // Whether the replay could be read; when not, the line and what is wrong with it.
    bool ok() const;
    int errorLine() const;
    const std::string& error() const;
    // The replay's header: the seed it was recorded from, and the player's initials with blanks for
    // underscores (empty when it names none).
    bool hasSeed() const;
    unsigned seed() const;
    const std::string& initials() const;

    enum class End {
        Done,        // `done` held after a tick
        ScriptEnded, // every line was played
        Closed,      // the replay closed the window
        TimeLimit,   // `limitMs` of virtual time went by
    };
    // Makes the main window with `makeWindow` (which also makes it the main widget and shows it, as a
    // run of the program does) and plays the replay, asking `done` after every timer that fires. The
    // window stays until this object goes, so what it holds can be read afterwards.
    End play(const std::function<std::unique_ptr<QWidget>()>& makeWindow, const std::function<bool()>& done,
             long long limitMs);
    // Virtual milliseconds played so far.
    long long now() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};
