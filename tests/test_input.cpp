// Keys and stylus by state and handedness, on a real main window so that Escape's closing shows.
#include "game_fixture.h"
#include "korvane.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using testgame::ScriptedDraws;

enum class Act { None, Stop, Start, Flip, Fire, Bomb, MoveLeft, MoveRight, PageForward, PageBack };

const char* nameOf(Act a)
{
    static const char* names[] = {"none", "stop",     "start",     "flip",        "fire",
                                  "bomb", "moveLeft", "moveRight", "pageForward", "pageBack"};
    return names[static_cast<int>(a)];
}

std::string stateName(GameWidget::States s)
{
    static const char* names[] = {"Intro", "Playing", "Dying", "Respawning", "GameOver"};
    return names[s];
}

// A 240x320 main window with its game widget, the game in the state a test asks for.
class InputTest : public testing::Test {
protected:
    InputTest() : window(std::make_unique<Korvane>()), game(window->gameWidget)
    {
        window->resize(240, 320);
        window->show();
    }

    // A fresh game (ship aligned on beam 4, guns and a bomb to spend) put into `state`, with a score
    // that a new game would clear; on the intro that is page 2 (stateTicks 450).
    void enter(GameWidget::States state, bool lefthand)
    {
        game->start();
        game->switchState(state);
        game->stateTicks = 450;
        game->score = 77;
        game->lefthand = lefthand;
        game->firePending = 1;
        window->show();
    }

    // What one call did, told apart by its traces in the record and the window.
    Act observe(GameWidget::States before, bool lefthandBefore)
    {
        if (!window->isShown())
            return Act::Stop;
        if (game->lefthand != lefthandBefore)
            return Act::Flip;
        if (before != GameWidget::Playing && game->state == GameWidget::Playing && game->score == 0)
            return Act::Start;
        if (game->bulletCount == 1)
            return Act::Fire;
        if (game->bombTicks > 0)
            return Act::Bomb;
        if (game->shipBeam == 3)
            return Act::MoveLeft;
        if (game->shipBeam == 5)
            return Act::MoveRight;
        if (game->stateTicks == 600)
            return Act::PageForward;
        if (game->stateTicks == 800)
            return Act::PageBack;
        return Act::None;
    }

    Act pressKey(GameWidget::States state, bool lefthand, int key, bool autoRepeat = false)
    {
        enter(state, lefthand);
        QKeyEvent e(key, 0, 0, autoRepeat);
        game->sendKeyPress(&e);
        return observe(state, lefthand);
    }

    void press(int x, int y)
    {
        QMouseEvent e(QPoint(x, y), Qt::LeftButton);
        game->sendMousePress(&e);
    }
    void release()
    {
        QMouseEvent e(QPoint(0, 0), Qt::LeftButton);
        game->sendMouseRelease(&e);
    }

    ScriptedDraws draws;
    std::unique_ptr<Korvane> window;
    GameWidget* game;
};

struct KeyCase {
    int key;
    bool lefthand;
    Act intro;
    Act gameOver;
    Act play; // Playing and Respawning alike
};

constexpr KeyCase keyTable[] = {
    {Qt::Key_Escape, false, Act::Stop, Act::Stop, Act::Stop},
    {Qt::Key_Escape, true, Act::Stop, Act::Stop, Act::Stop},
    {Qt::Key_Space, false, Act::Start, Act::Start, Act::Fire},
    {Qt::Key_Space, true, Act::Start, Act::Start, Act::Fire},
    {Qt::Key_Enter, false, Act::Start, Act::Start, Act::Fire},
    {Qt::Key_Enter, true, Act::Start, Act::Start, Act::Fire},
    {Qt::Key_Return, false, Act::None, Act::None, Act::None},
    {Qt::Key_Return, true, Act::None, Act::None, Act::None},
    {Qt::Key_Left, false, Act::Flip, Act::Flip, Act::Bomb},
    {Qt::Key_Left, true, Act::Flip, Act::Flip, Act::Fire},
    {Qt::Key_Right, false, Act::Flip, Act::Flip, Act::Fire},
    {Qt::Key_Right, true, Act::Flip, Act::Flip, Act::Bomb},
    // In GameOver Up and Down reach the moves, which do nothing there.
    {Qt::Key_Up, false, Act::PageBack, Act::None, Act::MoveLeft},
    {Qt::Key_Up, true, Act::PageForward, Act::None, Act::MoveRight},
    {Qt::Key_Down, false, Act::PageForward, Act::None, Act::MoveRight},
    {Qt::Key_Down, true, Act::PageBack, Act::None, Act::MoveLeft},
    {Qt::Key_Tab, false, Act::None, Act::None, Act::None},
    {'A', true, Act::None, Act::None, Act::None},
};

