/*
 * The tests write small translation catalogues into a folder, point the lookup at it and compare
 * the bytes it returns. The fixture compiles a German and an Austrian catalogue, then sets the
 * language variables and calls setLocaleDir, which drops the earlier choice and any loaded
 * catalogue. Tests that change the environment or overwrite a catalogue must go through that call
 * again before the next lookup. A missing or unusable translation shows up as the original text
 * coming back, so many expectations equal the text passed in.
 */
#include "catalogue_fixture.h"
#include "paths.h"
#include "translation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// PRESS SPACE stands under two contexts and PLAIN under none, so a lookup that ignored the context
// would return a wrong entry. The euro sign has no Latin-1 code, while ¤ is 0xA4 there, which
// tests both outcomes of the conversion.
const char* germanPo = R"(msgid ""
msgstr "Content-Type: text/plain; charset=UTF-8\n"

msgctxt "GameWidget"
msgid "PRESS SPACE"
msgstr "LEERTASTE DRÜCKEN"

msgctxt "Other"
msgid "PRESS SPACE"
msgstr "ANDERS"

msgid "PLAIN"
msgstr "SCHLICHT"

msgctxt "GameWidget"
msgid "PRICE"
msgstr "5 € ODER 5 ¤"
)";

// Latin-1 bytes, written as the catalogue's own escapes.
const char* austrianPo = R"(msgid ""
msgstr "Content-Type: text/plain; charset=ISO-8859-1\n"

msgctxt "GameWidget"
msgid "PRESS SPACE"
msgstr "LEERTASTE DR\xdc\x43KEN, BITTE"
)";

// The German and Austrian catalogues, and the environment the language is chosen from.
class TranslationTest : public CatalogueFolder {
protected:
    void SetUp() override
    {
        CatalogueFolder::SetUp();
        compile("de", germanPo);
        compile("de_AT", austrianPo);
        // Comes last, so both catalogues are in place when the language is chosen.
        language("de", "", "", "C.UTF-8");
    }

    // Empty strings unset the variable. The lookup reads the environment once, so it is pointed at
    // the folder again, which makes it choose anew.
    void language(const char* languageList, const char* lcAll, const char* lcMessages, const char* lang)
    {
        // All four variables are written on every call, so nothing from the previous case or the
        // calling shell influences the choice.
        const std::pair<const char*, const char*> vars[] = {
            {"LANGUAGE", languageList}, {"LC_ALL", lcAll}, {"LC_MESSAGES", lcMessages}, {"LANG", lang}};
        for (auto [name, value] : vars)
            *value ? setenv(name, value, 1) : unsetenv(name);
        translation::setLocaleDir(dir.string());
    }
};

} // namespace

