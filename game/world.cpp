// One tick of the play field, in eleven phases whose order decides which hits can happen in the same
// tick and which random draw feeds which decision.
#include "gamewidget.h"

#include "random.h"
#include "sound.h"

#include <cstdlib>

namespace {

// Every schedule counts stateTicks, so it starts afresh with each change of state.
constexpr int fuelPeriod = 100;
constexpr int mothershipPeriod = 1200;
constexpr int arrivalBand = 120;
constexpr int shieldPeriod = 12;
// While the fuel gauge shows red, a warning sounds once a second.
constexpr int fuelWarningPeriod = 20;

constexpr int mothershipMargin = 14;
constexpr int mothershipSpeed = 3;
constexpr int enemySpeed = 6;
constexpr int diveSpeed = 3;
constexpr int climbSpeed = 2;
constexpr int shipSpeed = 9;
constexpr int bulletSpeed = 12;

// Pick-ups and hits: how near the ship must be to a beam's near end, and a bullet to a far end.
constexpr int reachDepth = 10;
constexpr int bonusReach = 9;
constexpr int mineReach = 14;
constexpr int horizonShotDepth = 88;
constexpr int enemyReach = 3;
constexpr int mothershipReach = 7;
constexpr int depthReach = 12;

} // namespace

void GameWidget::updateActors()
{
    // One chance in fact[...] of an arrival per tick, rising through each mothership cycle.
    static constexpr int fact[10] = {36, 24, 21, 18, 15, 15, 15, 12, 12, 12};

    auto enemyX = [this](const Enemy& e) {
        return e.depth < horizonDepth ? getXCoord(e.beam, e.depth) : e.x;
    };
    auto enemyY = [this](const Enemy& e) {
        return e.depth < horizonDepth ? getYCoord(e.beam, e.depth) : horizonY;
    };

    // 1. Explosions: shown with each of the frames 0..22 once.
    for (int i = explosionCount - 1; i >= 0; --i) {
        if (++explosions[i].frame >= explosionFrames)
            deleteExplosion(i);
    }

    // 2. Bonuses, picked up in every state the update runs in, Dying included.
    for (int i = bonusCount - 1; i >= 0; --i) {
        Bonus& bonus = bonuses[i];
        --bonus.depth;
        if (bonus.depth < reachDepth && std::abs(shipX - beams[bonus.beam].nearX) <= bonusReach) {
            korvane::playSound(korvane::bonusChime(bonus.kind));
            switch (bonus.kind) {
            case BonusGuns:
                guns = fullGauge;
                break;
            case BonusShield:
                shield = fullGauge;
                break;
            case BonusFuel:
                fuel = fullGauge;
                break;
            case BonusBomb:
                if (bombs < maxBombs)
                    ++bombs;
                break;
            case BonusLife:
                if (lives < maxLives) {
                    ++lives;
                    korvane::playSound(korvane::Sound::ExtraLife);
                }
                break;
            }
            deleteBonus(i);
        } else if (bonus.depth <= 0) {
            deleteBonus(i);
        }
    }

    // 3. Smart bomb: destroys what is on screen when it goes off, and leaves no bonus.
    if (bombTicks != 0) {
        bombX += bombStepX;
        bombY -= bombStepY;
        if (--bombTicks == 0) {
            korvane::playSound(korvane::Sound::BombDetonates);
            for (int i = enemyCount - 1; i >= 0; --i) {
                makeExplosion(enemyX(enemies[i]), enemyY(enemies[i]), 0);
                korvane::playSound(korvane::Sound::EnemyDestroyed);
                deleteEnemy(i);
                ++enemiesKilled;
                addScore(Award::HalfEnemy);
            }
            if (mothershipX != noMothership) {
                makeExplosion(mothershipX, horizonY, 1);
                korvane::stopSound(korvane::Sound::MothershipHum);
                korvane::playSound(korvane::Sound::MothershipDestroyed);
                mothershipX = noMothership;
                ++mothershipsDestroyed;
                addScore(Award::MothershipBombed);
            }
        }
    }

    // 4. Fuel.
    if (fuel > 0 && stateTicks % fuelPeriod == 0)
        --fuel;
    if (fuel <= fuelRedBand && stateTicks % fuelWarningPeriod == 0)
        korvane::playSound(korvane::Sound::FuelLow);

    // 5. Mothership: a new one replaces one still crossing, and moves in the tick it enters.
    if (stateTicks % mothershipPeriod == 0) {
        if (korvane::drawRandom() % 2 == 0) {
            mothershipX = -mothershipMargin;
            mothershipTargetX = screenHeight + mothershipMargin;
        } else {
            mothershipX = screenHeight + mothershipMargin;
            mothershipTargetX = -mothershipMargin;
        }
        // One hum at a time, even when this one replaces a mothership still crossing.
        korvane::stopSound(korvane::Sound::MothershipHum);
        korvane::playSound(korvane::Sound::MothershipArrives);
        korvane::playSound(korvane::Sound::MothershipHum);
    }
    if (mothershipX != noMothership) {
        mothershipX += mothershipTargetX < mothershipX ? -mothershipSpeed : mothershipSpeed;
        if (mothershipX <= -mothershipMargin || mothershipX >= screenHeight + mothershipMargin) {
            mothershipX = noMothership;
            korvane::stopSound(korvane::Sound::MothershipHum);
        }
    }

    // 6. Enemy arrival: the draw is made every tick, even when the pool is full.
    if (korvane::drawRandom() % fact[stateTicks % mothershipPeriod / arrivalBand] == 0)
        makeEnemy();

    // 7. Enemies. Each tick an enemy either moves along the horizon, or rests, or changes depth.
    for (int i = enemyCount - 1; i >= 0; --i) {
        Enemy& enemy = enemies[i];
        if (enemy.x < enemy.targetX) {
            enemy.x += enemySpeed;
            if (enemy.x >= screenHeight + enemyMargin)
                deleteEnemy(i);
            else if (enemy.x > enemy.targetX)
                enemy.x = enemy.targetX;
        } else if (enemy.x > enemy.targetX) {
            enemy.x -= enemySpeed;
            if (enemy.x <= -enemyMargin)
                deleteEnemy(i);
            else if (enemy.x < enemy.targetX)
                enemy.x = enemy.targetX;
        } else if (enemy.depth == enemy.targetDepth) {
            if (enemy.targetDepth == horizonDepth) {
                enemy.targetX = enemy.exitX;
            } else {
                // With the mine pool full the enemy turns back without laying one.
                dropMine(enemy.beam, enemy.targetDepth - 3);
                enemy.targetDepth = horizonDepth;
            }
        } else if (enemy.depth > enemy.targetDepth) {
            enemy.depth -= diveSpeed;
            if (enemy.depth < enemy.targetDepth)
                enemy.depth = enemy.targetDepth;
        } else {
            enemy.depth += climbSpeed;
            if (enemy.depth > enemy.targetDepth)
                enemy.depth = enemy.targetDepth;
        }
    }

    // 8. Ship glide; a shot asked for between beams leaves on arrival.
    if (shipX != shipTargetX) {
        const bool right = shipX < shipTargetX;
        shipX += right ? shipSpeed : -shipSpeed;
        if (right ? shipX >= shipTargetX : shipX <= shipTargetX) {
            shipX = shipTargetX;
            if (firePending != 0)
                fireBullet();
        }
    }

    // 9. Regeneration, only while there is fuel left after phase 4.
    if (fuel > 0) {
        if (stateTicks % 2 == 0 && guns < fullGauge)
            ++guns;
        if (stateTicks % shieldPeriod == 0 && shield < fullGauge)
            ++shield;
    }

    // 10. Mines. Once the ship is destroyed the state is Dying, and later mines of this pass vanish
    // harmlessly.
    for (int i = mineCount - 1; i >= 0; --i) {
        Mine& mine = mines[i];
        if (--mine.depth <= 0) {
            deleteMine(i);
            continue;
        }
        const int distance = std::abs(shipX - beams[mine.beam].nearX);
        if (mine.depth >= reachDepth || distance > mineReach)
            continue;
        deleteMine(i);
        korvane::playSound(korvane::Sound::MineDestroyed);
        if (state != Playing)
            continue;
        korvane::playSound(korvane::Sound::ShipHit);
        shield -= distance < 5 ? 75 : distance < 10 ? 50 : 25;
        // A shield of exactly 0 still holds.
        if (shield < 0) {
            makeExplosion(shipX, baseY - 7, 1);
            shipX = beams[middleBeam].nearX;
            shipTargetX = beams[middleBeam].nearX;
            shipBeam = middleBeam;
            --lives;
            firePending = 0;
            bombs = 0;
            switchState(Dying);
            korvane::playSound(korvane::Sound::ShipDestroyed);
        } else {
            makeExplosion(shipX, baseY - 14, 0);
        }
    }

    // 11. Bullets. A bullet that hits is gone at once: it meets nothing more and does not move.
    for (int b = bulletCount - 1; b >= 0; --b) {
        bool hit = false;
        for (int i = enemyCount - 1; i >= 0 && !hit; --i) {
            const Bullet bullet = bullets[b];
            const Enemy enemy = enemies[i];
            if (enemy.depth == horizonDepth && bullet.depth >= horizonShotDepth &&
                std::abs(enemy.x - beams[bullet.beam].farX) <= enemyReach) {
                makeExplosion(enemy.x, horizonY, 0);
                korvane::playSound(korvane::Sound::EnemyDestroyed);
                makeBonus(enemy.beam, horizonDepth, 0);
                hit = true;
                addScore(Award::Enemy);
            } else if (enemy.beam == bullet.beam && std::abs(enemy.depth - bullet.depth) <= depthReach) {
                // Climbing back after laying its mine is worth half.
                addScore(enemy.depth < enemy.targetDepth ? Award::HalfEnemy : Award::Enemy);
                makeExplosion(enemyX(enemy), enemyY(enemy), 0);
                korvane::playSound(korvane::Sound::EnemyDestroyed);
                makeBonus(enemy.beam, enemy.depth, 0);
                hit = true;
            }
            if (hit) {
                deleteBullet(b);
                deleteEnemy(i);
                ++enemiesKilled;
            }
        }
        if (hit)
            continue;

        Bullet& bullet = bullets[b];
        if (bullet.depth >= horizonShotDepth && mothershipX != noMothership &&
            std::abs(mothershipX - beams[bullet.beam].farX) <= mothershipReach) {
            makeExplosion(mothershipX, horizonY, 1);
            korvane::stopSound(korvane::Sound::MothershipHum);
            korvane::playSound(korvane::Sound::MothershipDestroyed);
            makeBonus(bullet.beam, bullet.depth, 1);
            deleteBullet(b);
            mothershipX = noMothership;
            ++mothershipsDestroyed;
            addScore(Award::MothershipShot);
            continue;
        }

        bullet.depth += bulletSpeed;
        if (bullet.depth >= horizonDepth)
            deleteBullet(b);
    }
}
