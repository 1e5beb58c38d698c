#include "gamekeeper.h"

#include "gamewidget.h"
#include "qapplication.h"
#include "qevent.h"
#include "random.h"
#include "scoreoverlays.h"
#include "scoretable.h"
#include "settings.h"
#include "verify.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

constexpr const char* playingPrefix = ".playing-";
constexpr const char* playingEnding = ".replay";
// A game being played is written beside the kept ones; one left by a run that was killed, a day
// old, is no game anybody is still playing.
constexpr auto abandonedAfter = std::chrono::hours(24);

// The page of the table a game was watched from, for the table that opens when the watch ends; each
// watch is a run of its own, and the keeper with it.
games::Page watchedFrom = games::Page::Best;

void removeAbandonedGames(const std::string& folder)
{
    std::error_code failed;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(folder, failed)) {
        const std::string name = entry.path().filename().string();
        std::error_code old;
        if (name.starts_with(playingPrefix) && name.ends_with(playingEnding) && entry.is_regular_file(old) &&
            now - entry.last_write_time(old) > abandonedAfter)
            std::filesystem::remove(entry.path(), old);
    }
}

} // namespace

GameKeeper::GameKeeper(GameWidget* game, std::string folder)
    : game_(game), store_(folder, headlessVerifier()),
      // Hidden, and not named as a kept game is: the store never takes it for one.
      playingPath_(folder.empty() ? std::string()
                                  : folder + "/" + playingPrefix + std::to_string(::getpid()) + playingEnding)
{
    // After each of the game's own ticks, without a timer of its own: the run's timers stay as they are.
    game_->timer->connectTimeout([this] {
        game_->timerTick();
        afterTick();
    });
    if (const std::string url = board::url(); !url.empty()) {
        board_ = std::make_unique<board::Client>(url);
        board_->setChanged([] {
            if (auto* table = dynamic_cast<TableOverlay*>(qApp->overlay()))
                table->worldChanged();
        });
    }
}

GameKeeper::~GameKeeper()
{
    game_->timer->connectTimeout(game_, &GameWidget::timerTick);
    // A game left before its end has no score to keep.
    if (playing_) {
        qApp->endGameReplay();
        ::unlink(playingPath_.c_str());
    }
}

bool GameKeeper::inputComing(QEvent* event)
{
    const bool menu = game_->state == GameWidget::Intro || game_->state == GameWidget::GameOver;
    if (!menu || playingPath_.empty())
        return false;
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (games::opensTable(key)) {
            openTable();
            return true;
        }
        // The keys that start a game on the intro and game-over screens.
        if (key != Qt::Key_Space && key != Qt::Key_Enter)
            return false;
        beginGame();
        qApp->replayStartsWith(key);
    } else if (event->type() == QEvent::MouseButtonPress) {
        const QPoint at = static_cast<QMouseEvent*>(event)->pos();
        beginGame();
        qApp->replayStartsWith(game_->mapToGlobal(at));
    }
    return false;
}

void GameKeeper::openTable()
{
    const games::Page page = watchedFrom;
    watchedFrom = games::Page::Best;
    openTableOn(page);
}

void GameKeeper::openTableOn(games::Page page)
{
    // The world's table as it is now, each time it opens.
    if (board_)
        board_->refresh();
    auto watchKept = [](const std::string& path) {
        if (auto* table = dynamic_cast<TableOverlay*>(qApp->overlay()))
            watchedFrom = table->page();
        std::string error;
        std::optional<std::string> replay = games::readKeptFile(path, error);
        // Watched in a run of its own once this key has been dealt with; the table comes back after.
        if (!replay || !qApp->watchGame(*replay, error))
            std::fprintf(stderr, "korvane: %s: cannot be watched: %s\n", path.c_str(), error.c_str());
    };
    qApp->showOverlay(std::make_unique<TableOverlay>(
        *game_, store_, watchKept, board_.get(), [this](long long id) { watchWorldGame(id); }, page));
}

void GameKeeper::watchWorldGame(long long id)
{
    qApp->updateOverlay();
    board_->fetchGame(id, [id](const std::string& replay) -> std::string {
        // Someone else's game, watched as a link's is: the replay's own settings for its run, nothing
        // stored, and the script reader's limits.
        std::string error;
        if (!qApp->watchGame(replay, error)) {
            std::fprintf(stderr, "korvane: game %lld of the board cannot be watched: %s\n", id,
                         error.c_str());
            return "THE GAME CANNOT BE WATCHED";
        }
        watchedFrom = games::Page::World;
        return {};
    });
}

void GameKeeper::beginGame()
{
    std::string error;
    if (!games::makeFolder(store_.folder(), error)) {
        std::fprintf(stderr, "korvane: this game is not kept: %s\n", error.c_str());
        return;
    }
    // A seeded run deals its games from that seed on, so its first game is the one it would have
    // dealt anyway; otherwise each game is dealt afresh.
    const unsigned seed = qApp->hasSeed() ? qApp->seed() + gamesBegun_ : std::random_device{}();
    // The hand in force now, which the stored setting may not hold yet: a replay starts from it.
    const std::vector<QApplication::StoredSetting> settings = {
        {settingsFile, settingsGroup, "Lefthand", game_->lefthand ? "1" : "0"},
    };
    if (!qApp->beginGameReplay(playingPath_, seed, settings, error)) {
        std::fprintf(stderr, "korvane: this game is not kept: %s\n", error.c_str());
        return;
    }
    removeAbandonedGames(store_.folder());
    // Dealt from a fresh seed, as the replay's program will be.
    korvane::seedRandom(seed);
    playing_ = true;
    ++gamesBegun_;
}

void GameKeeper::afterTick()
{
    if (playing_ && game_->state == GameWidget::GameOver)
        endGame();
}

void GameKeeper::endGame()
{
    playing_ = false;
    qApp->endGameReplay();
    std::string error;
    std::optional<std::string> replay = games::readKeptFile(playingPath_, error);
    ::unlink(playingPath_.c_str());
    games::Game g;
    g.score = game_->score;
    g.seconds = game_->gameTicks / GameWidget::ticksPerSecond;
    g.ended = static_cast<long long>(std::time(nullptr));
    last_ = games::Game{};
    lastWasBest_ = false;
    if (!replay) {
        std::fprintf(stderr, "korvane: this game is not kept: %s\n", error.c_str());
        return;
    }
    lastWasBest_ = games::entersBest(store_.load(), g.score);
    if (auto kept = store_.add(*replay, g, error)) {
        last_ = *kept;
        qApp->playerFilesChanged();
        // The game-over screen stands still under the entry until the initials are in.
        if (lastWasBest_)
            qApp->showOverlay(
                std::make_unique<EntryOverlay>(*game_, store_, last_, [this](const games::Game& g) {
                    qApp->playerFilesChanged();
                    if (!board_)
                        return;
                    // The kept file now carries the initials in its header, as the board wants it.
                    std::string unread;
                    if (std::optional<std::string> text = games::readKeptFile(store_.pathOf(g), unread)) {
                        board_->send(*text);
                        // The world page shows the answer as it comes, beside the player's own pages.
                        openTableOn(games::Page::World);
                    }
                }));
    } else {
        std::fprintf(stderr, "korvane: this game is not kept: %s\n", error.c_str());
    }
}

games::Verifier headlessVerifier()
{
    return [](const std::string& replay, std::string& error) -> std::optional<games::Verdict> {
        const verify::Verdict v = verify::check(replay);
        if (!v.gameOver()) {
            error = v.error;
            return std::nullopt;
        }
        return games::Verdict{v.statistics.score, v.statistics.seconds(), v.initials};
    };
}