TEST_F(TranslationTest, TheContextSelectsTheTranslationInLatin1)
{
    // The literals are split after \xdc because a hex escape takes in every hex digit that
    // follows, and the C of CKEN is one. A null and an empty context both mean an entry without
    // context, but a named context does not fall back to one.
    const struct {
        const char* context;
        const char* text;
        std::string expected;
    } cases[] = {
        {"GameWidget", "PRESS SPACE",
         "LEERTASTE DR\xdc"
         "CKEN"},
        {"Other", "PRESS SPACE", "ANDERS"},
        {"Elsewhere", "PRESS SPACE", "PRESS SPACE"},
        {nullptr, "PRESS SPACE", "PRESS SPACE"},
        {nullptr, "PLAIN", "SCHLICHT"},
        {"", "PLAIN", "SCHLICHT"},
        {"GameWidget", "PLAIN", "PLAIN"},
        {"GameWidget", "PRICE", "5 ? ODER 5 \xa4"},
        {"GameWidget", "NOT IN THE CATALOGUE", "NOT IN THE CATALOGUE"},
        {"GameWidget", "", ""},
        {"GameWidget", nullptr, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translation::lookup(c.context, c.text), c.expected)
            << (c.context ? c.context : "(null)") << " / " << (c.text ? c.text : "(null)");
}

TEST_F(TranslationTest, TheLanguageComesFromTheEnvironmentEvenUnderTheCLocale)
{
    const std::string german = "LEERTASTE DR\xdc"
                               "CKEN",
                      austrian = "LEERTASTE DR\xdc"
                                 "CKEN, BITTE";
    // LANGUAGE is a list tried in order, so fr:de ends at de. Without it LC_ALL beats LC_MESSAGES,
    // which beats LANG. A name loses its codeset and modifier, then its territory:
    // de_CH.UTF-8@euro has no de_CH catalogue and ends at de. With LANGUAGE set to fr, the German
    // LANG is not consulted.
    const struct {
        const char *languageList, *lcAll, *lcMessages, *lang;
        std::string expected;
    } cases[] = {
        {"de", "", "", "", german},
        {"de", "C", "", "C", german},
        {"de", "C.UTF-8", "", "", german},
        {"fr:de", "", "", "", german},
        {"de_AT", "", "", "", austrian},
        {"de_CH.UTF-8@euro", "", "", "", german},
        {"", "", "", "de_AT.UTF-8", austrian},
        {"", "", "de_DE.UTF-8", "fr_FR", german},
        {"", "de_DE", "fr", "fr", german},
        {"", "C", "de_DE", "de_DE", "PRESS SPACE"},
        {"", "", "", "", "PRESS SPACE"},
        {"fr", "", "", "de_DE", "PRESS SPACE"},
        {"../de", "", "", "", "PRESS SPACE"},
    };
    for (const auto& c : cases) {
        language(c.languageList, c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(translation::lookup("GameWidget", "PRESS SPACE"), c.expected)
            << "LANGUAGE=" << c.languageList << " LC_ALL=" << c.lcAll << " LC_MESSAGES=" << c.lcMessages
            << " LANG=" << c.lang;
    }
}

TEST_F(TranslationTest, HostileCataloguesFallBackToTheText)
{
    std::ifstream in(catalogue("de"), std::ios::binary);
    const std::string good{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(good.size(), 28u);
    // Works on a copy and stores the value low byte first: 0x12345678 becomes 78 56 34 12.
    auto at = [](std::string s, size_t offset, uint32_t value) {
        for (int k = 0; k < 4; ++k)
            s[offset + k] = static_cast<char>(value >> (8 * k));
        return s;
    };
    // The patched words are the magic number at 0, the string count at 8 and the offsets of the
    // two string tables at 12 and 16. The word at 28 directly follows the header.
    std::vector<std::pair<std::string, std::string>> hostile = {
        {"empty", ""},
        {"header only", good.substr(0, 20)},
        {"huge count", at(good, 8, 0x7fffffffu)},
        {"originals past the end", at(good, 12, 0xfffffff0u)},
        {"translations past the end", at(good, 16, static_cast<uint32_t>(good.size()))},
        {"string length past the end", at(good, 28, 0xffffffffu)},
        {"wrong magic", at(good, 0, 0x12345678u)},
        {"high bytes", std::string(4096, '\xff')},
    };
    // Cuts at 1, 8, 15, 22 and so on fall at every position within a four-byte word, and the uncut
    // file is not among them.
    for (size_t cut = 1; cut < good.size(); cut += 7)
        hostile.emplace_back("cut at " + std::to_string(cut), good.substr(0, cut));
    for (const auto& [name, bytes] : hostile) {
        SCOPED_TRACE(name);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the lookup reads them.
        std::ofstream(catalogue("de"), std::ios::binary | std::ios::trunc) << bytes;
        translation::setLocaleDir(dir.string()); // forget the catalogue loaded before
        const std::string got = translation::lookup("GameWidget", "PRESS SPACE");
        // Some damage leaves this entry readable, so the translation is accepted too, but no third
        // result is.
        EXPECT_TRUE(got == "PRESS SPACE" || got == "LEERTASTE DR\xdc"
                                                   "CKEN")
            << got;
        EXPECT_EQ(translation::lookup("GameWidget", "UNKNOWN"), "UNKNOWN");
    }
}

TEST_F(TranslationTest, BrokenUtf8BecomesQuestionMarks)
{
    std::ifstream in(catalogue("de"), std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    // Each replacement is two bytes long, so the lengths and offsets stored in the catalogue stay
    // valid. Each bad byte gives its own question mark, even for e2 82, which begins a three-byte
    // sequence that the following C breaks off.
    const struct {
        const char* name;
        std::string replacement; // for the two bytes of the umlaut
        std::string expected;
    } cases[] = {
        {"overlong NUL", "\xc0\x80", "LEERTASTE DR??CKEN"},
        {"lone continuations", "\x9c\x9c", "LEERTASTE DR??CKEN"},
        {"cut sequence", "\xe2\x82", "LEERTASTE DR??CKEN"},
        {"overlong A", "\xc1\x81", "LEERTASTE DR??CKEN"},
    };
    const size_t umlaut = bytes.find("\xc3\x9c");
    // Without a match, replace would throw on the npos position.
    ASSERT_NE(umlaut, std::string::npos);
    for (const auto& c : cases) {
        std::string patched = bytes;
        patched.replace(umlaut, 2, c.replacement);
        std::ofstream(catalogue("de"), std::ios::binary | std::ios::trunc) << patched;
        translation::setLocaleDir(dir.string());
        EXPECT_EQ(translation::lookup("GameWidget", "PRESS SPACE"), c.expected) << c.name;
    }
}

TEST_F(TranslationTest, TheCatalogueIsLoadedOncePerLanguage)
{
    EXPECT_EQ(translation::lookup(nullptr, "PLAIN"), "SCHLICHT");
    // Replaced on disk, but the process keeps what it read.
    fs::remove(catalogue("de"));
    // No setLocaleDir call comes between the two lookups, since it would discard the loaded
    // catalogue.
    EXPECT_EQ(translation::lookup(nullptr, "PLAIN"), "SCHLICHT");
}

TEST_F(TranslationTest, TheBuildTreeCatalogueServesTheGame)
{
    const fs::path built = fs::path(testpaths::buildDir()) / "locale" / "de" / "LC_MESSAGES" / "korvane.mo";
    if (!fs::exists(built))
        GTEST_SKIP() << "no German catalogue built";
    language("de", "", "", "");
    // Must follow language, which points the lookup at the test folder.
    translation::reset(); // back to the folders the program itself looks in
    // A miss returns the text itself, so any different result proves a hit without fixing the
    // German wording.
    EXPECT_NE(translation::lookup("GameWidget", "PRESS SPACE TO START"), "PRESS SPACE TO START");
}
