// Translations the game did not write: formats that would crash snprintf, texts far too long, bytes
// the font has no letter for, lower case, and catalogues whose numbers point anywhere. Every screen
// is drawn with them; the statistics fall back to their own formats where a translated one is unsafe.
#include "catalogue_fixture.h"
#include "game_fixture.h"
#include "translation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const statisticFormats[] = {
    "GAME OVER AFTER %d SECONDS!", "YOU SCORED %d POINTS", "ENEMIES KILLED: %d",
    "MOTHERSHIPS DESTROYED: %d",   "BULLETS FIRED: %d",    "BOMBS DROPPED: %d",
};

const char* const introTexts[] = {
    "PRESS CURSOR UP/DOWN TO FLIP DISPLAY",
    "PRESS SPACE TO START",
    "NAVIGATING\n\nJUMP BETWEEN THE BEAMS USING  CURSOR UP/DOWN KEYS. USE SPACE OR CURSOR LEFT TO FIRE A "
    "BULLET, CURSOR RIGHT TO DROP A BOMB",
    "NAVIGATING\n\nJUMP BETWEEN THE BEAMS USING CURSOR UP/DOWN KEYS. USE SPACE OR CURSOR RIGHT TO FIRE A "
    "BULLET, CURSOR LEFT TO DROP A BOMB",
    "THE ENEMIES\n\nTHE MINERS TRY TO KILL YOU BY DROPPING A MINE ON THE BEAM YOU ARE USING\nTHE "
    "MOTHERSHIP HAS NO WEAPONS, BUT YOU GET A BONUS IF YOU DESTROY IT",
    "THIS BONUS INCREASES YOUR GUN STRENGTH",
    "THIS BONUS INCREASES YOUR SHIELD STRENGTH",
    "THIS BONUS INCREASES YOUR FUEL",
    "THIS BONUS GIVES YOU A BOMB THAT DESTROYS ALL ENEMIES",
    "THIS BONUS GIVES YOU AN EXTRA LIVE",
};

// A text as a .po string: quotes, backslashes and line breaks escaped, every other byte as it is.
std::string poString(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// Every character from U+0080 to U+00FF in UTF-8, which the catalogue turns into the Latin-1
// bytes 128 to 255.
std::string highBytes()
{
    std::string out;
    for (int c = 0x80; c <= 0xff; ++c) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    return out;
}

std::string repeated(const std::string& piece, size_t length)
{
    std::string out;
    while (out.size() < length)
        out += piece;
    out.resize(length);
    return out;
}

using Catalogue = std::vector<std::pair<std::string, std::string>>;

// Formats no statistic may be handed to snprintf with, one for each line.
Catalogue unsafeFormats()
{
    return {
        {statisticFormats[0], "SPIEL AUS NACH %s SEKUNDEN"},
        {statisticFormats[1], "%n PUNKTE"},
        {statisticFormats[2], "%d%d FEINDE"},
        {statisticFormats[3], "%99999d"},
        {statisticFormats[4], "SCHUESSE OHNE ZAHL"},
        {statisticFormats[5], "%ld %x %p %"},
    };
}

// Everything at once: the unsafe formats, and for the other texts lengths of 10,000 characters,
// every byte from 128 to 255, lower case and stray per cent signs.
Catalogue hostileCatalogue()
{
    Catalogue entries = unsafeFormats();
    entries.emplace_back(introTexts[0], repeated("SEHR LANGE ZEILE ", 10000));
    entries.emplace_back(introTexts[1], highBytes());
    entries.emplace_back(introTexts[2], repeated("OHNELEERZEICHEN", 10000));
    entries.emplace_back(introTexts[3], repeated("ZEILE\n", 10000));
    entries.emplace_back(introTexts[4], "die feinde\n\nkleinbuchstaben, die die schrift nicht hat");
    entries.emplace_back(introTexts[5], "%s%s%s%n%n");
    entries.emplace_back(introTexts[6], highBytes() + repeated(" A", 10000));
    entries.emplace_back(introTexts[7], std::string("T").append(repeated("\n", 100)).append("T"));
    entries.emplace_back(introTexts[8], repeated("%", 10000));
    entries.emplace_back(introTexts[9], "\t\x01\x02\x7f");
    return entries;
}

// The language "de", chosen through LANGUAGE, with catalogues of the test's making.
class HostileTranslation : public CatalogueFolder {
protected:
    void SetUp() override
    {
        CatalogueFolder::SetUp();
        setenv("LANGUAGE", "de", 1);
        std::filesystem::create_directories(mo().parent_path());
    }

    fs::path mo() const { return catalogue("de"); }

    void compile(const Catalogue& entries)
    {
        std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
        for (const auto& [original, translated] : entries)
            po += "\nmsgctxt \"GameWidget\"\nmsgid " + poString(original) + "\nmsgstr " +
                  poString(translated) + "\n";
        CatalogueFolder::compile("de", po);
    }
};

// Draws every screen in both hands at the device's size and at a tiny one, each with a frame of its
// own and a tick, statistics of many digits on the game-over screen.
void drawEveryScreen()
{
    struct Screen {
        GameWidget::States state;
        int stateTicks;
    } const screens[] = {
        {GameWidget::Intro, 0},   {GameWidget::Intro, 200},  {GameWidget::Intro, 400},
        {GameWidget::Playing, 1}, {GameWidget::GameOver, 1},
    };
    for (auto [width, height] : {std::pair{240, 320}, {320, 240}, {26, 26}}) {
        auto game = testgame::makeGameWidget(width, height);
        for (bool lefthand : {false, true}) {
            game->lefthand = lefthand;
            for (const Screen& s : screens) {
                game->start();
                game->score = 2147000000;
                game->gameTicks = 2147000000;
                game->enemiesKilled = game->bulletsFired = 1234567890;
                game->switchState(s.state);
                game->stateTicks = s.stateTicks;
                game->repaint(false);
                game->timerTick();
            }
        }
    }
}

QPixmap gameOverFrame()
{
    auto game = testgame::makeGameWidget(240, 320);
    // The hand the last widget stored would otherwise carry over.
    game->lefthand = false;
    game->start();
    game->score = 12345;
    game->gameTicks = 20 * 321;
    game->enemiesKilled = 77;
    game->mothershipsDestroyed = 2;
    game->bulletsFired = 999;
    game->bombsDropped = 5;
    game->switchState(GameWidget::GameOver);
    game->drawGameOver();
    return *game->buffer;
}

// The band of the six statistics lines on a right-handed 240x320 screen: logical y from 15 to 155,
// screen columns 240 - y; the prompts and the picture column lie outside it.
bool sameStatistics(const QPixmap& a, const QPixmap& b)
{
    for (int sx = 240 - 155; sx < 240 - 15; ++sx)
        for (int sy = 70; sy < 320; ++sy)
            if ((a.pixel(sx, sy) & 0xffffff) != (b.pixel(sx, sy) & 0xffffff))
                return false;
    return true;
}

} // namespace

