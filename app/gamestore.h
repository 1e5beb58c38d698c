#pragma once

// The folder of kept games: each game's replay in a file of its own, and beside them the index that
// the table is read from. The rules of what is kept are bestgames.h's; this is the files.

#include "bestgames.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace games {

// What replaying a kept file tells of its game: how it ended, and the initials in its header.
struct Verdict {
    int score = 0;
    int seconds = 0;
    std::string initials;
};
// Plays a replay's text headless to its end; nothing, with the reason, when it is not a replay of a
// finished game.
using Verifier = std::function<std::optional<Verdict>(const std::string& replay, std::string& error)>;

// `$XDG_DATA_HOME/korvane/games`, else `$HOME/.local/share/korvane/games`; empty when neither
// variable holds an absolute path.
std::string defaultFolder();

// A replay with the player's initials in its header: a line `initials XYZ` after the opening comments,
// before the seed, replacing one that is already there.
std::string withInitials(const std::string& replay, const std::string& initials);

// Where the store says what it could not keep: one line each, standard error's unless given another.
using Warn = std::function<void(const std::string& line)>;

class Store {
public:
    Store(std::string folder, Verifier verify, Warn warn = {});

    const std::string& folder() const { return folder_; }
    std::string pathOf(const Game& game) const { return folder_ + "/" + game.file; }

    // The kept games in playing order, from the index; when the index is missing or damaged, from
    // the replays themselves, played again headless. A replay that cannot be played is skipped with
    // one line on standard error and left where it is.
    std::vector<Game> load();

    // Keeps a game that has just ended: its replay written into a file of its own, the index written
    // anew, and the replays that fell out of both pages removed. Returns the game as kept (its file
    // named), or nothing with the reason when its replay could not be written; the games kept before
    // are then as they were.
    std::optional<Game> add(const std::string& replay, Game game, std::string& error);

    // The player's initials for a kept game: into the index and its replay's header.
    bool setInitials(const std::string& file, const std::string& initials, std::string& error);

private:
    std::string indexPath() const;
    std::vector<Game> rebuild();
    bool writeIndex(const std::vector<Game>& games, std::string& error);

    std::string folder_;
    Verifier verify_;
    Warn warn_;
};

// Makes the folder and those above it; false with the reason when it cannot.
bool makeFolder(const std::string& folder, std::string& error);

// A kept file's text, refused when it is not a regular file or larger than a replay can be.
std::optional<std::string> readKeptFile(const std::string& path, std::string& error);

} // namespace games
