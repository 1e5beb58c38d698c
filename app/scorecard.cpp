#include "scorecard.h"

#include "gamewidget.h"
#include "overlay.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace games {

namespace {

// The game's font: glyphs for the codes 33 to 90, 6 by 9 pixels, 7 apart along a line, lines 10
// apart. The right hand's strip holds each glyph turned a quarter turn, 9 wide and 6 deep.
constexpr int firstGlyph = 33;
constexpr int lastGlyph = 90;
constexpr int glyphWide = 6;
constexpr int glyphDeep = 9;
constexpr int advance = 7;
constexpr int lineStep = 10;

// The card's panel: black with a grey rim, text this far inside it.
constexpr uint32_t panel = 0xff000000u;
constexpr uint32_t rim = 0xff707070u;
// The game's yellow marks what is selected, as its gauges mark a low value.
constexpr uint32_t yellow = 0xffffff00u;
constexpr int margin = 8;

constexpr int tableWidth = 300;
// As wide as the table: the entry opens over the game-over screen, whose statistics are centred
// right of its column of images and reach past a narrower card's edge (a line's last characters
// would stand beside the card, dimmed). So wide, it covers whole every line it lies over.
constexpr int entryWidth = tableWidth;
constexpr int entryHeight = 104;
// The three letters, this many pixels apart, in cells twice the font's size.
constexpr int letterPitch = 28;
constexpr int letterScale = 2;

// Columns of a row: rank, initials, score, date, length.
constexpr int rankColumn = margin;
constexpr int initialsColumn = margin + 4 * advance;
constexpr int dateColumn = margin + 18 * advance;
constexpr int lengthRight = tableWidth - margin;
constexpr int rowsTop = margin + 3 * lineStep;
// Rows stand a little further apart than lines, so the frame round the selected one touches none.
constexpr int rowStep = lineStep + 3;

class Canvas {
public:
    Canvas(const GameWidget& game, int width, int height)
        : strip_(game.textPixmap[0]), card_{QPixmap(width, height), {}}
    {
        uint32_t* px = card_.picture.bits();
        std::fill(px, px + static_cast<size_t>(width) * height, panel);
        frame(QRect(0, 0, width, height), rim);
    }

    int width() const { return card_.picture.width(); }

    void fill(QRect r, uint32_t colour)
    {
        for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, card_.picture.height()); ++y)
            for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, width()); ++x)
                card_.picture.setPixel(x, y, colour);
    }
    void frame(QRect r, uint32_t colour)
    {
        fill(QRect(r.x, r.y, r.w, 1), colour);
        fill(QRect(r.x, r.y + r.h - 1, r.w, 1), colour);
        fill(QRect(r.x, r.y, 1, r.h), colour);
        fill(QRect(r.x + r.w - 1, r.y, 1, r.h), colour);
    }

    // One line of text with its left end at x, in the font's own pixels, each `scale` times as
    // large. A character without a glyph takes a blank cell.
    void text(int x, int y, const std::string& line, int scale = 1)
    {
        for (unsigned char c : line) {
            if (c >= firstGlyph && c <= lastGlyph && !strip_.isNull())
                glyph(x, y, c, scale);
            x += advance * scale;
        }
    }
    void centred(int y, const std::string& line, int scale = 1)
    {
        text((width() - textWidth(line, scale)) / 2, y, line, scale);
    }
    void rightAligned(int right, int y, const std::string& line)
    {
        text(right - textWidth(line, 1), y, line);
    }
    static int textWidth(const std::string& line, int scale)
    {
        return line.empty() ? 0 : (advance * static_cast<int>(line.size()) - 1) * scale;
    }

    void spot(QRect area, Tap tap) { card_.spots.push_back({area, tap}); }
    Card take() { return std::move(card_); }

private:
    void glyph(int x, int y, unsigned char c, int scale)
    {
        // Strip pixel (8 - gy, 6 * (c - 33) + gx) is the upright glyph's (gx, gy).
        const int top = glyphWide * (c - firstGlyph);
        if (top + glyphWide > strip_.height() || strip_.width() < glyphDeep)
            return;
        for (int gy = 0; gy < glyphDeep; ++gy) {
            for (int gx = 0; gx < glyphWide; ++gx) {
                const uint32_t p = strip_.pixel(glyphDeep - 1 - gy, top + gx);
                // The font's clear pixels leave the panel as it is.
                if (p >> 24 == 0)
                    continue;
                fill(QRect(x + gx * scale, y + gy * scale, scale, scale), p | 0xff000000u);
            }
        }
    }

    const QPixmap& strip_;
    Card card_;
};

