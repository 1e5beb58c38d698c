// The widget's life: what construction and start set, the state machine's delays, the timer around
// show and hide, resizes, and a tick that survives any size.
#include "game_fixture.h"

#include "random.h"

#include <cstdlib>

using testgame::GameTest;

// The object is never shown or resized here, so the checks see what the constructor alone leaves.
// Gauges and lives are already at their starting values, while everything that depends on a size
// (the buffer, the beams, the ship's x) is still null or zero until a resize.
TEST(GameWidgetLife, ConstructionGivesTheIntroRecordWithAStoppedTimerAndNoBuffer)
{
    GameWidget game;
    EXPECT_EQ(game.state, GameWidget::Intro);
    EXPECT_EQ(game.stateTicks, 0);
    EXPECT_EQ(game.gameTicks, 0);
    EXPECT_EQ(game.lives, 3);
    EXPECT_EQ(game.bombs, 1);
    EXPECT_EQ(game.guns, 100);
    EXPECT_EQ(game.shield, 100);
    EXPECT_EQ(game.fuel, 100);
    // One sum stands for five empty pools, on the understanding that a count is never negative.
    EXPECT_EQ(game.bulletCount + game.mineCount + game.enemyCount + game.explosionCount + game.bonusCount, 0);
    // With no mothership on screen x rests at -100; the world tests see it return there after a
    // crossing or a kill.
    EXPECT_EQ(game.mothershipX, -100);
    EXPECT_EQ(game.mothershipTargetX, -1);
    EXPECT_EQ(game.shipBeam, 0);
    EXPECT_EQ(game.shipX, 0);
    EXPECT_EQ(game.firePending, 0);
    EXPECT_FALSE(game.autoFire);
    EXPECT_EQ(game.buffer, nullptr);
    EXPECT_EQ(game.screenWidth, 0);
    EXPECT_EQ(game.beams[8].nearX, 0);
    EXPECT_EQ(game.stars[29].size, 0);
    ASSERT_NE(game.timer, nullptr);
    // As a child of the widget the timer is deleted by Qt together with it.
    EXPECT_EQ(game.timer->parent(), &game);
    EXPECT_FALSE(game.timer->isActive());
    EXPECT_STREQ(game.className(), "GameWidget");
}

TEST(GameWidgetLife, TextsWithoutATranslationComeBackUnchanged)
{
    EXPECT_STREQ(GameWidget::tr("PRESS SPACE").latin1(), "PRESS SPACE");
    // A null text has to give a null string, which Qt tells apart from an empty one.
    EXPECT_TRUE(GameWidget::tr(nullptr).isNull());
}

// The first start gives a running game, then each field is pushed away from its starting value, so
// that a reset missing from the second start would show. The hand preference, the held-stylus
// state with its counter, and the screen geometry must come through unchanged.
TEST_F(GameTest, StartResetsTheGameButKeepsWhatOutlivesIt)
{
    game->start();
    game->lefthand = true;
    game->autoFire = true;
    game->autoFireTicks = 3;
    game->dropMine(2, 30);
    game->makeExplosion(4, 5, 1);
    game->makeBonus(1, 50, 1);
    game->bullets[0] = Bullet{3, 36};
    game->bulletCount = 1;
    game->enemies[0] = Enemy{1, 2, 3, 4, 5, 6};
    game->enemyCount = 1;
    game->score = 1234;
    game->enemiesKilled = game->mothershipsDestroyed = game->bulletsFired = game->bombsDropped = 7;
    game->lives = 1;
    game->bombs = 0;
    game->bombTicks = 5;
    game->guns = game->shield = game->fuel = 3;
    game->shipX = game->shipTargetX = 0;
    game->shipBeam = 0;
    game->mothershipX = 77;
    game->mothershipTargetX = 334;
    game->firePending = 1;
    game->gameTicks = 900;
    game->switchState(GameWidget::GameOver);
    // Set after the switch, because switching to another state zeroes stateTicks and would wipe an
    // earlier value.
    game->stateTicks = 40;

    game->start();
    EXPECT_EQ(game->state, GameWidget::Playing);
    EXPECT_EQ(game->stateTicks, 0);
    EXPECT_EQ(game->gameTicks, 0);
    EXPECT_EQ(game->bombTicks, 0);
    EXPECT_EQ(
        game->bulletCount + game->mineCount + game->enemyCount + game->explosionCount + game->bonusCount, 0);
    // Counts of zero are not enough: slot 0 of each pool was filled above and must itself read
    // zero again.
    EXPECT_EQ(game->mines[0].depth, 0);
    EXPECT_EQ(game->explosions[0].big, 0);
    EXPECT_EQ(game->enemies[0].targetDepth, 0);
    EXPECT_EQ(game->bonuses[0].depth, 0);
    EXPECT_EQ(game->bullets[0].depth, 0);
    EXPECT_EQ(game->bombs, 1);
    EXPECT_EQ(game->lives, 3);
    EXPECT_EQ(game->guns, 100);
    EXPECT_EQ(game->shield, 100);
    EXPECT_EQ(game->fuel, 100);
    EXPECT_EQ(game->shipBeam, 4);
    // 160 is the near end of beam 4, the middle one of the nine, at this size.
    EXPECT_EQ(game->shipX, 160);
    EXPECT_EQ(game->shipTargetX, 160);
    EXPECT_EQ(game->mothershipX, -100);
    EXPECT_EQ(game->mothershipTargetX, -1);
    EXPECT_EQ(game->firePending, 0);
    EXPECT_EQ(game->score, 0);
    EXPECT_EQ(game->enemiesKilled + game->mothershipsDestroyed + game->bulletsFired + game->bombsDropped, 0);
    EXPECT_TRUE(game->lefthand);
    EXPECT_TRUE(game->autoFire);
    EXPECT_EQ(game->autoFireTicks, 3);
    EXPECT_EQ(game->screenWidth, 240);
    EXPECT_EQ(game->baseY, 240);
}

