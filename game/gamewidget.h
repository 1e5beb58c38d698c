#pragma once

#include "qevent.h"
#include "qpainter.h"
#include "qpixmap.h"
#include "qstring.h"
#include "qtimer.h"
#include "qwidget.h"

// Actor records: plain ints, copied by value, held inline in the pools.
struct Bullet {
    int beam;
    int depth;
};

struct Mine {
    int beam;
    int depth;
};

struct Enemy {
    int x;
    int targetX;
    int exitX;
    int beam;
    int depth;
    int targetDepth;
};

struct Explosion {
    int x;
    int y;
    int big;
    int frame;
};

struct Bonus {
    int beam;
    int depth;
    int kind;
};

// Stored already turned onto the screen: x is the screen row, y the screen column.
struct Star {
    int x;
    int y;
    int size;
    int colour;
};

struct Beam {
    int farX;
    int nearX;
};

struct BeamPoint {
    int x;
    int y;
};

// The whole game: one record of plain members, read and written directly by its methods, which
// live in game/, render/ and input/ grouped by what they do.
//
// Positions are in the logical frame: x runs across the beams (0..screenHeight), y from the horizon
// toward the player (0..screenWidth). Time is counted in ticks of 50 ms. Depth along a beam is 0 at
// the player's end, 99 at the horizon, 100 on the horizon line itself.
class GameWidget : public QWidget {
public:
    enum States { Intro, Playing, Dying, Respawning, GameOver };
    enum BonusKind { BonusGuns, BonusShield, BonusFuel, BonusBomb, BonusLife };

    // One tick of the game's clock; every delay and schedule counts ticks.
    static constexpr int tickMs = 50;
    static constexpr int ticksPerSecond = 1000 / tickMs;
    // The intro pages come round in a cycle, each shown this many ticks.
    static constexpr int introPageTicks = 200;
    static constexpr int introPages = 3;

    // Pool capacities.
    static constexpr int maxBullets = 3;
    static constexpr int maxMines = 20;
    static constexpr int maxEnemies = 10;
    static constexpr int maxExplosions = 32;
    static constexpr int maxBonuses = 3;
    static constexpr int starCount = 30;
    static constexpr int beamCount = 9;
    // The ship starts and respawns on the middle beam.
    static constexpr int middleBeam = beamCount / 2;
    static constexpr int beamDepths = 100;
    static constexpr int explosionFrames = 23;
    // Image sets: bullets, mines and bonuses in four sizes, enemies in six, bonuses in five kinds, and
    // a right-handed and a left-handed twin of the turned pictures.
    static constexpr int spriteSizes = 4;
    static constexpr int enemySizes = 6;
    static constexpr int bonusKinds = 5;
    static constexpr int hands = 2;
    // Enemies enter and leave this far beyond the edges of the horizon.
    static constexpr int enemyMargin = 7;
    // Gauges (guns, shield, fuel) are full at 100; lives and bombs have their own ceilings, and a
    // game starts with a few of each.
    static constexpr int fullGauge = 100;
    static constexpr int maxLives = 6;
    static constexpr int maxBombs = 3;
    static constexpr int startingLives = 3;
    static constexpr int startingBombs = 1;
    // The fuel gauge shows red at this and below, and while it does a warning sounds.
    static constexpr int fuelRedBand = 10;
    // The depth of the horizon line itself, one beyond the deepest point of a beam.
    static constexpr int horizonDepth = beamDepths;
    // What a kill earns. Shooting a mothership also gives a life and fuel, bombing one fuel; a
    // climbing enemy shot, or one caught by a bomb, is worth half an enemy.
    enum class Award { Enemy, HalfEnemy, MothershipShot, MothershipBombed };
    static constexpr int pointsOf(Award award)
    {
        switch (award) {
        case Award::Enemy:
            return 100;
        case Award::HalfEnemy:
            return 50;
        case Award::MothershipShot:
            return 1000;
        case Award::MothershipBombed:
            return 500;
        }
        return 0;
    }
    // mothershipX while no mothership is crossing.
    static constexpr int noMothership = -100;

    GameWidget(QWidget* parent = nullptr, const char* name = nullptr, unsigned int flags = 0);
    ~GameWidget() override;

    const char* className() const override { return "GameWidget"; }
    static QString tr(const char* text, const char* comment = nullptr);

    // Game loop and state machine.
    void switchState(States next);
    void start();
    void stop();
    void timerTick();

