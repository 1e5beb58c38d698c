// The player's actions and the scoring rules, on a 240x320 widget unless a test says otherwise.
#include "game_fixture.h"

using testgame::GameTest;

namespace {

// Checks shooting, jumping, bombing, flipping and scoring by writing the game's fields directly,
// calling an action and reading the fields back. The constructor starts a game, so a test begins
// with the ship at 160 on beam 4, guns and fuel at 100 and one bomb. An action only sets a jump or
// a bomb going; tick() carries it on, so the tests that follow a movement count ticks exactly.
// After remake() a test calls startGame() again before it acts.
class ActionsTest : public GameTest {
protected:
    ActionsTest() { startGame(); }
};

} // namespace

TEST_F(ActionsTest, ShotsLeaveFromTheAlignedBeamAndCostTenGuns)
{
    // Two bullets already in flight leave one free slot, so a single shot fills the pool and the
    // next one meets the limit. A shot refused there costs no guns and is not counted as fired.
    game->bullets[0] = Bullet{1, 24};
    game->bullets[1] = Bullet{2, 12};
    game->bulletCount = 2;
    game->fireBullet();
    ASSERT_EQ(game->bulletCount, 3);
    EXPECT_EQ(game->bullets[2].beam, 4);
    EXPECT_EQ(game->bullets[2].depth, 0);
    EXPECT_EQ(game->guns, 90);
    EXPECT_EQ(game->bulletsFired, 1);

    // No room for a fourth.
    game->fireBullet();
    EXPECT_EQ(game->bulletCount, 3);
    EXPECT_EQ(game->guns, 90);
    EXPECT_EQ(game->bulletsFired, 1);
}

TEST_F(ActionsTest, GunsMayGoNegativeButAShotNeedsMoreThanZero)
{
    // The check is on guns before the cost is taken: 5 is above zero, so the shot leaves and 5 -
    // 10 gives -5. The next shot is then refused.
    game->guns = 5;
    game->fireBullet();
    EXPECT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->guns, -5);
    game->fireBullet();
    EXPECT_EQ(game->bulletCount, 1);

    // Exactly zero is refused too, and the refused shot is dropped rather than kept waiting in
    // firePending.
    game->guns = 0;
    game->fireBullet();
    EXPECT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->firePending, 0);
}

TEST_F(ActionsTest, ActionsWorkOnlyWhilePlayingOrRespawning)
{
    const GameWidget::States states[] = {GameWidget::Intro, GameWidget::Dying, GameWidget::GameOver,
                                         GameWidget::Respawning};
    for (GameWidget::States s : states) {
        SCOPED_TRACE(testing::Message() << "state " << s);
        startGame();
        game->switchState(s);
        // Preset to 1 so that the 0 below proves fireBullet() cleared it, in the states that
        // refuse the shot as well as in the one that lets it go.
        game->firePending = 1;
        game->fireBullet();
        EXPECT_EQ(game->firePending, 0);
        game->moveRight();
        game->dropBomb();
        const bool allowed = s == GameWidget::Respawning;
        EXPECT_EQ(game->bulletCount, allowed ? 1 : 0);
        EXPECT_EQ(game->shipTargetX, allowed ? 200 : 160);
        EXPECT_EQ(game->fuel, allowed ? 99 : 100);
        EXPECT_EQ(game->bombTicks, allowed ? 20 : 0);
    }
}

