// Plays the game on the offscreen host with a seeded stream of random input and checks the game's
// record after every tick and every paint: soak [-seed N] [-ticks N] [-quiet]
//
// The input comes from a generator of its own, so the game's draws (rand(), seeded with the same
// number) stay exactly the game's and a run can be replayed: the same seed gives the same run. A
// broken rule prints the seed and the tick it broke at and exits with status 1.
#include "gamewidget.h"
#include "offscreen.h"
#include "qmainwindow.h"
#include "qpeapplication.h"
#include "script.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// splitmix64: small, fast and good enough to pick inputs; independent of the C library.
class InputRandom {
public:
    explicit InputRandom(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // 0 .. n - 1
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    // -from .. to, both included
    int between(int from, int to) { return from + below(to - from + 1); }
    bool chance(int inThousand) { return below(1000) < inThousand; }

private:
    uint64_t state_;
};

struct Where {
    unsigned seed = 0;
    long long tick = 0;
    const char* step = "start";
};
Where where;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "soak: seed %u, tick %lld, after %s: %s\n", where.seed, where.tick, where.step,
                 what.c_str());
    std::fprintf(stderr, "soak: replay with: soak -seed %u -ticks %lld\n", where.seed, where.tick + 1);
    std::exit(1);
}

void expectWithin(const char* name, int value, int low, int high)
{
    if (value < low || value > high)
        fail(std::string(name) + " is " + std::to_string(value) + ", outside " + std::to_string(low) + ".." +
             std::to_string(high));
}

void expectTrue(bool condition, const char* rule)
{
    if (!condition)
        fail(rule);
}

// The rules that hold between any two events, whatever the input was.
void checkRecord(const GameWidget& g)
{
    expectWithin("state", g.state, GameWidget::Intro, GameWidget::GameOver);
    expectWithin("bulletCount", g.bulletCount, 0, GameWidget::maxBullets);
    expectWithin("mineCount", g.mineCount, 0, GameWidget::maxMines);
    expectWithin("enemyCount", g.enemyCount, 0, GameWidget::maxEnemies);
    expectWithin("explosionCount", g.explosionCount, 0, GameWidget::maxExplosions);
    expectWithin("bonusCount", g.bonusCount, 0, GameWidget::maxBonuses);
    const int lastBeam = GameWidget::beamCount - 1;
    for (int i = 0; i < g.bulletCount; ++i) {
        expectWithin("bullet beam", g.bullets[i].beam, 0, lastBeam);
        // Moved past the horizon, a bullet is removed in the same update.
        expectWithin("bullet depth", g.bullets[i].depth, 0, 99);
    }
    for (int i = 0; i < g.mineCount; ++i)
        expectWithin("mine beam", g.mines[i].beam, 0, lastBeam);
    for (int i = 0; i < g.enemyCount; ++i)
        expectWithin("enemy beam", g.enemies[i].beam, 0, lastBeam);
    for (int i = 0; i < g.bonusCount; ++i) {
        expectWithin("bonus beam", g.bonuses[i].beam, 0, lastBeam);
        expectWithin("bonus kind", g.bonuses[i].kind, GameWidget::BonusGuns, GameWidget::BonusLife);
    }
    for (int i = 0; i < g.explosionCount; ++i)
        expectWithin("explosion frame", g.explosions[i].frame, 0, GameWidget::explosionFrames - 1);
    expectWithin("shipBeam", g.shipBeam, 0, lastBeam);
    // A shot may be fired with less than its cost left.
    expectWithin("guns", g.guns, -9, 100);
    expectWithin("shield", g.shield, -75, 100);
    expectWithin("fuel", g.fuel, 0, 100);
    expectWithin("lives", g.lives, 0, 6);
    expectWithin("bombs", g.bombs, 0, 3);
    expectWithin("bombTicks", g.bombTicks, 0, 20);
    expectWithin("firePending", g.firePending, 0, 1);
    expectWithin("autoFireTicks", g.autoFireTicks, 0, 6);
    // A bomb in flight was dropped in this game.
    expectTrue(g.bombTicks == 0 || g.bombsDropped > 0, "a bomb flies that was never dropped");
    expectTrue(g.screenWidth == g.width() && g.screenHeight == g.height(),
               "the record's size is not the widget's");
}

