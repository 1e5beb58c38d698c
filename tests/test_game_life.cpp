// One whole game on a 240x320 widget, tick by tick, from start to the game-over screen and back to
// the intro. Each life goes the same way: two enemies arrive in the first two ticks of play, dive
// down beam 4 to depth 26 and lay their mines there; the mines fall onto the ship, standing on beam
// 4, in ticks 67 and 68, and the second one breaks the shield.
#include "game_fixture.h"

using testgame::GameTest;

namespace {

class GameLifeTest : public GameTest {
protected:
    // One tick, with the arrivals of a life scripted and the record checked against its limits.
    void playTick()
    {
        if (game->state == GameWidget::Playing && game->stateTicks == 0)
            draws.push({0, 0, 4, 49}); // arrival; from x = -7, beam 4, turning at 26
        if (game->state == GameWidget::Playing && game->stateTicks == 1)
            draws.push({0, 2, 13, 49});
        const bool running = game->state == GameWidget::Playing || game->state == GameWidget::Dying ||
                             game->state == GameWidget::Respawning;
        const int gameTicks = game->gameTicks;
        tick();
        ++ticks;
        ASSERT_EQ(game->gameTicks, gameTicks + (running ? 1 : 0)) << "tick " << ticks;
        ASSERT_LE(game->bulletCount, GameWidget::maxBullets);
        ASSERT_LE(game->explosionCount, GameWidget::maxExplosions);
        ASSERT_LE(game->guns, 100);
        ASSERT_LE(game->shield, 100);
        ASSERT_LE(game->fuel, 100);
        ASSERT_GE(game->lives, 0);
    }

    // Ticks through `length` ticks of `state`, and one more that must change it to `next`.
    void expectState(GameWidget::States state, int length, GameWidget::States next)
    {
        for (int t = 1; t <= length; ++t) {
            playTick();
            ASSERT_EQ(game->state, state) << "tick " << t << " of state " << state;
            ASSERT_EQ(game->stateTicks, t);
        }
        playTick();
        ASSERT_EQ(game->state, next);
        ASSERT_EQ(game->stateTicks, 0);
    }

    int ticks = 0;
};

} // namespace