// Beam spacing 40: the ship leaves beam 4 at 160 for beam 5 at 200, 9 pixels a tick.
TEST_F(ActionsTest, AShotBetweenBeamsWaitsForTheShipToArrive)
{
    // The target, the beam number and the fuel change at once, while shipX stays at 160 until the
    // next tick. Between the two, shipBeam names where the ship is going, not where it is.
    game->moveRight();
    EXPECT_EQ(game->shipTargetX, 200);
    EXPECT_EQ(game->shipBeam, 5);
    EXPECT_EQ(game->fuel, 99);

    // Still on beam 4, which is shipBeam - 1.
    game->fireBullet();
    ASSERT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->bullets[0].beam, 4);

    // At 169 the ship is 9 pixels past beam 4 and 31 short of beam 5, so the shot is only
    // remembered.
    tick();
    EXPECT_EQ(game->shipX, 169);
    game->fireBullet();
    EXPECT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->firePending, 1);

    // 178, 187, 196, then 200 on the fifth tick, where the shot leaves and is first moved.
    tick(3);
    EXPECT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->firePending, 1);
    // A full step from 196 would reach 205, so the glide is cut off at the target. A depth of 12
    // shows the order within a tick: the ship arrives, the waiting shot leaves at depth 0, then
    // the bullets move.
    tick();
    EXPECT_EQ(game->shipX, 200);
    EXPECT_EQ(game->firePending, 0);
    ASSERT_EQ(game->bulletCount, 2);
    EXPECT_EQ(game->bullets[1].beam, 5);
    EXPECT_EQ(game->bullets[1].depth, 12);
}

TEST_F(ActionsTest, AShipWithinThreePixelsOfTheNextBeamFiresThere)
{
    // Spacing 30: beam 4 at 120, beam 5 at 150; the glide passes 129, 138, 147.
    remake(320, 240);
    startGame();
    game->moveRight();
    tick(3);
    ASSERT_EQ(game->shipX, 147);
    // 147 is exactly 3 short of 150, so the tolerance includes its limit. The shot leaves in the
    // call itself, before the glide has ended.
    game->fireBullet();
    ASSERT_EQ(game->bulletCount, 1);
    EXPECT_EQ(game->bullets[0].beam, 5);
    EXPECT_EQ(game->firePending, 0);
}

TEST_F(ActionsTest, JumpsDoNotQueueAndStopAtTheOuterBeams)
{
    // Gliding left from beam 5 toward beam 4: a jump right turns back, a jump left is refused.
    game->shipX = game->shipTargetX = 200;
    game->shipBeam = 5;
    game->moveLeft();
    tick();
    EXPECT_EQ(game->shipX, 191);
    // A refused jump still cancels a waiting shot, although it changes neither target nor fuel.
    game->firePending = 1;
    game->moveLeft();
    EXPECT_EQ(game->firePending, 0);
    EXPECT_EQ(game->shipTargetX, 160);
    EXPECT_EQ(game->fuel, 99);
    // Turning back costs a full fuel point, even though the ship has only 9 pixels to return.
    game->moveRight();
    EXPECT_EQ(game->shipTargetX, 200);
    EXPECT_EQ(game->shipBeam, 5);
    EXPECT_EQ(game->fuel, 98);

    struct Edge {
        int beam;
        bool right;
    };
    for (Edge e : {Edge{8, true}, Edge{0, false}}) {
        game->shipBeam = e.beam;
        game->shipX = game->shipTargetX = game->beams[e.beam].nearX;
        game->fuel = 50;
        e.right ? game->moveRight() : game->moveLeft();
        EXPECT_EQ(game->shipTargetX, game->beams[e.beam].nearX);
        EXPECT_EQ(game->shipBeam, e.beam);
        EXPECT_EQ(game->fuel, 50);
    }
}

TEST_F(ActionsTest, TheLastFuelPaysForOneMoreJump)
{
    game->fuel = 1;
    game->moveLeft();
    EXPECT_EQ(game->fuel, 0);
    EXPECT_EQ(game->shipTargetX, 120);
    // Puts the ship on its target without ticks, so the two jumps below are refused for lack of
    // fuel and not because a glide is under way.
    game->shipX = 120;
    game->moveLeft();
    game->moveRight();
    EXPECT_EQ(game->shipTargetX, 120);
    EXPECT_EQ(game->shipBeam, 3);
    EXPECT_EQ(game->fuel, 0);
}

