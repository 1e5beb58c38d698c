// Where the game asks for its sounds: each event at the moment the game decides it, and nothing else.
// A 240x320 widget: beam 4's near end at 160, far ends at 108 + 13 per beam.
#include "effects.h"
#include "game_fixture.h"
#include "mixer.h"
#include "random.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using testgame::GameTest;
using testgame::played;
using testgame::SoundLog;
using testgame::stopped;
using S = korvane::Sound;
using Log = std::vector<SoundLog::Entry>;

namespace {

// Holds a started game and a log of the sound calls it makes. The tests set the game's fields
// directly, run one act or a few ticks, and compare the whole log, so a sound too many, a missing
// one and a changed order fail alike.
class SoundEventTest : public GameTest {
protected:
    SoundEventTest()
    {
        startGame();
        // Drops the sounds of the start itself; otherwise the first take of a test would begin
        // with them.
        sounds.take();
    }
    // Fills the next slot and raises the count, so there must be a slot left. The enemy takes part
    // from the next tick.
    void addEnemy(const Enemy& e) { game->enemies[game->enemyCount++] = e; }
    void addBullet(int beam, int depth) { game->bullets[game->bulletCount++] = Bullet{beam, depth}; }

    // Constructed before the constructor's body runs, so it already listens when startGame() is
    // called there.
    SoundLog sounds;
};

} // namespace

