#pragma once

#include "board.h"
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
// page and, when there is a board, the world's table on a third: the screen has no room for two
// tables side by side, and the pages turn as they already do. `watch` is asked to show a kept game's
// replay, `watchWorld` a game of the world's table by its id.
class TableOverlay : public Overlay {
public:
    using Watch = std::function<void(const std::string& path)>;
    using WatchWorld = std::function<void(long long id)>;
    TableOverlay(const GameWidget& game, games::Store& store, Watch watch,
                 const board::Client* world = nullptr, WatchWorld watchWorld = {},
                 games::Page first = games::Page::Best);
    QPixmap draw(QSize screen) const override;
    void keyPressed(int code) override;
    void pointerPressed(QPoint at) override;
    // The board answered: the world page shows what it said, with the game sent selected.
    void worldChanged();
    games::Page page() const { return table_.page; }

private:
    void changed(const games::Table& next);
    int worldRows() const;

    const GameWidget& game_;
    games::Store& store_;
    Watch watch_;
    const board::Client* world_;
    WatchWorld watchWorld_;
    std::vector<games::Game> best_;
    std::vector<games::Game> recent_;
    games::Table table_;
};
