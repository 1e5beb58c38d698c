// The world update, tick by tick, on a 240x320 widget: beam 4's near end at 160, far ends at
// 108 + 13 per beam, horizon at 68, base at 240.
#include "game_fixture.h"

using testgame::GameTest;

namespace {

// Each test begins in a freshly started game and places its actors by writing them straight into
// the pools, which takes no random draws. The append helpers do not check capacity, so a test must
// stay within the pool limits. Positions given to them are those before the coming tick's move.
class WorldTest : public GameTest {
protected:
    // Runs before any SetUp, so the base fixture must be usable as soon as its own constructor is
    // done.
    WorldTest() { startGame(); }

    // Values are in the order x, target x, the x it finally leaves by, beam, depth and target
    // depth. Depth 100 is the horizon and depth 0 the ship's end of the beam.
    void addEnemy(const Enemy& e) { game->enemies[game->enemyCount++] = e; }
    void addBullet(int beam, int depth) { game->bullets[game->bulletCount++] = Bullet{beam, depth}; }
    void addBonus(int beam, int depth, int kind)
    {
        game->bonuses[game->bonusCount++] = Bonus{beam, depth, kind};
    }
};

} // namespace

// One enemy is followed from entry to exit. It moves 6 in x and stops exactly on its target, dives
// 3 a tick, climbs 2 a tick, and each change of direction costs a tick without movement.
TEST_F(WorldTest, AnEnemyArrivesDivesLaysAMineClimbsTurnsAndLeaves)
{
    // It enters from x -7, heads for 108, the far end of beam 0, dives to 65 and leaves by 327.
    addEnemy(Enemy{-7, 108, 327, 0, 100, 65});
    struct Step {
        int tick, x, targetX, depth, targetDepth, mines;
    };
    // The rows sit around each change. In tick 20 the step from 107 would reach 113 and is cut to
    // 108; in tick 32 the dive from 67 would reach 64 and is cut to 65; tick 33 lays the mine;
    // tick 51 cuts 101 to 100.
    const Step steps[] = {
        {1, -1, 108, 100, 65, 0},    {2, 5, 108, 100, 65, 0},     {19, 107, 108, 100, 65, 0},
        {20, 108, 108, 100, 65, 0},  {21, 108, 108, 97, 65, 0},   {31, 108, 108, 67, 65, 0},
        {32, 108, 108, 65, 65, 0},   {33, 108, 108, 65, 100, 1},  {34, 108, 108, 67, 100, 1},
        {50, 108, 108, 99, 100, 1},  {51, 108, 108, 100, 100, 1}, {52, 108, 327, 100, 100, 1},
        {53, 114, 327, 100, 100, 1}, {88, 324, 327, 100, 100, 1},
    };
    int at = 0;
    for (const Step& s : steps) {
        // Row ticks count from the start, so only the difference is played: from row 2 to row 19
        // that is 17 ticks.
        tick(s.tick - at);
        at = s.tick;
        SCOPED_TRACE(testing::Message() << "tick " << s.tick);
        ASSERT_EQ(game->enemyCount, 1);
        const Enemy& e = game->enemies[0];
        EXPECT_EQ(e.x, s.x);
        EXPECT_EQ(e.targetX, s.targetX);
        EXPECT_EQ(e.depth, s.depth);
        EXPECT_EQ(e.targetDepth, s.targetDepth);
        ASSERT_EQ(game->mineCount, s.mines);
    }
    // Laid at 62 in tick 33 and already fallen once then.
    EXPECT_EQ(game->mines[0].beam, 0);
    // One depth a tick for 55 more ticks leaves it at 6. It is low enough to strike, but the ship
    // is on beam 4 and out of its reach.
    EXPECT_EQ(game->mines[0].depth, 61 - (88 - 33));
    // Tick 89 carries x from 324 past 327. Leaving is not a kill, so neither the score nor the
    // count of kills moves.
    tick();
    EXPECT_EQ(game->enemyCount, 0);
    EXPECT_EQ(game->enemiesKilled, 0);
    EXPECT_EQ(game->score, 0);
}

