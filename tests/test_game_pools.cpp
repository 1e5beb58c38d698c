// Creation into and removal from the five pools, with the random draws they make.
#include "game_fixture.h"

using testgame::GameTest;

// Checks how records enter and leave the pools of enemies, mines, explosions, bonuses and bullets,
// each an array with a count whose live records fill the front. Scripted values pushed into draws
// replace chance, and drawn() tells how many were used, so a test can prove both the result and
// the number of draws. Creation appends at the count or does nothing when the pool is full.
// Removal closes the gap, so the index of a later record changes.
TEST_F(GameTest, MakeEnemyTakesSideBeamAndTurningDepthFromThreeDraws)
{
    struct Case {
        int side, beam, depth;
        int x, exitX, expectedBeam, targetDepth;
    };
    // An even first draw enters at the left, 7 pixels outside the widget, and an odd one at the
    // right. The second is taken modulo 9, so 13 gives beam 4. The third gives 75 minus its
    // remainder by 50: 60 gives 65, and 49 gives 26, the lowest turning depth.
    const Case cases[] = {
        {4, 13, 60, -7, 327, 4, 65},
        {7, 8, 0, 327, -7, 8, 75},
        {2, 9, 49, -7, 327, 0, 26},
        {1, 17, 50, 327, -7, 8, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " " << c.beam << " " << c.depth);
        startGame();
        draws.push({c.side, c.beam, c.depth});
        game->makeEnemy();
        ASSERT_EQ(game->enemyCount, 1);
        const Enemy& e = game->enemies[0];
        EXPECT_EQ(e.x, c.x);
        EXPECT_EQ(e.exitX, c.exitX);
        EXPECT_EQ(e.beam, c.expectedBeam);
        // A new enemy heads for the far end of its beam first, still at depth 100.
        EXPECT_EQ(e.targetX, game->beams[c.expectedBeam].farX);
        EXPECT_EQ(e.depth, 100);
        EXPECT_EQ(e.targetDepth, c.targetDepth);
        EXPECT_EQ(draws.drawn(), 3);
    }
}

TEST_F(GameTest, FullPoolsTakeNothingAndDrawNothing)
{
    startGame();
    for (int i = 0; i < GameWidget::maxEnemies; ++i)
        game->makeEnemy();
    for (int i = 0; i < GameWidget::maxMines; ++i)
        game->dropMine(i % 9, 50 + i);
    for (int i = 0; i < GameWidget::maxExplosions; ++i)
        game->makeExplosion(i, i, i % 2);
    // Forced, because an unforced bonus depends on a chance draw and might leave the pool short.
    for (int i = 0; i < GameWidget::maxBonuses; ++i)
        game->makeBonus(i, 60, 1);
    // Filling the pools used draws of its own; the count restarts so that it covers only the
    // refused calls.
    draws.reset();

    const Enemy lastEnemy = game->enemies[9];
    game->makeEnemy();
    game->dropMine(3, 10);
    game->makeExplosion(1, 2, 1);
    // Both ways of asking are tried, because each draws differently when there is room.
    game->makeBonus(1, 2, 0);
    game->makeBonus(1, 2, 1);

    EXPECT_EQ(draws.drawn(), 0);
    EXPECT_EQ(game->enemyCount, 10);
    EXPECT_EQ(game->mineCount, 20);
    EXPECT_EQ(game->explosionCount, 32);
    EXPECT_EQ(game->bonusCount, 3);
    EXPECT_EQ(game->enemies[9].x, lastEnemy.x);
    EXPECT_EQ(game->mines[19].depth, 69);
    EXPECT_EQ(game->explosions[31].x, 31);
}

