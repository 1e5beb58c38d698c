// The widget's life around the tick: construction, the state machine, start and stop, and the
// platform events that show, hide, resize and paint it.
#include "gamewidget.h"

#include "qapplication.h"
#include "sound.h"

#include <algorithm>

namespace {

// A held stylus fires on every 7th tick, one shot each 350 ms.
constexpr int autoFirePeriod = 7;
// Delays of the state machine; each switches on the first tick that exceeds it.
constexpr int dyingTicks = 30;
constexpr int lastDyingTicks = 60;
constexpr int respawnTicks = 30;
constexpr int gameOverTicks = 600;

} // namespace

GameWidget::GameWidget(QWidget* parent, const char* name, unsigned int flags)
    : QWidget(parent, name, flags), timer(nullptr), buffer(nullptr), lefthand(false), autoFire(false),
      autoFireTicks(0), screenWidth(0), screenHeight(0), state(Intro), stateTicks(0), gameTicks(0),
      bombTicks(0), bombX(0), bombY(0), bombStepX(0), bombStepY(0),
      firePending(0), stars{}, bullets{}, mines{}, enemies{}, beamPoints{}, explosions{}, bonuses{},
      bonusCount(0), explosionCount(0), bulletCount(0), mineCount(0), enemyCount(0), guns(fullGauge),
      shield(fullGauge), fuel(fullGauge), bombs(startingBombs), lives(startingLives), score(0),
      enemiesKilled(0), mothershipsDestroyed(0), bulletsFired(0), bombsDropped(0), beams{}, horizonY(0),
      baseY(0), shipX(0), shipTargetX(0), shipBeam(0), mothershipX(noMothership), mothershipTargetX(-1)
{
    // The timer is this widget's child, but it is deleted by hand in the destructor, after the
    // setting has been stored.
    timer = new QTimer(this);
    timer->connectTimeout(this, &GameWidget::timerTick);
    loadPixmaps();
    readConfig();
}

GameWidget::~GameWidget()
{
    // Stored first, while every member is still intact.
    writeConfig();
    delete timer;
    timer = nullptr;
    delete buffer;
    buffer = nullptr;
}

QString GameWidget::tr(const char* text, const char*)
{
    if (text == nullptr || qApp == nullptr)
        return QString(text);
    return qApp->translate("GameWidget", text);
}

void GameWidget::switchState(States next)
{
    if (next == state)
        return;
    state = next;
    stateTicks = 0;
    firePending = 0;
}

void GameWidget::start()
{
    switchState(Playing);
    gameTicks = 0;
    bombTicks = 0;
    makeStars();

    std::fill(std::begin(bullets), std::end(bullets), Bullet{});
    std::fill(std::begin(mines), std::end(mines), Mine{});
    std::fill(std::begin(enemies), std::end(enemies), Enemy{});
    std::fill(std::begin(bonuses), std::end(bonuses), Bonus{});
    std::fill(std::begin(explosions), std::end(explosions), Explosion{});
    bulletCount = 0;
    mineCount = 0;
    enemyCount = 0;
    bonusCount = 0;
    explosionCount = 0;

    bombs = startingBombs;
    lives = startingLives;
    guns = fullGauge;
    shield = fullGauge;
    fuel = fullGauge;

    shipBeam = middleBeam;
    shipX = beams[middleBeam].nearX;
    shipTargetX = beams[middleBeam].nearX;

    mothershipX = noMothership;
    mothershipTargetX = -1;

    firePending = 0;
    score = 0;
    enemiesKilled = 0;
    mothershipsDestroyed = 0;
    bulletsFired = 0;
    bombsDropped = 0;

    korvane::stopSound(korvane::Sound::MothershipHum);
    korvane::playSound(korvane::Sound::GameStart);
    repaint(0, 0, width(), height(), false);
}

void GameWidget::stop()
{
    switchState(Intro);
    korvane::stopSound(korvane::Sound::MothershipHum);
    repaint(0, 0, width(), height(), false);
    // The main window is the application's main widget: closing it ends the event loop, and the
    // teardown that follows runs this widget's destructor.
    if (QWidget* window = parentWidget())
        window->close(false);
}

void GameWidget::timerTick()
{
    ++stateTicks;

    if (autoFire) {
        ++autoFireTicks;
        if (autoFireTicks >= autoFirePeriod) {
            fireBullet();
            autoFireTicks = 0;
        }
    }

    // The delays below see stateTicks after this tick's increment and after its world update.
    switch (state) {
    case Intro:
        break;
    case Playing:
        ++gameTicks;
        updateActors();
        break;
    case Dying:
        ++gameTicks;
        updateActors();
        // Decided afresh on every tick: a life gained while dying still leads to respawning.
        if (lives <= 0) {
            if (stateTicks > lastDyingTicks) {
                switchState(GameOver);
                // A mothership still crossing is no longer shown, so its hum ends with the game.
                korvane::stopSound(korvane::Sound::MothershipHum);
                korvane::playSound(korvane::Sound::GameOver);
            }
        } else if (stateTicks > dyingTicks) {
            switchState(Respawning);
            fuel = fullGauge;
            shield = fullGauge;
            guns = fullGauge;
        }
        break;
    case Respawning:
        ++gameTicks;
        updateActors();
        if (stateTicks > respawnTicks)
            switchState(Playing);
        break;
    case GameOver:
        if (stateTicks > gameOverTicks)
            switchState(Intro);
        break;
    }

    repaint(0, 0, width(), height(), false);
}

void GameWidget::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    timer->start(tickMs, false);
    setFocusPolicy(StrongFocus);
}

void GameWidget::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    timer->stop();
}

void GameWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (buffer != nullptr && e->size() == e->oldSize())
        return;
    // An unset size arrives as -1; it makes an empty buffer like a size of 0.
    screenWidth = std::max(e->size().width(), 0);
    screenHeight = std::max(e->size().height(), 0);
    delete buffer;
    buffer = new QPixmap(screenWidth, screenHeight, -1, QPixmap::DefaultOptim);
    calculateBeams();
}

void GameWidget::paintEvent(QPaintEvent*)
{
    // Nothing to compose into before the first resize, or while the widget has no area.
    if (buffer == nullptr || buffer->isNull())
        return;
    switch (state) {
    case Intro:
        drawIntro();
        break;
    case GameOver:
        drawGameOver();
        break;
    case Playing:
    case Dying:
    case Respawning:
        drawPlaying();
        break;
    }
}
