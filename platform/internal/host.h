#pragma once

// The seam between the toolkit stand-ins and what shows them. A host owns the clock, the event loop
// and the devices; everything it shares with the other hosts (the timer list, how input reaches a
// widget, which hosts there are) lives in host.cpp, so a new host is one file and one row of the
// table at the end of this header.

#include "qnamespace.h"
#include "recorder.h"
#include "script.h"
#include "viewer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Mixer;
class QPixmap;
class QTimer;
class QWidget;

class Host {
public:
    Host() : viewer_(*this) {}
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Milliseconds since the host started.
    virtual long long now() const = 0;
    // The device's screen, which a maximised window fills.
    virtual QSize screenSize() const = 0;
    // Runs the event loop until quit() is called; returns the exit code. A host whose loop cannot
    // block (a browser page) ends and begins the application's runs itself instead of returning.
    virtual int exec() = 0;
    virtual void quit(int code);
    // A top-level widget's surface has new pixels.
    virtual void screenChanged(const QWidget*) {}
    // A widget is going away: forget every pointer to it. Overrides call this one too.
    virtual void widgetDestroyed(QWidget* widget);
    // The host's sound output, or null when it has none: the game then plays silently.
    virtual Mixer* mixer() { return nullptr; }
    // False for a host that plays a replay only to learn how it ends: its widgets never paint.
    virtual bool paints() const { return true; }
    // A repaint that paints() turned away, for a host that may still want the last of them drawn.
    virtual void paintSkipped(QWidget* widget, int x, int y, int w, int h, bool erase)
    {
        (void)widget, (void)x, (void)y, (void)w, (void)h, (void)erase;
    }
    // Something is about to copy the screen as it stands (an overlay opens over the game): a host
    // that held repaints back draws them now, so that the copy is the frame the player would see.
    virtual void drawHeldBackPaints() {}
    // False for a host whose settings are the replay's alone: none is read from the settings file,
    // and none is stored.
    virtual bool usesStoredSettings() const { return true; }
    // The viewer's full-screen key; hosts without a full screen of their own ignore it.
    virtual void toggleFullScreen() {}
    // The viewer took over the replay that was playing: the game is in the player's hands from now.
    virtual void replayHandedOver() {}
    // A kept game watched in the window (QApplication::watchGame): the host plays its commands at
    // their pace until it ends or the viewer interrupts it.
    virtual void watchStarts() {}
    virtual bool watchGoesOn() const { return !quitRequested_; }
    virtual void watchEnds() {}
    // A host whose loop must not block takes the watched game's commands and plays them from its
    // loop, then the game-over screen for `gameOverMs`, then calls QApplication::finishWatch; true
    // when it does.
    virtual bool watchesInItsLoop(const std::vector<script::Command>&, long long /*gameOverMs*/)
    {
        return false;
    }

    // The viewer's policy: every host turns its viewer's keys, buttons and window changes into calls
    // of this, and presents its picture().
    viewer::Viewer& viewer() { return viewer_; }
    // Where the player's files (the settings, the kept games) go when the host keeps them itself
    // (empty: nowhere, they last for the session); none: the desktop's usual places.
    virtual std::optional<std::string> settingsFolder() const { return std::nullopt; }
    // The program wrote one of the player's files outside a run's end (a kept game, its initials):
    // a host whose files live elsewhere than on disk (a page's browser storage) copies them now.
    virtual void playerFilesChanged() {}

    // Timers register for their whole life; start() schedules one from now.
    void addTimer(QTimer* timer);
    void removeTimer(QTimer* timer);
    void scheduleTimer(QTimer* timer);
    // The active timer that falls due first, ties going to the one started first; null when none is
    // due at or before `limit`.
    QTimer* nextDueTimer(long long limit) const;
    // Every host fires its timers through this, so that a recording counts the ticks.
    void fireTimer(QTimer* timer);
    // For a host on a real clock: fires every timer due by now(), in order, until one asks to quit.
    // A timer further behind than maxTimerLag starts afresh from now instead of firing the missed
    // periods in a burst.
    void fireDueTimers();
    // The machine slept, a debugger stopped, a tab was asleep: more than this far behind, in ms.
    static constexpr long long maxTimerLag = 250;
    // A host on a real clock with no timer running still looks up this often, in ms.
    static constexpr long long idleWaitMs = 1000;
    // For a host that keeps save states: the timers in the order they were made, and the count that
    // orders their starts, which a restored schedule puts back.
    const std::vector<QTimer*>& timers() const { return timers_; }
    long long startCount() const { return startCount_; }
    void setStartCount(long long count) { startCount_ = count; }

    // Input as every host routes it, once each host has turned its own events into device terms.
    // A key goes to the focus widget; nothing reaches a hidden widget, nor anything while the main
    // window is hidden.
    void deliverKey(int code, bool down, bool autoRepeat = false);
    // Press and release, for devices that only say "now" (a stick pushed past its dead zone).
    void tapKey(int code);
    // A stylus press or release at a screen pixel. A press goes to the deepest visible widget under
    // it, which takes the focus if it takes click focus; the release goes to the widget that took
    // the press, wherever it happens, so that every press gets its release.
    void deliverPointer(QPoint screen, bool down);

