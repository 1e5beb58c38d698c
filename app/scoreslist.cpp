/*
 * Prints the ranked best games and turns a rank back into a replay's path, both counting from 1 in
 * the order of `best`.
 */
#include "scoreslist.h"

#include <cstdio>

namespace games {

std::string formatScores(const std::vector<Game>& best, const std::string& folder)
{
    if (best.empty())
        return "No best games kept yet" + (folder.empty() ? std::string() : " in " + folder) + ".\n";
    std::string out = "RANK INITIALS   SCORE  DATE        LENGTH  FILE\n";
    for (size_t i = 0; i < best.size(); ++i) {
        const Game& g = best[i];
        char line[128];
        std::snprintf(line, sizeof line, "%4zu %-8s %7d  %-10s  %6s  ", i + 1,
                      g.initials.empty() ? "---" : g.initials.c_str(), g.score, formatDate(g.ended).c_str(),
                      formatLength(g.seconds).c_str());
        // The path is joined outside the fixed buffer, so a long folder is not cut off.
        out += line + folder + "/" + g.file + "\n";
    }
    return out;
}

std::optional<std::string> watchedFile(const std::string& what, const std::vector<Game>& best,
                                       const std::string& folder, std::string& error)
{
    // Two digits at most, so stoul below can neither throw nor overflow: "07" is rank 7, "100" is
    // a path, and a file named "7" needs "./7".
    const bool rank =
        !what.empty() && what.size() <= 2 && what.find_first_not_of("0123456789") == std::string::npos;
    if (!rank)
        return what;
    const size_t n = std::stoul(what);
    if (n < 1 || n > best.size()) {
        error = best.empty() ? "no best games kept yet"
                             : "no best game " + what + " (there are " + std::to_string(best.size()) + ")";
        return std::nullopt;
    }
    return folder + "/" + best[n - 1].file;
}

} // namespace games
