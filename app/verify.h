#pragma once

#include <string>
#include <string_view>

// A recorded game checked by playing it: the same game on the offscreen host's virtual clock, with
// nothing painted, so the verdict is what the game-over screen of that replay shows on every host.
// It reads and writes no file, stores no setting and shares nothing with other threads: any number of
// threads may check replays at once, each as if it were alone.
namespace verify {

// Bounds on the work one replay from anyone may cost. A real game never comes near them.
struct Limits {
    // Virtual time: three hours of play, far past the longest game a player has stamina for.
    long long maxVirtualMs = 3LL * 60 * 60 * 1000;
    // Processor time of the checking thread; a three-minute game takes a few milliseconds.
    long long maxCpuMs = 5000;
};

// The game-over screen's statistics.
struct Statistics {
    int score = 0;
    int enemiesKilled = 0;
    int mothershipsDestroyed = 0;
    int bulletsFired = 0;
    int bombsDropped = 0;
    // The game's length in ticks of play; the time on the game-over screen does not count.
    int gameTicks = 0;
    // Whole seconds of play, as the game-over screen gives them.
    int seconds() const;

    bool operator==(const Statistics&) const = default;
};

enum class Outcome {
    GameOver,   // the game ended: the statistics are its final ones
    Unreadable, // a line of the replay cannot be read
    NotAReplay, // no seed: the game would have been dealt from the clock, so it cannot be played again
    NoGameOver, // the replay ended, or closed the window, before the game did
    TooLong,    // past the limits of virtual or processor time without reaching the end of a game
};

struct Verdict {
    Outcome outcome = Outcome::Unreadable;
    // For anything but GameOver: what is wrong, in one line for the player or the client.
    std::string error;
    unsigned seed = 0;
    // The player's initials from the replay's header: up to three of A-Z, 0-9 and blank; may be empty.
    std::string initials;
    // The first game's statistics when it ended; where the replay stopped otherwise.
    Statistics statistics;
    // Virtual milliseconds from the start of the replay to the end of the game (or to where it stopped).
    long long endMs = 0;

    bool gameOver() const { return outcome == Outcome::GameOver; }
};

// Plays `replay` (a script as -record writes it) until its first game ends. `paint` draws every frame
// all the same, which only costs time: for showing that drawing changes nothing, and for timing it.
Verdict check(std::string_view replay, const Limits& limits = {}, bool paint = false);

// A short name for an outcome: "game over", "unreadable", ...
const char* outcomeName(Outcome outcome);

} // namespace verify