TEST_F(ActionsTest, TheBombRisesTowardTheCentreLine)
{
    struct Case {
        int shipX;
        int stepX;
    };
    // The sideways step is the distance to 160 divided by 20 ticks, truncated toward zero: (160 -
    // 280) / 20 = -6 and 160 / 20 = 8. From 170 it is -10 / 20 = 0, so that bomb rises straight
    // up, 10 pixels off the centre.
    for (Case c : {Case{280, -6}, Case{0, 8}, Case{160, 0}, Case{170, 0}}) {
        SCOPED_TRACE(testing::Message() << "ship at " << c.shipX);
        startGame();
        game->shipX = game->shipTargetX = c.shipX;
        game->dropBomb();
        EXPECT_EQ(game->bombTicks, 20);
        EXPECT_EQ(game->bombs, 0);
        EXPECT_EQ(game->bombsDropped, 1);
        EXPECT_EQ(game->bombX, c.shipX);
        EXPECT_EQ(game->bombY, 222);
        EXPECT_EQ(game->bombStepX, c.stepX);
        EXPECT_EQ(game->bombStepY, 2);
    }

    // The rise leaves out the 18 pixels the bomb starts above the base: (364 - 18) / 60.
    remake(480, 640);
    startGame();
    game->dropBomb();
    EXPECT_EQ(game->bombY, 462);
    EXPECT_EQ(game->bombStepY, 5);

    remake(240, 320);
    startGame();
    game->shipX = game->shipTargetX = 280;
    // With more than one bomb in stock, the second drop can only be refused because the first is
    // still rising with one tick left. Over its 20 ticks that bomb goes from 280 to 280 - 6 * 20 =
    // 160 and from 222 to 222 - 2 * 20 = 182.
    game->bombs = 3;
    game->dropBomb();
    tick(19);
    game->dropBomb();
    EXPECT_EQ(game->bombs, 2);
    EXPECT_EQ(game->bombTicks, 1);
    tick();
    EXPECT_EQ(game->bombTicks, 0);
    EXPECT_EQ(game->bombX, 160);
    EXPECT_EQ(game->bombY, 182);
}

TEST_F(ActionsTest, FlipScreenTogglesTheHandednessOnly)
{
    const bool before = game->lefthand;
    game->flipScreen();
    EXPECT_EQ(game->lefthand, !before);
    EXPECT_EQ(game->state, GameWidget::Playing);
    // Unlike the actions above, the flip also works outside play.
    game->switchState(GameWidget::GameOver);
    game->flipScreen();
    EXPECT_EQ(game->lefthand, before);
}

TEST_F(ActionsTest, ScorePaysFuelAtHundredsAndFiveHundredsAndLivesAtTheMothership)
{
    using A = GameWidget::Award;
    struct Case {
        int score, fuel, lives;
        A award;
        int expectedScore, expectedFuel, expectedLives;
    };
    // Fuel follows the remainders of the score. 450 to 500 pays 5 and not 6, so the payment for a
    // 500 replaces the one for a 100. 120 to 620 leaves the remainder by 500 unchanged, which is
    // why a bombed mothership needs a rule of its own.
    const Case cases[] = {
        {450, 50, 3, A::HalfEnemy, 500, 55, 3},   // reaching a multiple of 500
        {150, 50, 3, A::HalfEnemy, 200, 51, 3},   // reaching a multiple of 100
        {150, 100, 3, A::HalfEnemy, 200, 100, 3}, // full tank
        {150, 50, 3, A::Enemy, 250, 50, 3},       // a 100 never changes the remainder
        {400, 50, 3, A::Enemy, 500, 55, 3},
        {450, 98, 3, A::Enemy, 550, 100, 3},           // passing 500, capped
        {120, 50, 3, A::MothershipBombed, 620, 55, 3}, // a bombed mothership always pays 5
        {0, 97, 3, A::MothershipBombed, 500, 100, 3},
        {300, 50, 3, A::MothershipShot, 1300, 60, 4},  // the mothership: a life and 10 fuel only
        {450, 95, 6, A::MothershipShot, 1450, 100, 6}, // at most six lives; past 1000 but no 5
        {10, 50, 3, A::HalfEnemy, 60, 50, 3},          // no multiple reached
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.score << " + " << GameWidget::pointsOf(c.award));
        game->score = c.score;
        game->fuel = c.fuel;
        game->lives = c.lives;
        game->addScore(c.award);
        EXPECT_EQ(game->score, c.expectedScore);
        EXPECT_EQ(game->fuel, c.expectedFuel);
        EXPECT_EQ(game->lives, c.expectedLives);
    }
}