// A game kept before its initials were entered shows dashes in their place.
std::string initialsText(const Game& g)
{
    return g.initials.empty() ? "---" : g.initials;
}

} // namespace

Card drawEntryCard(const GameWidget& game, const Entry& entry, int score)
{
    Canvas c(game, entryWidth, entryHeight);
    c.centred(margin, "NEW BEST GAME");
    c.centred(margin + lineStep + 4, "SCORE " + std::to_string(score));
    const int lettersLeft = (entryWidth - (letterPitch * (static_cast<int>(initialsLength) - 1) +
                                           Canvas::textWidth("A", letterScale))) /
                            2;
    const int lettersTop = margin + 3 * lineStep;
    for (int i = 0; i < static_cast<int>(initialsLength); ++i) {
        const int x = lettersLeft + i * letterPitch;
        const char letter = entry.initials[static_cast<size_t>(i)];
        // A blank letter still shows where it is: an underscore stands in for it.
        c.text(x, lettersTop, std::string(1, letter == ' ' ? '_' : letter), letterScale);
        const QRect cell(x - 4, lettersTop - 4, glyphWide * letterScale + 8, glyphDeep * letterScale + 8);
        if (i == entry.at)
            c.frame(cell, yellow);
        Tap tap;
        tap.letter = i;
        c.spot(cell, tap);
    }
    c.centred(lettersTop + 28, "UP/DOWN: LETTER");
    const int okTop = entryHeight - margin - glyphDeep - 4;
    c.centred(okTop, "OK");
    const int okWide = Canvas::textWidth("OK", 1) + 12;
    const QRect ok((entryWidth - okWide) / 2, okTop - 4, okWide, glyphDeep + 7);
    c.frame(ok, rim);
    Tap tap;
    tap.ok = true;
    c.spot(ok, tap);
    return c.take();
}

Card drawTableCard(const GameWidget& game, const Table& table, const std::vector<Game>& best,
                   const std::vector<Game>& recent, const board::World* world)
{
    const bool worldPage = table.page == Page::World && world;
    // The world page has one line more, what the board said of a game sent or fetched, in the room
    // its rows give up by standing a pixel closer; the card keeps its size as its pages turn.
    const int step = worldPage ? rowStep - 1 : rowStep;
    const int height = rowsTop + static_cast<int>(tableRows) * rowStep + 2 * lineStep + margin;
    Canvas c(game, tableWidth, height);
    const std::string title = worldPage                  ? "WORLD TABLE"
                              : table.page == Page::Best ? "BEST GAMES"
                                                         : "RECENT GAMES";
    c.centred(margin, title);
    Tap page;
    page.page = true;
    c.spot(QRect(0, 0, tableWidth, margin + lineStep), page);

    const int headTop = margin + 2 * lineStep - 3;
    c.text(rankColumn, headTop, "NO");
    c.text(initialsColumn, headTop, "NAME");
    c.rightAligned(dateColumn - 2 * advance, headTop, "SCORE");
    c.text(dateColumn, headTop, "DATE");
    c.rightAligned(lengthRight, headTop, "TIME");
    c.fill(QRect(margin, headTop + lineStep, tableWidth - 2 * margin, 1), rim);

    // One row: its rank, initials, score, date and length, and the place a tap selects it by.
    const auto row = [&](size_t i, long long rank, const std::string& initials, int score, long long ended,
                         int seconds) {
        const int y = rowsTop + static_cast<int>(i) * step;
        c.rightAligned(rankColumn + 2 * advance - 1, y, std::to_string(rank));
        c.text(initialsColumn, y, initials);
        c.rightAligned(dateColumn - 2 * advance, y, std::to_string(score));
        c.text(dateColumn, y, formatDate(ended));
        c.rightAligned(lengthRight, y, formatLength(seconds));
        const QRect area(margin - 3, y - 2, tableWidth - 2 * margin + 6, glyphDeep + 4);
        if (static_cast<int>(i) == table.selected)
            c.frame(area, yellow);
        Tap tap;
        tap.row = static_cast<int>(i);
        c.spot(area, tap);
    };
    if (worldPage) {
        if (world->rows.empty())
            c.centred(rowsTop + 4 * step, world->why);
        for (size_t i = 0; i < world->rows.size() && i < tableRows; ++i) {
            const board::Entry& e = world->rows[i];
            // The world's rank: the rows begin at the top of its table.
            row(i, e.rank, e.initials, e.score, e.date, e.seconds);
        }
        c.centred(rowsTop + static_cast<int>(tableRows) * step + 3, world->line);
    } else {
        const std::vector<Game>& rows = table.page == Page::Best ? best : recent;
        if (rows.empty())
            c.centred(rowsTop + 4 * rowStep, "NO GAMES YET");
        // The recent page numbers its games too: the rank is the row, not the score's place.
        for (size_t i = 0; i < rows.size() && i < tableRows; ++i)
            row(i, static_cast<long long>(i) + 1, initialsText(rows[i]), rows[i].score, rows[i].ended,
                rows[i].seconds);
    }
    c.centred(height - margin - glyphDeep, "FIRE: WATCH  TAB: CLOSE  LEFT/RIGHT: PAGE");
    return c.take();
}