// The game widget with a check after each of its paints.
class WatchedGame : public GameWidget {
public:
    explicit WatchedGame(QWidget* parent) : GameWidget(parent) {}
    static inline long long paints = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        GameWidget::paintEvent(e);
        ++paints;
        const char* step = where.step;
        where.step = "a paint";
        checkRecord(*this);
        where.step = step;
    }
};

bool playing(const GameWidget& g)
{
    return g.state == GameWidget::Playing || g.state == GameWidget::Dying ||
           g.state == GameWidget::Respawning;
}

struct Size {
    int w, h;
};
// Odd, tiny and large screens; most ticks run on the small ones, so a tick stays cheap.
constexpr Size oddSizes[] = {{0, 0}, {1, 1}, {7, 300}, {25, 25}, {26, 26}, {240, 320}, {320, 240}};
constexpr Size largeSize = {1080, 1920};
constexpr Size homeSize = {240, 320};

constexpr int keys[] = {Qt::Key_Space, Qt::Key_Enter, Qt::Key_Return, Qt::Key_Left,
                        Qt::Key_Right, Qt::Key_Up,    Qt::Key_Down};

struct Counts {
    long long keys = 0, presses = 0, releases = 0, flips = 0, resizes = 0, hides = 0, games = 0,
              gameOvers = 0, deaths = 0, runs = 0;
    bool lefthand = false;
    long long ticksIn[5] = {};
};