// The exits are at -7 and 327, and reaching one exactly is enough. A full mine pool must not leave
// an enemy waiting at its turning depth.
TEST_F(WorldTest, EnemiesLeaveBeyondEitherEdgeAndTurnBackWhenNoMineFits)
{
    addEnemy(Enemy{5, -7, -7, 0, 100, 100});
    tick();
    EXPECT_EQ(game->enemies[0].x, -1);
    tick();
    EXPECT_EQ(game->enemyCount, 0);

    // Landing exactly on the large-x exit is leaving too.
    addEnemy(Enemy{321, 327, 327, 8, 100, 100});
    tick();
    EXPECT_EQ(game->enemyCount, 0);

    // The mines lie on beam 8 at depth 90, far from the ship and from depth 0, so none disappears
    // and frees a slot during the tick.
    for (int i = 0; i < GameWidget::maxMines; ++i)
        game->dropMine(8, 90);
    addEnemy(Enemy{108, 108, 327, 0, 40, 40});
    tick();
    // The enemy turns for the climb although it laid nothing, and as usual does not move in the
    // tick in which it turns.
    EXPECT_EQ(game->enemies[0].targetDepth, 100);
    EXPECT_EQ(game->enemies[0].depth, 40);
    EXPECT_EQ(game->mineCount, 20);
}

// From -14 to 334 is 348 pixels, or 116 ticks at 3 a tick; the other direction mirrors it. The
// first expected x already includes the move made in the tick of entry.
TEST_F(WorldTest, AMothershipCrossesTheHorizonInOneHundredAndSixteenTicks)
{
    struct Case {
        int side, first, target;
    };
    for (Case c : {Case{0, -11, 334}, Case{1, 331, -14}}) {
        SCOPED_TRACE(testing::Message() << "side draw " << c.side);
        startGame();
        // The tick raises this to 1200, and a mothership enters at multiples of 1200.
        game->stateTicks = 1199;
        draws.push({c.side});
        tick();
        EXPECT_EQ(game->mothershipX, c.first);
        EXPECT_EQ(game->mothershipTargetX, c.target);
        tick(114);
        // 115 moves have been made: -11 + 342 = 331, one step short of the target. The next tick
        // reaches it and puts the ship away at -100.
        EXPECT_EQ(game->mothershipX, c.first + 114 * (c.target > 0 ? 3 : -3));
        tick();
        EXPECT_EQ(game->mothershipX, -100);
    }
}

// The draws of one tick: mothership side, arrival, the enemy's three, then the bonuses in the order
// of the hits, which run from the last bullet down.
TEST_F(WorldTest, DrawsOfATickComeInTheirFixedOrder)
{
    game->stateTicks = 1199;
    addEnemy(Enemy{121, 121, 327, 1, 50, 30});
    addEnemy(Enemy{134, 134, 327, 2, 50, 30});
    addBullet(1, 40);
    addBullet(2, 40);
    // In order: 0 for the left side, 0 for an arrival, then 1, 5 and 10 for the enemy's side, beam
    // and depth. The pair 0, 2 gives the bullet on beam 2 its bonus, and 20, 4 does so for beam 1.
    draws.push({0, 0, 1, 5, 10, 0, 2, 20, 4});
    tick();
    EXPECT_EQ(draws.drawn(), 9);
    EXPECT_EQ(draws.pending(), 0);
    EXPECT_EQ(game->mothershipX, -11);
    ASSERT_EQ(game->enemyCount, 1);
    const Enemy& arrived = game->enemies[0];
    // It entered from the right at 327 and has already moved once in its first tick.
    EXPECT_EQ(arrived.x, 321);
    EXPECT_EQ(arrived.beam, 5);
    EXPECT_EQ(arrived.targetDepth, 65);
    ASSERT_EQ(game->bonusCount, 2);
    // The last bullet is handled first, so the bonus on beam 2 takes the first slot.
    EXPECT_EQ(game->bonuses[0].beam, 2);
    EXPECT_EQ(game->bonuses[0].kind, GameWidget::BonusFuel);
    EXPECT_EQ(game->bonuses[1].beam, 1);
    EXPECT_EQ(game->bonuses[1].kind, GameWidget::BonusLife);
}