int cardScale(const Card& card, int readingWidth, int readingHeight)
{
    return overlayScale(QSize(readingWidth, readingHeight),
                        QSize(card.picture.width(), card.picture.height()));
}

namespace {

// Where the card's top-left corner lies in the reading frame, and how large it is drawn.
struct Placement {
    int x;
    int y;
    int scale;
};

Placement place(const Card& card, QSize screen)
{
    // Held sideways: the reading frame is the screen's height across and its width down.
    const int readingWidth = screen.height(), readingHeight = screen.width();
    const int scale = cardScale(card, readingWidth, readingHeight);
    return {(readingWidth - card.picture.width() * scale) / 2,
            (readingHeight - card.picture.height() * scale) / 2, scale};
}

} // namespace

QPixmap presentCard(const Card& card, QSize screen, bool lefthand)
{
    QPixmap out(screen.width(), screen.height());
    if (out.isNull())
        return out;
    uint32_t* px = out.bits();
    std::fill(px, px + static_cast<size_t>(screen.width()) * screen.height(), 0u);
    const Placement at = place(card, screen);
    for (int cy = 0; cy < card.picture.height(); ++cy) {
        for (int cx = 0; cx < card.picture.width(); ++cx) {
            const uint32_t p = card.picture.pixel(cx, cy);
            for (int dy = 0; dy < at.scale; ++dy) {
                for (int dx = 0; dx < at.scale; ++dx) {
                    const int x = at.x + cx * at.scale + dx, y = at.y + cy * at.scale + dy;
                    // The game's turn: the right hand reads its lines from the screen's right edge
                    // leftward, the left hand from the left edge rightward, upside down.
                    const int sx = lefthand ? y : screen.width() - 1 - y;
                    const int sy = lefthand ? screen.height() - 1 - x : x;
                    if (sx >= 0 && sy >= 0 && sx < screen.width() && sy < screen.height())
                        px[static_cast<size_t>(sy) * screen.width() + sx] = p;
                }
            }
        }
    }
    return out;
}

Tap tapOnCard(const Card& card, QSize screen, bool lefthand, QPoint pressed)
{
    const int x = lefthand ? screen.height() - 1 - pressed.y() : pressed.y();
    const int y = lefthand ? pressed.x() : screen.width() - 1 - pressed.x();
    const Placement at = place(card, screen);
    const int cx = (x - at.x) / at.scale, cy = (y - at.y) / at.scale;
    Tap off;
    off.outside = true;
    if (x < at.x || y < at.y || cx >= card.picture.width() || cy >= card.picture.height())
        return off;
    for (const HotSpot& s : card.spots) {
        if (cx >= s.area.x && cy >= s.area.y && cx < s.area.x + s.area.w && cy < s.area.y + s.area.h)
            return s.tap;
    }
    return {};
}

} // namespace games
