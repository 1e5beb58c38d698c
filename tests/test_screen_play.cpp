// The play screen: layer order, the bomb flash, the beams' cross lines, the leaning ship and every
// actor's image by its depth, checked on frames drawn on the offscreen host in both handednesses.
#include "game_fixture.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using screenprobe::logicalRgb;
using screenprobe::Match;
using screenprobe::matchImage;
using screenprobe::matchSprite;
using screenprobe::Rgb;

namespace {

const Rgb lineBlue{0, 0, 192};

struct View {
    int width;
    int height;
    bool lefthand;
};

std::string viewName(const testing::TestParamInfo<View>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
           (info.param.lefthand ? "Left" : "Right");
}

// A started game on an empty field: no stars, nothing in the pools, the ship on beam 4.
class PlayScreen : public testgame::GameTest, public testing::WithParamInterface<View> {
protected:
    void SetUp() override { prepare(GetParam()); }

    void prepare(const View& view)
    {
        remake(view.width, view.height);
        game->lefthand = view.lefthand;
        startGame();
        for (Star& star : game->stars)
            star.size = 0;
    }

    QPixmap frame()
    {
        game->drawPlaying();
        return *game->buffer;
    }
};

INSTANTIATE_TEST_SUITE_P(Views, PlayScreen,
                         testing::Values(View{240, 320, false}, View{240, 320, true}, View{320, 240, false},
                                         View{320, 240, true}),
                         viewName);

// The same on the handheld's own 240x320 screen only, where the expected figures are worked out by hand.
class PlayScreen240 : public PlayScreen {};
INSTANTIATE_TEST_SUITE_P(Hands, PlayScreen240, testing::Values(View{240, 320, false}, View{240, 320, true}),
                         viewName);

TEST_P(PlayScreen, BombFlashesWhiteOnlyOnItsLastTick)
{
    game->bombX = -1000;
    game->bombY = -1000;
    // Between the first label and its bar: nothing but background.
    for (int ticks : {2, 1, 0}) {
        game->bombTicks = ticks;
        const Rgb expected = ticks == 1 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
        EXPECT_EQ(logicalRgb(*game, frame(), 49, 4), expected) << "bombTicks " << ticks;
    }
}

TEST_P(PlayScreen, FrameReachesTheWidgetWhole)
{
    game->explosionCount = 1;
    game->explosions[0] = Explosion{game->shipX, game->baseY - 7, 1, 4};
    const QPixmap drawn = frame();
    ASSERT_NE(game->surface(), nullptr);
    EXPECT_TRUE(screenprobe::sameFrame(*game->surface(), drawn));
}

TEST_P(PlayScreen, LaterLayersCoverEarlierOnes)
{
    struct Case {
        const char* what;
        int x; // explosion centre, logical
        int y;
    };
    // Over the ship, and over the status panel's first bar.
    const Case cases[] = {{"ship", game->shipX, game->baseY - 7}, {"panel", 60, 5}};
    const QPixmap& image = game->bigExplosionPixmap[5];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game->explosionCount = 0;
        const QPixmap under = frame();
        game->explosionCount = 1;
        game->explosions[0] = Explosion{c.x, c.y, 1, 5};
        const QPixmap over = frame();

        const Match m = matchSprite(*game, over, image, c.x, c.y);
        EXPECT_TRUE(m.whole()) << m.matching << " of " << m.opaque;
        // Something was drawn there before, or the test would prove nothing.
        EXPECT_GT(matchSprite(*game, under, image, c.x, c.y).lit, 20);
    }
}

TEST_P(PlayScreen, CrossLinesStepTowardThePlayer)
{
    game->state = GameWidget::Dying; // no ship over the lowest line
    for (int ticks : {0, 3, 10, 17}) {
        game->gameTicks = ticks;
        const QPixmap drawn = frame();
        std::vector<int> lineRows;
        for (int k = 0; k < 10; ++k)
            lineRows.push_back(game->getYCoord(0, 10 * k + 9 - ticks % 10));
        // Logical x 1 to screenHeight - 1 are on the screen in both hands.
        for (int y : lineRows) {
            int blue = 0;
            for (int x = 1; x < game->screenHeight; ++x)
                blue += logicalRgb(*game, drawn, x, y) == lineBlue;
            EXPECT_EQ(blue, game->screenHeight - 1) << "gameTicks " << ticks << ", row " << y;
        }
        // Half-way between two cross lines only the beams and side lines cross the row.
        const int between = (lineRows[4] + lineRows[5]) / 2;
        int blue = 0;
        for (int x = 0; x < game->screenHeight; ++x)
            blue += logicalRgb(*game, drawn, x, between) == lineBlue;
        EXPECT_LT(blue, game->screenHeight / 4) << "gameTicks " << ticks;
    }
}

