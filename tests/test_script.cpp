// The offscreen host's script reader: what a good script becomes, and the first bad line of a bad one.
#include "qnamespace.h"
#include "script.h"

#include <gtest/gtest.h>

namespace {

// Each script line is checked in the parsed list by position, so blank lines, comments,
// indentation, a carriage return and a last line without a newline must neither add a command nor
// shift a line number.
TEST(Script, GoodScriptBecomesItsCommands)
{
    const char* text = "# a comment line\n"
                       "\n"
                       "  wait 100   # half a second of intro\n"
                       "key Space\n"
                       "key 0x1004\n"
                       "key 4101\n"
                       "key escape\n"
                       "press 10 20\r\n"
                       "release 0 0\n"
                       "resize 320 240\n"
                       "hide\n"
                       "show\n"
                       "grab  frames/first shot.png \n"
                       "grabview seen.png\n"
                       "viewkey pause\n"
                       "close";
    script::Result r = script::parse(text);
    ASSERT_TRUE(r.ok()) << r.errorLine << ": " << r.error;
    // This must stop the test on a mismatch: the loop below runs to the size of the parsed list
    // and uses the same index for the table of 14 rows, so a longer list would read past its end.
    ASSERT_EQ(r.commands.size(), 14u);
    using K = script::Kind;
    // A command without numbers must leave a and b at 0, not at values left over from an earlier
    // line. Key names and key numbers both end up as a key code in a.
    const struct {
        K kind;
        int line, a, b;
    } expected[] = {
        {K::Wait, 3, 100, 0},
        {K::Key, 4, Qt::Key_Space, 0},
        {K::Key, 5, Qt::Key_Return, 0},
        {K::Key, 6, Qt::Key_Enter, 0},
        {K::Key, 7, Qt::Key_Escape, 0},
        {K::Press, 8, 10, 20},
        {K::Release, 9, 0, 0},
        {K::Resize, 10, 320, 240},
        {K::Hide, 11, 0, 0},
        {K::Show, 12, 0, 0},
        {K::Grab, 13, 0, 0},
        {K::GrabView, 14, 0, 0},
        {K::ViewKey, 15, Qt::Key_Pause, 0},
        {K::Close, 16, 0, 0},
    };
    for (size_t i = 0; i < r.commands.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.commands[i].kind, expected[i].kind);
        EXPECT_EQ(r.commands[i].line, expected[i].line);
        EXPECT_EQ(r.commands[i].a, expected[i].a);
        EXPECT_EQ(r.commands[i].b, expected[i].b);
    }
    // A file name is the rest of the line, not one word: the space inside "first shot.png" stays,
    // while the two spaces before the name and the one after it are dropped. Index 10 is the grab,
    // after one wait, four keys, press, release, resize, hide and show.
    EXPECT_EQ(r.commands[10].file, "frames/first shot.png");
    EXPECT_EQ(r.commands[11].file, "seen.png");
}

TEST(Script, EmptyScriptHasNoCommands)
{
    // A script with nothing to do is a success, not an error, whether it is empty, has blank lines
    // or holds just a comment and a tab.
    for (const char* text : {"", "\n\n", "   # nothing\n\t\n"}) {
        script::Result r = script::parse(text);
        EXPECT_TRUE(r.ok());
        EXPECT_TRUE(r.commands.empty());
    }
}

