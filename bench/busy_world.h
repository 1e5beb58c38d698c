#pragma once

// A game in full swing for the benchmarks: every pool full, a mothership crossing, a bomb in flight,
// and a way to put that world back so that each iteration does the same work.
#include "gamewidget.h"

#include <algorithm>
#include <iterator>

namespace bench {

// The part of the record that a tick changes; the images and the buffer stay in the widget.
struct WorldState {
    bool lefthand;
    bool autoFire;
    int autoFireTicks;
    GameWidget::States state;
    int stateTicks, gameTicks;
    int bombTicks, bombX, bombY, bombStepX, bombStepY;
    int firePending;
    Star stars[GameWidget::starCount];
    Bullet bullets[GameWidget::maxBullets];
    Mine mines[GameWidget::maxMines];
    Enemy enemies[GameWidget::maxEnemies];
    Explosion explosions[GameWidget::maxExplosions];
    Bonus bonuses[GameWidget::maxBonuses];
    int bonusCount, explosionCount, bulletCount, mineCount, enemyCount;
    int guns, shield, fuel, bombs, lives, score;
    int enemiesKilled, mothershipsDestroyed, bulletsFired, bombsDropped;
    int shipX, shipTargetX, shipBeam, mothershipX, mothershipTargetX;
};

// Field by field, so it works both ways between a WorldState and the widget.
template <typename To, typename From> void copyWorld(To& to, const From& from)
{
#define KORVANE_COPY(field) to.field = from.field
#define KORVANE_COPY_ARRAY(field)                                                                            \
    std::copy(std::begin(from.field), std::end(from.field), std::begin(to.field))
    KORVANE_COPY(lefthand);
    KORVANE_COPY(autoFire);
    KORVANE_COPY(autoFireTicks);
    KORVANE_COPY(state);
    KORVANE_COPY(stateTicks);
    KORVANE_COPY(gameTicks);
    KORVANE_COPY(bombTicks);
    KORVANE_COPY(bombX);
    KORVANE_COPY(bombY);
    KORVANE_COPY(bombStepX);
    KORVANE_COPY(bombStepY);
    KORVANE_COPY(firePending);
    KORVANE_COPY_ARRAY(stars);
    KORVANE_COPY_ARRAY(bullets);
    KORVANE_COPY_ARRAY(mines);
    KORVANE_COPY_ARRAY(enemies);
    KORVANE_COPY_ARRAY(explosions);
    KORVANE_COPY_ARRAY(bonuses);
    KORVANE_COPY(bonusCount);
    KORVANE_COPY(explosionCount);
    KORVANE_COPY(bulletCount);
    KORVANE_COPY(mineCount);
    KORVANE_COPY(enemyCount);
    KORVANE_COPY(guns);
    KORVANE_COPY(shield);
    KORVANE_COPY(fuel);
    KORVANE_COPY(bombs);
    KORVANE_COPY(lives);
    KORVANE_COPY(score);
    KORVANE_COPY(enemiesKilled);
    KORVANE_COPY(mothershipsDestroyed);
    KORVANE_COPY(bulletsFired);
    KORVANE_COPY(bombsDropped);
    KORVANE_COPY(shipX);
    KORVANE_COPY(shipTargetX);
    KORVANE_COPY(shipBeam);
    KORVANE_COPY(mothershipX);
    KORVANE_COPY(mothershipTargetX);
#undef KORVANE_COPY
#undef KORVANE_COPY_ARRAY
}

// Fills every pool of a started game. Positions follow the beams, so any size gets the same scene.
inline void makeBusy(GameWidget& g)
{
    g.switchState(GameWidget::Intro);
    g.start();
    g.stateTicks = 37;
    g.gameTicks = 437;

    // The ship glides from beam 2 toward beam 6: off the middle, so it is drawn sheared.
    g.shipBeam = 6;
    g.shipX = g.beams[2].nearX;
    g.shipTargetX = g.beams[6].nearX;
    g.autoFire = true;
    g.autoFireTicks = 2;

    g.mothershipX = g.screenHeight / 3;
    g.mothershipTargetX = g.screenHeight + 100;

    // In flight, and far from going off: a detonation would empty the pools.
    g.bombTicks = 15;
    g.bombX = g.getXCoord(4, 40);
    g.bombY = g.getYCoord(4, 40);
    g.bombStepX = 0;
    g.bombStepY = -3;
    g.bombs = 2;

    g.enemyCount = GameWidget::maxEnemies;
    for (int i = 0; i < g.enemyCount; ++i) {
        Enemy& e = g.enemies[i];
        e.beam = i % GameWidget::beamCount;
        e.exitX = i % 2 ? g.screenHeight + 50 : -50;
        if (i < 3) {
            // Flying in along the horizon toward the beam it will dive down.
            e.depth = 100;
            e.targetDepth = 100;
            e.x = g.screenHeight * (i + 1) / 5;
            e.targetX = g.beams[e.beam].farX;
        } else {
            // Diving (even) or climbing back (odd), spread over the bands.
            e.depth = 12 + 11 * i;
            e.targetDepth = i % 2 ? 100 : 10;
            e.x = g.beams[e.beam].farX;
            e.targetX = e.x;
        }
    }
    g.mineCount = GameWidget::maxMines;
    for (int i = 0; i < g.mineCount; ++i)
        g.mines[i] = Mine{(i * 4) % GameWidget::beamCount, 15 + (i * 37) % 80};
    g.bulletCount = GameWidget::maxBullets;
    for (int i = 0; i < g.bulletCount; ++i)
        g.bullets[i] = Bullet{2 + 2 * i, 10 + 30 * i};
    g.explosionCount = GameWidget::maxExplosions;
    for (int i = 0; i < g.explosionCount; ++i)
        g.explosions[i] = Explosion{g.getXCoord(i % 9, (i * 13) % 90 + 5),
                                    g.getYCoord(i % 9, (i * 13) % 90 + 5), i % 4 == 0, i % 20};
    g.bonusCount = GameWidget::maxBonuses;
    for (int i = 0; i < g.bonusCount; ++i)
        g.bonuses[i] = Bonus{1 + 3 * i, 30 + 25 * i, i + 1};
}

} // namespace bench
