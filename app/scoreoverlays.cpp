#include "scoreoverlays.h"

#include "gamewidget.h"
#include "qapplication.h"
#include "scorecard.h"
#include "settings.h"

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
    writeInitialsSetting(entry_.initials);
    kept_.initials = entry_.initials;
    // Told before the overlay goes, which deletes this object.
    if (kept && confirmed_)
        confirmed_(kept_);
    qApp->closeOverlay();
}

TableOverlay::TableOverlay(const GameWidget& game, games::Store& store, Watch watch)
    : game_(game), store_(store), watch_(std::move(watch))
{
    const std::vector<games::Game> kept = store_.load();
    best_ = games::bestGames(kept);
    recent_ = games::recentGames(kept);
}

QPixmap TableOverlay::draw(QSize screen) const
{
    return games::presentCard(games::drawTableCard(game_, table_, best_, recent_), screen, game_.lefthand);
}

void TableOverlay::keyPressed(int code)
{
    changed(games::tableKey(table_, code, game_.lefthand, static_cast<int>(best_.size()),
                            static_cast<int>(recent_.size())));
}

void TableOverlay::pointerPressed(QPoint at)
{
    const games::Card card = games::drawTableCard(game_, table_, best_, recent_);
    const QSize screen(game_.screenWidth, game_.screenHeight);
    changed(games::tableTap(table_, games::tapOnCard(card, screen, game_.lefthand, at),
                            static_cast<int>(best_.size()), static_cast<int>(recent_.size())));
}

void TableOverlay::changed(const games::Table& next)
{
    table_ = next;
    if (table_.watch >= 0) {
        const std::vector<games::Game>& rows = table_.page == games::Page::Best ? best_ : recent_;
        const std::string path = store_.pathOf(rows[static_cast<size_t>(table_.watch)]);
        table_.watch = -1;
        if (watch_)
            watch_(path);
        return;
    }
    if (table_.closed)
        qApp->closeOverlay();
}