TEST_F(GameTest, MakeBonusDrawsChanceThenKind)
{
    struct Case {
        int force;
        std::initializer_list<int> script;
        int made, drawn, kind;
    };
    // Unforced, the first draw decides whether a bonus appears: 30 and 0 pass, 31 fails and the
    // kind is never drawn, so one draw is used. Any nonzero force, such as 1 or 7, skips that draw
    // and the first value picks the kind. The kind of 0 in the failing case is a filler that is
    // not compared.
    const Case cases[] = {
        {0, {30, 32}, 1, 2, GameWidget::BonusFuel}, {0, {31, 32}, 0, 1, 0},
        {0, {0, 9}, 1, 2, GameWidget::BonusLife},   {1, {33}, 1, 1, GameWidget::BonusBomb},
        {7, {11}, 1, 1, GameWidget::BonusShield},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "force " << c.force << " first draw " << *c.script.begin());
        startGame();
        draws.push(c.script);
        game->makeBonus(5, 96, c.force);
        EXPECT_EQ(draws.drawn(), c.drawn);
        ASSERT_EQ(game->bonusCount, c.made);
        if (c.made) {
            EXPECT_EQ(game->bonuses[0].beam, 5);
            EXPECT_EQ(game->bonuses[0].depth, 96);
            EXPECT_EQ(game->bonuses[0].kind, c.kind);
        }
    }
}

TEST_F(GameTest, NewRecordsGoAtTheEndAndExplosionsStartAtFrameZero)
{
    startGame();
    game->dropMine(2, 40);
    game->dropMine(7, 62);
    game->makeExplosion(10, 20, 1);
    ASSERT_EQ(game->mineCount, 2);
    EXPECT_EQ(game->mines[1].beam, 7);
    EXPECT_EQ(game->mines[1].depth, 62);
    ASSERT_EQ(game->explosionCount, 1);
    EXPECT_EQ(game->explosions[0].x, 10);
    EXPECT_EQ(game->explosions[0].y, 20);
    EXPECT_EQ(game->explosions[0].big, 1);
    EXPECT_EQ(game->explosions[0].frame, 0);
}

// Removal shifts the later records down, whole, and keeps their order.
TEST_F(GameTest, RemovalShiftsTheRestDown)
{
    struct Case {
        int removed;
        int remaining[2];
    };
    // First, middle and last record: two, one and no records have to move.
    const Case cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "removing " << c.removed);
        startGame();
        for (int i = 0; i < 3; ++i) {
            // Each field is derived from i, so a record can be recognised after it moves and a
            // field left behind would show.
            game->bullets[i] = Bullet{i, 10 * i};
            game->bonuses[i] = Bonus{i, 10 * i, i};
            game->dropMine(i, 10 * i);
            game->makeExplosion(i, 10 * i, i % 2);
            game->enemies[i] = Enemy{i, i + 1, i + 2, i, 10 * i, 5 * i};
        }
        // Only the pools written directly need their counts set; dropMine() and makeExplosion()
        // have already raised their own.
        game->bulletCount = game->bonusCount = game->enemyCount = 3;

        game->deleteBullet(c.removed);
        game->deleteMine(c.removed);
        game->deleteEnemy(c.removed);
        game->deleteExplosion(c.removed);
        game->deleteBonus(c.removed);

        EXPECT_EQ(game->bulletCount, 2);
        EXPECT_EQ(game->mineCount, 2);
        EXPECT_EQ(game->enemyCount, 2);
        EXPECT_EQ(game->explosionCount, 2);
        EXPECT_EQ(game->bonusCount, 2);
        for (int j = 0; j < 2; ++j) {
            // After record 0 is removed, slot 0 must hold the old record 1: depth 10, bonus kind 1
            // and enemy targetX 2.
            const int k = c.remaining[j];
            EXPECT_EQ(game->bullets[j].beam, k);
            EXPECT_EQ(game->bullets[j].depth, 10 * k);
            EXPECT_EQ(game->mines[j].beam, k);
            EXPECT_EQ(game->explosions[j].x, k);
            EXPECT_EQ(game->explosions[j].big, k % 2);
            EXPECT_EQ(game->bonuses[j].kind, k);
            const Enemy& e = game->enemies[j];
            EXPECT_EQ(e.x, k);
            EXPECT_EQ(e.targetX, k + 1);
            EXPECT_EQ(e.exitX, k + 2);
            EXPECT_EQ(e.depth, 10 * k);
            EXPECT_EQ(e.targetDepth, 5 * k);
        }
    }
}