TEST_F(InputTest, KeyTableByStateAndHand)
{
    for (const KeyCase& c : keyTable) {
        for (auto [state, expected] :
             {std::pair{GameWidget::Intro, c.intro}, std::pair{GameWidget::GameOver, c.gameOver},
              std::pair{GameWidget::Playing, c.play}, std::pair{GameWidget::Respawning, c.play}}) {
            const Act got = pressKey(state, c.lefthand, c.key);
            EXPECT_STREQ(nameOf(got), nameOf(expected)) << "key 0x" << std::hex << c.key << std::dec << " in "
                                                        << stateName(state) << ", lefthand " << c.lefthand;
        }
    }
}

// While dying nothing acts, but the keys that reach fireBullet or a move still cancel a waiting shot
// and a bomb key does not: the mapping is the same as in play.
TEST_F(InputTest, KeysWhileDyingFollowThePlayMapping)
{
    for (const KeyCase& c : keyTable) {
        const Act got = pressKey(GameWidget::Dying, c.lefthand, c.key);
        const bool cancels = c.play == Act::Fire || c.play == Act::MoveLeft || c.play == Act::MoveRight;
        if (c.play == Act::Stop) {
            EXPECT_EQ(got, Act::Stop);
            continue;
        }
        EXPECT_EQ(got, Act::None) << "key 0x" << std::hex << c.key;
        EXPECT_EQ(game->state, GameWidget::Dying);
        EXPECT_EQ(game->firePending, cancels ? 0 : 1)
            << "key 0x" << std::hex << c.key << " lefthand " << c.lefthand;
    }
}

TEST_F(InputTest, EscapeOnTheIntroClosesTheWindowAndStaysOnIntro)
{
    enter(GameWidget::Playing, false);
    QKeyEvent e(Qt::Key_Escape);
    game->sendKeyPress(&e);
    EXPECT_EQ(game->state, GameWidget::Intro);
    EXPECT_EQ(game->stateTicks, 0);
    EXPECT_FALSE(window->isShown());
}

TEST_F(InputTest, IntroPageJumps)
{
    struct Case {
        int ticks;
        bool lefthand;
        int key;
        int expected;
    } cases[] = {
        {450, false, Qt::Key_Down, 600}, {450, false, Qt::Key_Up, 800},   {0, false, Qt::Key_Up, 400},
        {0, false, Qt::Key_Down, 200},   {199, false, Qt::Key_Down, 200}, {450, true, Qt::Key_Up, 600},
        {450, true, Qt::Key_Down, 800},  {0, true, Qt::Key_Down, 400},
    };
    for (const Case& c : cases) {
        enter(GameWidget::Intro, c.lefthand);
        game->stateTicks = c.ticks;
        QKeyEvent e(c.key);
        game->sendKeyPress(&e);
        EXPECT_EQ(game->stateTicks, c.expected) << "from " << c.ticks << " lefthand " << c.lefthand;
        EXPECT_EQ(game->state, GameWidget::Intro);
    }
}

TEST_F(InputTest, AutoRepeatedKeysActLikeFreshPresses)
{
    enter(GameWidget::Intro, false);
    game->stateTicks = 0;
    for (int expected : {200, 400, 600, 800}) {
        QKeyEvent e(Qt::Key_Down, 0, 0, true);
        game->sendKeyPress(&e);
        EXPECT_EQ(game->stateTicks, expected);
    }

    enter(GameWidget::Playing, false);
    for (int shots = 1; shots <= 3; ++shots) {
        QKeyEvent e(Qt::Key_Space, ' ', 0, shots > 1);
        game->sendKeyPress(&e);
        EXPECT_EQ(game->bulletCount, shots);
    }
}