TEST_F(SoundEventTest, ThePlayersActionsSoundOnlyWhenTheyHappen)
{
    // What `before` sounds is thrown away; `expected` is the full log of `act` alone, and an empty
    // one demands silence.
    struct Case {
        const char* what;
        std::function<void(GameWidget&)> before;
        std::function<void(GameWidget&)> act;
        Log expected;
    };
    auto nothing = [](GameWidget&) {};
    const Case cases[] = {
        {"a shot", nothing, [](GameWidget& g) { g.fireBullet(); }, {played(S::Shot)}},
        {"a shot on empty guns",
         [](GameWidget& g) { g.guns = 0; },
         [](GameWidget& g) { g.fireBullet(); },
         {played(S::ShotRefused)}},
        {"a shot with three in flight",
         [](GameWidget& g) { g.bulletCount = 3; },
         [](GameWidget& g) { g.fireBullet(); },
         {}},
        {"a shot between beams waits silently",
         [](GameWidget& g) { g.shipX += 5; },
         [](GameWidget& g) { g.fireBullet(); },
         {}},
        {"a shot while dying",
         [](GameWidget& g) { g.switchState(GameWidget::Dying); },
         [](GameWidget& g) { g.fireBullet(); },
         {}},
        {"empty guns while dying",
         [](GameWidget& g) { g.guns = 0, g.switchState(GameWidget::Dying); },
         [](GameWidget& g) { g.fireBullet(); },
         {}},
        {"a jump left", nothing, [](GameWidget& g) { g.moveLeft(); }, {played(S::Jump)}},
        {"a jump right", nothing, [](GameWidget& g) { g.moveRight(); }, {played(S::Jump)}},
        {"a jump on no fuel", [](GameWidget& g) { g.fuel = 0; }, [](GameWidget& g) { g.moveRight(); }, {}},
        {"a second jump the same way",
         [](GameWidget& g) { g.moveRight(); },
         [](GameWidget& g) { g.moveRight(); },
         {}},
        {"a bomb", nothing, [](GameWidget& g) { g.dropBomb(); }, {played(S::BombDropped)}},
        {"a bomb with none left",
         [](GameWidget& g) { g.bombs = 0; },
         [](GameWidget& g) { g.dropBomb(); },
         {}},
        {"the mothership's award",
         nothing,
         [](GameWidget& g) { g.addScore(GameWidget::Award::MothershipShot); },
         {played(S::ExtraLife)}},
        {"the award with six lives",
         [](GameWidget& g) { g.lives = 6; },
         [](GameWidget& g) { g.addScore(GameWidget::Award::MothershipShot); },
         {}},
        {"a game started",
         [](GameWidget& g) { g.switchState(GameWidget::GameOver); },
         [](GameWidget& g) { g.start(); },
         {stopped(S::MothershipHum), played(S::GameStart)}},
        {"a flip",
         [](GameWidget& g) { g.switchState(GameWidget::Intro); },
         [](GameWidget& g) { g.flipScreen(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game for each case, so that empty guns, lost fuel or a dying ship do not carry
        // over into the next one.
        startGame();
        c.before(*game);
        // Needed where the preparation itself sounds: in the second jump the same way, the first
        // moveRight() has already logged a Jump.
        sounds.take();
        c.act(*game);
        EXPECT_EQ(sounds.take(), c.expected);
    }
}

TEST_F(SoundEventTest, AShotAskedForBetweenBeamsSoundsWhenItLeaves)
{
    game->moveRight();
    // One tick takes the ship off its beam, so the shot asked for next is held in firePending
    // instead of leaving at once.
    tick();
    game->fireBullet();
    ASSERT_EQ(game->firePending, 1);
    EXPECT_EQ(sounds.take(), (Log{played(S::Jump)}));
    int ticks = 0;
    // The bound of 10 ends the loop if the shot never leaves; the bullet count after it then fails
    // the test.
    while (game->firePending != 0 && ticks < 10) {
        tick();
        ++ticks;
        // firePending is read after the tick, so the tick that clears it must hold the Shot and
        // the ticks before it nothing.
        EXPECT_EQ(sounds.take(), game->firePending != 0 ? Log{} : Log{played(S::Shot)}) << "tick " << ticks;
    }
    EXPECT_EQ(game->bulletCount, 1);
}

TEST_F(SoundEventTest, HitsSoundInTheTickTheyHappen)
{
    // Rule B: a diving enemy three depths from the bullet once it has moved.
    addEnemy(Enemy{160, 160, 327, 4, 50, 30});
    // Put in place rather than fired, so no Shot comes into the log ahead of the hit.
    addBullet(4, 45);
    tick();
    EXPECT_EQ(sounds.take(), (Log{played(S::EnemyDestroyed)}));

    // Rule A: on the horizon over the bullet's far end.
    addEnemy(Enemy{160, 160, 327, 4, 100, 100});
    addBullet(4, 90);
    tick();
    EXPECT_EQ(sounds.take(), (Log{played(S::EnemyDestroyed)}));

    // The mothership: its hum ends with it, and its award brings a life.
    game->mothershipX = 164;
    // Beam 4's far end is at 108 + 4 * 13 = 160, so a mothership at 164 is 4 pixels off the
    // bullet's line and still counts as hit.
    game->mothershipTargetX = 334;
    addBullet(4, 96);
    tick();
    // The order is part of the check: the hum stops before the blast starts, and the life comes
    // last.
    EXPECT_EQ(sounds.take(),
              (Log{stopped(S::MothershipHum), played(S::MothershipDestroyed), played(S::ExtraLife)}));
}

TEST_F(SoundEventTest, MinesBurstOnTheShipAndHitItOnlyInPlay)
{
    struct Case {
        const char* what;
        GameWidget::States state;
        int shield;
        Log expected;
    };
    // 75 and 74 lie on either side of the shield a mine breaks. The 10 of the respawning case
    // would break too if the hit counted, yet just the mine's own burst is heard.
    const Case cases[] = {
        {"the shield holds", GameWidget::Playing, 75, {played(S::MineDestroyed), played(S::ShipHit)}},
        {"the shield breaks",
         GameWidget::Playing,
         74,
         {played(S::MineDestroyed), played(S::ShipHit), played(S::ShipDestroyed)}},
        {"respawning", GameWidget::Respawning, 10, {played(S::MineDestroyed)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startGame();
        game->switchState(c.state);
        // Set after the change of state, so that the tick meets this very value whatever the
        // change does to the shield.
        game->shield = c.shield;
        // On the ship's beam and so near that the single tick below brings it down on the ship.
        game->dropMine(4, 2);
        sounds.take();
        tick();
        EXPECT_EQ(sounds.take(), c.expected);
    }
    // A mine missing the ship falls to the end of its beam in silence.
    startGame();
    game->dropMine(0, 2);
    sounds.take();
    tick(2);
    // Shows that the mine has really gone, so the silence is not that of a mine still falling.
    EXPECT_EQ(game->mineCount, 0);
    EXPECT_EQ(sounds.take(), Log{});
}

TEST_F(SoundEventTest, EveryBonusChimesInItsOwnPitchAndALifeBonusAddsALife)
{
    // Relies on the bonus kinds being consecutive numbers from BonusGuns to BonusLife, the same
    // numbers that bonusChime() takes.
    for (int kind = GameWidget::BonusGuns; kind <= GameWidget::BonusLife; ++kind) {
        // One count below the limit and one at which no life is added. A life bonus at 3 lives
        // gives its chime and then ExtraLife, at 6 the chime alone.
        for (int lives : {3, 6}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << ", lives " << lives);
            startGame();
            game->lives = lives;
            game->bonuses[game->bonusCount++] = Bonus{4, 10, kind};
            sounds.take();
            tick();
            Log expected = {played(korvane::bonusChime(kind))};
            if (kind == GameWidget::BonusLife && lives < GameWidget::maxLives)
                expected.push_back(played(S::ExtraLife));
            EXPECT_EQ(sounds.take(), expected);
        }
    }
    // A bonus that falls past the ship is lost in silence.
    startGame();
    // A life bonus is the strictest choice here: caught by mistake, it would log a chime and an
    // extra life.
    game->bonuses[game->bonusCount++] = Bonus{0, 1, GameWidget::BonusLife};
    sounds.take();
    tick();
    EXPECT_EQ(game->bonusCount, 0);
    EXPECT_EQ(sounds.take(), Log{});
}

// Pins the flight at 20 ticks, 19 silent and the detonation in the 20th, and the order of the
// kills within that tick.
TEST_F(SoundEventTest, TheBombDetonatesAfterItsFlightWithEveryKillItMakes)
{
    game->dropBomb();
    addEnemy(Enemy{108, 108, 327, 0, 50, 50});
    addEnemy(Enemy{200, 200, -7, 7, 100, 100});
    // Placed by hand, so neither the arrival nor the hum is logged. The Stop for the hum is still
    // expected when the mothership ends.
    game->mothershipX = 100;
    game->mothershipTargetX = 334;
    EXPECT_EQ(sounds.take(), (Log{played(S::BombDropped)}));
    tick(19);
    EXPECT_EQ(sounds.take(), Log{});
    tick();
    // There is no ExtraLife at the end: the bomb's kill brings no life, unlike the shot in the
    // test of hits.
    EXPECT_EQ(sounds.take(),
              (Log{played(S::BombDetonates), played(S::EnemyDestroyed), played(S::EnemyDestroyed),
                   stopped(S::MothershipHum), played(S::MothershipDestroyed)}));
}

TEST_F(SoundEventTest, TheMothershipWarblesAndHumsUntilItLeaves)
{
    // One tick short of the arrival, which spares the test the 1199 ticks before it.
    game->stateTicks = 1199;
    tick();
    // The hum is stopped before it is started, even though none was running.
    EXPECT_EQ(sounds.take(),
              (Log{stopped(S::MothershipHum), played(S::MothershipArrives), played(S::MothershipHum)}));
    // 116 ticks on the horizon, the last of them leaving it.
    tick(114);
    EXPECT_EQ(sounds.take(), Log{});
    // The arrival tick, the 114 silent ones and this one make up the 116.
    tick();
    EXPECT_EQ(game->mothershipX, GameWidget::noMothership);
    EXPECT_EQ(sounds.take(), (Log{stopped(S::MothershipHum)}));
}

TEST_F(SoundEventTest, TheFuelWarningSoundsOnceASecondInTheRedBand)
{
    struct Case {
        int fuel;
        std::vector<int> beeps; // ticks, counted from a change of state
    };
    // 10 is the highest fuel that warns and 11 the lowest that does not; an empty tank keeps the
    // same rhythm. At 20 ticks to a second, three beeps fit into the 60 ticks.
    for (const Case& c : {Case{10, {20, 40, 60}}, Case{0, {20, 40, 60}}, Case{11, {}}}) {
        SCOPED_TRACE(testing::Message() << "fuel " << c.fuel);
        startGame();
        game->fuel = c.fuel;
        sounds.take();
        std::vector<int> beeps;
        for (int t = 1; t <= 60; ++t) {
            tick();
            for (const SoundLog::Entry& e : sounds.take()) {
                EXPECT_EQ(e, played(S::FuelLow));
                // Noted per entry, not per tick, so two beeps in one tick would show as a repeated
                // number and fail the comparison.
                beeps.push_back(t);
            }
        }
        EXPECT_EQ(beeps, c.beeps);
    }
}

// The ship dies for 60 silent ticks and the 61st ends the game. The hum is told to stop although
// no mothership was set up, so the end of a game does not depend on one being there.
TEST_F(SoundEventTest, TheLastLifeEndsInTheGameOverSoundAndSilencesTheHum)
{
    game->lives = 0;
    game->switchState(GameWidget::Dying);
    tick(60);
    EXPECT_EQ(sounds.take(), Log{});
    tick();
    EXPECT_EQ(game->state, GameWidget::GameOver);
    EXPECT_EQ(sounds.take(), (Log{stopped(S::MothershipHum), played(S::GameOver)}));
    // Escape from a game ends any hum too.
    startGame();
    sounds.take();
    game->stop();
    EXPECT_EQ(sounds.take(), (Log{stopped(S::MothershipHum)}));
}

// The sounds change nothing: the same seed and input give the same record, the same frame and the
// same number of draws with a sink as without one.
TEST(SoundSeam, ASinkChangesNoDrawRecordOrFrame)
{
    // What one run leaves behind. The defaulted comparison covers all fields, the frame included,
    // so a field added here is compared without further work.
    struct Outcome {
        int score, lives, enemiesKilled, bulletsFired, gameTicks, state, shipX, nextDraw;
        std::vector<uint32_t> frame;
        bool operator==(const Outcome&) const = default;
    };
    auto play = [](bool withSink, int& heard) {
        // Declared before the game and so destroyed after it: the log outlives whatever the game
        // may still sound.
        std::unique_ptr<SoundLog> log = withSink ? std::make_unique<SoundLog>() : nullptr;
        auto game = testgame::makeGameWidget();
        // Seeded after the widget is made, so draws during its construction cannot shift the run.
        korvane::seedRandom(2024);
        game->start();
        // The input has a generator of its own, since taking it from the game's would add draws to
        // the very sequence under test. Unsigned arithmetic wraps by definition.
        unsigned input = 12345;
        for (int t = 0; t < 6000; ++t) {
            input = input * 1103515245u + 12345u;
            // The low bits of such a generator repeat after a few steps, so bits 16 to 18 choose
            // the key. Values 4 to 7 press nothing, which leaves about half the ticks without
            // input.
            switch ((input >> 16) % 8) {
            case 0:
                game->fireBullet();
                break;
            case 1:
                game->moveLeft();
                break;
            case 2:
                game->moveRight();
                break;
            case 3:
                // Uses bits from 20 up, apart from those that chose the case. One in 8 times one
                // in 50 makes a bomb about every 400 ticks, some 15 in the run.
                if ((input >> 20) % 50 == 0)
                    game->dropBomb();
                break;
            }
            if (game->state == GameWidget::GameOver)
                game->start();
            game->timerTick();
        }
        if (log)
            heard = static_cast<int>(log->take().size());
        const QPixmap& buffer = *game->buffer;
        // The draw made here comes after the last tick. If a sink had caused one draw more or
        // less, the sequence would stand elsewhere and nextDraw would differ.
        Outcome o{game->score,        game->lives,           game->enemiesKilled,
                  game->bulletsFired, game->gameTicks,       game->state,
                  game->shipX,        korvane::drawRandom(), {}};
        // Copied pixel by pixel, because the buffer goes with the game when the lambda returns.
        o.frame.assign(buffer.bits(), buffer.bits() + static_cast<size_t>(buffer.width()) * buffer.height());
        return o;
    };
    int heard = 0, unused = 0;
    // A plain TEST without the fixture, whose log would otherwise listen during this run too.
    const Outcome silent = play(false, unused);
    const Outcome sounding = play(true, heard);
    // Guards against an empty proof: two runs in which nothing sounded or nothing was hit would
    // also be equal.
    EXPECT_GT(heard, 100);
    EXPECT_GT(silent.enemiesKilled, 0);
    EXPECT_TRUE(silent == sounding);
}

// A smart bomb over the mothership and a field of enemies: the game asks for a blast for each in one
// tick, the mixer starts three copies at most, staggered, and the limiter holds the whole as loud as
// the mothership's blast alone, give or take 1 dB, without audible distortion: what is left of the
// mix once a level moving from one 2 ms to the next is taken out of it lies 40 dB under it.
TEST_F(SoundEventTest, ABombOnAFullFieldIsAsLoudAsTheBiggestBlastAndUndistorted)
{
    // Renders two seconds of a bomb going off over the given number of enemies and the mothership,
    // at the given gain.
    auto detonate = [this](int enemies, float gain) {
        Mixer::Options options;
        options.gain = gain;
        Mixer mixer(options);
        std::vector<Mixer::Clip> clips(korvane::soundCount);
        // Clips stand at the number of their Sound, because the sink below passes that number to
        // the mixer.
        for (int i = 0; i < korvane::soundCount; ++i) {
            clips[static_cast<size_t>(i)].samples = korvane::renderSound(static_cast<S>(i));
            clips[static_cast<size_t>(i)].loop = korvane::soundRow(static_cast<S>(i)).loop;
        }
        mixer.setClips(std::move(clips));
        // Takes the place of the fixture's log and refers to the local mixer, so it has to be
        // removed before the lambda returns.
        korvane::setSoundSink([&mixer](S sound, korvane::SoundAction action) {
            if (action == korvane::SoundAction::Play)
                mixer.play(static_cast<int>(sound));
            else
                mixer.stop(static_cast<int>(sound));
        });
        startGame();
        for (int i = 0; i < enemies; ++i)
            addEnemy(Enemy{200, 200, -7, i % 9, 100, 100});
        game->mothershipX = 100;
        game->mothershipTargetX = 334;
        // The last tick of the flight, so the next tick detonates the bomb.
        game->bombTicks = 1;
        std::vector<std::int16_t> out(2 * Mixer::rate);
        // The tick comes before the mixing, so all its requests reach the mixer before the first
        // sample is made.
        tick();
        mixer.mix(out.data(), static_cast<int>(out.size()));
        korvane::setSoundSink({});
        EXPECT_EQ(game->enemiesKilled, enemies);
        return out;
    };
    auto heard = [](const std::vector<std::int16_t>& out) {
        std::vector<float> samples;
        for (std::int16_t s : out)
            samples.push_back(static_cast<float>(s) / 32768.0f);
        // Dividing by 32768 brings 16-bit samples back to the scale of the rendered ones: 16384
        // becomes 0.5.
        return korvane::loudness(samples);
    };
    const float gain = Mixer::Options{}.gain;
    const std::vector<std::int16_t> blast = detonate(5, gain);
    // Beyond three enemies the field adds nothing: the copies are counted in the tick.
    EXPECT_EQ(detonate(GameWidget::maxEnemies, gain), blast);

    // Default options, hence the same gain as the blast it is compared with.
    Mixer alone;
    std::vector<Mixer::Clip> clips(1);
    clips[0].samples = korvane::renderSound(S::MothershipDestroyed);
    alone.setClips(std::move(clips));
    alone.play(0);
    std::vector<std::int16_t> single(2 * Mixer::rate);
    alone.mix(single.data(), static_cast<int>(single.size()));
    EXPECT_NEAR(heard(blast), heard(single), 1.0);

    // The same mix far below the limiter's ceiling, scaled back up: the sum as it would be unbent.
    constexpr float quieter = 16;
    // At a sixteenth of the gain the rounding to 16 bits weighs 16 times as much once scaled back,
    // and it counts towards the remainder below.
    const std::vector<std::int16_t> quiet = detonate(5, gain / quieter);
    double mix = 0, left = 0;
    constexpr size_t block = 2 * Mixer::rate / 1000;
    for (size_t from = 0; from + block <= blast.size(); from += block) {
        double cross = 0, square = 0;
        for (size_t i = from; i < from + block; ++i) {
            const double sum = quieter * static_cast<double>(quiet[i]);
            cross += blast[i] * sum;
            square += sum * sum;
        }
        // The least-squares fit of the quiet mix to the loud one. If the limiter halves a block, a
        // quiet 100 stands for 1600 against 800, the level is 0.5 and nothing is left over. A
        // silent block gets 0 instead of a division by zero.
        const double level = square > 0 ? cross / square : 0;
        for (size_t i = from; i < from + block; ++i) {
            const double rest = blast[i] - level * quieter * quiet[i];
            mix += static_cast<double>(blast[i]) * blast[i];
            left += rest * rest;
        }
    }
    // Both sums are energies, so -40 dB means that less than a ten-thousandth of the mix is left
    // over.
    EXPECT_LT(10 * std::log10(left / mix), -40.0);
}
