// The table in one SQLite file: the default for a single server.
#include "storage.h"

#include <sqlite3.h>

#include <filesystem>
#include <mutex>

namespace server {

namespace {

// Runs again at each opening, which IF NOT EXISTS makes harmless. AUTOINCREMENT does not hand out
// an id twice, so a lower id is an earlier game, which is how best and rank settle equal scores.
constexpr const char* schema = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  replay_key TEXT NOT NULL UNIQUE,
  initials TEXT NOT NULL,
  score INTEGER NOT NULL,
  enemies_killed INTEGER NOT NULL,
  motherships_destroyed INTEGER NOT NULL,
  bullets_fired INTEGER NOT NULL,
  bombs_dropped INTEGER NOT NULL,
  game_ticks INTEGER NOT NULL,
  submitted INTEGER NOT NULL,
  replay TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS games_by_rank ON games (score DESC, id ASC);
CREATE TABLE IF NOT EXISTS sendings (address TEXT NOT NULL, at_ms INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sendings_by_address ON sendings (address, at_ms);
CREATE INDEX IF NOT EXISTS sendings_by_time ON sendings (at_ms);
)";

// The order is the one readGame reads by index, so the two change together.
constexpr const char* gameColumns = "id, replay_key, initials, score, enemies_killed, motherships_destroyed, "
                                    "bullets_fired, bombs_dropped, game_ticks, submitted";

// One prepared statement, finalised when it goes.
class Statement {
public:
    // When preparing fails SQLite leaves stmt_ null, so nothing is left to finalise although the
    // destructor does not run after this throw.
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    // A copy would finalise the same statement twice.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, while the columns read by integer and text count from 0. Returning
    // the statement lets calls be chained.
    Statement& bind(int i, long long v)
    {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may be gone before step.
        // The length is given, so no ending null is needed.
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // True while there is a row.
    bool step()
    {
        // SQLITE_DONE is the normal end, also for an INSERT or DELETE, and gives false. Other
        // codes throw, including a file still locked when the busy timeout runs out.
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
        return false;
    }
    long long integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string text(int column) const
    {
        // The text is asked for before its byte count, so that the count is for the text form. A
        // null column becomes an empty string.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// The statement must stand on a row, so step has to have returned true just before.
Game readGame(const Statement& s)
{
    Game g;
    g.id = s.integer(0);
    g.key = s.text(1);
    g.initials = s.text(2);
    g.score = static_cast<int>(s.integer(3));
    g.enemiesKilled = static_cast<int>(s.integer(4));
    g.mothershipsDestroyed = static_cast<int>(s.integer(5));
    g.bulletsFired = static_cast<int>(s.integer(6));
    g.bombsDropped = static_cast<int>(s.integer(7));
    g.gameTicks = static_cast<int>(s.integer(8));
    g.submitted = s.integer(9);
    return g;
}

// One connection serves all threads, and each call holds the mutex from start to end. The mutex is
// not recursive, so these methods must not call one another. Statements are declared after the
// lock and so are finalised before it is released.
class SqliteStorage : public Storage {
public:
    explicit SqliteStorage(sqlite3* db) : db_(db) {}
    // sqlite3_close refuses while statements are open; here they are locals of the calls, so none
    // outlives its call.
    ~SqliteStorage() override { sqlite3_close(db_); }

    Added add(const Game& game, const std::string& replay) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO games (replay_key, initials, score, enemies_killed, "
                         "motherships_destroyed, bullets_fired, bombs_dropped, game_ticks, submitted, "
                         "replay) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (replay_key) DO NOTHING");
        insert.bind(1, game.key).bind(2, game.initials).bind(3, game.score).bind(4, game.enemiesKilled);
        insert.bind(5, game.mothershipsDestroyed).bind(6, game.bulletsFired).bind(7, game.bombsDropped);
        insert.bind(8, game.gameTicks).bind(9, game.submitted).bind(10, replay);
        insert.step();
        Added added;
        // sqlite3_changes tells of the connection's latest write, so it is read before another one
        // and under the same lock. It is 0 when the key was already there, and the SELECT then
        // finds the older entry.
        added.created = sqlite3_changes(db_) > 0;
        Statement find(db_, std::string("SELECT ") + gameColumns + " FROM games WHERE replay_key = ?");
        find.bind(1, game.key);
        if (!find.step())
            throw std::runtime_error("the game just stored is missing");
        added.game = readGame(find);
        return added;
    }

    std::vector<Game> best(int limit, int offset) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, std::string("SELECT ") + gameColumns +
                             " FROM games ORDER BY score DESC, id ASC LIMIT ? OFFSET ?");
        // SQLite takes a negative limit as no limit at all.
        s.bind(1, limit).bind(2, offset);
        std::vector<Game> games;
        while (s.step())
            games.push_back(readGame(s));
        return games;
    }