TEST_F(HostileTranslation, EveryScreenIsDrawnWithAHostileCatalogue)
{
    compile(hostileCatalogue());
    // The catalogue is really in force: the texts come back translated, Latin-1 bytes and all.
    EXPECT_EQ(GameWidget::tr("PRESS SPACE TO START").bytes().size(), 128u);
    EXPECT_EQ(GameWidget::tr(introTexts[2]).bytes().size(), 10000u);
    drawEveryScreen();
}

TEST_F(HostileTranslation, UnsafeStatisticsFormatsFallBackToTheGamesOwn)
{
    const QPixmap untranslated = gameOverFrame();
    compile(unsafeFormats());
    for (const char* format : statisticFormats)
        ASSERT_NE(GameWidget::tr(format).bytes(), format) << "not translated: " << format;
    EXPECT_TRUE(sameStatistics(gameOverFrame(), untranslated));

    // A safe translation is used, and shows.
    compile({{statisticFormats[1], "SIE ERZIELTEN %d PUNKTE"}});
    EXPECT_FALSE(sameStatistics(gameOverFrame(), untranslated));
}

// Offsets that stay inside the file but point at the wrong things: into the header, into the tables
// themselves, overlapping, zero lengths; and offsets and lengths beyond the end.
TEST_F(HostileTranslation, ACatalogueWithBadOffsetsIsDrawnWithoutHarm)
{
    compile(hostileCatalogue());
    std::ifstream in(mo(), std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    ASSERT_GT(good.size(), 64u);
    auto word = [&](size_t offset) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | static_cast<unsigned char>(good[offset + k]);
        return v;
    };
    auto with = [](std::string bytes, size_t offset, uint32_t value) {
        const char little[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                                static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        bytes.replace(offset, 4, little, 4);
        return bytes;
    };
    const uint32_t count = word(8), originals = word(12), translations = word(16);
    const uint32_t size = static_cast<uint32_t>(good.size());
    std::vector<std::pair<std::string, std::string>> broken = {
        {"translations read the originals' table", with(good, 16, originals)},
        {"originals read the translations", with(good, 12, translations)},
        {"tables in the header", with(with(good, 12, 0), 16, 4)},
        {"tables at the very end", with(with(good, 12, size - 8), 16, size - 8)},
        {"tables past the end", with(good, 16, size + 1)},
        {"a count past the tables", with(good, 8, count + 1)},
        {"a count of 2^29", with(good, 8, 1u << 29)},
        {"big-endian magic", with(good, 0, 0xde120495u)},
        {"revision 2", with(good, 4, 2u << 16)},
    };
    for (uint32_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        broken.emplace_back("length " + n + " past the end", with(good, translations + 8 * i, size));
        broken.emplace_back("offset " + n + " past the end", with(good, translations + 8 * i + 4, size + 1));
        broken.emplace_back("offset " + n + " at the header", with(good, translations + 8 * i + 4, 0));
        broken.emplace_back("length " + n + " all of the file",
                            with(with(good, translations + 8 * i + 4, 0), translations + 8 * i, size));
        broken.emplace_back("original " + n + " reads 2^32-1", with(good, originals + 8 * i, 0xffffffffu));
    }
    for (const auto& [name, bytes] : broken) {
        SCOPED_TRACE(name);
        std::ofstream(mo(), std::ios::binary | std::ios::trunc) << bytes;
        translation::setLocaleDir(dir.string());
        for (const char* text : introTexts)
            GameWidget::tr(text);
        for (const char* format : statisticFormats)
            GameWidget::tr(format);
    }
    // Every screen once, for the most damaging of them: translations that are the raw tables.
    std::ofstream(mo(), std::ios::binary | std::ios::trunc) << with(good, 16, originals);
    translation::setLocaleDir(dir.string());
    drawEveryScreen();
}

// A FIFO where the catalogue should be is no translation, and reading it waits for no writer.
TEST_F(HostileTranslation, ACatalogueThatIsNotARegularFileIsNoTranslationAndNeverBlocks)
{
    if (mkfifo(mo().c_str(), 0644) != 0)
        GTEST_SKIP() << "no FIFOs here";
    EXPECT_EQ(translation::lookup("GameWidget", "PRESS SPACE"), "PRESS SPACE");
}