int usage()
{
    std::fprintf(stderr, "usage: soak [-seed N] [-ticks N] [-quiet]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned seed = 1;
    long long ticks = 100000;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "-quiet") {
            quiet = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (option == "-seed") {
            auto n = script::parseNumber(value, 4294967295LL);
            if (!n)
                return usage();
            seed = static_cast<unsigned>(*n);
        } else if (option == "-ticks") {
            auto n = script::parseNumber(value, 1000000000000LL);
            if (!n)
                return usage();
            ticks = *n;
        } else {
            return usage();
        }
    }
    where.seed = seed;

    int appArgc = 5;
    char arg0[] = "soak", arg1[] = "-platform", arg2[] = "offscreen", arg3[] = "-size", arg4[] = "240x320";
    char* appArgv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
    QPEApplication app(appArgc, appArgv);

    // Settings of this run only: the flips must not reach the user's own file.
    std::string settings = "/tmp/korvane-soak-" + std::to_string(seed) + "-" + std::to_string(::getpid());
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);

    Counts counts;
    InputRandom random(seed);
    std::srand(seed);
    int oddTicksLeft = 0;
    // Stretches of busy play alternate with quiet ones, in which the ship stands still long enough
    // for the mines to find it, so games end and new ones begin.
    int stretchLeft = 0;
    int eventChance = 0;
    where.tick = 0;
    while (where.tick < ticks) {
        // One run of the program: it ends with Escape, and the next must start with the hand the
        // last one ended with. A run also ends a game that a resize has left where nothing can reach
        // the ship any more, which only the end of the run could end.
        where.step = "the start of a run";
        const long long runEnd = std::min(ticks, where.tick + random.between(300, 8000));
        auto window = std::make_unique<QMainWindow>();
        auto* game = new WatchedGame(window.get());
        window->setCentralWidget(game);
        game->show();
        app.setMainWidget(window.get());
        window->showMaximized();
        if (counts.runs > 0 && game->lefthand != counts.lefthand)
            fail("the hand the last run ended with was not kept");
        ++counts.runs;
        GameWidget::States last = game->state;

        for (; where.tick < runEnd; ++where.tick) {
            if (--stretchLeft <= 0) {
                stretchLeft = random.between(20, 400);
                const int quiet[] = {0, 5, 20, 400, 400, 800};
                eventChance = quiet[random.below(std::size(quiet))];
            }
            // A few events between two ticks, most often none or one.
            const int events = random.chance(eventChance) ? random.between(1, 3) : 0;
            for (int e = 0; e < events; ++e) {
                const int pick = random.below(1000);
                const int w = window->width(), h = window->height();
                if (pick < 600) {
                    where.step = "a key";
                    offscreen::key(keys[random.below(std::size(keys))]);
                    ++counts.keys;
                } else if (pick < 780) {
                    // Anywhere on the screen, and now and then beyond its edges.
                    where.step = "a stylus press";
                    offscreen::press(random.between(-20, w + 20), random.between(-20, h + 20));
                    ++counts.presses;
                } else if (pick < 900) {
                    where.step = "a stylus release";
                    offscreen::release(random.between(-20, w + 20), random.between(-20, h + 20));
                    ++counts.releases;
                } else if (pick < 930) {
                    where.step = "a flip";
                    game->flipScreen();
                    ++counts.flips;
                } else if (pick < 960 && (!playing(*game) || random.chance(200))) {
                    // Rarer in play: the actors keep their places through a resize, and a ship left
                    // beyond the new outer beams, or enemies parked short of a moved edge, may stall the
                    // game until the run ends.
                    where.step = "a resize";
                    Size size = oddSizes[random.below(std::size(oddSizes))];
                    oddTicksLeft = random.between(1, 200);
                    if (random.chance(30)) {
                        size = largeSize;
                        oddTicksLeft = random.between(1, 20);
                    } else if (random.chance(300)) {
                        size = Size{random.between(0, 64), random.between(0, 64)};
                    }
                    offscreen::resizeScreen(size.w, size.h);
                    ++counts.resizes;
                } else if (pick < 980) {
                    where.step = "a hide";
                    offscreen::hideMain();
                    ++counts.hides;
                } else {
                    where.step = "a show";
                    offscreen::showMain();
                }
                checkRecord(*game);
            }
            // Back to the device's own screen after a while: a large one costs much per frame, and on
            // the tiny ones the ship may stand where no mine can reach it.
            if (oddTicksLeft > 0 && --oddTicksLeft == 0) {
                where.step = "a resize";
                offscreen::resizeScreen(homeSize.w, homeSize.h);
            }
            // Hidden for long, the game would stand still: show it again now and then.
            if (!window->isVisible() && random.chance(50)) {
                where.step = "a show";
                offscreen::showMain();
            }

            where.step = "a tick";
            offscreen::advance(GameWidget::tickMs);
            checkRecord(*game);

            ++counts.ticksIn[game->state];
            if (game->state != last) {
                counts.games += game->state == GameWidget::Playing && last != GameWidget::Respawning;
                counts.gameOvers += game->state == GameWidget::GameOver;
                counts.deaths += game->state == GameWidget::Dying;
                last = game->state;
            }
        }

        where.step = "Escape";
        offscreen::showMain();
        offscreen::key(Qt::Key_Escape);
        if (game->state != GameWidget::Intro || window->isVisible())
            fail("Escape did not return to the intro and close the window");
        checkRecord(*game);
        counts.lefthand = game->lefthand;
        where.step = "the end of a run";
        window.reset();
    }
    if (!quiet)
        std::printf("soak: seed %u, %lld ticks in %lld runs, %lld paints: %lld keys, %lld presses, "
                    "%lld releases, %lld flips, %lld resizes, %lld hides; %lld games, %lld lives lost, "
                    "%lld game overs; ticks in intro %lld, playing %lld, dying %lld, respawning %lld, "
                    "game over %lld\n",
                    seed, ticks, counts.runs, WatchedGame::paints, counts.keys, counts.presses,
                    counts.releases, counts.flips, counts.resizes, counts.hides, counts.games, counts.deaths,
                    counts.gameOvers, counts.ticksIn[0], counts.ticksIn[1], counts.ticksIn[2],
                    counts.ticksIn[3], counts.ticksIn[4]);
    std::error_code ignored;
    std::filesystem::remove_all(settings, ignored);
    return 0;
}