// A switch to the state already in force does nothing, so repeated calls cannot restart a delay. A
// real switch zeroes stateTicks and drops a pending shot.
TEST_F(GameTest, SwitchingToTheCurrentStateKeepsItsCounters)
{
    startGame();
    tick(5);
    game->firePending = 1;
    game->switchState(GameWidget::Playing);
    EXPECT_EQ(game->stateTicks, 5);
    EXPECT_EQ(game->firePending, 1);
    game->switchState(GameWidget::Dying);
    EXPECT_EQ(game->stateTicks, 0);
    EXPECT_EQ(game->firePending, 0);
}

// Each delay switches on the first tick that exceeds it, after that tick's world update.
TEST_F(GameTest, StatesLastTheirDelaysExactly)
{
    // After "lasts" ticks the old state must still hold, and one more tick must give "to". Dying
    // with 2 lives is still Dying at stateTicks 30 and becomes Respawning in tick 31.
    struct Case {
        GameWidget::States from;
        int lives;
        int lasts;
        GameWidget::States to;
    };
    // Lives decide both the length and the outcome of Dying: 30 ticks with lives left, 60 with
    // none. Playing and Intro have no delay, so 2000 is simply a long run that must not end them.
    const Case cases[] = {
        {GameWidget::Dying, 2, 30, GameWidget::Respawning},
        {GameWidget::Dying, 0, 60, GameWidget::GameOver},
        {GameWidget::Respawning, 2, 30, GameWidget::Playing},
        {GameWidget::GameOver, 0, 600, GameWidget::Intro},
        {GameWidget::Playing, 1, 2000, GameWidget::Playing},
        {GameWidget::Intro, 3, 2000, GameWidget::Intro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " with " << c.lives << " lives");
        startGame();
        game->switchState(c.from);
        game->lives = c.lives;
        game->bombs = 0;
        // Low enough that regeneration cannot explain a gauge of 100 later: guns gain one point in
        // two ticks, about 15 over a Dying delay.
        game->guns = game->shield = game->fuel = 20;
        const int gameTicks = game->gameTicks;
        tick(c.lasts);
        EXPECT_EQ(game->state, c.from);
        EXPECT_EQ(game->stateTicks, c.lasts);
        tick();
        EXPECT_EQ(game->state, c.to);
        // gameTicks stands still in Intro and GameOver. Elsewhere the switching tick counts too,
        // hence lasts + 1, which is 31 for a delay of 30.
        const bool playing = c.from != GameWidget::Intro && c.from != GameWidget::GameOver;
        EXPECT_EQ(game->gameTicks, gameTicks + (playing ? c.lasts + 1 : 0));
        // Entering Respawning refills the three gauges but hands out no bomb.
        if (c.to == GameWidget::Respawning) {
            EXPECT_EQ(game->guns, 100);
            EXPECT_EQ(game->shield, 100);
            EXPECT_EQ(game->fuel, 100);
            EXPECT_EQ(game->bombs, 0);
        }
    }
}

