#pragma once

#include "qmainwindow.h"

#include <memory>
#include <string>
#include <vector>

#include <memory>

class GameKeeper;
class GameWidget;
class Mixer;

// The main window: a thin frame around the one game widget, and the sound's owner: it connects the
// game's sounds to the host's output, and M (seen through an event filter on the game widget) turns
// them off and on, a choice stored for the next run.
class Korvane : public QMainWindow {
public:
    explicit Korvane(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);
    // The game widget goes with the window's children, and stores the handedness as it goes.
    ~Korvane() override;

    const char* className() const override { return "Korvane"; }
    bool muted() const { return muted_; }
    // The best-games table over the game, in a run that keeps its games.
    void openBestGames();
    // As a restored save state had it; the stored choice stays as it was.
    void setMuted(bool muted);

    GameWidget* gameWidget;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Hidden or minimised, the game is silent and its loops wait.
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    Mixer* mixer_;
    bool muted_;
    // Null when this run keeps no games.
    std::unique_ptr<GameKeeper> keeper_;
};

// A run's main window as the program makes it: the application's main widget, maximised and shown.
std::unique_ptr<QWidget> makeMainWindow();

// Lines of text in the game's own font, centred on a clear picture of the main window's screen, for
// the hosts' own overlays (the pause's word, the controls card); empty when there is no game to ask.
QPixmap drawOverlayText(QSize screen, const std::vector<std::string>& lines);