TEST_P(PlayScreen240, CrossLinesAtTheirRowsOnTheHandheld)
{
    game->state = GameWidget::Dying;
    game->gameTicks = 20;
    const QPixmap drawn = frame();
    for (int y : {217, 194, 172, 152, 134, 117, 102, 89, 78, 68}) {
        int blue = 0, blueBelow = 0;
        for (int x = 1; x < game->screenHeight; ++x) {
            blue += logicalRgb(*game, drawn, x, y) == lineBlue;
            blueBelow += logicalRgb(*game, drawn, x, y + 1) == lineBlue;
        }
        EXPECT_EQ(blue, game->screenHeight - 1) << y;
        EXPECT_LT(blueBelow, game->screenHeight / 4) << y;
    }
}

TEST_P(PlayScreen240, ShipLeansWithItsBeam)
{
    struct Case {
        int beam;
        int shear[18];
    };
    const Case cases[] = {
        {0, {0, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8}},
        {4, {0}},
        {8, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8}},
    };
    const GameWidget& g = *game;
    const QPixmap& image = g.shipPixmap[g.lefthand ? 1 : 0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.beam);
        game->shipBeam = c.beam;
        game->shipX = game->shipTargetX = g.beams[c.beam].nearX;
        const QPixmap drawn = frame();
        int opaque = 0;
        for (int col = 0; col < 18; ++col) {
            // Column col counts from the player's end; x is where its centre row stands.
            const int x = g.shipX - c.shear[col];
            const Match m =
                g.lefthand
                    ? matchImage(drawn, image, g.baseY - 1 - col, g.screenHeight - x - 17, 17 - col, 0, 1, 35)
                    : matchImage(drawn, image, g.screenWidth - g.baseY + col, x - 17, col, 0, 1, 35);
            EXPECT_EQ(m.matching, m.opaque) << "column " << col;
            opaque += m.opaque;
        }
        EXPECT_GT(opaque, 100);
    }
}

TEST_P(PlayScreen, ShipBlinksWhileRespawningAndIsGoneWhileDying)
{
    struct Case {
        GameWidget::States state;
        int stateTicks;
        bool shown;
    };
    const Case cases[] = {
        {GameWidget::Playing, 4, true},     {GameWidget::Respawning, 4, false},
        {GameWidget::Respawning, 5, true},  {GameWidget::Respawning, 7, true},
        {GameWidget::Respawning, 8, false}, {GameWidget::Dying, 5, false},
    };
    const QPixmap& image = game->shipPixmap[game->lefthand ? 1 : 0];
    const QPoint foot = screenprobe::screenOf(*game, game->shipX, game->baseY);
    const int left = game->lefthand ? foot.x() - 18 : foot.x();
    for (const Case& c : cases) {
        game->state = c.state;
        game->stateTicks = c.stateTicks;
        const Match m = matchImage(frame(), image, left, foot.y() - 17);
        EXPECT_EQ(m.whole(), c.shown) << "state " << c.state << ", stateTicks " << c.stateTicks;
    }
}

enum class Actor { Bullet, Mine, Bonus, Enemy, Mothership, Bomb, Explosion };

