#pragma once

// The initials entry of a new best game and the best-games table, as state machines: a key or a tap
// in, the next state out. Keys arrive as the device's codes; held sideways, the device's arrows point
// elsewhere than the text reads, so each is first turned into the player's direction for the hand.

#include "bestgames.h"

#include <string>
#include <vector>

namespace games {

enum class Move { None, Up, Down, Left, Right, Fire, Enter, Back, Close, Letter };

// What a key means to the entry and the table. `letter` is set for A-Z and 0-9.
struct PlayerKey {
    Move move = Move::None;
    char letter = 0;
};
PlayerKey playerKey(int code, bool lefthand);

// The key that opens the table on the intro and game-over screens, and the controller's Select.
bool opensTable(int code);

// Up turns a letter forward through this cycle, Down back.
inline constexpr char initialsCycle[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

struct Entry {
    std::string initials = "AAA"; // always initialsLength characters
    int at = 0;                   // the letter being turned
    bool done = false;
};
// The entry offered first: the last initials entered, else AAA.
Entry startEntry(const std::string& last);
Entry enterKey(Entry entry, int code, bool lefthand);

// The table's pages: the best games, the most recent, and the world's table when a board is set.
enum class Page { Best, Recent, World };
struct Table {
    Page page = Page::Best;
    int selected = 0;
    bool closed = false;
    int watch = -1; // the row asked to be watched, -1 until one is
};
// `worldRows` is -1 when there is no world page.
Table tableKey(Table table, int code, bool lefthand, int bestRows, int recentRows, int worldRows = -1);

// Where a tap lands on the entry or the table, worked out by the card's layout (scorecard.h).
struct Tap {
    int letter = -1;      // the entry's letter tapped
    bool ok = false;      // the entry's OK
    int row = -1;         // the table's row tapped
    bool page = false;    // the table's page title: turn to the other page
    bool outside = false; // off the card altogether
};
Entry enterTap(Entry entry, const Tap& tap);
Table tableTap(Table table, const Tap& tap, int bestRows, int recentRows, int worldRows = -1);

} // namespace games
