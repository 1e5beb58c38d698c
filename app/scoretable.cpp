#include "scoretable.h"

#include "qnamespace.h"

#include <algorithm>
#include <cstring>

namespace games {

namespace {

constexpr int cycleLength = static_cast<int>(sizeof initialsCycle) - 1;
constexpr int lastLetter = static_cast<int>(initialsLength) - 1;
// The H key: H for high scores, beside Tab on a keyboard without one.
constexpr int keyH = 'H';

int cycleIndex(char c)
{
    const char* at = std::strchr(initialsCycle, c);
    return at && c ? static_cast<int>(at - initialsCycle) : 0;
}

int rowsOn(Page page, int bestRows, int recentRows, int worldRows)
{
    return page == Page::Best ? bestRows : page == Page::Recent ? recentRows : std::max(worldRows, 0);
}

// The page `step` pages on from `page`, round the pages there are.
Page turned(Page page, int step, bool world)
{
    const int pages = world ? 3 : 2;
    return static_cast<Page>((static_cast<int>(page) + step + pages) % pages);
}

} // namespace

PlayerKey playerKey(int code, bool lefthand)
{
    // Held sideways the text reads along the device's long side: for the right hand its Down key
    // points along the text and its Right key up the page; the left hand holds it the other way round.
    switch (code) {
    case Qt::Key_Up:
        return {lefthand ? Move::Right : Move::Left};
    case Qt::Key_Down:
        return {lefthand ? Move::Left : Move::Right};
    case Qt::Key_Left:
        return {lefthand ? Move::Up : Move::Down};
    case Qt::Key_Right:
        return {lefthand ? Move::Down : Move::Up};
    case Qt::Key_Space:
        return {Move::Fire};
    case Qt::Key_Enter:
    case Qt::Key_Return:
        return {Move::Enter};
    case Qt::Key_Backspace:
        return {Move::Back};
    case Qt::Key_Escape:
    case Qt::Key_Tab:
        return {Move::Close};
    default:
        break;
    }
    // Letters arrive coded by their capital.
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9'))
        return {Move::Letter, static_cast<char>(code)};
    return {};
}

bool opensTable(int code)
{
    return code == Qt::Key_Tab || code == keyH;
}

Entry startEntry(const std::string& last)
{
    Entry entry;
    if (decodeInitials(last))
        entry.initials = (last + "   ").substr(0, initialsLength);
    return entry;
}

Entry enterKey(Entry entry, int code, bool lefthand)
{
    if (entry.done)
        return entry;
    const PlayerKey key = playerKey(code, lefthand);
    char& letter = entry.initials[static_cast<size_t>(entry.at)];
    switch (key.move) {
    case Move::Up:
        letter = initialsCycle[(cycleIndex(letter) + 1) % cycleLength];
        break;
    case Move::Down:
        letter = initialsCycle[(cycleIndex(letter) + cycleLength - 1) % cycleLength];
        break;
    case Move::Left:
    case Move::Back:
        entry.at = std::max(entry.at - 1, 0);
        break;
    case Move::Right:
        entry.at = std::min(entry.at + 1, lastLetter);
        break;
    case Move::Letter:
        letter = key.letter;
        entry.at = std::min(entry.at + 1, lastLetter);
        break;
    // Escape too: the game is kept either way, under the initials shown.
    case Move::Fire:
    case Move::Enter:
    case Move::Close:
        entry.done = true;
        break;
    case Move::None:
        break;
    }
    return entry;
}

Table tableKey(Table table, int code, bool lefthand, int bestRows, int recentRows, int worldRows)
{
    if (table.closed)
        return table;
    const int rows = rowsOn(table.page, bestRows, recentRows, worldRows);
    const PlayerKey key = playerKey(code, lefthand);
    switch (key.move) {
    case Move::Up:
        table.selected = std::max(table.selected - 1, 0);
        break;
    case Move::Down:
        table.selected = std::max(std::min(table.selected + 1, rows - 1), 0);
        break;
    case Move::Left:
    case Move::Right:
        table.page = turned(table.page, key.move == Move::Right ? 1 : -1, worldRows >= 0);
        table.selected = 0;
        break;
    case Move::Fire:
    case Move::Enter:
        if (table.selected < rows)
            table.watch = table.selected;
        break;
    case Move::Close:
        table.closed = true;
        break;
    case Move::Letter:
        if (opensTable(code))
            table.closed = true;
        break;
    case Move::Back:
    case Move::None:
        break;
    }
    return table;
}

Entry enterTap(Entry entry, const Tap& tap)
{
    if (entry.done)
        return entry;
    if (tap.ok) {
        entry.done = true;
    } else if (tap.letter >= 0 && tap.letter <= lastLetter) {
        entry.at = tap.letter;
        char& letter = entry.initials[static_cast<size_t>(tap.letter)];
        letter = initialsCycle[(cycleIndex(letter) + 1) % cycleLength];
    }
    return entry;
}

Table tableTap(Table table, const Tap& tap, int bestRows, int recentRows, int worldRows)
{
    if (table.closed)
        return table;
    if (tap.page) {
        table.page = turned(table.page, 1, worldRows >= 0);
        table.selected = 0;
    } else if (tap.row >= 0 && tap.row < rowsOn(table.page, bestRows, recentRows, worldRows)) {
        // The first tap selects a row, a second on the same row watches it.
        if (tap.row == table.selected)
            table.watch = tap.row;
        table.selected = tap.row;
    } else if (tap.outside) {
        // Off the card: the way out that a touch screen has.
        table.closed = true;
    }
    return table;
}

} // namespace games
