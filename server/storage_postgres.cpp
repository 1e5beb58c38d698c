// The table in PostgreSQL, which any number of servers may share: every statement stands alone or in
// its own transaction, and nothing is kept between requests but the connections.
#include "storage.h"

#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

namespace server {

namespace {

// IF NOT EXISTS lets each start run this over a filled database, but a column added here does not
// reach a table that already exists. The UNIQUE key is what ON CONFLICT in add leans on.
constexpr const char* schema = R"(
CREATE TABLE IF NOT EXISTS games (
  id BIGSERIAL PRIMARY KEY,
  replay_key TEXT NOT NULL UNIQUE,
  initials TEXT NOT NULL,
  score INTEGER NOT NULL,
  enemies_killed INTEGER NOT NULL,
  motherships_destroyed INTEGER NOT NULL,
  bullets_fired INTEGER NOT NULL,
  bombs_dropped INTEGER NOT NULL,
  game_ticks INTEGER NOT NULL,
  submitted BIGINT NOT NULL,
  replay TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS games_by_rank ON games (score DESC, id ASC);
CREATE TABLE IF NOT EXISTS sendings (address TEXT NOT NULL, at_ms BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS sendings_by_address ON sendings (address, at_ms);
CREATE INDEX IF NOT EXISTS sendings_by_time ON sendings (at_ms);
)";

// Servers starting together must not make the tables at the same moment; any number will do.
constexpr long long schemaLock = 0x4b6f7276;

// The order matches the indexes in readGame: move a column in one place alone and fields get each
// other's values. The replay text is left out, so listing games does not fetch it.
constexpr const char* gameColumns = "id, replay_key, initials, score, enemies_killed, motherships_destroyed, "
                                    "bullets_fired, bombs_dropped, game_ticks, submitted";

// Connections at once: requests beyond wait for one, as the database would make them wait anyway.
constexpr size_t poolSize = 4;

Game readGame(const pqxx::row& r)
{
    Game g;
    g.id = r[0].as<long long>();
    g.key = r[1].as<std::string>();
    g.initials = r[2].as<std::string>();
    g.score = r[3].as<int>();
    g.enemiesKilled = r[4].as<int>();
    g.mothershipsDestroyed = r[5].as<int>();
    g.bulletsFired = r[6].as<int>();
    g.bombsDropped = r[7].as<int>();
    g.gameTicks = r[8].as<int>();
    g.submitted = r[9].as<long long>();
    return g;
}

// Each call hands run a lambda that does its SQL in one transaction. The mutex guards the pool,
// not the queries: a connection that was taken belongs to one thread until it is given back.
class PostgresStorage : public Storage {
public:
    explicit PostgresStorage(std::string url) : url_(std::move(url)) {}

    // Opens the first connection and makes the tables; throws when it cannot.
    void prepare()
    {
        // The pool is filled without its lock, so this must finish before other threads have the
        // object.
        auto c = std::make_unique<pqxx::connection>(url_);
        pqxx::work tx(*c);
        tx.exec_params("SELECT pg_advisory_xact_lock($1)", schemaLock);
        tx.exec(schema);
        tx.commit();
        idle_.push_back(std::move(c));
        opened_ = 1;
    }

    // When two servers send the same key at once, the second insert waits for the first
    // transaction, then adds no row and reads the entry already stored.
    Added add(const Game& game, const std::string& replay) override
    {
        return run([&](pqxx::work& tx) {
            Added added;
            const pqxx::result made = tx.exec_params(
                "INSERT INTO games (replay_key, initials, score, enemies_killed, motherships_destroyed, "
                "bullets_fired, bombs_dropped, game_ticks, submitted, replay) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) ON CONFLICT (replay_key) DO NOTHING",
                game.key, game.initials, game.score, game.enemiesKilled, game.mothershipsDestroyed,
                game.bulletsFired, game.bombsDropped, game.gameTicks, game.submitted, replay);
            added.created = made.affected_rows() > 0;
            const pqxx::result found = tx.exec_params(
                std::string("SELECT ") + gameColumns + " FROM games WHERE replay_key = $1", game.key);
            if (found.empty())
                throw std::runtime_error("the game just stored is missing");
            added.game = readGame(found[0]);
            return added;
        });
    }

    std::vector<Game> best(int limit, int offset) override
    {
        return run([&](pqxx::work& tx) {
            std::vector<Game> games;
            for (const pqxx::row& r :
                 tx.exec_params(std::string("SELECT ") + gameColumns +
                                    " FROM games ORDER BY score DESC, id ASC LIMIT $1 OFFSET $2",
                                limit, offset))
                games.push_back(readGame(r));
            return games;
        });
    }

    long long count() override
    {
        return run(
            [](pqxx::work& tx) { return tx.exec("SELECT COUNT(*) FROM games")[0][0].as<long long>(); });
    }

    // Counts the games ahead and adds one. With 900 (id 1), 700 (id 2) and 700 (id 5), the last
    // has two ahead and ranks 3. It needs the stored entry, since with id 0 no equal score would
    // count as ahead. The condition must agree with the order in best.
    long long rank(const Game& game) override
    {
        return run([&](pqxx::work& tx) {
            return tx.exec_params("SELECT COUNT(*) FROM games WHERE score > $1 OR (score = $1 AND id < $2)",
                                  game.score, game.id)[0][0]
                       .as<long long>() +
                   1;
        });
    }

    std::optional<Game> game(long long id) override
    {
        return run([&](pqxx::work& tx) -> std::optional<Game> {
            const pqxx::result r =
                tx.exec_params(std::string("SELECT ") + gameColumns + " FROM games WHERE id = $1", id);
            if (r.empty())
                return std::nullopt;
            return readGame(r[0]);
        });
    }

    std::optional<std::string> replay(long long id) override
    {
        return run([&](pqxx::work& tx) -> std::optional<std::string> {
            const pqxx::result r = tx.exec_params("SELECT replay FROM games WHERE id = $1", id);
            if (r.empty())
                return std::nullopt;
            return r[0][0].as<std::string>();
        });
    }

    bool admit(const std::string& address, long long nowMs, int perMinute, int& retryAfter) override
    {
        // The advisory lock lasts until the commit, so counting and inserting are one step for an
        // address; otherwise two servers could both see the last free place.
        return run([&](pqxx::work& tx) {
            // One address at a time, whichever server it reaches.
            tx.exec_params("SELECT pg_advisory_xact_lock(hashtext($1))", address);
            const long long since = nowMs - 60000;
            // Every address's old sendings go, so the table holds one minute of them at most.
            tx.exec_params("DELETE FROM sendings WHERE at_ms <= $1", since);
            // MIN over no rows is null, which as<long long> would refuse by throwing, hence the
            // COALESCE.
            const pqxx::result r = tx.exec_params(
                "SELECT COUNT(*), COALESCE(MIN(at_ms), 0) FROM sendings WHERE address = $1", address);
            if (r[0][0].as<long long>() >= perMinute) {
                // The oldest sending leaves the window when since reaches it, and adding 999
                // rounds up to whole seconds. At nowMs 100000, since is 40000; an oldest at 55500
                // gives 16499 / 1000 = 16.
                retryAfter = static_cast<int>((r[0][1].as<long long>() - since + 999) / 1000);
                // The refused sending is not recorded, so trying again does not lengthen the wait.
                // The transaction still commits, and with it the DELETE.
                return false;
            }
            tx.exec_params("INSERT INTO sendings (address, at_ms) VALUES ($1, $2)", address, nowMs);
            return true;
        });
    }

    bool healthy() override
    {
        try {
            return run([](pqxx::work& tx) { return tx.exec("SELECT 1").size() == 1; });
        } catch (const std::exception&) {
            return false;
        }
    }

private:
    // Runs `work` in a transaction on a connection of the pool, opening one when none is idle and
    // fewer than poolSize are open; a connection that broke is dropped and the next call opens another.
    template <typename Work> auto run(Work work) -> decltype(work(std::declval<pqxx::work&>()))
    {
        std::unique_ptr<pqxx::connection> c = take();
        try {
            // An exception destroys tx before a catch block runs, which rolls back what was not
            // committed; the connection then goes back with no transaction open.
            pqxx::work tx(*c);
            auto result = work(tx);
            tx.commit();
            give(std::move(c));
            return result;
        } catch (const pqxx::broken_connection&) {
            // The null gives up the place in the pool, so a new connection can be opened instead.
            give(nullptr);
            throw;
        } catch (...) {
            give(std::move(c));
            throw;
        }
    }

    std::unique_ptr<pqxx::connection> take()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits without a time limit until a connection is idle or there is room to open one.
        freed_.wait(lock, [this] { return !idle_.empty() || opened_ < poolSize; });
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
        // The place is reserved before unlocking, so threads opening at the same time cannot pass
        // poolSize. Connecting is slow and happens outside the lock, leaving the others free to
        // use the pool.
        ++opened_;
        lock.unlock();
        try {
            return std::make_unique<pqxx::connection>(url_);
        } catch (...) {
            // Returns the reserved place; without this, each failed attempt would shrink the pool
            // until take waited forever.
            give(nullptr);
            throw;
        }
    }

    // A connection back to the pool, or null for one that is gone.
    void give(std::unique_ptr<pqxx::connection> c)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (c && c->is_open())
            idle_.push_back(std::move(c));
        else
            --opened_;
        freed_.notify_one();
    }

    std::string url_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<pqxx::connection>> idle_;
    // Counts connections idle, in use and being opened, so it can be larger than idle_.size().
    size_t opened_ = 0;
};

} // namespace

std::unique_ptr<Storage> openPostgres(const std::string& url, std::string& error)
{
    auto storage = std::make_unique<PostgresStorage>(url);
    try {
        // Connecting here, not at the first request, reports a bad URL or an unreachable database
        // to the caller at once.
        storage->prepare();
    } catch (const std::exception& e) {
        error = std::string("the database: ") + e.what();
        return nullptr;
    }
    return storage;
}

} // namespace server
