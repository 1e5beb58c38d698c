#pragma once

// The best games and the most recent ones, as plain data: which games the store keeps, in what order
// the table shows them, and the index file that remembers them. Nothing here touches a file, so every
// rule can be tried as a table of games.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace games {

// Ten of each: the best by score and the most recent. A game in both is kept once.
constexpr size_t tableRows = 10;
// Three letters, arcade style; a blank stands for a letter left out.
constexpr size_t initialsLength = 3;

struct Game {
    std::string file;     // the replay's name inside the games folder
    int score = 0;        // as the game-over screen shows it
    int seconds = 0;      // the length of play, as the game-over screen shows it
    long long ended = 0;  // when the game ended, in seconds since 1970 (UTC)
    std::string initials; // up to three of A-Z, 0-9 and blank; empty until entered
};

// Games in the order of the best-games table: the higher score first, and of equal scores the one
// that was played first, so a later game has to beat a score to take its place.
bool ranksAbove(const Game& a, const Game& b);
// The earlier game first: by the time it ended, then by its file's name (which counts up within a
// second).
bool playedBefore(const Game& a, const Game& b);

// The table's two pages, each at most tableRows long: the best (ranksAbove) and the most recent
// (newest first). A game that scored nothing has nothing to rank and stays off the best page.
std::vector<Game> bestGames(const std::vector<Game>& games);
std::vector<Game> recentGames(const std::vector<Game>& games);

// Whether a new game with this score would be among the best of `kept`: it must beat the tenth, since
// the tenth was there first.
bool entersBest(const std::vector<Game>& kept, int score);

// What the store keeps of `games` (the best and the recent, in playing order) and the files of the
// others, which it removes.
struct Kept {
    std::vector<Game> games;
    std::vector<std::string> dropped;
};
Kept keepGames(const std::vector<Game>& games);

// The index file: a header line, then one line per game. Reading it gives nothing when any line is
// damaged: the store then rebuilds it from the replays rather than trusting part of it.
std::string formatIndex(const std::vector<Game>& games);
std::optional<std::vector<Game>> parseIndex(std::string_view text);

// Initials as a replay's header and the index write them, blanks as underscores, and back; nothing
// when the text is not one to three of A-Z, 0-9 and `_` (or blank).
std::string encodeInitials(const std::string& initials);
std::optional<std::string> decodeInitials(std::string_view text);

// A replay's name in the folder, made from the time its game ended: YYYYMMDD-HHMMSS plus a count when
// two games end in the same second. Only names of this form are taken for kept games.
std::string gameFileName(long long ended, int count);
std::optional<long long> endedFromFileName(std::string_view name);

// Time and length as the table shows them: "2026-12-18", "3:07".
std::string formatDate(long long ended);
std::string formatLength(int seconds);

} // namespace games
