// The playfield layers: the beams with their moving cross lines, and every actor on them.
#include "gamewidget.h"
#include "screens.h"

#include <algorithm>
#include <cstdint>

namespace {

const QColor lineColour(0, 0, 192);

// Images of bullets, mines and bonuses run from the largest (index 0, nearest) to the smallest.
constexpr int smallestSize = GameWidget::spriteSizes - 1;
constexpr int hiddenBand = GameWidget::spriteSizes;
constexpr int smallestEnemy = GameWidget::enemySizes - 1;

constexpr int crossLines = 10;
// The cross lines step one depth toward the player per tick and repeat every ten ticks.
constexpr int crossPeriod = 10;

// The bomb shows its second look for the first half of its 20-tick flight.
constexpr int bombLateTicks = 10;

// The ship is drawn as 18 columns of 35 rows, centred on its picture's row 17.
constexpr int shipColumns = 18;
constexpr int shipRows = 35;
constexpr int shipCentreRow = 17;
constexpr int shipDepth = 18;
// lean is scaled by 1000 and spread over 17 column steps.
constexpr int64_t leanScale = 1000;
constexpr int64_t shearDivisor = 17 * leanScale;

// In Respawning the ship blinks off on every fourth tick.
constexpr int blinkPeriod = 4;

// A bullet, mine or bonus: a sprite on its beam, in the size its depth band picks, the smallest toward
// the horizon. At depth 0 and from the horizon line on it is not drawn.
template <typename ImageOfSize>
void drawOnBeam(const GameWidget& game, QPainter& p, int beam, int depth, ImageOfSize&& imageOfSize)
{
    const int band = GameWidget::sizeBand(depth);
    if (band < 0 || band >= hiddenBand || depth >= GameWidget::beamDepths)
        return;
    game.drawSprite(p, imageOfSize(smallestSize - band), game.getXCoord(beam, depth),
                    game.getYCoord(beam, depth));
}

// Everything that decides where the beams, the side lines and the horizon lie.
struct BeamLayout {
    int screenWidth = 0;
    int screenHeight = 0;
    bool lefthand = false;
    int horizonY = 0;
    int baseY = 0;
    int farX[GameWidget::beamCount] = {};
    int nearX[GameWidget::beamCount] = {};

    explicit BeamLayout(const GameWidget& game)
        : screenWidth(game.screenWidth), screenHeight(game.screenHeight), lefthand(game.lefthand),
          horizonY(game.horizonY), baseY(game.baseY)
    {
        for (int i = 0; i < GameWidget::beamCount; ++i) {
            farX[i] = game.beams[i].farX;
            nearX[i] = game.beams[i].nearX;
        }
    }
    BeamLayout() = default;