TEST(Script, BadLineIsNamedWithItsNumberAndNothingIsKept)
{
    const struct {
        const char* text;
        int line;
        const char* error;
    } cases[] = {
        {"wait 10\n\njump 3", 3, "unknown command 'jump'"},
        {"Wait 10", 1, "unknown command 'Wait'"},
        {"wait", 1, "'wait' needs 1 argument"},
        {"wait 10 20", 1, "'wait': unexpected '20'"},
        {"wait ten", 1, "'wait': expected milliseconds from 0 to 14400000, got 'ten'"},
        {"wait -5", 1, "'wait': expected milliseconds from 0 to 14400000, got '-5'"},
        {"wait 14400001", 1, "'wait': expected milliseconds from 0 to 14400000, got '14400001'"},
        {"wait 999999999999999999999999", 1,
         "'wait': expected milliseconds from 0 to 14400000, got '999999999999999999999999'"},
        {"wait 14400000\nwait 1", 2, "'wait': the waits add up to more than 14400000 ms"},
        {"key", 1, "'key' needs 1 argument"},
        {"key Jump", 1, "unknown key 'Jump'"},
        {"key 0x", 1, "unknown key '0x'"},
        {"key 0x10000", 1, "unknown key '0x10000'"},
        {"key 0", 1, "unknown key '0'"},
        {"press 10", 1, "'press' needs 2 arguments"},
        {"press 10 20 30", 1, "'press': unexpected '30'"},
        {"release x 20", 1, "'release': expected a number from 0 to 8192, got 'x'"},
        {"press 10 -1", 1, "'press': expected a number from 0 to 8192, got '-1'"},
        {"resize 240 8193", 1, "'resize': expected a number from 0 to 8192, got '8193'"},
        {"hide now", 1, "'hide': unexpected 'now'"},
        {"close 1", 1, "'close': unexpected '1'"},
        {"grab", 1, "'grab' needs a file name"},
        {"grab # no name", 1, "'grab' needs a file name"},
        {"seed", 1, "'seed' needs 1 argument"},
        {"seed 1 2", 1, "'seed': unexpected '2'"},
        {"seed -1", 1, "'seed': expected a number from 0 to 4294967295, got '-1'"},
        {"seed 4294967296", 1, "'seed': expected a number from 0 to 4294967295, got '4294967296'"},
        {"wait 10\nseed 4", 2, "'seed' must come once, before every other command"},
        {"seed 4\nseed 4", 2, "'seed' must come once, before every other command"},
        {"setting Korvane Settings", 1, "'setting' needs a name, a group and a key"},
        {"seed 4\nwait 10\nsetting Korvane Settings Lefthand 1", 3,
         "'setting' must come before every other command"},
        {"initials", 1, "'initials' needs 1 argument"},
        {"initials AB C", 1, "'initials': unexpected 'C'"},
        {"initials ABCD", 1, "'initials': expected 1 to 3 of A-Z, 0-9 and _, got 'ABCD'"},
        {"initials ab", 1, "'initials': expected 1 to 3 of A-Z, 0-9 and _, got 'ab'"},
        {"initials A-B", 1, "'initials': expected 1 to 3 of A-Z, 0-9 and _, got 'A-B'"},
        {"initials AB\ninitials CD", 2, "'initials' must come once, before every other command"},
        {"seed 1\nkey Space\ninitials AB", 3, "'initials' must come once, before every other command"},
        // A replay cut off in the middle of a line, as a killed recorder can leave it.
        {"seed 7\nwait 50\nkey Sp", 3, "unknown key 'Sp'"},
        {"seed 7\nwait 50\npre", 3, "unknown command 'pre'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        script::Result r = script::parse(c.text);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.errorLine, c.line);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.commands.empty());
        EXPECT_FALSE(r.hasSeed);
        EXPECT_TRUE(r.settings.empty());
    }
}

TEST(Script, SeedLineBeforeTheCommandsFixesTheRandomNumbers)
{
    // Zero is a valid seed, so its presence needs a flag of its own: "seed 0" and a script without
    // a seed both give 0 and differ in hasSeed alone. The largest seed, 4294967295, needs all 32
    // bits of an unsigned. Seed lines aren't commands, hence 2 and not 3 in the second row.
    const struct {
        const char* text;
        bool hasSeed;
        unsigned seed;
        size_t commands;
    } cases[] = {
        {"seed 0\nwait 50", true, 0, 1},
        {"# recorded\n\n  seed 4294967295  # the largest\nkey Space\nwait 50", true, 4294967295u, 2},
        {"seed 12", true, 12, 0},
        {"wait 50", false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        script::Result r = script::parse(c.text);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.hasSeed, c.hasSeed);
        EXPECT_EQ(r.seed, c.seed);
        EXPECT_EQ(r.commands.size(), c.commands);
    }
}

TEST(Script, SettingLinesBeforeTheCommandsStandForTheStoredOnes)
{
    // The first three words are the name, the group and the key; whatever follows is the value,
    // with its inner space kept and the spaces around it dropped. The comment is removed before
    // that, so the second setting has no value at all.
    script::Result r = script::parse("seed 3\n"
                                     "setting Korvane Settings Lefthand 1\n"
                                     "setting Korvane Settings Missing   # none was stored\n"
                                     "setting Other Group Key  two words \n"
                                     "wait 50\n");
    ASSERT_TRUE(r.ok()) << r.error;
    ASSERT_EQ(r.settings.size(), 3u);
    // A setting recorded as not stored is kept as an entry with present false and an empty value,
    // instead of being left out, so that it can be told from one the script never mentions.
    const struct {
        const char *name, *group, *key;
        bool present;
        const char* value;
    } expected[] = {
        {"Korvane", "Settings", "Lefthand", true, "1"},
        {"Korvane", "Settings", "Missing", false, ""},
        {"Other", "Group", "Key", true, "two words"},
    };
    for (size_t i = 0; i < r.settings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.settings[i].name, expected[i].name);
        EXPECT_EQ(r.settings[i].group, expected[i].group);
        EXPECT_EQ(r.settings[i].key, expected[i].key);
        EXPECT_EQ(r.settings[i].present, expected[i].present);
        EXPECT_EQ(r.settings[i].value, expected[i].value);
    }
    // Only the wait counts: the seed and the settings are held apart from the timed commands.
    EXPECT_EQ(r.commands.size(), 1u);
}