// The delay is chosen from the lives at the moment of the check, not from those at the time of
// death. With no lives, tick 31 would still be inside the delay of 60; the life caught in that
// tick makes the delay 30 apply at once.
TEST_F(GameTest, ALifeGainedWhileDyingLeadsToRespawning)
{
    startGame();
    game->switchState(GameWidget::Dying);
    game->lives = 0;
    // Falls from 40 to 9, in reach of the ship on beam 4, in the 31st tick.
    game->bonuses[0] = Bonus{4, 40, GameWidget::BonusLife};
    game->bonusCount = 1;
    tick(30);
    EXPECT_EQ(game->lives, 0);
    tick();
    EXPECT_EQ(game->lives, 1);
    EXPECT_EQ(game->state, GameWidget::Respawning);
}

TEST_F(GameTest, HidingFreezesTheGameAndShowingCarriesOn)
{
    EXPECT_TRUE(game->timer->isActive());
    // 50 milliseconds between ticks, so twenty ticks a second.
    EXPECT_EQ(game->timer->interval(), 50);
    EXPECT_FALSE(game->timer->isSingleShot());
    EXPECT_EQ(game->focusPolicy(), QWidget::StrongFocus);

    startGame();
    game->switchState(GameWidget::Dying);
    tick(12);
    game->hide();
    EXPECT_FALSE(game->timer->isActive());
    // Changed while hidden, so that finding StrongFocus again proves that showing the widget sets
    // it.
    game->setFocusPolicy(QWidget::NoFocus);
    game->show();
    EXPECT_TRUE(game->timer->isActive());
    EXPECT_EQ(game->focusPolicy(), QWidget::StrongFocus);
    EXPECT_EQ(game->state, GameWidget::Dying);
    EXPECT_EQ(game->stateTicks, 12);
}

TEST_F(GameTest, ABufferIsMadeOnlyWhenTheSizeChanges)
{
    const QPixmap* first = game->buffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 240);
    EXPECT_EQ(first->height(), 320);

    startGame();
    game->resize(240, 320);
    // The same pointer shows that a resize to the same size did not allocate again.
    EXPECT_EQ(game->buffer, first);

    game->resize(320, 240);
    // The new buffer is judged by its dimensions, not by comparing pointers, since an allocator
    // may reuse the address of a freed pixmap.
    ASSERT_NE(game->buffer, nullptr);
    EXPECT_EQ(game->buffer->width(), 320);
    EXPECT_EQ(game->buffer->height(), 240);
    EXPECT_EQ(game->screenWidth, 320);
    EXPECT_EQ(game->screenHeight, 240);
    // The near ends follow the screen height: half of 320 put beam 4 at 160, half of 240 puts it
    // at 120.
    EXPECT_EQ(game->beams[4].nearX, 120);
    // The actors keep their places.
    EXPECT_EQ(game->shipX, 160);

    // A widget shown without a size still gets its first resize, and with it an empty buffer.
    GameWidget unsized;
    unsized.show();
    ASSERT_NE(unsized.buffer, nullptr);
    // Qt treats a pixmap without area as null, so the pointer is set while the pixmap it points to
    // is null. The tick that follows has to cope with that.
    EXPECT_TRUE(unsized.buffer->isNull());
    unsized.timerTick();
}

// A host may report a resize that keeps the size; only a widget with a buffer may skip it.
TEST(GameWidgetLife, TheFirstResizeMakesTheBufferEvenWhenTheSizeSeemsUnchanged)
{
    // The handler is protected in QWidget; the using declaration makes it public, so the test can
    // deliver an event of its own.
    struct Resizable : GameWidget {
        using GameWidget::resizeEvent;
    } game;
    // New and old size are equal although this widget has never been laid out. Comparing the two
    // sizes alone would leave it without buffer and beams.
    QResizeEvent same(QSize(240, 320), QSize(240, 320));
    game.resizeEvent(&same);
    const QPixmap* first = game.buffer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width(), 240);
    EXPECT_EQ(game.beams[8].nearX, 320);

    game.resizeEvent(&same);
    EXPECT_EQ(game.buffer, first);
}