    long long count() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "SELECT COUNT(*) FROM games");
        s.step();
        return s.integer(0);
    }

    // The games ahead plus one, in the order best uses. For scores 900, 700 and 700, the later 700
    // has two ahead and ranks 3. The id must be the stored one, as it decides between equal
    // scores.
    long long rank(const Game& game) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "SELECT COUNT(*) FROM games WHERE score > ? OR (score = ? AND id < ?)");
        s.bind(1, game.score).bind(2, game.score).bind(3, game.id);
        s.step();
        return s.integer(0) + 1;
    }

    std::optional<Game> game(long long id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, std::string("SELECT ") + gameColumns + " FROM games WHERE id = ?");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return readGame(s);
    }

    std::optional<std::string> replay(long long id) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Statement s(db_, "SELECT replay FROM games WHERE id = ?");
        s.bind(1, id);
        if (!s.step())
            return std::nullopt;
        return s.text(0);
    }

    bool admit(const std::string& address, long long nowMs, int perMinute, int& retryAfter) override
    {
        // Holding the lock throughout keeps another thread from counting between this call's count
        // and its insert.
        std::lock_guard<std::mutex> lock(mutex_);
        const long long since = nowMs - 60000;
        // Every address's old sendings go, so the table holds one minute of them at most.
        Statement prune(db_, "DELETE FROM sendings WHERE at_ms <= ?");
        prune.bind(1, since);
        prune.step();
        Statement recent(db_, "SELECT COUNT(*), MIN(at_ms) FROM sendings WHERE address = ?");
        recent.bind(1, address);
        recent.step();
        if (recent.integer(0) >= perMinute) {
            // Rounded up to whole seconds: at nowMs 100000 with the oldest sending at 42001, 2001
            // + 999 = 3000 gives 3. The refusal itself is not recorded, so it does not extend the
            // wait.
            retryAfter = static_cast<int>((recent.integer(1) - since + 999) / 1000);
            return false;
        }
        Statement note(db_, "INSERT INTO sendings (address, at_ms) VALUES (?, ?)");
        note.bind(1, address).bind(2, nowMs);
        note.step();
        return true;
    }

    bool healthy() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        try {
            Statement s(db_, "SELECT 1");
            return s.step();
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    std::mutex mutex_;
    sqlite3* db_;
};

} // namespace

std::unique_ptr<Storage> openSqlite(const std::string& path, std::string& error)
{
    // A folder that cannot be made is not reported here; opening the file then fails and gives the
    // error.
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent, and there is nothing to make.
    if (!folder.empty())
        std::filesystem::create_directories(folder, ignored);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even on failure. It holds the message, so it is read
        // first and closed after; it is null when there was no memory for it.
        error = path + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
        sqlite3_close(db);
        return nullptr;
    }
    // Another server on the same file may hold the lock for a moment.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    if (sqlite3_exec(db, schema, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message belongs to SQLite: it is copied into error before sqlite3_free releases it.
        error = path + ": " + (message ? message : "cannot make the tables");
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    // From here the storage owns the handle and closes it in its destructor.
    return std::make_unique<SqliteStorage>(db);
}

} // namespace server