    // For the hosts that play input scripts. A host moves its clock by `ms` in advance(), firing
    // every timer that falls due, and may let a script change its screen's size.
    virtual void advance(long long ms) { (void)ms; }
    virtual void setScreenSize(QSize size) { (void)size; }
    // Carries out one script command; `scriptName` names the script in what it reports.
    void play(const script::Command& command, const std::string& scriptName);
    // The screen as it shows now: the visible top-level widgets, the main window on top, on black.
    QPixmap grabScreen() const;
    // A script's grab: the screen as a PNG file, or whatever else a host keeps its frames in. On
    // failure grabError_ says why.
    virtual bool grabScreenTo(const std::string& path) const;
    // A script's grabview: what the viewer sees, overlays and all, turned as the host shows it.
    virtual bool grabViewTo(const std::string& path);
    // The screen takes a new size, and with it every maximised top-level widget.
    void resizeScreen(QSize size);
    // The main window hidden (the game stands still), shown again, or closed as the desktop would.
    void hideMain();
    void showMain();
    void closeMain();

    // From now on every input and tick is written to a replay, until the host goes.
    void record(std::unique_ptr<record::Recorder> recorder) { recorder_ = std::move(recorder); }
    // From now on into `recorder` instead, as if the program had started at this moment: every timer
    // running now counts as started now, as a fresh program's would be.
    void recordFromHere(std::unique_ptr<record::Recorder> recorder);
    record::Recorder* recorder() const { return recorder_.get(); }
    // The replay ends at the present tick and its file is closed.
    void stopRecording();
    // A replay is someone else's game, trusted with nothing. From watchReplay() on, the settings read
    // are the replay's own (`settings`, from its `setting` lines) where it has them, and a setting the
    // run changes (a key, a flip) holds in memory for the rest of the run instead of being stored;
    // in a window or on a page its grabs are skipped. stopWatching() forgets the replay's values and
    // lets the stored settings count again.
    void watchReplay(std::vector<script::Setting> settings);
    void stopWatching();
    bool watchingReplay() const { return watching_; }
    // A host nobody watches (offscreen): a script there stands in for a person at the keys unless it
    // opens as a replay does, and even a replay's grabs are written, since whoever ran it asked.
    virtual bool headless() const { return false; }
    // A host asked to deal the same game from a seed fixed beforehand (a test's run): its games are
    // not a player's own, and none is kept.
    virtual bool repeatsAFixedGame() const { return false; }
    // A stored setting is read (`value` empty when there is none): a replay's own value takes its
    // place, and a recording notes what was read.
    void settingRead(const std::string& name, const std::string& group, const std::string& key,
                     std::optional<std::string>& value);
    // A host whose own options stand for stored settings (a frontend's core options): the value is
    // read in place of the file's, and what the game stores still reaches the file.
    void standInForSetting(const std::string& name, const std::string& group, const std::string& key,
                           const std::string& value);
    // A setting is about to be stored: true when the host keeps it for this run instead (a replay is
    // being watched), so that nothing reaches the file.
    bool keepSettingForRun(const std::string& name, const std::string& group, const std::string& key,
                           const std::string& value);
    // Whether a grab of the script failed to be written: the run then ends with status 1.
    bool grabFailed() const { return grabFailed_; }

protected:
    mutable std::string grabError_;
    bool quitRequested_ = false;
    int exitCode_ = 0;

private:
    std::vector<QTimer*> timers_;
    long long startCount_ = 0;
    QWidget* pressTarget_ = nullptr;
    std::unique_ptr<record::Recorder> recorder_;
    std::vector<script::Setting> replaySettings_;
    std::vector<script::Setting> standIns_;
    bool watching_ = false;
    bool grabSkipNoted_ = false;
    bool grabFailed_ = false;
    viewer::Viewer viewer_;
};

// What the command line asks of a host.
struct HostOptions {
    QSize size{240, 320};
    // Windowed hosts: 90 shows the device turned a quarter turn, 0 unturned, and -1 leaves the choice
    // to the host (view::chooseRotation).
    int rotation = -1;
    bool hasScript = false;
    std::vector<script::Command> script; // read and checked before any host is made
    std::string scriptName;
    std::string audioPath; // hosts that play scripts: where to write the WAV of the run's sound
};

// One row per host, defined in the host's own file as `extern const HostKind NAMEHostRow{...};`, which
// the build's list of hosts (platform/CMakeLists.txt) gathers into the table. `make` prints nothing:
// it returns null with a one-line reason when the host cannot start. `available` says whether the
// host can be the default here (null: never the default); the first available row is the default
// when no -platform is given.
struct HostKind {
    const char* name;
    std::unique_ptr<Host> (*make)(const HostOptions& options, std::string& error);
    // Whether a windowed host can open here; when it cannot, `why` says what it lacks.
    bool (*available)(std::string& why);
    bool playsScripts;
    bool scriptsByDefault = false; // the host a script runs on when no -platform is given
};
const std::vector<HostKind>& hostKinds();
