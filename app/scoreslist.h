#pragma once

#include "bestgames.h"

#include <optional>
#include <string>
#include <vector>

// The best games on the command line: the table as text, and the kept file that -watch N names.
namespace games {

// One line per game, under a heading: rank, initials, score, date, length and the replay's path.
std::string formatScores(const std::vector<Game>& best, const std::string& folder);

// What `-watch WHAT` plays: the file of the WHAT-th best game when WHAT is a rank from 1 to 10,
// else WHAT itself as a file's path. Nothing, with the reason, for a rank no game holds.
std::optional<std::string> watchedFile(const std::string& what, const std::vector<Game>& best,
                                       const std::string& folder, std::string& error);

} // namespace games