TEST_P(PlayScreen, ActorsTakeTheImageOfTheirDepth)
{
    struct Case {
        Actor actor;
        int depth; // for the bomb its remaining ticks, for an explosion its frame
        int image; // index into the actor's images, -1 for nothing drawn
    };
    const Case cases[] = {
        {Actor::Bullet, 0, -1},     {Actor::Bullet, 1, 0},  {Actor::Bullet, 25, 0},
        {Actor::Bullet, 26, 1},     {Actor::Bullet, 51, 2}, {Actor::Bullet, 75, 2},
        {Actor::Bullet, 76, 3},     {Actor::Bullet, 99, 3}, {Actor::Mine, 0, -1},
        {Actor::Mine, 9, 0},        {Actor::Mine, 50, 1},   {Actor::Mine, 80, 3},
        {Actor::Bonus, 0, -1},      {Actor::Bonus, 1, 0},   {Actor::Bonus, 26, 1},
        {Actor::Bonus, 51, 2},      {Actor::Bonus, 76, 3},  {Actor::Bonus, 100, 3},
        {Actor::Enemy, 25, -1},     {Actor::Enemy, 26, 0},  {Actor::Enemy, 37, 0},
        {Actor::Enemy, 38, 1},      {Actor::Enemy, 62, 2},  {Actor::Enemy, 63, 3},
        {Actor::Enemy, 87, 4},      {Actor::Enemy, 88, 5},  {Actor::Enemy, 100, 5},
        {Actor::Mothership, 0, 0},  {Actor::Bomb, 0, -1},   {Actor::Bomb, 10, 0},
        {Actor::Bomb, 11, 1},       {Actor::Bomb, 20, 1},   {Actor::Explosion, 0, 0},
        {Actor::Explosion, 22, 22},
    };
    GameWidget& g = *game;
    g.state = GameWidget::Dying; // the ship stays out of the way
    const QPixmap empty = frame();
    const int beam = 2;
    // Off the beams' far ends, so a horizon enemy drawn at a far end would show up wrong.
    const int horizonX = g.screenHeight / 10;

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "actor " << static_cast<int>(c.actor) << ", depth " << c.depth);
        int x = c.depth < 100 ? g.getXCoord(beam, c.depth) : g.beams[beam].farX;
        int y = c.depth < 100 ? g.getYCoord(beam, c.depth) : g.horizonY;
        const QPixmap* image = nullptr;
        switch (c.actor) {
        case Actor::Bullet:
            g.bulletCount = 1;
            g.bullets[0] = Bullet{beam, c.depth};
            image = &g.bulletPixmap[c.image < 0 ? 0 : c.image];
            break;
        case Actor::Mine:
            g.mineCount = 1;
            g.mines[0] = Mine{beam, c.depth};
            image = &g.minePixmap[c.image < 0 ? 0 : c.image];
            break;
        case Actor::Bonus:
            g.bonusCount = 1;
            g.bonuses[0] = Bonus{beam, c.depth, GameWidget::BonusFuel};
            image = &g.bonusPixmap[c.image < 0 ? 0 : c.image][GameWidget::BonusFuel];
            break;
        case Actor::Enemy:
            g.enemyCount = 1;
            g.enemies[0] = Enemy{horizonX, g.beams[beam].farX, -7, beam, c.depth, 50};
            if (c.depth == 100)
                x = horizonX;
            image = &g.enemyPixmap[c.image < 0 ? 0 : c.image];
            break;
        case Actor::Mothership:
            g.mothershipX = x = horizonX;
            y = g.horizonY;
            image = &g.mothershipPixmap;
            break;
        case Actor::Bomb:
            g.bombTicks = c.depth;
            g.bombX = x = g.screenHeight / 3;
            g.bombY = y = g.screenWidth / 2;
            image = &g.bombPixmap[c.image < 0 ? 0 : c.image];
            break;
        case Actor::Explosion:
            g.explosionCount = 1;
            g.explosions[0] = Explosion{g.screenHeight / 3, g.screenWidth / 2, 0, c.depth};
            x = g.screenHeight / 3;
            y = g.screenWidth / 2;
            image = &g.smallExplosionPixmap[c.depth];
            break;
        }
        // What the empty field shows with the expected image, and nothing else, put on it.
        QPixmap expected = empty;
        if (c.image >= 0) {
            const QPoint corner = screenprobe::spriteCornerOf(g, x, y, image->width(), image->height());
            QPainter p(&expected);
            p.drawPixmap(corner.x(), corner.y(), *image, 0, 0, -1, -1);
        }
        EXPECT_TRUE(screenprobe::sameFrame(frame(), expected));
        g.bulletCount = g.mineCount = g.bonusCount = g.enemyCount = g.explosionCount = 0;
        g.mothershipX = -100;
        g.bombTicks = 0;
    }
}

// Beams, side lines and horizon as the geometry gives them: in a row near the player every line
// crosses where its end points put it, and no other line shows there.
TEST_P(PlayScreen, BeamsAndSideLinesCrossTheRowsWhereTheirEndsPutThem)
{
    GameWidget& g = *game;
    g.state = GameWidget::Dying;
    g.gameTicks = 0;
    const QPixmap drawn = frame();
    const int h = g.screenHeight;

    struct Ends {
        int f, n;
    };
    std::vector<Ends> lines;
    for (const Beam& beam : g.beams)
        lines.push_back({beam.farX, beam.nearX});
    const int farStep = g.beams[1].farX - g.beams[0].farX;
    const int nearStep = g.beams[1].nearX - g.beams[0].nearX;
    ASSERT_GT(farStep, 0);
    for (int k = 1; k == 1 || g.beams[0].farX - k * farStep >= 0; ++k)
        lines.push_back({g.beams[0].farX - k * farStep, g.beams[0].nearX - k * nearStep});
    for (int k = 1; k == 1 || g.beams[8].farX + k * farStep <= h; ++k)
        lines.push_back({g.beams[8].farX + k * farStep, g.beams[8].nearX + k * nearStep});

    // Two rows clear of the cross lines: next to the player's end, and half-way between the two lowest.
    const int span = g.baseY - g.horizonY;
    for (int y : {g.baseY - 3, (g.getYCoord(0, 9) + g.getYCoord(0, 19)) / 2}) {
        SCOPED_TRACE(testing::Message() << "row " << y);
        std::vector<int> expected;
        for (const Ends& e : lines) {
            const int x = e.f + ((e.n - e.f) * (y - g.horizonY) + span / 2) / span;
            if (x >= -2 && x <= h + 2)
                expected.push_back(x);
        }
        ASSERT_GE(expected.size(), 9u);
        for (int x : expected) {
            if (x < 2 || x > h - 2)
                continue; // at the screen's edge: may fall just off it
            bool found = false;
            for (int dx = -1; dx <= 1; ++dx)
                found = found || logicalRgb(g, drawn, x + dx, y) == lineBlue;
            EXPECT_TRUE(found) << "a line at x " << x;
        }
        // Every run of blue pixels along the row belongs to one of them.
        for (int x = 1; x < h; ++x) {
            const bool blue = logicalRgb(g, drawn, x, y) == lineBlue;
            if (blue && !(logicalRgb(g, drawn, x - 1, y) == lineBlue)) {
                bool near = false;
                for (int e : expected)
                    near = near || (x >= e - 2 && x <= e + 2);
                EXPECT_TRUE(near) << "a stray line at x " << x;
            }
        }
    }
    int horizon = 0;
    for (int x = 1; x < h; ++x)
        horizon += logicalRgb(g, drawn, x, g.horizonY) == lineBlue;
    EXPECT_EQ(horizon, h - 1);
}