// The counter goes from 0 to 6 and the seventh tick fires and sets it back to 0, so 14 ticks give
// two shots.
TEST_F(GameTest, AHeldStylusFiresEverySeventhTickInEveryStateThatAllowsIt)
{
    startGame();
    game->autoFire = true;
    // start keeps this counter, so the test puts it in a known phase itself.
    game->autoFireTicks = 0;
    tick(6);
    EXPECT_EQ(game->bulletsFired, 0);
    tick();
    EXPECT_EQ(game->bulletsFired, 1);
    EXPECT_EQ(game->autoFireTicks, 0);
    tick(7);
    EXPECT_EQ(game->bulletsFired, 2);

    // The counter runs in Intro, but no shot leaves.
    game->switchState(GameWidget::Intro);
    tick(3);
    EXPECT_EQ(game->autoFireTicks, 3);
    tick(4);
    EXPECT_EQ(game->autoFireTicks, 0);
    EXPECT_EQ(game->bulletsFired, 2);
}

// stop acts on the parent as well: the window that holds the widget is closed. The inner widget
// belongs to that window and is deleted with it.
TEST_F(GameTest, StopReturnsToTheIntroAndClosesTheWindow)
{
    QWidget window;
    window.resize(240, 320);
    auto* inner = new GameWidget(&window);
    inner->resize(240, 320);
    window.show();
    inner->start();
    ASSERT_TRUE(window.isShown());
    inner->stop();
    EXPECT_EQ(inner->state, GameWidget::Intro);
    EXPECT_FALSE(window.isShown());

    // Without a parent there is nothing to close.
    startGame();
    game->stop();
    EXPECT_EQ(game->state, GameWidget::Intro);
}

// No size may make the tick divide by zero, index outside the record or loop forever: play many
// games with the real generator at each of them.
TEST(GameWidgetSizes, EveryTickRunsAtAnySize)
{
    const std::pair<int, int> sizes[] = {{0, 0},    {1, 1},  {1, 4096}, {4096, 1},
                                         {25, 320}, {26, 8}, {240, 7},  {4096, 4096}};
    korvane::setRandomSource({});
    // A fixed seed repeats the same draws from run to run, so a failure can be reproduced.
    std::srand(11);
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        auto game = testgame::makeGameWidget(width, height);
        // Rounds share one widget, so later games start from what the earlier ones left. Each has
        // to show it again, because the round before hid it at t = 10.
        for (int round = 0; round < 3; ++round) {
            game->show();
            game->start();
            for (int t = 0; t < 3000 && game->state != GameWidget::GameOver; ++t) {
                // Painting a frame of 4096x4096 pixels a tick would make this slow; a few do.
                if (t == 10)
                    game->hide();
                // Nine ticks hold one step right, one step left, one bomb and six shots.
                switch (t % 9) {
                case 0:
                    game->moveRight();
                    break;
                case 3:
                    game->moveLeft();
                    break;
                case 5:
                    game->dropBomb();
                    break;
                default:
                    game->fireBullet();
                }
                // Restocking keeps the bomb in play: the one granted at t = 250 can be dropped at
                // t = 257, the next tick where t % 9 is 5.
                if (t % 250 == 0)
                    game->bombs = 1;
                // Called directly, since hiding the widget has stopped its timer.
                game->timerTick();
                // These bounds are what the beam and pool lookups rely on; ASSERT ends the test at
                // the first breach.
                ASSERT_GE(game->shipBeam, 0);
                ASSERT_LE(game->shipBeam, 8);
                ASSERT_LE(game->enemyCount, GameWidget::maxEnemies);
                ASSERT_LE(game->mineCount, GameWidget::maxMines);
            }
        }
        // Records placed under the old size are still there, and the tick must handle them with
        // the new geometry.
        game->resize(width + 30, height + 30);
        game->timerTick();
    }
}

// A removal outside the live records is ignored instead of corrupting the pool.
TEST_F(GameTest, RemovingOutsideThePoolChangesNothing)
{
    startGame();
    game->dropMine(1, 50);
    // Index 1 lies inside the array but just past the single live mine, so the limit is the count
    // and not the capacity.
    game->deleteMine(1);
    game->deleteMine(-1);
    game->deleteBullet(0);
    EXPECT_EQ(game->mineCount, 1);
    EXPECT_EQ(game->bulletCount, 0);
    EXPECT_EQ(game->mines[0].depth, 50);
}