// The ship stands at logical x 160 (beam 4); a press fires when its logical y is above 120.
TEST_F(InputTest, StylusPressSteersAndFiresInTheLogicalFrame)
{
    struct Case {
        bool lefthand;
        int sx, sy;
        int beamChange;
        bool fires;
    } cases[] = {
        {false, 200, 160, 0, true},  // level with the ship: no move
        {false, 120, 160, 0, false}, // logical y exactly 120 does not fire
        {false, 121, 10, -1, true},  // far away still moves a single beam
        {false, 0, 319, +1, false},  {true, 119, 160, 0, true},
        {true, 120, 160, 0, false},  {true, 50, 10, +1, true}, // logical x 310
        {true, 200, 300, -1, false},
    };
    for (const Case& c : cases) {
        enter(GameWidget::Playing, c.lefthand);
        game->autoFireTicks = 5;
        press(c.sx, c.sy);
        const std::string where = "press (" + std::to_string(c.sx) + ", " + std::to_string(c.sy) +
                                  ") lefthand " + std::to_string(c.lefthand);
        EXPECT_EQ(game->shipBeam, 4 + c.beamChange) << where;
        EXPECT_EQ(game->bulletCount, c.fires ? 1 : 0) << where;
        EXPECT_TRUE(game->autoFire) << where;
        EXPECT_EQ(game->autoFireTicks, 0) << where;
        EXPECT_EQ(game->lefthand, c.lefthand) << where;
    }
}

TEST_F(InputTest, TapOnIntroOrGameOverStartsWithoutArmingFire)
{
    for (GameWidget::States state : {GameWidget::Intro, GameWidget::GameOver}) {
        enter(state, false);
        game->autoFire = false;
        game->autoFireTicks = 3;
        press(200, 100);
        EXPECT_EQ(game->state, GameWidget::Playing) << stateName(state);
        EXPECT_EQ(game->score, 0);
        EXPECT_FALSE(game->autoFire);
        EXPECT_EQ(game->autoFireTicks, 3);
        EXPECT_EQ(game->bulletCount, 0);
    }

    // Kept down after the tap, the stylus fires nothing.
    for (int i = 0; i < 15; ++i)
        game->timerTick();
    EXPECT_EQ(game->bulletsFired, 0);
}

// A press toward the player only steers; held, it fires on the 7th tick after it, once the state
// lets it. Pressed while dying, it fires only after the ship is back.
TEST_F(InputTest, HeldStylusFiresEverySeventhTickUntilLifted)
{
    enter(GameWidget::Playing, false);
    press(60, 160);
    EXPECT_EQ(game->bulletsFired, 0);
    for (int i = 0; i < 6; ++i)
        game->timerTick();
    EXPECT_EQ(game->bulletsFired, 0);
    game->timerTick();
    EXPECT_EQ(game->bulletsFired, 1);

    release();
    EXPECT_FALSE(game->autoFire);
    for (int i = 0; i < 14; ++i)
        game->timerTick();
    EXPECT_EQ(game->bulletsFired, 1);

    enter(GameWidget::Dying, false);
    game->stateTicks = 0;
    game->lives = 2;
    press(60, 160);
    EXPECT_TRUE(game->autoFire);
    for (int i = 0; i < 28; ++i)
        game->timerTick();
    EXPECT_EQ(game->state, GameWidget::Dying);
    EXPECT_EQ(game->bulletsFired, 0);
    for (int i = 0; i < 7; ++i)
        game->timerTick(); // Respawning from the 31st tick on; the 35th fires
    EXPECT_EQ(game->state, GameWidget::Respawning);
    EXPECT_EQ(game->bulletsFired, 1);
}

TEST_F(InputTest, ReleaseDisarmsInEveryStateEvenWithoutAPress)
{
    for (GameWidget::States state : {GameWidget::Intro, GameWidget::Playing, GameWidget::Dying,
                                     GameWidget::Respawning, GameWidget::GameOver}) {
        enter(state, true);
        game->autoFire = state == GameWidget::Playing;
        game->autoFireTicks = 4;
        release();
        EXPECT_FALSE(game->autoFire) << stateName(state);
        EXPECT_EQ(game->autoFireTicks, 0) << stateName(state);
        EXPECT_EQ(game->state, state);
    }
}

} // namespace
