// The game-over screen: a column of the game's images beside the statistics of the game just ended.
#include "gameover.h"

#include "gamewidget.h"
#include "screens.h"

#include <cstdio>

namespace {

// Statistics lines are centred between this logical x and screenHeight minus the margin.
constexpr int linesLeft = 75;
constexpr int linesMargin = 20;
// Room for 79 characters and the NUL; a longer translation is cut.
constexpr int lineBytes = 80;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

namespace korvane {

bool isStatisticFormat(const char* format)
{
    if (format == nullptr)
        return false;
    int conversions = 0;
    for (const char* s = format; *s != '\0'; ++s) {
        if (*s != '%')
            continue;
        ++s;
        if (*s == '%')
            continue;
        // A width of one or two digits, not starting with 0 (that would be a flag): at most 99
        // characters, which snprintf cuts to the line.
        if (isDigit(*s) && *s != '0') {
            ++s;
            if (isDigit(*s))
                ++s;
        }
        if (*s != 'd')
            return false;
        ++conversions;
    }
    return conversions == 1;
}

void formatStatistic(char* out, int size, const char* translated, const char* untranslated, int value)
{
    const char* format = isStatisticFormat(translated) ? translated : untranslated;
    std::snprintf(out, static_cast<size_t>(size), format, value);
}

} // namespace korvane

void GameWidget::drawGameOver()
{
    korvane::composeFrame(*this, korvane::black, [this](QPainter& p) {
        korvane::drawImageColumn(*this, p, 0);

        // One buffer serves all six lines, each drawn before the next is formatted. A translated
        // format is used only when it is safe to hand to snprintf with one int.
        char line[lineBytes];
        const int right = screenHeight - linesMargin;
        auto drawStatistic = [&](const QString& translated, const char* format, int value, int y) {
            korvane::formatStatistic(line, lineBytes, translated.latin1(), format, value);
            drawPixmapTextCentered(p, linesLeft, y, right, line);
        };
        // Whole seconds of play: the time spent on this screen does not count.
        drawStatistic(tr("GAME OVER AFTER %d SECONDS!"), "GAME OVER AFTER %d SECONDS!",
                      gameTicks / ticksPerSecond, 20);
        drawStatistic(tr("YOU SCORED %d POINTS"), "YOU SCORED %d POINTS", score, 30);
        drawStatistic(tr("ENEMIES KILLED: %d"), "ENEMIES KILLED: %d", enemiesKilled, 80);
        drawStatistic(tr("MOTHERSHIPS DESTROYED: %d"), "MOTHERSHIPS DESTROYED: %d", mothershipsDestroyed,
                      100);
        drawStatistic(tr("BULLETS FIRED: %d"), "BULLETS FIRED: %d", bulletsFired, 120);
        drawStatistic(tr("BOMBS DROPPED: %d"), "BOMBS DROPPED: %d", bombsDropped, 140);

        korvane::drawPrompts(*this, p);
    });
}
