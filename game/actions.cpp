// What the player can do: fire, jump between beams, drop the smart bomb, flip the screen; and the
// one place where points are added.
#include "gamewidget.h"

#include "sound.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The ship counts as standing on a beam within this many pixels of its near end.
constexpr int alignment = 3;
constexpr int shotCost = 10;
// The bomb flies for a second, rising from just above the ship toward the horizon.
constexpr int bombFlightTicks = 20;
constexpr int bombLift = 18;
constexpr int bombRiseTicks = 60;

} // namespace

void GameWidget::fireBullet()
{
    firePending = 0;
    // Only an empty gauge answers the trigger with a click; a full bullet pool stays silent.
    if (guns <= 0 && (state == Playing || state == Respawning))
        korvane::playSound(korvane::Sound::ShotRefused);
    if (guns <= 0 || bulletCount >= maxBullets || (state != Playing && state != Respawning))
        return;

    auto aligned = [this](int beam) { return std::abs(shipX - beams[beam].nearX) <= alignment; };
    int beam = -1;
    if (aligned(shipBeam))
        beam = shipBeam;
    else if (shipBeam > 0 && aligned(shipBeam - 1))
        beam = shipBeam - 1;
    else if (shipBeam < beamCount - 1 && aligned(shipBeam + 1))
        beam = shipBeam + 1;

    // Between beams: the shot waits for the ship to arrive, and costs nothing yet.
    if (beam < 0) {
        firePending = 1;
        return;
    }

    bullets[bulletCount] = Bullet{beam, 0};
    ++bulletsFired;
    ++bulletCount;
    guns -= shotCost;
    korvane::playSound(korvane::Sound::Shot);
}

void GameWidget::moveRight()
{
    firePending = 0;
    if (fuel <= 0 || (state != Playing && state != Respawning))
        return;
    // Jumps do not queue: one in the direction of a glide still under way is refused. A resize leaves
    // the ship where it was, perhaps beyond the new outer beam, so the beam index is bounded as well.
    if (shipTargetX > shipX || shipX >= beams[beamCount - 1].nearX || shipBeam >= beamCount - 1)
        return;
    --fuel;
    // Relative to the target, so a jump against the glide turns the ship back.
    shipTargetX += beams[1].nearX - beams[0].nearX;
    ++shipBeam;
    korvane::playSound(korvane::Sound::Jump);
}

void GameWidget::moveLeft()
{
    firePending = 0;
    if (fuel <= 0 || (state != Playing && state != Respawning))
        return;
    if (shipTargetX < shipX || shipX <= beams[0].nearX || shipBeam <= 0)
        return;
    --fuel;
    shipTargetX -= beams[1].nearX - beams[0].nearX;
    --shipBeam;
    korvane::playSound(korvane::Sound::Jump);
}

void GameWidget::dropBomb()
{
    if (bombs <= 0 || bombTicks != 0 || (state != Playing && state != Respawning))
        return;
    bombTicks = bombFlightTicks;
    --bombs;
    ++bombsDropped;
    bombX = shipX;
    bombY = baseY - bombLift;
    // Truncating toward zero: the bomb may stop short of the centre line by a few pixels.
    bombStepY = (baseY - horizonY - bombLift) / bombRiseTicks;
    bombStepX = (screenHeight / 2 - shipX) / bombFlightTicks;
    korvane::playSound(korvane::Sound::BombDropped);
}

void GameWidget::flipScreen()
{
    lefthand = !lefthand;
    repaint(0, 0, width(), height(), false);
}

void GameWidget::addScore(Award award)
{
    const int old = score;
    score = old + pointsOf(award);
    switch (award) {
    case Award::MothershipShot:
        // The mothership's award: a life and a little fuel, and no other payout.
        if (lives < maxLives)
            korvane::playSound(korvane::Sound::ExtraLife);
        lives = std::min(lives + 1, maxLives);
        fuel = std::min(fuel + 10, fullGauge);
        return;
    case Award::MothershipBombed:
        fuel = std::min(fuel + 5, fullGauge);
        return;
    case Award::Enemy:
    case Award::HalfEnemy:
        break;
    }
    if (score % 500 < old % 500) {
        fuel = std::min(fuel + 5, fullGauge);
    } else if (score % 100 < old % 100 && fuel < fullGauge) {
        // A point each time an award of 50 completes a hundred: the award of exactly 100 for a kill
        // leaves the remainder as it was and earns none.
        ++fuel;
    }
}
