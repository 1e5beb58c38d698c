#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

// A verified game as the table keeps it.
struct Game {
    long long id = 0;
    std::string key; // the replay's digest: the same game sent twice is one entry
    std::string initials;
    int score = 0;
    int enemiesKilled = 0;
    int mothershipsDestroyed = 0;
    int bulletsFired = 0;
    int bombsDropped = 0;
    int gameTicks = 0;
    long long submitted = 0; // seconds since 1970
};

// Where the table lives. Every call stands on its own, so several servers may share one store; the
// implementations are safe to call from several threads.
class Storage {
public:
    virtual ~Storage() = default;

    // Keeps `game` (its id is ignored) with its replay unless one with the same key is there; either
    // way the entry as stored, and whether this call made it.
    struct Added {
        Game game;
        bool created = false;
    };
    virtual Added add(const Game& game, const std::string& replay) = 0;
    // The best first: higher scores, and of equal scores the earlier game.
    virtual std::vector<Game> best(int limit, int offset) = 0;
    virtual long long count() = 0;
    // 1 for the best game.
    virtual long long rank(const Game& game) = 0;
    virtual std::optional<Game> game(long long id) = 0;
    virtual std::optional<std::string> replay(long long id) = 0;
    // Counts a sending from `address` at `nowMs`: false when it already sent `perMinute` in the last
    // minute, with `retryAfter` the seconds until it may again.
    virtual bool admit(const std::string& address, long long nowMs, int perMinute, int& retryAfter) = 0;
    // Whether the store answers.
    virtual bool healthy() = 0;
};

// SQLite in the file `path` (made with its folder when missing), or PostgreSQL at a postgresql:// URL.
// Null with `error` saying why when it cannot be opened.
std::unique_ptr<Storage> openSqlite(const std::string& path, std::string& error);
std::unique_ptr<Storage> openPostgres(const std::string& url, std::string& error);

} // namespace server
