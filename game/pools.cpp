// The five fixed pools: creation appends at the end when there is room, removal shifts the rest
// down, so live records stay dense and in order of creation.
#include "gamewidget.h"

#include "random.h"

#include <algorithm>

namespace {

// An unforced bonus comes with one kill in ten.
constexpr int bonusChance = 10;
// Enemies turn between depths 26 and 75.
constexpr int deepestTurn = 75;
constexpr int turnRange = 50;

// Removes entry i of a pool of `count` records by moving the later ones down one place; the old
// last slot keeps a stale copy. An index outside the live range is ignored.
template <class Record> void removeRecord(Record* pool, int& count, int i)
{
    if (i < 0 || i >= count)
        return;
    --count;
    std::copy(pool + i + 1, pool + count + 1, pool + i);
}

} // namespace

void GameWidget::dropMine(int beam, int depth)
{
    if (mineCount >= maxMines)
        return;
    mines[mineCount++] = Mine{beam, depth};
}

void GameWidget::makeEnemy()
{
    // A full pool draws nothing, which shifts every later draw of the tick.
    if (enemyCount >= maxEnemies)
        return;
    Enemy& enemy = enemies[enemyCount];
    if (korvane::drawRandom() % 2 == 0) {
        enemy.x = -enemyMargin;
        enemy.exitX = screenHeight + enemyMargin;
    } else {
        enemy.x = screenHeight + enemyMargin;
        enemy.exitX = -enemyMargin;
    }
    enemy.beam = korvane::drawRandom() % beamCount;
    enemy.targetX = beams[enemy.beam].farX;
    enemy.targetDepth = deepestTurn - korvane::drawRandom() % turnRange;
    enemy.depth = horizonDepth;
    ++enemyCount;
}

void GameWidget::makeExplosion(int x, int y, int big)
{
    if (explosionCount >= maxExplosions)
        return;
    explosions[explosionCount++] = Explosion{x, y, big, 0};
}

void GameWidget::makeBonus(int beam, int depth, int force)
{
    if (bonusCount >= maxBonuses)
        return;
    if (force == 0 && korvane::drawRandom() % bonusChance != 0)
        return;
    const int kind = korvane::drawRandom() % bonusKinds;
    bonuses[bonusCount++] = Bonus{beam, depth, kind};
}

void GameWidget::deleteBullet(int i)
{
    removeRecord(bullets, bulletCount, i);
}

void GameWidget::deleteMine(int i)
{
    removeRecord(mines, mineCount, i);
}

void GameWidget::deleteEnemy(int i)
{
    removeRecord(enemies, enemyCount, i);
}

void GameWidget::deleteExplosion(int i)
{
    removeRecord(explosions, explosionCount, i);
}

void GameWidget::deleteBonus(int i)
{
    removeRecord(bonuses, bonusCount, i);
}
