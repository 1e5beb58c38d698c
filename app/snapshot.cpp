// The program's share of a save state: the game record's plain members, the random generator's
// state and the sound switch. Images, the timer and the drawing buffer are the run's own and stay.
#include "snapshot.h"

#include "gamewidget.h"
#include "korvane.h"
#include "qapplication.h"
#include "random.h"

#include <cstring>
#include <type_traits>
#include <vector>

namespace {

// Every member of the record that a state holds, in the record's order: the hand, the held
// stylus, the screen's size, the state and its clocks, the pools and their counts, the gauges and
// statistics, the beams, the ship and the mothership.
template <class Game, class Visit> void eachMember(Game& g, Visit visit)
{
    visit(g.lefthand);
    visit(g.autoFire);
    visit(g.autoFireTicks);
    visit(g.screenWidth);
    visit(g.screenHeight);
    visit(g.state);
    visit(g.stateTicks);
    visit(g.gameTicks);
    visit(g.bombTicks);
    visit(g.bombX);
    visit(g.bombY);
    visit(g.bombStepX);
    visit(g.bombStepY);
    visit(g.firePending);
    visit(g.stars);
    visit(g.bullets);
    visit(g.mines);
    visit(g.enemies);
    visit(g.beamPoints);
    visit(g.explosions);
    visit(g.bonuses);
    visit(g.bonusCount);
    visit(g.explosionCount);
    visit(g.bulletCount);
    visit(g.mineCount);
    visit(g.enemyCount);
    visit(g.guns);
    visit(g.shield);
    visit(g.fuel);
    visit(g.bombs);
    visit(g.lives);
    visit(g.score);
    visit(g.enemiesKilled);
    visit(g.mothershipsDestroyed);
    visit(g.bulletsFired);
    visit(g.bombsDropped);
    visit(g.beams);
    visit(g.horizonY);
    visit(g.baseY);
    visit(g.shipX);
    visit(g.shipTargetX);
    visit(g.shipBeam);
    visit(g.mothershipX);
    visit(g.mothershipTargetX);
}

size_t recordBytes(const GameWidget& g)
{
    size_t bytes = 0;
    eachMember(g, [&](const auto& member) { bytes += sizeof member; });
    return bytes;
}

// The muted flag, then the generator's words, then the record.
constexpr size_t flagBytes = 4;
constexpr size_t randomBytes = korvane::AdditiveRandom::stateWords * 4;

Korvane* window()
{
    return dynamic_cast<Korvane*>(qApp ? qApp->mainWidget() : nullptr);
}

bool within(int value, int low, int high)
{
    return value >= low && value <= high;
}

void saveRecord(const GameWidget& g, std::uint8_t* at)
{
    eachMember(g, [&](const auto& member) {
        static_assert(std::is_trivially_copyable_v<std::remove_cvref_t<decltype(member)>>);
        std::memcpy(at, &member, sizeof member);
        at += sizeof member;
    });
}

void loadRecord(GameWidget& g, const std::uint8_t* at)
{
    eachMember(g, [&](auto& member) {
        std::memcpy(&member, at, sizeof member);
        at += sizeof member;
    });
}

// Everything the game uses to index an array or bound a loop lies in range, and the screen is the
// one this run draws, so that no state, however made, reads outside the record.
bool plausible(const GameWidget& g, int screenWidth, int screenHeight)
{
    if (g.screenWidth != screenWidth || g.screenHeight != screenHeight)
        return false;
    if (!within(g.state, GameWidget::Intro, GameWidget::GameOver) ||
        !within(g.bulletCount, 0, GameWidget::maxBullets) || !within(g.mineCount, 0, GameWidget::maxMines) ||
        !within(g.enemyCount, 0, GameWidget::maxEnemies) ||
        !within(g.explosionCount, 0, GameWidget::maxExplosions) ||
        !within(g.bonusCount, 0, GameWidget::maxBonuses) || !within(g.shipBeam, 0, GameWidget::beamCount - 1))
        return false;
    const int lastBeam = GameWidget::beamCount - 1, deepest = GameWidget::beamDepths;
    auto onBeams = [&](const auto& pool, int count) {
        for (int i = 0; i < count; ++i) {
            if (!within(pool[i].beam, 0, lastBeam) || !within(pool[i].depth, 0, deepest))
                return false;
        }
        return true;
    };
    if (!onBeams(g.bullets, g.bulletCount) || !onBeams(g.mines, g.mineCount) ||
        !onBeams(g.enemies, g.enemyCount) || !onBeams(g.bonuses, g.bonusCount))
        return false;
    for (int i = 0; i < g.bonusCount; ++i) {
        if (!within(g.bonuses[i].kind, 0, GameWidget::bonusKinds - 1))
            return false;
    }
    return true;
}

} // namespace

QApplication::Snapshot gameSnapshot()
{
    QApplication::Snapshot snapshot;
    snapshot.size = [] {
        const Korvane* w = window();
        if (!w || !w->gameWidget || !korvane::ownRandom())
            return size_t{0};
        return flagBytes + randomBytes + recordBytes(*w->gameWidget);
    };
    snapshot.save = [](std::uint8_t* out) {
        const Korvane* w = window();
        const std::uint32_t muted = w->muted() ? 1 : 0;
        std::memcpy(out, &muted, flagBytes);
        std::uint32_t words[korvane::AdditiveRandom::stateWords];
        korvane::ownRandom()->save(words);
        std::memcpy(out + flagBytes, words, randomBytes);
        saveRecord(*w->gameWidget, out + flagBytes + randomBytes);
    };
    snapshot.load = [](const std::uint8_t* in) {
        Korvane* w = window();
        korvane::AdditiveRandom* random = korvane::ownRandom();
        if (!w || !w->gameWidget || !random)
            return false;
        std::uint32_t muted;
        std::memcpy(&muted, in, flagBytes);
        std::uint32_t words[korvane::AdditiveRandom::stateWords];
        std::memcpy(words, in + flagBytes, randomBytes);
        korvane::AdditiveRandom next = *random;
        if (muted > 1 || !next.restore(words))
            return false;
        // The record is taken whole and checked where it lies; one that fails gets the old one back,
        // so nothing of a refused state stays.
        GameWidget& g = *w->gameWidget;
        std::vector<std::uint8_t> kept(recordBytes(g));
        saveRecord(g, kept.data());
        const int screenWidth = g.screenWidth, screenHeight = g.screenHeight;
        loadRecord(g, in + flagBytes + randomBytes);
        if (!plausible(g, screenWidth, screenHeight)) {
            loadRecord(g, kept.data());
            return false;
        }
        *random = next;
        w->setMuted(muted != 0);
        return true;
    };
    return snapshot;
}