    bool operator==(const BeamLayout& o) const
    {
        return screenWidth == o.screenWidth && screenHeight == o.screenHeight && lefthand == o.lefthand &&
               horizonY == o.horizonY && baseY == o.baseY &&
               std::equal(farX, farX + GameWidget::beamCount, o.farX) &&
               std::equal(nearX, nearX + GameWidget::beamCount, o.nearX);
    }
};

struct KeptBeams {
    bool used = false;
    BeamLayout layout;
    PaintRecording pixels;
    // Whether the pixels stay clear of the status panel at `panel`, once worked out for them.
    bool panelChecked = false;
    QRect panel;
    bool clearOfPanel = false;
};

// The lines that stand still stay the same until a resize or a flip: kept as their pixels, one
// layout for each of a few sizes and hands (a test or a benchmark may paint several widgets), per
// thread as painting is.
constexpr int keptLayouts = 4;

KeptBeams& keptBeamsFor(const BeamLayout& layout)
{
    thread_local KeptBeams kept[keptLayouts];
    const uint32_t hash = static_cast<uint32_t>(layout.screenWidth) * 31u +
                          static_cast<uint32_t>(layout.screenHeight) * 7u + (layout.lefthand ? 1u : 0u);
    return kept[hash % keptLayouts];
}

// The beams, the side lines as far as the screen reaches on each side, and the horizon.
template <typename DrawLine> void drawStillLines(const GameWidget& g, DrawLine&& drawLogicalLine)
{
    for (const Beam& beam : g.beams)
        drawLogicalLine(beam.farX, g.horizonY, beam.nearX, g.baseY);

    // On screens under 24 pixels high the far ends coincide and the step is 0: only the first side
    // line on each side is drawn then, or the loops would never end.
    const int farStep = g.beams[1].farX - g.beams[0].farX;
    const int nearStep = g.beams[1].nearX - g.beams[0].nearX;
    int f = g.beams[0].farX - farStep;
    int n = g.beams[0].nearX - nearStep;
    drawLogicalLine(f, g.horizonY, n, g.baseY);
    while (farStep > 0 && (f -= farStep) >= 0) {
        n -= nearStep;
        drawLogicalLine(f, g.horizonY, n, g.baseY);
    }
    f = g.beams[GameWidget::beamCount - 1].farX + farStep;
    n = g.beams[GameWidget::beamCount - 1].nearX + nearStep;
    drawLogicalLine(f, g.horizonY, n, g.baseY);
    while (farStep > 0 && (f += farStep) <= g.screenHeight) {
        n += nearStep;
        drawLogicalLine(f, g.horizonY, n, g.baseY);
    }

    drawLogicalLine(0, g.horizonY, g.screenHeight, g.horizonY);
}

// Logical y of cross line k this tick.
int crossLineY(const GameWidget& game, int k)
{
    int phase = game.gameTicks % crossPeriod;
    if (phase < 0)
        phase += crossPeriod;
    return game.getYCoord(0, crossPeriod * k + crossPeriod - 1 - phase);
}

// The leaning ship is its image's columns, each moved along the screen by its own shear. They do not
// overlap, so drawn once onto a clear picture they keep their pixels as they are, and that picture
// drawn as one sprite gives every pixel the columns would: the picture is kept while the lean stays.
struct LeaningShip {
    bool used = false;
    uint64_t image = 0;
    bool lefthand = false;
    int shears[shipColumns] = {};
    int lowest = 0;
    int highest = 0;
    QPixmap picture;
};

const LeaningShip& leaningShip(const QPixmap& image, bool lefthand, const int (&shears)[shipColumns])
{
    // The two hands, and a few leans each, as the ship glides from beam to beam and back; per thread
    // as painting is.
    constexpr int kept = 4;
    thread_local LeaningShip ships[kept];
    thread_local int next = 0;
    for (LeaningShip& ship : ships) {
        if (ship.used && ship.image == image.generation() && ship.lefthand == lefthand &&
            std::equal(shears, shears + shipColumns, ship.shears))
            return ship;
    }
    LeaningShip& ship = ships[next];
    next = (next + 1) % kept;
    ship.used = true;
    ship.image = image.generation();
    ship.lefthand = lefthand;
    std::copy(shears, shears + shipColumns, ship.shears);
    ship.lowest = *std::min_element(shears, shears + shipColumns);
    ship.highest = *std::max_element(shears, shears + shipColumns);
    ship.picture = QPixmap(shipColumns, shipRows + ship.highest - ship.lowest);
    uint32_t* clear = ship.picture.bits();
    std::fill_n(clear, static_cast<size_t>(ship.picture.width()) * ship.picture.height(), 0u);
    {
        // A column further along the screen's y for a larger shear on the right hand, a smaller one
        // on the left.
        QPainter p(&ship.picture);
        for (int c = 0; c < shipColumns; ++c) {
            if (lefthand)
                p.drawPixmap(shipColumns - 1 - c, shears[c] - ship.lowest, image, shipColumns - 1 - c, 0, 1,
                             shipRows);
            else
                p.drawPixmap(c, ship.highest - shears[c], image, c, 0, 1, shipRows);
        }
    }
    return ship;
}

} // namespace

void GameWidget::drawBeams(QPainter& p)
{
    p.setPen(lineColour);
    auto drawLogicalLine = [&](int x1, int y1, int x2, int y2) {
        const QPoint a = toScreen(x1, y1);
        const QPoint b = toScreen(x2, y2);
        p.drawLine(a.x(), a.y(), b.x(), b.y());
    };

    const BeamLayout layout(*this);
    KeptBeams& kept = keptBeamsFor(layout);
    const bool same = kept.used && kept.layout == layout;
    kept.used = true;
    kept.layout = layout;
    if (!same)
        kept.panelChecked = false;
    korvane::drawKept(p, kept.pixels, same, [&] { drawStillLines(*this, drawLogicalLine); });

    for (int k = 0; k < crossLines; ++k) {
        const int y = crossLineY(*this, k);
        drawLogicalLine(0, y, screenHeight, y);
    }
}

bool korvane::fillWithBeams(GameWidget& game, QPainter& p, const QColor& background)
{
    const BeamLayout layout(game);
    KeptBeams& kept = keptBeamsFor(layout);
    if (!kept.used || !(kept.layout == layout) || !kept.pixels.replayable())
        return false;
    // The panel is drawn over the fill; where it met a beam it would now cover the beam, which
    // used to lie over it.
    const QRect panel = statusPanel(game);
    if (!kept.panelChecked || !(kept.panel == panel)) {
        kept.panelChecked = true;
        kept.panel = panel;
        kept.clearOfPanel = !kept.pixels.touches(panel.x, panel.y, panel.w, panel.h);
    }
    if (!kept.clearOfPanel)
        return false;
    PaintColumn columns[crossLines];
    for (int k = 0; k < crossLines; ++k) {
        // A logical row is a screen column.
        const int y = crossLineY(game, k);
        const QPoint a = game.toScreen(0, y);
        const QPoint b = game.toScreen(game.screenHeight, y);
        columns[k] = {a.x(), a.y(), b.y()};
        if (a.x() >= panel.x && a.x() < panel.x + panel.w)
            return false;
    }
    p.setPen(lineColour);
    return p.fillWithLayer(background, kept.pixels, columns, crossLines);
}

