#pragma once

#include "overlay.h"
#include "qnamespace.h"
#include "qpixmap.h"
#include "qstring.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class Host;
class Mixer;

// The application object: picks the host from the command line, owns the event loop and translates.
//
// Options it recognises and removes from argv:
//   -platform NAME            a host of the host table: sdl (the default where a display is
//                             available), offscreen (the default when a script is given)
//   -size WxH                 the device's screen, 240x320 by default, 0 to 8192 a side
//   -script FILE              the input script ("-" for standard input), for a host that plays one
//   -seed N                   seeds the generator (srand, or the one given to setSeeder) after the
//                             main window is made, just before the loop runs; without it, a
//                             script's `seed N` line does the same
//   -record FILE              write the run as a script that replays it, starting with its seed
//                             (picked here when neither -seed nor the script gives one)
//   -rotate 0|90              windowed hosts: show the screen unturned (0) or a quarter turn (90);
//                             by default unturned on a display taller than wide, else turned. The
//                             offscreen host's grabview turns by it too, a quarter turn by default
//   -audio FILE               for a host that plays scripts: write everything that sounded as WAV
//   -mute                     start with the sound off, whatever the stored setting says
//   -keep-games               keep the games of a script that stands in for a player among the best
//                             games, as a window or a page keeps a person's
//   -h, --help                print one line for each option and exit with status 0
//   --version                 print the program's name (from argv[0]) and version, and exit 0
// Any other word, or an option without its value, is refused. A bad option or script prints one
// line and exits with status 2, before any window opens; no display for the default host, or a
// host that cannot start, exits with status 1.
class QApplication {
public:
    QApplication(int& argc, char** argv);
    // An application around a host made by the caller, for a program that plays a game of its own on
    // one thread beside anything else (a replay checked headless). Each thread has its own current
    // application: this one until it goes, and then the one the thread had before it again.
    explicit QApplication(std::unique_ptr<Host> host);
    virtual ~QApplication();
    QApplication(const QApplication&) = delete;
    QApplication& operator=(const QApplication&) = delete;

    static QApplication* instance() { return instance_; }
    // An option the program answers itself before the application sees the command line, for
    // --help to list; called before the application is made.
    static void describeProgramOption(const char* name, const char* value, const char* help);
    // Checks the command line as the application would read it, for a program that answers an option
    // of its own without making one: a bad word ends the program as it would there.
    static void checkCommandLine(int argc, char** argv);

    void setMainWidget(QWidget* widget);
    QWidget* mainWidget() const { return mainWidget_; }
    // The explicitly focused widget, else the first of the main widget's tree (depth first) that
    // takes focus, else the main widget.
    QWidget* focusWidget() const;
    void setFocusWidget(QWidget* widget) { focusWidget_ = widget; }

    // A run of the program: `make` builds and shows the main window. Ending the run destroys that
    // window, and what it holds stores its settings as it goes. exec() begins one run and ends it
    // when the loop returns; a host whose loop never returns (a browser page) ends and begins runs
    // itself, through the same two calls, so every host stores the settings the same way.
    void setRun(std::function<std::unique_ptr<QWidget>()> make) { makeRun_ = std::move(make); }
    void beginRun();
    void endRun();
    bool running() const { return run_ != nullptr; }
    // What -seed calls: srand() unless the program draws from a generator of its own.
    void setSeeder(void (*seed)(unsigned)) { seeder_ = seed; }

    // Runs the event loop until the main widget closes; returns the exit code.
    int exec();
    void exit(int code = 0);
    // Widgets come and go: top-level ones are remembered, and every pointer to a dead one forgotten.
    void widgetCreated(QWidget* widget);
    void widgetDestroyed(QWidget* widget);
    // The top-level widgets, oldest first.
    const std::vector<QWidget*>& topLevelWidgets() const { return topLevels_; }
    // The main widget was closed.
    void mainWidgetClosed();

    // The translation of `text` under `context`, as Latin-1; the text itself when there is none.
    QString translate(const char* context, const char* text) const;

    // Overlays: while one shows, the game stands still under its dimmed last frame (as when it is
    // paused), the keys and stylus presses that would reach the game reach the overlay instead, and
    // every host presents it in the picture it shows, never in the game's frame. Showing another
    // replaces the one that shows; closing it (from inside its own keyPressed too) lets the game go
    // on. updateOverlay() draws it again after a change of its own.
    void showOverlay(std::unique_ptr<Overlay> overlay);
    void closeOverlay();
    void updateOverlay();
    // The program's overlay that shows now, null when none does.
    Overlay* overlay() const;
    // Whether this run may show a new player the host's keys by itself: the program's first run, on
    // a host whose viewer's keys are not the device's own (a window, a page), and no replay watched,
    // since someone else's game is no first start of the player's. The program asks this before it
    // reads whether its player has seen the keys already.
    bool introducesControls() const;
    // The controls card, as F1 shows it; `closed` runs once a key or a press has closed it, and not
    // at all when the run ends first.
    void showControlsCard(std::function<void()> closed);

