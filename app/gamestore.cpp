#include "gamestore.h"

#include "bounded_read.h"
#include "qapplication.h"
#include "safe_write.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace games {

namespace {

constexpr const char* indexName = "index";
// The longest script the program will play; a kept file larger than that is not one of our replays.
constexpr std::size_t maxKeptBytes = 16 << 20;

bool absolute(const char* dir)
{
    return dir && dir[0] == '/';
}

// The replays in the folder, by name; anything not named as the store names its replays is not ours.
std::vector<std::string> replayNames(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        if (endedFromFileName(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool makeFolder(const std::string& folder, std::string& error)
{
    std::error_code failed;
    std::filesystem::create_directories(folder, failed);
    if (failed) {
        error = "cannot make the folder '" + folder + "': " + failed.message();
        return false;
    }
    return true;
}

std::string defaultFolder()
{
    // A host that keeps the player's files itself (a libretro frontend's save folder) has them there.
    if (const std::optional<std::string> own = qApp ? qApp->playerFolder() : std::nullopt)
        return own->empty() ? std::string() : *own + "/korvane/games";
    // An empty or relative XDG_DATA_HOME is to be ignored, as if unset.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (absolute(xdg))
        return std::string(xdg) + "/korvane/games";
    const char* home = std::getenv("HOME");
    if (absolute(home))
        return std::string(home) + "/.local/share/korvane/games";
    return {};
}

std::string withInitials(const std::string& replay, const std::string& initials)
{
    const std::string line = "initials " + encodeInitials(initials) + "\n";
    std::string out;
    size_t at = 0;
    bool placed = false;
    while (at < replay.size()) {
        size_t end = replay.find('\n', at);
        end = end == std::string::npos ? replay.size() : end + 1;
        const std::string_view current(replay.data() + at, end - at);
        at = end;
        if (current.starts_with("initials "))
            continue;
        if (!placed && !current.starts_with("#")) {
            out += line;
            placed = true;
        }
        out += current;
    }
    if (!placed)
        out += line;
    return out;
}

std::optional<std::string> readKeptFile(const std::string& path, std::string& error)
{
    std::string text;
    if (!safe::readFile(path, maxKeptBytes, text, error))
        return std::nullopt;
    return text;
}

Store::Store(std::string folder, Verifier verify, Warn warn)
    : folder_(std::move(folder)), verify_(std::move(verify)), warn_(std::move(warn))
{
    if (!warn_)
        warn_ = [](const std::string& line) { std::fprintf(stderr, "korvane: %s\n", line.c_str()); };
}

std::string Store::indexPath() const
{
    return folder_ + "/" + indexName;
}

std::vector<Game> Store::load()
{
    if (folder_.empty())
        return {};
    std::string error;
    if (auto text = readKeptFile(indexPath(), error)) {
        if (auto games = parseIndex(*text)) {
            // A replay removed by hand leaves the table; the others stay as the index has them.
            std::erase_if(*games,
                          [&](const Game& g) { return !std::filesystem::is_regular_file(pathOf(g)); });
            return *games;
        }
    } else if (!std::filesystem::exists(folder_)) {
        return {};
    }
    return rebuild();
}

std::vector<Game> Store::rebuild()
{
    std::vector<Game> games;
    for (const std::string& name : replayNames(folder_)) {
        std::string error;
        std::optional<std::string> text = readKeptFile(folder_ + "/" + name, error);
        std::optional<Verdict> verdict;
        if (text)
            verdict = verify_ ? verify_(*text, error) : std::nullopt;
        if (!verdict) {
            warn_(folder_ + "/" + name +
                  ": not kept in the best games: " + (error.empty() ? "it cannot be replayed here" : error));
            continue;
        }
        Game g;
        g.file = name;
        g.score = verdict->score;
        g.seconds = verdict->seconds;
        g.ended = *endedFromFileName(name);
        g.initials = verdict->initials;
        games.push_back(std::move(g));
    }
    std::stable_sort(games.begin(), games.end(), playedBefore);
    // Written again at once, so the replaying is done once; if it cannot be written, the next start
    // replays them again.
    std::string error;
    writeIndex(games, error);
    return games;
}

bool Store::writeIndex(const std::vector<Game>& games, std::string& error)
{
    return safe::writeFile(indexPath(), formatIndex(games), error);
}

std::optional<Game> Store::add(const std::string& replay, Game game, std::string& error)
{
    if (folder_.empty()) {
        error = "no folder for the best games (neither XDG_DATA_HOME nor HOME is set)";
        return std::nullopt;
    }
    if (!makeFolder(folder_, error))
        return std::nullopt;
    std::vector<Game> games = load();
    // Named after the second it ended; a second game in the same second counts up.
    for (int count = 1;; ++count) {
        game.file = gameFileName(game.ended, count);
        bool taken =
            std::filesystem::exists(pathOf(game)) ||
            std::any_of(games.begin(), games.end(), [&](const Game& g) { return g.file == game.file; });
        if (!taken)
            break;
    }
    const std::string text = game.initials.empty() ? replay : withInitials(replay, game.initials);
    if (!safe::writeFile(pathOf(game), text, error))
        return std::nullopt;
    games.push_back(game);
    Kept kept = keepGames(games);
    if (!writeIndex(kept.games, error)) {
        // Without the index the new replay is still there, and the next start finds it by replaying.
        return game;
    }
    // Removed only once the index no longer names them.
    for (const std::string& file : kept.dropped)
        ::unlink((folder_ + "/" + file).c_str());
    return game;
}

bool Store::setInitials(const std::string& file, const std::string& initials, std::string& error)
{
    std::vector<Game> games = load();
    auto it = std::find_if(games.begin(), games.end(), [&](const Game& g) { return g.file == file; });
    if (it == games.end()) {
        error = "no kept game '" + file + "'";
        return false;
    }
    std::optional<std::string> text = readKeptFile(pathOf(*it), error);
    if (!text || !safe::writeFile(pathOf(*it), withInitials(*text, initials), error))
        return false;
    it->initials = initials;
    return writeIndex(games, error);
}

} // namespace games