    // Beam geometry.
    void calculateBeams();
    int getXCoord(int beam, int depth) const;
    int getYCoord(int beam, int depth) const;

    // Actor pools.
    void dropMine(int beam, int depth);
    void makeEnemy();
    void makeExplosion(int x, int y, int big);
    void makeBonus(int beam, int depth, int force);
    void deleteBullet(int i);
    void deleteMine(int i);
    void deleteEnemy(int i);
    void deleteExplosion(int i);
    void deleteBonus(int i);

    // Player actions.
    void fireBullet();
    void moveLeft();
    void moveRight();
    void dropBomb();
    void flipScreen();
    void addScore(Award award);

    // World update.
    void updateActors();

    // Settings.
    void readConfig();
    void writeConfig();

    // Sprite set and screen orientation.
    void loadPixmaps();
    QPoint toScreen(int x, int y) const;    // a logical point on the screen
    QPoint toLogical(int sx, int sy) const; // a screen pixel in the logical frame
    // A sprite of w by h centred on logical (x, y): its top-left screen corner.
    QPoint spriteCorner(int x, int y, int w, int h) const;
    void drawSprite(QPainter& p, const QPixmap& pixmap, int x, int y) const;
    // The logical rectangle from (x, y) extending a along x and b along y, on the screen.
    QRect toScreenRect(int x, int y, int a, int b) const;
    static int sizeBand(int depth);  // bullets, mines, bonuses: 0..3, 4 for depth 0
    static int enemyBand(int depth); // 0..5 drawn; anything else is not drawn

    // Bitmap text.
    void drawPixmapText(QPainter& p, int x, int y, int right, const char* text) const;
    void drawPixmapTextCentered(QPainter& p, int x, int y, int right, const char* text) const;
    void drawPixmapTextRightJustified(QPainter& p, int x, int y, int width, const char* text) const;

    // Screens and the layers of the play screen.
    void drawPlaying();
    void drawIntro();
    void drawGameOver();
    void drawStats(QPainter& p);
    void drawBar(QPainter& p, int x, int y, int length, int value, int low, int mid, int max);
    void drawBeams(QPainter& p);
    void drawStars(QPainter& p);
    void drawMothership(QPainter& p);
    void drawBonuses(QPainter& p);
    void drawEnemies(QPainter& p);
    void drawBullets(QPainter& p);
    void drawMines(QPainter& p);
    void drawBomb(QPainter& p);
    void drawShip(QPainter& p);
    void drawExplosions(QPainter& p);
    void makeStars();

    // The record, grouped by what it holds: the images; the hand, the held stylus and the screen's size;
    // the state, its clocks and the pools with counts; the gauges and statistics; beams, ship, mothership.
    QTimer* timer;
    QPixmap* buffer;
    QPixmap textPixmap[hands];
    QPixmap logoPixmap[hands];
    QPixmap bombPixmap[2];
    QPixmap bonusPixmap[spriteSizes][bonusKinds];
    QPixmap bulletPixmap[spriteSizes];
    QPixmap minePixmap[spriteSizes];
    QPixmap shipPixmap[hands];
    QPixmap enemyPixmap[enemySizes];
    QPixmap bigExplosionPixmap[explosionFrames];
    QPixmap smallExplosionPixmap[explosionFrames];
    QPixmap mothershipPixmap;
    bool lefthand;
    bool autoFire;
    int autoFireTicks;
    int screenWidth;
    int screenHeight;
    States state;
    int stateTicks;
    int gameTicks;
    int bombTicks;
    int bombX;
    int bombY;
    int bombStepX;
    int bombStepY;
    int firePending;
    Star stars[starCount];
    Bullet bullets[maxBullets];
    Mine mines[maxMines];
    Enemy enemies[maxEnemies];
    BeamPoint beamPoints[beamCount][beamDepths];
    Explosion explosions[maxExplosions];
    Bonus bonuses[maxBonuses];
    int bonusCount;
    int explosionCount;
    int bulletCount;
    int mineCount;
    int enemyCount;
    int guns;
    int shield;
    int fuel;
    int bombs;
    int lives;
    int score;
    int enemiesKilled;
    int mothershipsDestroyed;
    int bulletsFired;
    int bombsDropped;
    Beam beams[beamCount];
    int horizonY;
    int baseY;
    int shipX;
    int shipTargetX;
    int shipBeam;
    int mothershipX;
    int mothershipTargetX;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
