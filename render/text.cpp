// The bitmap font: 58 glyphs for the codes 33 to 90 in two pre-turned strips, one per handedness.
#include "gamewidget.h"
#include "screens.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int firstGlyph = 33;
constexpr int lastGlyph = 90;
constexpr int advance = 7;   // glyph 6 plus a gap of 1, along logical x
constexpr int lineStep = 10; // glyph 9 plus a gap of 1, along logical y
constexpr int glyphWide = 6; // along logical x
constexpr int glyphDeep = korvane::glyphDepth;

bool hasGlyph(unsigned char c)
{
    return c >= firstGlyph && c <= lastGlyph;
}

// Everything that decides a text's pixels. The strip's generation stands for its glyphs.
struct TextKey {
    uint64_t strip = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    bool lefthand = false;
    int x = 0;
    int y = 0;
    int right = 0;
    std::string text;

    bool matches(const TextKey& other, const char* otherText) const
    {
        return strip == other.strip && screenWidth == other.screenWidth &&
               screenHeight == other.screenHeight && lefthand == other.lefthand && x == other.x &&
               y == other.y && right == other.right && text == otherText;
    }
};

struct KeptText {
    bool used = false;
    TextKey key;
    PaintRecording pixels;
};

// The texts of a screen are the same from frame to frame (the score only now and then), so each is
// kept as its pixels. A text takes the place its key hashes to; one that meets another there pushes
// it out. Per thread, as each thread paints its own widgets.
constexpr size_t keptTexts = 128;

KeptText& keptTextFor(const TextKey& key, const char* text)
{
    thread_local KeptText kept[keptTexts];
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&](uint64_t v) { hash = (hash ^ v) * 1099511628211ull; };
    for (const char* c = text; *c; ++c)
        mix(static_cast<unsigned char>(*c));
    mix(key.strip);
    mix(static_cast<uint32_t>(key.x));
    mix(static_cast<uint32_t>(key.y));
    mix(static_cast<uint32_t>(key.right));
    mix(static_cast<uint32_t>(key.screenWidth) << 1 | key.lefthand);
    mix(static_cast<uint32_t>(key.screenHeight));
    return kept[hash % keptTexts];
}

// Bytes counted, not characters: a translated text arrives as Latin-1, so every byte is one cell.
int textLength(const char* text)
{
    return text ? static_cast<int>(std::strlen(text)) : 0;
}

// The glyphs one by one.
void drawTextAfresh(const GameWidget& game, QPainter& p, int x, int y, int right, const char* text)
{
    const bool wrap = x < right;
    const bool lefthand = game.lefthand;
    const QPixmap& strip = game.textPixmap[lefthand ? 1 : 0];
    int px = x;
    int py = y;
    for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; s++) {
        const unsigned char c = *s;
        if (hasGlyph(c)) {
            if (lefthand)
                p.drawPixmap(py, game.screenHeight - px - glyphWide, strip, 0, glyphWide * (lastGlyph - c),
                             glyphDeep, glyphWide);
            else
                p.drawPixmap(game.screenWidth - py - glyphDeep, px, strip, 0, glyphWide * (c - firstGlyph),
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

} // namespace

void GameWidget::drawPixmapText(QPainter& p, int x, int y, int right, const char* text) const
{
    if (!text)
        return;
    const QPixmap& strip = textPixmap[lefthand ? 1 : 0];
    TextKey key;
    key.strip = strip.generation();
    key.screenWidth = screenWidth;
    key.screenHeight = screenHeight;
    key.lefthand = lefthand;
    key.x = x;
    key.y = y;
    key.right = right;
    KeptText& kept = keptTextFor(key, text);
    const bool same = kept.used && kept.key.matches(key, text);
    if (!same) {
        key.text = text;
        kept.key = std::move(key);
        kept.used = true;
    }
    korvane::drawKept(p, kept.pixels, same, [&] { drawTextAfresh(*this, p, x, y, right, text); });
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