void GameWidget::drawMothership(QPainter& p)
{
    if (mothershipX != noMothership)
        drawSprite(p, mothershipPixmap, mothershipX, horizonY);
}

void GameWidget::drawBonuses(QPainter& p)
{
    for (int i = 0; i < bonusCount; ++i) {
        const Bonus& bonus = bonuses[i];
        if (bonus.kind < BonusGuns || bonus.kind > BonusLife)
            continue;
        if (bonus.depth >= beamDepths) {
            // Made by a kill on the horizon, in this very tick: it has no sample point yet, so it
            // shows where it will start to fall, its beam's far end.
            drawSprite(p, bonusPixmap[smallestSize][bonus.kind], beams[bonus.beam].farX, horizonY);
            continue;
        }
        drawOnBeam(*this, p, bonus.beam, bonus.depth,
                   [&](int size) -> const QPixmap& { return bonusPixmap[size][bonus.kind]; });
    }
}

void GameWidget::drawEnemies(QPainter& p)
{
    for (int i = 0; i < enemyCount; ++i) {
        const Enemy& enemy = enemies[i];
        const int band = enemyBand(enemy.depth);
        if (band < 0 || band > smallestEnemy)
            continue;
        const QPixmap& image = enemyPixmap[smallestEnemy - band];
        // Along the horizon an enemy flies free of the beams, at its own x.
        if (enemy.depth >= beamDepths)
            drawSprite(p, image, enemy.x, horizonY);
        else
            drawSprite(p, image, getXCoord(enemy.beam, enemy.depth), getYCoord(enemy.beam, enemy.depth));
    }
}

void GameWidget::drawBullets(QPainter& p)
{
    for (int i = 0; i < bulletCount; ++i)
        drawOnBeam(*this, p, bullets[i].beam, bullets[i].depth,
                   [this](int size) -> const QPixmap& { return bulletPixmap[size]; });
}

void GameWidget::drawMines(QPainter& p)
{
    for (int i = 0; i < mineCount; ++i)
        drawOnBeam(*this, p, mines[i].beam, mines[i].depth,
                   [this](int size) -> const QPixmap& { return minePixmap[size]; });
}

void GameWidget::drawBomb(QPainter& p)
{
    if (bombTicks <= 0)
        return;
    drawSprite(p, bombPixmap[bombTicks > bombLateTicks ? 1 : 0], bombX, bombY);
}

void GameWidget::drawShip(QPainter& p)
{
    const bool visible = state == Playing || (state == Respawning && stateTicks % blinkPeriod != 0);
    if (!visible)
        return;

    const QPixmap& image = shipPixmap[lefthand ? 1 : 0];
    // The ship leans with its beam: the farther from the middle, the more, as far as beam 0 leans
    // five depth steps up. 64 bits, as the product outgrows an int on large screens.
    const int half = screenHeight / 2;
    const int64_t lean = half == 0 ? 0 : (int64_t{shipX - half} * getXCoord(0, 5) * leanScale) / half;

    if (lean == 0) {
        const QPoint corner = toScreen(shipX, baseY);
        if (lefthand)
            p.drawPixmap(corner.x() - shipDepth, corner.y() - shipCentreRow, image, 0, 0, -1, -1);
        else
            p.drawPixmap(corner.x(), corner.y() - shipCentreRow, image, 0, 0, -1, -1);
        return;
    }

    // Column c counts from the player's end; the farther columns move toward the middle.
    int shears[shipColumns];
    for (int c = 0; c < shipColumns; ++c)
        shears[c] = static_cast<int>((lean * c) / shearDivisor);
    const LeaningShip& leaning = leaningShip(image, lefthand, shears);
    const QPoint foot = toScreen(shipX - (lefthand ? leaning.lowest : leaning.highest), baseY);
    p.drawPixmap(lefthand ? foot.x() - shipColumns : foot.x(), foot.y() - shipCentreRow, leaning.picture, 0,
                 0, -1, -1);
}

void GameWidget::drawExplosions(QPainter& p)
{
    for (int i = 0; i < explosionCount; ++i) {
        const Explosion& explosion = explosions[i];
        if (explosion.frame < 0 || explosion.frame >= explosionFrames)
            continue;
        const QPixmap& image =
            explosion.big ? bigExplosionPixmap[explosion.frame] : smallExplosionPixmap[explosion.frame];
        drawSprite(p, image, explosion.x, explosion.y);
    }
}
