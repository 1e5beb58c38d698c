// The bitmap font: 58 glyphs for the codes 33 to 90 in two pre-turned strips, one per handedness.
#include "gamewidget.h"

#include <cstring>

namespace {

constexpr int firstGlyph = 33;
constexpr int lastGlyph = 90;
constexpr int advance = 7;   // glyph 6 plus a gap of 1, along logical x
constexpr int lineStep = 10; // glyph 9 plus a gap of 1, along logical y
constexpr int glyphWide = 6; // along logical x
constexpr int glyphDeep = 9; // along logical y

bool hasGlyph(unsigned char c)
{
    return c >= firstGlyph && c <= lastGlyph;
}

// Bytes counted, not characters: a translated text arrives as Latin-1, so every byte is one cell.
int textLength(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

} // namespace

void GameWidget::drawPixmapText(QPainter& p, int x, int y, int right, const char* text) const
{
    if (!text)
        return;
    const bool wrap = x < right;
    const QPixmap& strip = textPixmap[lefthand ? 1 : 0];
    int px = x;
    int py = y;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; s++) {
        const unsigned char c = *s;
        if (hasGlyph(c)) {
            if (lefthand)
                p.drawPixmap(py, screenHeight - px - glyphWide, strip, 0, glyphWide * (lastGlyph - c),
                             glyphDeep, glyphWide);
            else
                p.drawPixmap(screenWidth - py - glyphDeep, px, strip, 0, glyphWide * (c - firstGlyph),
                             glyphDeep, glyphWide);
            px += advance;
        } else if (c == ' ') {
            px += advance;
            if (wrap) {
                // Only the word right after this space is measured; a longer word on a fresh line
                // runs past the boundary rather than breaking again.
                int n = 0;
                while (hasGlyph(s[1 + n]))
                    n++;
                if (px + advance * n > right) {
                    py += lineStep;
                    px = x;
                }
            }
        } else {
            // Line feeds, lower case, control codes and bytes 128 to 255 all start a new line.
            py += lineStep;
            px = x;
        }
    }
}

void GameWidget::drawPixmapTextCentered(QPainter& p, int x, int y, int right, const char* text) const
{
    const int n = textLength(text);
    const int start = x + ((right - x) - (advance * n - 1)) / 2;
    // A boundary equal to the start switches wrapping off even when the start is negative.
    drawPixmapText(p, start, y, start, text);
}

void GameWidget::drawPixmapTextRightJustified(QPainter& p, int x, int y, int width, const char* text) const
{
    const int n = textLength(text);
    const int start = x + width - (advance * n - 1);
    drawPixmapText(p, start, y, start, text);
}
