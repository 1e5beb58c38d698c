#pragma once

#include "bestgames.h"
#include "board.h"
#include "gamestore.h"
#include "scoretable.h"

#include <memory>
#include <string>

class GameWidget;
class QEvent;

// Keeps every game played in this run among the best games: each game is recorded from the input
// that starts it, as its own replay from a fresh seed, so that it plays again on its own; when it
// ends, the replay and its statistics go into the store.
class GameKeeper {
public:
    GameKeeper(GameWidget* game, std::string folder);
    ~GameKeeper();
    GameKeeper(const GameKeeper&) = delete;
    GameKeeper& operator=(const GameKeeper&) = delete;

    // Sees every key press and stylus press before the game does; true when it took the press (the
    // table's key on the intro and game-over screens).
    bool inputComing(QEvent* event);

    games::Store& store() { return store_; }
    // The best-games table over the game, from which a kept game can be watched; after a watch it
    // opens on the page the game was watched from.
    void openTable();
    // The game that ended last, as kept; its file is empty when it could not be kept.
    const games::Game& lastGame() const { return last_; }
    // Whether the game that ended last entered the best games.
    bool lastWasBest() const { return lastWasBest_; }

private:
    void afterTick();
    void beginGame();
    void endGame();
    void openTableOn(games::Page page);
    void watchWorldGame(long long id);

    GameWidget* game_;
    games::Store store_;
    std::string playingPath_;
    bool playing_ = false;
    unsigned gamesBegun_ = 0;
    games::Game last_;
    bool lastWasBest_ = false;
    // The world's table, and where new best games go once their initials are in; null without a
    // board.
    std::unique_ptr<board::Client> board_;
};

// The verifier the store rebuilds its index with: each replay played headless to its game's end.
games::Verifier headlessVerifier();
