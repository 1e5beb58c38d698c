// The initials entry and the best-games table: keys and taps in, state out, and their cards drawn in
// the game's own font and turned as the game turns its text.
#include "game_fixture.h"
#include "qnamespace.h"
#include "scorecard.h"
#include "scoretable.h"
#include "screen_probe.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using games::Entry;
using games::Table;

Entry typed(Entry e, const std::vector<int>& keys, bool lefthand = false)
{
    for (int k : keys)
        e = games::enterKey(e, k, lefthand);
    return e;
}

TEST(InitialsEntry, TurnsMovesAndConfirmsAsTheHandHoldsTheDevice)
{
    // The device's keys for the player's up, down, left and right, in each hand.
    struct Hand {
        bool lefthand;
        int up, down, left, right;
    } hands[] = {
        {false, Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_Down},
        {true, Qt::Key_Left, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up},
    };
    for (const Hand& h : hands) {
        SCOPED_TRACE(h.lefthand ? "left hand" : "right hand");
        struct Case {
            std::vector<int> keys;
            const char* initials;
            int at;
            bool done;
        } cases[] = {
            {{}, "AAA", 0, false},
            {{h.up}, "BAA", 0, false},
            {{h.down}, " AA", 0, false},         // below A comes the blank
            {{h.down, h.down}, "9AA", 0, false}, // then the digits
            {{h.right, h.up, h.up, h.right, h.down}, "AC ", 2, false},
            {{h.right, h.right, h.right, h.right}, "AAA", 2, false}, // the last letter stays the last
            {{h.left}, "AAA", 0, false},
            {{'K', 'V', '7', 'X'}, "KVX", 2, false}, // typed letters move on and stay on the last
            {{'K', Qt::Key_Backspace, 'Z'}, "ZAA", 1, false},
            {{h.up, Qt::Key_Space}, "BAA", 0, true},
            {{h.up, Qt::Key_Return, h.up}, "BAA", 0, true}, // nothing changes once confirmed
            {{Qt::Key_Enter}, "AAA", 0, true},
            {{Qt::Key_Escape}, "AAA", 0, true},
            {{Qt::Key_Tab, Qt::Key_M + 100}, "AAA", 0, true},
        };
        for (const Case& c : cases) {
            const Entry e = typed(Entry{}, c.keys, h.lefthand);
            EXPECT_EQ(e.initials, c.initials) << c.keys.size() << " keys";
            EXPECT_EQ(e.at, c.at) << c.initials;
            EXPECT_EQ(e.done, c.done) << c.initials;
        }
    }
    // Up from the blank wraps round to A; the cycle holds every letter once.
    Entry blank = games::startEntry("   ");
    EXPECT_EQ(games::enterKey(blank, Qt::Key_Right, false).initials, "A  ");
    EXPECT_EQ(std::string(games::initialsCycle).size(), 26u + 10u + 1u);
}

TEST(InitialsEntry, OffersTheLastInitialsAndTakesTaps)
{
    EXPECT_EQ(games::startEntry("KV").initials, "KV ");
    EXPECT_EQ(games::startEntry("XYZ").initials, "XYZ");
    for (const char* bad : {"", "abc", "ABCD", "A-B"})
        EXPECT_EQ(games::startEntry(bad).initials, "AAA") << bad;

    games::Tap second;
    second.letter = 1;
    Entry e = games::enterTap(games::enterTap(Entry{}, second), second);
    EXPECT_EQ(e.initials, "ACA");
    EXPECT_EQ(e.at, 1);
    games::Tap ok;
    ok.ok = true;
    EXPECT_TRUE(games::enterTap(e, ok).done);
    EXPECT_EQ(games::enterTap(e, games::Tap{}).initials, "ACA");
}

