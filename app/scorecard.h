#pragma once

// The pictures of the initials entry and of the best-games table: cards in the game's own font and
// colours, laid out as the player reads them and then turned onto the device's screen for the hand,
// as the game turns its own text. The host lays the turned picture over the dimmed frame; nothing of
// it reaches the game's frame.

#include "board.h"
#include "scoretable.h"

#include "qnamespace.h"
#include "qpixmap.h"

#include <vector>

class GameWidget;

namespace games {

// A place on a card that a tap means something on.
struct HotSpot {
    QRect area; // in card pixels
    Tap tap;
};

// A card as the player reads it: x along the text, y down the lines, one pixel per game pixel;
// clear pixels (0) let the dimmed frame show.
struct Card {
    QPixmap picture;
    std::vector<HotSpot> spots;
};

Card drawEntryCard(const GameWidget& game, const Entry& entry, int score);
// The world page draws `world`'s rows, with the board's last word under them.
Card drawTableCard(const GameWidget& game, const Table& table, const std::vector<Game>& best,
                   const std::vector<Game>& recent, const board::World* world = nullptr);

// How large the card shows: the largest whole factor that leaves a quarter of the reading frame
// around it, and at least 1. `readingWidth` and `readingHeight` are the screen turned as held.
int cardScale(const Card& card, int readingWidth, int readingHeight);

// The card centred on a device screen of `screen` pixels, scaled by cardScale and turned for the
// hand: what the host lays over the dimmed frame.
QPixmap presentCard(const Card& card, QSize screen, bool lefthand);
// What a stylus press at a device pixel means on the card presented so.
Tap tapOnCard(const Card& card, QSize screen, bool lefthand, QPoint pressed);

} // namespace games
