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

    // Pool capacities.
    static constexpr int maxBullets = 3;
    static constexpr int maxMines = 20;
    static constexpr int maxEnemies = 10;
    static constexpr int maxExplosions = 32;
    static constexpr int maxBonuses = 3;
    static constexpr int starCount = 30;
    static constexpr int beamCount = 9;
    static constexpr int beamDepths = 100;
    static constexpr int explosionFrames = 23;
    // Gauges (guns, shield, fuel) are full at 100; lives and bombs have their own ceilings.
    static constexpr int fullGauge = 100;
    static constexpr int maxLives = 6;
    static constexpr int maxBombs = 3;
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
    void addScore(int points);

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

    // The record, in its documented order.
    QTimer* timer;
    QPixmap* buffer;
    QPixmap textPixmap[2];
    QPixmap logoPixmap[2];
    QPixmap bombPixmap[2];
    QPixmap bonusPixmap[4][5];
    QPixmap bulletPixmap[4];
    QPixmap minePixmap[4];
    QPixmap shipPixmap[2];
    QPixmap enemyPixmap[6];
    QPixmap bigExplosionPixmap[23];
    QPixmap smallExplosionPixmap[23];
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
    Star stars[30];
    Bullet bullets[3];
    Mine mines[20];
    Enemy enemies[10];
    BeamPoint beamPoints[9][100];
    Explosion explosions[32];
    Bonus bonuses[3];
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
    Beam beams[9];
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