    // How the program writes the lines of the hosts' own overlays (the pause's word, the controls
    // card) in its font: a picture for a screen of `screen` pixels, in the device's orientation, with
    // the lines centred. Unset: those overlays are only the dimmed frame.
    using OverlayText = std::function<QPixmap(QSize screen, const std::vector<std::string>& lines)>;
    void setOverlayText(OverlayText draw) { overlayText_ = std::move(draw); }
    QPixmap overlayText(QSize screen, const std::vector<std::string>& lines) const
    {
        return overlayText_ ? overlayText_(screen, lines) : QPixmap();
    }

    // Whether the games played in this run are kept among the best games: a person plays a window with
    // no script, or -keep-games asks it of a script that is no replay. A run that -record writes whole
    // keeps none of its own.
    bool keepsGames() const;
    // The seed the command line or the script gave the run, if any.
    bool hasSeed() const { return hasSeed_; }
    unsigned seed() const { return seed_; }
    // Watches a kept game in this window. As soon as the host's loop comes round, the run ends and the
    // replay plays in a run of its own, at the pace it was played and then its game-over screen, its
    // settings its own and nothing stored; a key ends it early. A new run of the player's then begins
    // and the function given to setWatchEnded is called in it. False, with the reason, for a text that
    // is no replay.
    bool watchGame(const std::string& replay, std::string& error);
    void setWatchEnded(std::function<void()> ended) { watchEnded_ = std::move(ended); }
    // For the hosts' loops: plays the watch asked for, if there is one.
    void playPendingWatch();
    bool watchPending() const { return pendingWatch_ != nullptr; }
    // A host that plays the watch from its own loop ends it here: the player's new run begins, and
    // the program is told (the table reopens) unless the game came from elsewhere than the table.
    void finishWatch(bool tellProgram);
    // A replay of one game, written to `path` as the game goes: from this moment on, as if the program
    // had just started with `seed` and read these stored settings. The input that starts the game
    // reached the host before the replay began, so the program hands it over with replayStartsWith.
    // endGameReplay() ends it at the present tick.
    struct StoredSetting {
        std::string name;
        std::string group;
        std::string key;
        std::string value;
    };
    bool beginGameReplay(const std::string& path, unsigned seed, const std::vector<StoredSetting>& settings,
                         std::string& error);
    void replayStartsWith(int key);
    void replayStartsWith(QPoint press);
    void endGameReplay();

    // What a host that keeps save states stores of the program besides its own clock and sound: a
    // fixed number of bytes for as long as the run lasts. `load` checks every value before it changes
    // anything, and refuses (false) what this run could not have saved.
    struct Snapshot {
        std::function<size_t()> size;
        std::function<void(std::uint8_t* out)> save;
        std::function<bool(const std::uint8_t* in)> load;
    };
    void setSnapshot(Snapshot snapshot) { snapshot_ = std::move(snapshot); }
    // Whether the game is held in the left hand now (the hand can flip on the title screen), for a
    // host whose single bomb button must reach the key that bombs for that hand; false when unset.
    void setLefthanded(std::function<bool()> ask) { lefthanded_ = std::move(ask); }
    bool lefthanded() const { return lefthanded_ && lefthanded_(); }
    const Snapshot& snapshot() const { return snapshot_; }

    Host* host() const { return host_.get(); }
    // Where the host keeps the player's files itself (a libretro frontend's save folder; empty:
    // nowhere, they last for the session); none: the desktop's usual places.
    std::optional<std::string> playerFolder() const;
    // The program has written one of the player's files (a kept game): the host keeps it now.
    void playerFilesChanged();
    // The host's sound output; null when it has none, and the game is silent.
    Mixer* mixer() const;
    bool startsMuted() const { return startsMuted_; }

private:
    static thread_local QApplication* instance_;
    QApplication* previous_ = nullptr;
    std::unique_ptr<Host> host_;
    QWidget* mainWidget_ = nullptr;
    QWidget* focusWidget_ = nullptr;
    std::vector<QWidget*> topLevels_;
    std::function<std::unique_ptr<QWidget>()> makeRun_;
    std::unique_ptr<QWidget> run_;
    OverlayText overlayText_;
    Snapshot snapshot_;
    std::function<bool()> lefthanded_;
    bool startsMuted_ = false;
    bool keepsGames_ = false;
    int runsBegun_ = 0;
    struct PendingWatch;
    std::unique_ptr<PendingWatch> pendingWatch_;
    std::function<void()> watchEnded_;
    bool hasSeed_ = false;
    unsigned seed_ = 0;
    void (*seeder_)(unsigned) = std::srand;
};

#define qApp (QApplication::instance())