TEST(Script, InitialsLineBeforeTheCommandsNamesThePlayer)
{
    // An underscore stands for a blank, which couldn't be written directly since spaces separate
    // words and are trimmed at the end: "A__" becomes an A and two blanks. Any one of a seed, a
    // setting or an initials line makes the script a replay, while commands alone don't. The
    // initials stay empty when no line gives them, even in a replay.
    const struct {
        const char* text;
        const char* initials;
        bool replay;
    } cases[] = {
        {"initials ABC\nwait 50", "ABC", true},
        {"seed 3\nsetting Korvane Settings Lefthand 1\ninitials Z9\nwait 50", "Z9", true},
        {"initials A__ # trailing blanks", "A  ", true},
        {"initials _", " ", true},
        {"initials 007", "007", true},
        {"wait 50", "", false},
        {"seed 3\nwait 50", "", true},
        {"setting Korvane Settings Sound 0\nwait 50", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        script::Result r = script::parse(c.text);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.initials, c.initials);
        EXPECT_EQ(r.isReplay(), c.replay);
    }
}

TEST(Script, AnErrorQuotesAtMostEightyCharactersWithControlBytesEscaped)
{
    // The text is a std::string because one input contains a zero byte, counted in by the explicit
    // length of 7. Bytes outside ASCII are escaped one at a time, so the two bytes of one accented
    // letter give two escapes. The last two rows fix the cut: exactly 80 characters are quoted
    // whole, and a longer word, here of 10 MiB, keeps 80 and gains three dots after the quote.
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"jump\x1b[2J", "unknown command 'jump\\x1b[2J'"},
        {std::string("key A\0B", 7), "unknown key 'A\\x00B'"},
        {"key \xc3\xa9", "unknown key '\\xc3\\xa9'"},
        {std::string(10 << 20, 'x'), "unknown command '" + std::string(80, 'x') + "'..."},
        {std::string(80, 'y'), "unknown command '" + std::string(80, 'y') + "'"},
    };
    for (const auto& c : cases) {
        // The trace shows the expected message, not the input, which would put 10 MiB into a
        // failure report.
        SCOPED_TRACE(c.error);
        script::Result r = script::parse(c.text);
        EXPECT_EQ(r.errorLine, 1);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(Script, BytesThatAreNotTextAreAnErrorNotACrash)
{
    // The length of 15 keeps the bytes from the zero onward. Without it the string would end after
    // "wait 1\n", a good script, and the bad second line would never reach the reader.
    std::string text("wait 1\n\0\xff\xfe key\n", 15);
    script::Result r = script::parse(text);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errorLine, 2);
}

} // namespace
