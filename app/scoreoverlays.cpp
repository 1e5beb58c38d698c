/*
 * Runs the initials entry and the score table as overlays and carries out what the player decides
 * there. A key or a tap goes with the current state to the state functions, and the state they
 * return goes to changed(), which stores it and then saves, watches or closes as it asks. Each
 * draw makes the picture afresh from that state, turned for the hand in force.
 */
#include "scoreoverlays.h"

#include "gamewidget.h"
#include "qapplication.h"
#include "scorecard.h"
#include "settings.h"

#include <algorithm>
#include <cstdio>

EntryOverlay::EntryOverlay(const GameWidget& game, games::Store& store, games::Game kept, Confirmed confirmed)
    : game_(game), store_(store), kept_(std::move(kept)), entry_(games::startEntry(readInitialsSetting())),
      confirmed_(std::move(confirmed))
{}

QPixmap EntryOverlay::draw(QSize screen) const
{
    return games::presentCard(games::drawEntryCard(game_, entry_, kept_.score), screen, game_.lefthand);
}

void EntryOverlay::keyPressed(int code)
{
    changed(games::enterKey(entry_, code, game_.lefthand));
}

void EntryOverlay::pointerPressed(QPoint at)
{
    // Laid out again from the state draw() uses, since the places a tap can hit come with the
    // card; `at` is read as a pixel of the game's own screen.
    const games::Card card = games::drawEntryCard(game_, entry_, kept_.score);
    const QSize screen(game_.screenWidth, game_.screenHeight);
    changed(games::enterTap(entry_, games::tapOnCard(card, screen, game_.lefthand, at)));
}

void EntryOverlay::changed(const games::Entry& next)
{
    entry_ = next;
    if (!entry_.done)
        return;
    std::string error;
    const bool kept = store_.setInitials(kept_.file, entry_.initials, error);
    if (!kept)
        std::fprintf(stderr, "korvane: the initials are not kept: %s\n", error.c_str());
    // Written even when the store failed, so the next entry still starts from these letters.
    writeInitialsSetting(entry_.initials);
    kept_.initials = entry_.initials;
    // Closed first, so that what `confirmed` shows next stays; this object lives until the key's
    // call returns.
    qApp->closeOverlay();
    if (kept && confirmed_)
        confirmed_(kept_);
}

TableOverlay::TableOverlay(const GameWidget& game, games::Store& store, Watch watch,
                           const board::Client* world, WatchWorld watchWorld, games::Page first)
    : game_(game), store_(store), watch_(std::move(watch)), world_(world), watchWorld_(std::move(watchWorld))
{
    // Read once: both lists stay fixed while the table is open, and a row number indexes them
    // directly.
    const std::vector<games::Game> kept = store_.load();
    best_ = games::bestGames(kept);
    recent_ = games::recentGames(kept);
    if (world_ || first != games::Page::World)
        table_.page = first;
}

int TableOverlay::worldRows() const
{
    // -1 leaves two pages to turn through; a board without rows gives 0 and keeps the third.
    return world_ ? static_cast<int>(world_->world().rows.size()) : -1;
}

QPixmap TableOverlay::draw(QSize screen) const
{
    return games::presentCard(
        games::drawTableCard(game_, table_, best_, recent_, world_ ? &world_->world() : nullptr), screen,
        game_.lefthand);
}

void TableOverlay::keyPressed(int code)
{
    changed(games::tableKey(table_, code, game_.lefthand, static_cast<int>(best_.size()),
                            static_cast<int>(recent_.size()), worldRows()));
}

void TableOverlay::pointerPressed(QPoint at)
{
    const games::Card card =
        games::drawTableCard(game_, table_, best_, recent_, world_ ? &world_->world() : nullptr);
    const QSize screen(game_.screenWidth, game_.screenHeight);
    changed(games::tableTap(table_, games::tapOnCard(card, screen, game_.lefthand, at),
                            static_cast<int>(best_.size()), static_cast<int>(recent_.size()), worldRows()));
}

void TableOverlay::worldChanged()
{
    if (!world_)
        return;
    const board::World& w = world_->world();
    for (size_t i = 0; i < w.rows.size(); ++i) {
        if (w.rows[i].id == w.sentId)
            table_.selected = static_cast<int>(i);
    }
    // A shorter answer pulls the selection back: row 7 with five rows becomes 4, and with none 0.
    table_.selected = std::min(table_.selected, std::max(static_cast<int>(w.rows.size()) - 1, 0));
    qApp->updateOverlay();
}

void TableOverlay::changed(const games::Table& next)
{
    table_ = next;
    if (table_.watch >= 0) {
        const int row = table_.watch;
        // Cleared before the callback: the state functions pass `watch` on unchanged, so the next
        // key would start the same replay again.
        table_.watch = -1;
        if (table_.page == games::Page::World) {
            if (world_ && watchWorld_ && row < worldRows())
                watchWorld_(world_->world().rows[static_cast<size_t>(row)].id);
            return;
        }
        const std::vector<games::Game>& rows = table_.page == games::Page::Best ? best_ : recent_;
        // In range, as `watch` is only set below the row count taken from these same lists.
        const std::string path = store_.pathOf(rows[static_cast<size_t>(row)]);
        if (watch_)
            watch_(path);
        return;
    }
    if (table_.closed)
        qApp->closeOverlay();
}