TEST_F(GameLifeTest, AWholeGameFromStartToGameOverAndBackToTheIntro)
{
    ASSERT_EQ(game->state, GameWidget::Intro);
    startGame();
    ASSERT_EQ(game->shipX, 160);

    for (int life = 1; life <= 3; ++life) {
        SCOPED_TRACE(testing::Message() << "life " << life);
        for (int t = 1; t <= 68; ++t) {
            playTick();
            SCOPED_TRACE(testing::Message() << "tick " << t << " of play");
            if (t < 68) {
                ASSERT_EQ(game->state, GameWidget::Playing);
                ASSERT_EQ(game->stateTicks, t);
                ASSERT_EQ(game->lives, 4 - life);
            }
            switch (t) {
            case 2:
                ASSERT_EQ(game->enemyCount, 2);
                EXPECT_EQ(game->enemies[0].x, 5);
                EXPECT_EQ(game->enemies[1].x, -1);
                break;
            case 28:
                EXPECT_EQ(game->enemies[0].x, 160);
                EXPECT_EQ(game->enemies[0].depth, 100);
                EXPECT_EQ(game->enemies[1].x, 155);
                break;
            case 53:
                EXPECT_EQ(game->enemies[0].depth, 26);
                EXPECT_EQ(game->enemies[1].depth, 28);
                EXPECT_EQ(game->mineCount, 0);
                break;
            case 54:
                ASSERT_EQ(game->mineCount, 1);
                EXPECT_EQ(game->mines[0].beam, 4);
                EXPECT_EQ(game->mines[0].depth, 22);
                EXPECT_EQ(game->enemies[0].targetDepth, 100);
                break;
            case 55:
                ASSERT_EQ(game->mineCount, 2);
                EXPECT_EQ(game->mines[0].depth, 21);
                EXPECT_EQ(game->enemies[0].depth, 28);
                break;
            case 66:
                EXPECT_EQ(game->shield, 100);
                EXPECT_EQ(game->mineCount, 2);
                break;
            case 67:
                EXPECT_EQ(game->shield, 25);
                EXPECT_EQ(game->mineCount, 1);
                EXPECT_EQ(game->explosions[game->explosionCount - 1].big, 0);
                break;
            case 68:
                EXPECT_EQ(game->state, GameWidget::Dying);
                EXPECT_EQ(game->stateTicks, 0);
                EXPECT_EQ(game->lives, 3 - life);
                EXPECT_EQ(game->shield, -50);
                EXPECT_EQ(game->bombs, 0);
                EXPECT_EQ(game->shipX, 160);
                EXPECT_EQ(game->shipBeam, 4);
                EXPECT_EQ(game->mineCount, 0);
                EXPECT_EQ(game->explosions[game->explosionCount - 1].big, 1);
                EXPECT_EQ(game->explosions[game->explosionCount - 1].y, 233);
                break;
            }

            // In the first life the player jumps to beam 3 and back, shoots once on the way and
            // bombs the two enemies as they climb; their mines still fall.
            if (life != 1)
                continue;
            switch (t) {
            case 5:
                game->moveLeft();
                break;
            case 6:
                ASSERT_EQ(game->shipX, 151);
                game->fireBullet();
                EXPECT_EQ(game->firePending, 1);
                break;
            case 10:
                EXPECT_EQ(game->shipX, 120);
                ASSERT_EQ(game->bulletCount, 1);
                EXPECT_EQ(game->bullets[0].beam, 3);
                EXPECT_EQ(game->bullets[0].depth, 12);
                break;
            case 18:
                EXPECT_EQ(game->bulletCount, 0);
                break;
            case 20:
                game->moveRight();
                break;
            case 25:
                EXPECT_EQ(game->shipX, 160);
                EXPECT_EQ(game->fuel, 98);
                break;
            case 40:
                game->dropBomb();
                EXPECT_EQ(game->bombTicks, 20);
                break;
            case 60:
                EXPECT_EQ(game->bombTicks, 0);
                EXPECT_EQ(game->enemyCount, 0);
                EXPECT_EQ(game->enemiesKilled, 2);
                EXPECT_EQ(game->score, 100);
                // The second 50 reaches 100 and pays a fuel point.
                EXPECT_EQ(game->fuel, 99);
                EXPECT_EQ(game->mineCount, 2);
                break;
            }
        }

        if (life < 3) {
            expectState(GameWidget::Dying, 30, GameWidget::Respawning);
            EXPECT_EQ(game->guns, 100);
            EXPECT_EQ(game->shield, 100);
            EXPECT_EQ(game->fuel, 100);
            EXPECT_EQ(game->bombs, 0);
            expectState(GameWidget::Respawning, 30, GameWidget::Playing);
            EXPECT_EQ(game->enemyCount, 0);
        } else {
            expectState(GameWidget::Dying, 60, GameWidget::GameOver);
        }
    }

    // 68 ticks of play per life, 31 of dying and 31 of respawning twice, 61 of dying at the end.
    EXPECT_EQ(game->gameTicks, 3 * 68 + 2 * (31 + 31) + 61);
    // One arrival draw per tick of the update and three for each of the six enemies.
    EXPECT_EQ(draws.drawn(), game->gameTicks + 6 * 3);
    EXPECT_EQ(game->lives, 0);
    EXPECT_EQ(game->score, 100);
    EXPECT_EQ(game->enemiesKilled, 2);
    EXPECT_EQ(game->mothershipsDestroyed, 0);
    EXPECT_EQ(game->bulletsFired, 1);
    EXPECT_EQ(game->bombsDropped, 1);

    // The world stands still on the game-over screen.
    const int explosions = game->explosionCount, enemyDepth = game->enemies[0].depth;
    expectState(GameWidget::GameOver, 600, GameWidget::Intro);
    EXPECT_EQ(game->gameTicks, 389);
    EXPECT_EQ(draws.drawn(), 389 + 18);
    EXPECT_EQ(game->explosionCount, explosions);
    EXPECT_EQ(game->enemies[0].depth, enemyDepth);
    EXPECT_EQ(game->score, 100);

    game->start();
    EXPECT_EQ(game->state, GameWidget::Playing);
    EXPECT_EQ(game->lives, 3);
    EXPECT_EQ(game->score, 0);
    EXPECT_EQ(game->enemyCount + game->explosionCount, 0);
}