// An enemy arrives when the draw is a multiple of the current interval. That interval shrinks from
// 36 to 12 within 1200 ticks and then starts over.
TEST_F(WorldTest, ArrivalsComeFasterThroughTheCycleAndSlowWhenTheMothershipEnters)
{
    struct Case {
        int stateTicks, draw;
        bool arrives;
    };
    // Pairs mark the edges: 36 arrives at 119 and 24 at 120, while 36 fails at 239 because it is
    // no multiple of 24. Likewise 15 still works at 839 and 12 from 840 on. At 1200 a draw of 12
    // no longer suffices.
    const Case cases[] = {
        {1, 36, true},     {1, 12, false},   {119, 36, true},  {120, 24, true},  {239, 36, false},
        {360, 18, true},   {480, 15, true},  {839, 15, true},  {840, 12, true},  {1199, 12, true},
        {1200, 12, false}, {1200, 36, true}, {2399, 12, true}, {2400, 36, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stateTicks " << c.stateTicks << " draw " << c.draw);
        startGame();
        game->stateTicks = c.stateTicks - 1;
        // At these ticks the mothership takes its side draw first, so a value for it must stand
        // ahead of the arrival draw.
        if (c.stateTicks % 1200 == 0)
            draws.push({1});
        draws.push({c.draw});
        tick();
        EXPECT_EQ(game->enemyCount, c.arrives ? 1 : 0);
        // One draw for the mothership if it enters, one for the arrival and three for a new enemy:
        // five for the case of 1200 with 36.
        EXPECT_EQ(draws.drawn(), (c.stateTicks % 1200 == 0) + 1 + (c.arrives ? 3 : 0));
    }

    // A full enemy pool still takes the arrival draw, and nothing more.
    startGame();
    for (int i = 0; i < GameWidget::maxEnemies; ++i)
        addEnemy(Enemy{-100, -100, -100, 0, 100, 100});
    draws.push({0, 7});
    tick();
    // 0 is a multiple of any interval and would bring an enemy, yet its three draws are not made
    // and the 7 stays queued.
    EXPECT_EQ(draws.drawn(), 1);
    EXPECT_EQ(draws.pending(), 1);
}

// Damage comes in steps of the distance in pixels, equal on both sides: 75 up to 4, 50 up to 9, 25
// up to 14. From 15 on the mine misses.
TEST_F(WorldTest, MineDamageFollowsTheShipsDistanceFromTheMineBeam)
{
    struct Case {
        int offset, shield, mines;
    };
    const Case cases[] = {{0, 25, 0},  {4, 25, 0},  {5, 50, 0},   {9, 50, 0},  {-9, 50, 0},
                          {10, 75, 0}, {14, 75, 0}, {-14, 75, 0}, {15, 100, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.offset);
        startGame();
        // Position and target are set together, otherwise the ship would start moving back during
        // the tick.
        game->shipX = game->shipTargetX = 160 + c.offset;
        // Falls to 9 in the tick, the first depth at which it can strike.
        game->dropMine(4, 10);
        tick();
        EXPECT_EQ(game->shield, c.shield);
        EXPECT_EQ(game->mineCount, c.mines);
        EXPECT_EQ(game->state, GameWidget::Playing);
        if (c.mines == 0) {
            ASSERT_EQ(game->explosionCount, 1);
            // The small explosion appears where the ship is, not on the mine's beam.
            EXPECT_EQ(game->explosions[0].x, 160 + c.offset);
            EXPECT_EQ(game->explosions[0].y, 226);
            EXPECT_EQ(game->explosions[0].big, 0);
        } else {
            // It falls on past the ship and is gone at depth 0.
            tick(8);
            EXPECT_EQ(game->mines[0].depth, 1);
            tick();
            EXPECT_EQ(game->mineCount, 0);
            EXPECT_EQ(game->shield, 100);
        }
    }
}

// The ship is lost only when the shield drops below zero: 75 - 75 leaves 0 and play goes on, 74 -
// 75 gives -1 and costs a life.
TEST_F(WorldTest, AShieldOfZeroHoldsButBelowZeroTheShipIsLost)
{
    game->shield = 75;
    game->dropMine(4, 10);
    tick();
    EXPECT_EQ(game->shield, 0);
    EXPECT_EQ(game->state, GameWidget::Playing);
    EXPECT_EQ(game->lives, 3);

    // Two mines reach the ship in one pass: the first destroys it, the second finds it dying.
    startGame();
    // Three pixels off the beam still takes the full 75. It also tells the place of the loss, 163,
    // from the centre at 160 to which the ship returns.
    game->shipX = game->shipTargetX = 163;
    game->shield = 74;
    game->bombs = 2;
    game->firePending = 1;
    game->dropMine(4, 10);
    game->dropMine(4, 10);
    tick();
    EXPECT_EQ(game->state, GameWidget::Dying);
    // The switch to Dying happens within the tick, after its count, so the new state starts at 0.
    EXPECT_EQ(game->stateTicks, 0);
    EXPECT_EQ(game->lives, 2);
    EXPECT_EQ(game->bombs, 0);
    EXPECT_EQ(game->firePending, 0);
    EXPECT_EQ(game->shield, -1);
    EXPECT_EQ(game->shipX, 160);
    EXPECT_EQ(game->shipTargetX, 160);
    EXPECT_EQ(game->shipBeam, 4);
    // The second mine is used up as well, but takes neither shield nor a second life.
    EXPECT_EQ(game->mineCount, 0);
    ASSERT_EQ(game->explosionCount, 1);
    EXPECT_EQ(game->explosions[0].big, 1);
    EXPECT_EQ(game->explosions[0].x, 163);
    EXPECT_EQ(game->explosions[0].y, 233);
}

// The mine lies right under the ship and is still removed at depth 9, but without damage or
// explosion.
TEST_F(WorldTest, MinesAreHarmlessWhileRespawning)
{
    game->switchState(GameWidget::Respawning);
    game->dropMine(4, 10);
    tick();
    EXPECT_EQ(game->mineCount, 0);
    EXPECT_EQ(game->shield, 100);
    EXPECT_EQ(game->explosionCount, 0);
}

TEST_F(WorldTest, TheSmartBombDestroysEverythingOnScreenAwardingEachKillApart)
{
    game->stateTicks = 10;
    game->fuel = 50;
    // This is the bomb's last tick of flight: it takes one more step, from y 184 to 182, and then
    // detonates.
    game->bombTicks = 1;
    game->bombX = 160;
    game->bombY = 184;
    game->bombStepX = 0;
    game->bombStepY = 2;
    // The three enemies are in different phases: one at its turning depth, one on its way in and
    // one back on the horizon ready to leave.
    addEnemy(Enemy{108, 108, 327, 0, 50, 50});
    addEnemy(Enemy{30, 147, 327, 3, 100, 60});
    addEnemy(Enemy{200, 200, -7, 7, 100, 100});
    game->mothershipX = 100;
    game->mothershipTargetX = 334;
    game->dropMine(2, 50);
    addBullet(1, 24);
    // For the arrival: 0 lets the enemy in, then come its side, beam 4 and depth. Kills by the
    // bomb draw nothing and leave no bonus.
    draws.push({0, 0, 4, 0});
    tick();

    EXPECT_EQ(game->bombTicks, 0);
    EXPECT_EQ(game->bombY, 182);
    // The mothership gives 500 of this, half of what a shot one pays, and the three enemies share
    // the other 150.
    EXPECT_EQ(game->score, 650);
    // 100 pays a fuel point, the 500 pays five: each award went through on its own.
    EXPECT_EQ(game->fuel, 56);
    EXPECT_EQ(game->enemiesKilled, 3);
    EXPECT_EQ(game->mothershipsDestroyed, 1);
    EXPECT_EQ(game->mothershipX, -100);
    EXPECT_EQ(game->bonusCount, 0);
    // Mines and bullets are not touched by the bomb.
    EXPECT_EQ(game->mineCount, 1);
    EXPECT_EQ(game->bulletCount, 1);
    ASSERT_EQ(game->explosionCount, 4);
    // Last enemy first, then the mothership.
    EXPECT_EQ(game->explosions[0].x, 200);
    EXPECT_EQ(game->explosions[0].y, 68);
    EXPECT_EQ(game->explosions[2].x, game->getXCoord(0, 50));
    EXPECT_EQ(game->explosions[2].y, game->getYCoord(0, 50));
    // 100 and not 103: the detonation comes before the mothership's move in this tick.
    EXPECT_EQ(game->explosions[3].x, 100);
    EXPECT_EQ(game->explosions[3].big, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(game->explosions[i].big, 0);
    // The enemy arriving in this tick comes after the detonation.
    ASSERT_EQ(game->enemyCount, 1);
    EXPECT_EQ(game->enemies[0].beam, 4);
}

// Rule A lets a bullet reaching the horizon hit an enemy there within 3 pixels of the beam's far
// end, whatever the enemy's beam. Rule B needs the same beam and a bullet that has come up to the
// enemy's depth once both have moved.
TEST_F(WorldTest, BulletsHitOnTheHorizonByXOrOnTheBeamByDepth)
{
    struct Case {
        const char* what;
        Enemy enemy;
        Bullet bullet;
        int points; // 0: no hit
        int explosionX, explosionY;
    };
    // Beam 2 ends at 134, so 137 is hit and 138 is not. When diving, 60 becomes 57: a bullet from
    // 45 reaches 57 and hits, one from 44 stops at 56. An enemy climbing back pays 50 instead of
    // 100.
    const Case cases[] = {
        {"rule A at the far end, another beam", {137, 137, 327, 6, 100, 100}, {2, 96}, 100, 137, 68},
        {"rule A just out of reach", {138, 138, 327, 6, 100, 100}, {2, 96}, 0, 0, 0},
        {"rule A needs depth 88", {134, 134, 327, 6, 100, 100}, {2, 84}, 0, 0, 0},
        {"rule B on the horizon, far from the beam", {50, 186, 327, 6, 100, 60}, {6, 96}, 100, 56, 68},
        {"rule B climbing back", {0, 0, 327, 3, 50, 100}, {3, 40}, 50, -1, -1},
        {"rule B diving", {0, 0, 327, 3, 60, 40}, {3, 45}, 100, -1, -1},
        {"rule B just at its turning depth", {0, 0, 327, 3, 63, 60}, {3, 50}, 100, -1, -1},
        {"rule B one depth too far", {0, 0, 327, 3, 60, 40}, {3, 44}, 0, 0, 0},
        {"rule B another beam", {0, 0, 327, 2, 60, 40}, {3, 45}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startGame();
        addEnemy(c.enemy);
        addBullet(c.bullet.beam, c.bullet.depth);
        // 1 brings no new enemy that could disturb the counts, 0 grants the bonus and 3 makes it a
        // bomb.
        draws.push({1, 0, 3});
        tick();
        if (c.points == 0) {
            EXPECT_EQ(game->enemyCount, 1);
            EXPECT_EQ(game->score, 0);
            continue;
        }
        EXPECT_EQ(game->enemyCount, 0);
        EXPECT_EQ(game->bulletCount, 0);
        EXPECT_EQ(game->score, c.points);
        EXPECT_EQ(game->enemiesKilled, 1);
        ASSERT_EQ(game->explosionCount, 1);
        // -1: at the sample point where the enemy stood after this tick's move.
        const int depth = c.enemy.depth + (c.points == 50 ? 2 : -3);
        EXPECT_EQ(game->explosions[0].x, c.explosionX < 0 ? game->getXCoord(3, depth) : c.explosionX);
        EXPECT_EQ(game->explosions[0].y, c.explosionY < 0 ? game->getYCoord(3, depth) : c.explosionY);
        ASSERT_EQ(game->bonusCount, 1);
        EXPECT_EQ(game->bonuses[0].beam, c.enemy.beam);
        // An enemy hit on the horizon leaves its bonus at 100; one hit on the beam leaves it at
        // the depth it had just moved to.
        EXPECT_EQ(game->bonuses[0].depth, c.enemy.depth == 100 ? 100 : depth);
        EXPECT_EQ(game->bonuses[0].kind, GameWidget::BonusBomb);
    }
}

TEST_F(WorldTest, ABulletDestroysOneEnemyAndNothingElse)
{
    // Two enemies within reach: the one with the higher index goes, the other lives on.
    addEnemy(Enemy{0, 0, 327, 5, 40, 20});
    addEnemy(Enemy{0, 0, 327, 5, 46, 20});
    addBullet(5, 36);
    // The enemies move to 37 and 43 and the bullet to 48, past both.
    tick();
    ASSERT_EQ(game->enemyCount, 1);
    EXPECT_EQ(game->enemies[0].depth, 37);
    EXPECT_EQ(game->bulletCount, 0);
    EXPECT_EQ(game->enemiesKilled, 1);

    // An enemy on the bullet's beam and a mothership over its far end: only the enemy is hit.
    startGame();
    addEnemy(Enemy{160, 160, 327, 4, 100, 100});
    addBullet(4, 96);
    // A bystander on another beam. It must rise to 24 as usual and takes over the slot of the
    // spent bullet.
    addBullet(0, 12);
    game->mothershipX = 157;
    game->mothershipTargetX = 334;
    tick();
    EXPECT_EQ(game->enemyCount, 0);
    // It stood exactly over the far end of beam 4, but the enemy had already used up the bullet.
    EXPECT_EQ(game->mothershipX, 160);
    EXPECT_EQ(game->mothershipsDestroyed, 0);
    EXPECT_EQ(game->score, 100);
    ASSERT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->bullets[0].depth, 24);
}

TEST_F(WorldTest, ShootingTheMothershipPaysALifeAndAForcedBonus)
{
    // Moves to 167 first, 7 pixels from the far end of beam 4 and just within reach.
    game->mothershipX = 164;
    game->mothershipTargetX = 334;
    game->fuel = 50;
    addBullet(4, 96);
    // 1 is the arrival draw, without effect. The bonus is certain, so a single draw picks its
    // kind: with five kinds, 7 counts as 2, which is fuel.
    draws.push({1, 7});
    tick();
    EXPECT_EQ(draws.drawn(), 2);
    EXPECT_EQ(game->mothershipX, -100);
    EXPECT_EQ(game->mothershipsDestroyed, 1);
    EXPECT_EQ(game->score, 1000);
    EXPECT_EQ(game->lives, 4);
    // A tenth of the gauge's range for 1000 points, one fuel point for each hundred.
    EXPECT_EQ(game->fuel, 60);
    EXPECT_EQ(game->bulletCount, 0);
    ASSERT_EQ(game->explosionCount, 1);
    EXPECT_EQ(game->explosions[0].x, 167);
    EXPECT_EQ(game->explosions[0].y, 68);
    EXPECT_EQ(game->explosions[0].big, 1);
    ASSERT_EQ(game->bonusCount, 1);
    EXPECT_EQ(game->bonuses[0].beam, 4);
    EXPECT_EQ(game->bonuses[0].depth, 96);
    EXPECT_EQ(game->bonuses[0].kind, GameWidget::BonusFuel);

    // One pixel further the shot passes by and leaves the screen.
    startGame();
    game->mothershipX = 165;
    game->mothershipTargetX = 334;
    addBullet(4, 96);
    tick();
    // 8 pixels from the far end, one more than the reach.
    EXPECT_EQ(game->mothershipX, 168);
    EXPECT_EQ(game->bulletCount, 0);
    EXPECT_EQ(game->score, 0);
}

TEST_F(WorldTest, BulletsRiseTwelveATickAndLeaveAtTheHorizon)
{
    addBullet(4, 0);
    for (int depth = 12; depth <= 96; depth += 12) {
        tick();
        ASSERT_EQ(game->bulletCount, 1);
        EXPECT_EQ(game->bullets[0].depth, depth);
    }
    // The next step would lead to 108, beyond the horizon at 100, so the bullet is gone.
    tick();
    EXPECT_EQ(game->bulletCount, 0);
}

// A bonus falls one depth a tick and can be taken from depth 9 down, within 9 pixels on either
// side. From 100 that is tick 91, since tick 90 leaves it at 10.
TEST_F(WorldTest, BonusesArePickedUpNearTheShipInTheirLastTenDepths)
{
    struct Case {
        int depth, offset, ticks;
        bool taken;
    };
    const Case cases[] = {
        {100, 0, 90, false}, {100, 0, 91, true},   {96, 9, 87, true},
        {96, -9, 86, false}, {100, 10, 99, false}, {100, 10, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " offset " << c.offset << " ticks " << c.ticks);
        startGame();
        game->shipX = game->shipTargetX = 160 + c.offset;
        game->shield = 50;
        addBonus(4, c.depth, GameWidget::BonusShield);
        tick(c.ticks);
        // A missed bonus disappears at depth 0, for example after 100 ticks from depth 100.
        const bool gone = c.taken || c.depth - c.ticks <= 0;
        EXPECT_EQ(game->bonusCount, gone ? 0 : 1);
        // Without the bonus the shield still regenerates one point in 12 ticks: 90 ticks give 7,
        // hence 57.
        EXPECT_EQ(game->shield, c.taken ? 100 : 50 + c.ticks / 12);
    }
}

TEST_F(WorldTest, EachBonusKindHasItsEffectWithinItsLimits)
{
    struct Case {
        int kind;
        int guns, shield, fuel, bombs, lives;
        GameWidget::States state;
    };
    // Gauges low, three bombs and six lives: a bomb or life bonus then does nothing.
    const Case cases[] = {
        {GameWidget::BonusGuns, 100, 10, 10, 3, 6, GameWidget::Playing},
        {GameWidget::BonusShield, 10, 100, 10, 3, 6, GameWidget::Playing},
        {GameWidget::BonusFuel, 10, 10, 100, 3, 6, GameWidget::Dying},
        {GameWidget::BonusBomb, 10, 10, 10, 3, 6, GameWidget::Playing},
        {GameWidget::BonusLife, 10, 10, 10, 3, 6, GameWidget::Respawning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        startGame();
        game->switchState(c.state);
        // The tick makes it 5, which is no multiple of 2, 12 or 100, the periods for guns, shield
        // and fuel.
        game->stateTicks = 4; // no regeneration in the tick to come
        game->guns = game->shield = game->fuel = 10;
        game->bombs = 3;
        game->lives = 6;
        addBonus(4, 5, c.kind);
        tick();
        EXPECT_EQ(game->bonusCount, 0);
        EXPECT_EQ(game->guns, c.guns);
        EXPECT_EQ(game->shield, c.shield);
        EXPECT_EQ(game->fuel, c.fuel);
        EXPECT_EQ(game->bombs, c.bombs);
        EXPECT_EQ(game->lives, c.lives);
    }

    startGame();
    game->bombs = 2;
    game->lives = 5;
    // Both fall from 1 to 0 in this tick, so picking up must come before the removal at depth 0.
    addBonus(4, 1, GameWidget::BonusBomb);
    addBonus(4, 1, GameWidget::BonusLife);
    tick();
    EXPECT_EQ(game->bombs, 3);
    EXPECT_EQ(game->lives, 6);
}

// Guns gain a point every 2 ticks and the shield every 12, while fuel loses one every 100. Hence
// 199 ticks give 99 guns, and 1199 in total give 99 shield.
TEST_F(WorldTest, GaugesRegenerateWhileThereIsFuel)
{
    game->guns = 0;
    game->shield = 0;
    tick(199);
    EXPECT_EQ(game->guns, 99);
    tick();
    EXPECT_EQ(game->guns, 100);
    EXPECT_EQ(game->fuel, 98);
    tick(999);
    EXPECT_EQ(game->shield, 99);
    tick();
    EXPECT_EQ(game->shield, 100);
    EXPECT_EQ(game->fuel, 88);

    startGame();
    game->fuel = 0;
    game->guns = 0;
    game->shield = 0;
    tick(300);
    EXPECT_EQ(game->guns, 0);
    EXPECT_EQ(game->shield, 0);
    EXPECT_EQ(game->fuel, 0);

    // The last fuel burns in phase 4, before regeneration could use it.
    startGame();
    game->fuel = 1;
    game->guns = 50;
    game->stateTicks = 99;
    tick();
    EXPECT_EQ(game->fuel, 0);
    // Tick 100 is also a turn for the guns; with the fuel still at 1 they would have gone to 51.
    EXPECT_EQ(game->guns, 50);
}

// Frames run from 0 to 22, one for each tick, and the 23rd tick removes the explosion instead of
// showing a frame 23.
TEST_F(WorldTest, ExplosionsShowEachOfTheirFramesOnce)
{
    game->makeExplosion(10, 10, 0);
    tick(22);
    ASSERT_EQ(game->explosionCount, 1);
    EXPECT_EQ(game->explosions[0].frame, 22);
    tick();
    EXPECT_EQ(game->explosionCount, 0);
}
