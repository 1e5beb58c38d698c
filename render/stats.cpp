// The status panel along the far end of the field: five gauges as bars and the score.
#include "gamewidget.h"
#include "screens.h"

#include <algorithm>
#include <cstdio>

namespace {

const QColor red(255, 0, 0);
const QColor yellow(255, 255, 0);
const QColor green(0, 255, 0);

// A bar is this deep along logical y.
constexpr int barDepth = 8;
// Values start this far into their column and end this far before the next one.
constexpr int valueOffset = 50;
constexpr int valueGap = 10;
constexpr int rowStep = 10;

struct Gauge {
    const char* label;
    int low;
    int mid;
    int max;
};

// Entry i lies in column i / 2 and row i % 2; the last one is the score, not a bar. The labels are
// not translated: a longer word would run into its bar.
constexpr Gauge gauges[6] = {
    {"GUNS:", 10, 25, GameWidget::fullGauge},
    {"SHIELD:", 25, 50, GameWidget::fullGauge},
    {"FUEL:", GameWidget::fuelRedBand, 25, GameWidget::fullGauge},
    {"BOMBS:", 0, 0, GameWidget::maxBombs},
    {"LIVES:", 1, 2, GameWidget::maxLives},
    {"SCORE:", 0, 0, 0},
};
constexpr int scoreEntry = 5;

} // namespace

QRect korvane::statusPanel(const GameWidget& game)
{
    // Two rows of texts and bars along the whole logical x, the lower row's glyphs the deepest.
    constexpr int depth = rowStep + std::max(barDepth, glyphDepth);
    return game.toScreenRect(0, 0, game.screenHeight, depth);
}

void GameWidget::drawStats(QPainter& p)
{
    const int colW = (screenHeight + 10) / 3;
    const int length = colW - valueOffset - valueGap;
    const int values[scoreEntry] = {guns, shield, fuel, bombs, lives};
    for (int i = 0; i <= scoreEntry; ++i) {
        const int x = (i / 2) * colW;
        const int y = (i % 2) * rowStep;
        drawPixmapText(p, x, y, 0, gauges[i].label);
        if (i < scoreEntry) {
            drawBar(p, x + valueOffset, y, length, values[i], gauges[i].low, gauges[i].mid, gauges[i].max);
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%d", score);
            // Right-justified over the bar length, so the score ends where the bars end.
            drawPixmapTextRightJustified(p, x + valueOffset, y, length, text);
        }
    }
}

void GameWidget::drawBar(QPainter& p, int x, int y, int length, int value, int low, int mid, int max)
{
    const QColor& colour = value <= low ? red : value <= mid ? yellow : green;
    p.setPen(colour);
    // A screen too narrow for the panel has no room for bars.
    if (length > 0 && max > 0) {
        // A value above max fills past the outline's end; beyond the screen's extent along logical x
        // nothing more shows, and the clamp keeps the screen rectangle within int.
        const long long wanted = static_cast<long long>(value) * length / max;
        const int filled = static_cast<int>(std::min<long long>(wanted, screenHeight));
        if (filled < length) {
            const QRect outline = toScreenRect(x, y, length, barDepth);
            p.drawRect(outline.x, outline.y, outline.w, outline.h);
        }
        if (filled > 0) {
            const QRect fill = toScreenRect(x, y, filled, barDepth);
            p.fillRect(fill.x, fill.y, fill.w, fill.h, QBrush(colour, Qt::SolidPattern));
        }
    }
    p.setPen(korvane::white);
}
