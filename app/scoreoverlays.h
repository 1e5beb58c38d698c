#pragma once

#include "gamestore.h"
#include "overlay.h"
#include "scoretable.h"

#include <functional>
#include <string>
#include <vector>

class GameWidget;

// The initials entry of a new best game, over the game-over screen: the score, three letters and OK.
// Confirmed, the initials go into the kept game's replay and the index, and into the settings to be
// offered first next time; then `confirmed` is told of the game as kept.
class EntryOverlay : public Overlay {
public:
    using Confirmed = std::function<void(const games::Game& kept)>;
    EntryOverlay(const GameWidget& game, games::Store& store, games::Game kept, Confirmed confirmed = {});
    QPixmap draw(QSize screen) const override;
    void keyPressed(int code) override;
    void pointerPressed(QPoint at) override;

private:
    void changed(const games::Entry& next);

    const GameWidget& game_;
    games::Store& store_;
    games::Game kept_;
    games::Entry entry_;
    Confirmed confirmed_;
};

// The best-games table over the intro or game-over screen, with the most recent games on a second
// page. `watch` is asked to show a kept game's replay.
class TableOverlay : public Overlay {
public:
    using Watch = std::function<void(const std::string& path)>;
    TableOverlay(const GameWidget& game, games::Store& store, Watch watch);
    QPixmap draw(QSize screen) const override;
    void keyPressed(int code) override;
    void pointerPressed(QPoint at) override;

private:
    void changed(const games::Table& next);

    const GameWidget& game_;
    games::Store& store_;
    Watch watch_;
    std::vector<games::Game> best_;
    std::vector<games::Game> recent_;
    games::Table table_;
};