// Sprites reaching past any edge of the screen keep their on-screen part and touch nothing else. The
// explosion images are swapped for opaque ones whose every pixel differs, so any shifted or wrapped
// pixel shows.
TEST_P(PlayScreen, SpritesPastTheScreenEdgesKeepTheirOnScreenPart)
{
    GameWidget& g = *game;
    g.state = GameWidget::Dying;
    const QPixmap empty = frame();
    const int w = g.screenWidth, h = g.screenHeight;
    auto pattern = [](int width, int height) {
        QPixmap image(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixel(x, y, 0xff000000u | (12u * x + 1) << 16 | (6u * y + 1) << 8 | 0x55u);
        return image;
    };
    g.bigExplosionPixmap[3] = pattern(20, 40);
    g.smallExplosionPixmap[3] = pattern(20, 20);
    struct Case {
        int x, y, big;
    };
    // Logical x past 0 and past screenHeight, y past 0 and past screenWidth, and two corners.
    const Case cases[] = {{-6, w / 2, 1},    {h + 7, w / 2, 0}, {h / 2, -9, 1},
                          {h / 2, w + 4, 0}, {-8, w + 7, 1},    {h + 3, -5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "explosion at " << c.x << ", " << c.y);
        g.explosionCount = 1;
        g.explosions[0] = Explosion{c.x, c.y, c.big, 3};
        const QPixmap drawn = frame();
        const QPixmap& image = c.big ? g.bigExplosionPixmap[3] : g.smallExplosionPixmap[3];
        const Match m = matchSprite(g, drawn, image, c.x, c.y);
        EXPECT_GT(m.opaque, 0);
        EXPECT_LT(m.opaque, image.width() * image.height());
        EXPECT_EQ(m.matching, m.opaque);
        const QPoint corner = screenprobe::spriteCornerOf(g, c.x, c.y, image.width(), image.height());
        int changedOutside = 0;
        for (int sy = 0; sy < h; ++sy)
            for (int sx = 0; sx < w; ++sx) {
                const bool inside = sx >= corner.x() && sx < corner.x() + image.width() && sy >= corner.y() &&
                                    sy < corner.y() + image.height();
                if (!inside)
                    changedOutside +=
                        !(screenprobe::rgbAt(drawn, sx, sy) == screenprobe::rgbAt(empty, sx, sy));
            }
        EXPECT_EQ(changedOutside, 0);
    }
}

// Screens of every shape draw every screen without a fault, and a new game still takes exactly four
// random numbers per star.
TEST(ScreenSizes, EveryScreenDrawsOnAnySize)
{
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{0, 0},    {1, 1},  {1, 4096}, {4096, 1}, {4096, 4096}, {240, 20},
                          {20, 240}, {25, 3}, {26, 2},   {26, 1},   {30, 23}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        for (bool lefthand : {false, true}) {
            testgame::ScriptedDraws draws({}, 1234567891);
            auto game = testgame::makeGameWidget(size.width, size.height);
            game->lefthand = lefthand;
            draws.reset();
            game->start();
            EXPECT_EQ(draws.drawn(), 120);

            game->shipX = game->shipTargetX = game->beams[0].nearX;
            game->bulletCount = 1;
            game->bullets[0] = Bullet{3, 40};
            game->bonusCount = 1;
            game->bonuses[0] = Bonus{5, 100, GameWidget::BonusLife};
            game->enemyCount = 1;
            game->enemies[0] = Enemy{10, 10, -7, 1, 100, 60};
            game->gameTicks = 7;
            game->drawPlaying();
            game->shipX = size.height;
            game->drawPlaying();
            game->drawIntro();
            game->drawGameOver();
        }
    }
}

} // namespace