TEST(BestGamesTableKeys, SelectsTurnsPagesWatchesAndCloses)
{
    const int best = 3, recent = 5;
    auto after = [&](const std::vector<int>& keys, bool lefthand = false) {
        Table t;
        for (int k : keys)
            t = games::tableKey(t, k, lefthand, best, recent);
        return t;
    };
    // Right hand: the device's Down is the player's right (next page), Left is down a row.
    struct Case {
        std::vector<int> keys;
        games::Page page;
        int selected, watch;
        bool closed;
    } cases[] = {
        {{}, games::Page::Best, 0, -1, false},
        {{Qt::Key_Left, Qt::Key_Left}, games::Page::Best, 2, -1, false},
        {{Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left}, games::Page::Best, 2, -1, false},
        {{Qt::Key_Right}, games::Page::Best, 0, -1, false},
        {{Qt::Key_Left, Qt::Key_Space}, games::Page::Best, 1, 1, false},
        {{Qt::Key_Down, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Return},
         games::Page::Recent,
         4,
         4,
         false},
        {{Qt::Key_Left, Qt::Key_Down}, games::Page::Recent, 0, -1, false},
        {{Qt::Key_Escape}, games::Page::Best, 0, -1, true},
        {{Qt::Key_Tab}, games::Page::Best, 0, -1, true},
        {{'H'}, games::Page::Best, 0, -1, true},
        {{'K', Qt::Key_Backspace}, games::Page::Best, 0, -1, false},
    };
    for (const Case& c : cases) {
        const Table t = after(c.keys);
        EXPECT_EQ(t.page, c.page) << c.keys.size();
        EXPECT_EQ(t.selected, c.selected) << c.keys.size();
        EXPECT_EQ(t.watch, c.watch) << c.keys.size();
        EXPECT_EQ(t.closed, c.closed) << c.keys.size();
    }
    EXPECT_EQ(after({Qt::Key_Right, Qt::Key_Right}, true).selected, 2);
    // An empty page has nothing to watch.
    EXPECT_EQ(games::tableKey(Table{}, Qt::Key_Space, false, 0, 0).watch, -1);
    EXPECT_EQ(games::tableKey(Table{}, Qt::Key_Left, false, 0, 0).selected, 0);

    // Taps: a row selects, the same row again watches, the title turns the page, off the card closes.
    games::Tap row2, title, off;
    row2.row = 2;
    title.page = true;
    off.outside = true;
    Table t = games::tableTap(Table{}, row2, best, recent);
    EXPECT_EQ(t.selected, 2);
    EXPECT_EQ(t.watch, -1);
    EXPECT_EQ(games::tableTap(t, row2, best, recent).watch, 2);
    EXPECT_EQ(games::tableTap(t, title, best, recent).page, games::Page::Recent);
    EXPECT_TRUE(games::tableTap(t, off, best, recent).closed);
    EXPECT_FALSE(games::tableTap(t, games::Tap{}, best, recent).closed);
}

class ScoreCardTest : public testgame::GameTest {};

// The game's own text routine as the reference: text on a card, presented at scale 1, must land
// where drawPixmapText puts the same text at the same logical place, in either hand.
TEST_F(ScoreCardTest, DrawsTheGamesOwnFontTurnedForEitherHand)
{
    for (bool lefthand : {false, true}) {
        SCOPED_TRACE(lefthand ? "left hand" : "right hand");
        game->lefthand = lefthand;
        const Entry entry = games::startEntry("K9Z");
        const games::Card card = games::drawEntryCard(*game, entry, 1234);
        ASSERT_EQ(games::cardScale(card, 320, 240), 1);
        const QPixmap shown = games::presentCard(card, QSize(240, 320), lefthand);
        ASSERT_EQ(shown.width(), 240);

        // The title's first line is drawn by the card at its centre, 8 pixels below its top edge.
        const int left = (320 - card.picture.width()) / 2, top = (240 - card.picture.height()) / 2;
        const std::string title = "NEW BEST GAME";
        const int titleLeft = left + (card.picture.width() - (7 * static_cast<int>(title.size()) - 1)) / 2;
        EXPECT_TRUE(screenprobe::showsGameText(*game, shown, titleLeft, top + 8, title, 101));
        // Outside the card the picture is clear, so the dimmed frame shows.
        EXPECT_EQ(shown.pixel(0, 0), 0u);
        EXPECT_EQ(shown.pixel(239, 319), 0u);
    }
}

TEST_F(ScoreCardTest, TapsLandOnWhatTheCardShowsThere)
{
    for (QSize screen : {QSize(240, 320), QSize(1080, 1920)}) {
        for (bool lefthand : {false, true}) {
            game->lefthand = lefthand;
            const games::Card card = games::drawEntryCard(*game, Entry{}, 10);
            const QPixmap shown = games::presentCard(card, screen, lefthand);
            const int scale = games::cardScale(card, screen.height(), screen.width());
            // Every spot, pressed at its centre on the device, is found again; a corner is off the card.
            for (const games::HotSpot& s : card.spots) {
                // The spot's centre in the reading frame, turned onto the device as presentCard turns.
                const int left = (screen.height() - card.picture.width() * scale) / 2;
                const int top = (screen.width() - card.picture.height() * scale) / 2;
                const int x = left + (s.area.x + s.area.w / 2) * scale,
                          y = top + (s.area.y + s.area.h / 2) * scale;
                const QPoint device =
                    lefthand ? QPoint(y, screen.height() - 1 - x) : QPoint(screen.width() - 1 - y, x);
                const games::Tap tap = games::tapOnCard(card, screen, lefthand, device);
                EXPECT_EQ(tap.letter, s.tap.letter);
                EXPECT_EQ(tap.ok, s.tap.ok);
                // The card's panel is drawn where the spot is.
                EXPECT_NE(shown.pixel(device.x(), device.y()), 0u);
            }
            EXPECT_TRUE(games::tapOnCard(card, screen, lefthand, QPoint(0, 0)).outside);
        }
    }
}

} // namespace
