// The program as a whole: its main window, and the real binary played by script on the offscreen
// host, checked at a few named pixels of its frames.
#include "config.h"
#include "gamewidget.h"
#include "korvane.h"
#include "korvane_run.h"
#include "random.h"
#include "screen_probe.h"
#include "translation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using korvanerun::loadFrame;
using korvanerun::runScript;
using korvanerun::TempDir;
using screenprobe::Rgb;
using screenprobe::rgbAt;

const Rgb black{0, 0, 0};
const Rgb green{0, 255, 0};

TEST(MainWindow, HoldsTheGameUnderAnUntranslatedCaption)
{
    // The language is chosen at the first lookup after a reset.
    setenv("LANGUAGE", "de", 1);
    translation::reset();
    Korvane window;
    unsetenv("LANGUAGE");
    translation::reset();
    window.showMaximized();

    EXPECT_EQ(window.caption(), "Korvane");
    EXPECT_STREQ(window.className(), "Korvane");
    ASSERT_NE(window.gameWidget, nullptr);
    EXPECT_EQ(window.centralWidget(), window.gameWidget);
    EXPECT_EQ(window.gameWidget->parentWidget(), &window);
    EXPECT_TRUE(window.gameWidget->isVisible());
    EXPECT_EQ(window.gameWidget->state, GameWidget::Intro);
    // The game widget's first resize already carried the whole screen.
    EXPECT_EQ(window.gameWidget->screenWidth, 240);
    EXPECT_EQ(window.gameWidget->screenHeight, 320);
}

// Seeded from the clock in whole seconds, so two runs started within one second play alike.
TEST(MainWindow, SeedsTheGeneratorWithTheTimeInSeconds)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        korvane::seedRandom(before + 1);
        int first;
        {
            Korvane window;
            first = korvane::drawRandom();
        }
        if (std::time(nullptr) != before)
            continue; // a second boundary fell inside; try again
        korvane::seedRandom(static_cast<unsigned>(before));
        EXPECT_EQ(first, korvane::drawRandom());
        return;
    }
    FAIL() << "no attempt fell within one second";
}

// Whether the ship's image stands whole with its top-left corner at screen (x, y).
bool shipAt(const QPixmap& frame, const QPixmap& ship, int x, int y)
{
    return screenprobe::matchImage(frame, ship, x, y).whole();
}

// On a 240x320 screen held right-handed: the ship at rest on beam 4 has its corner at (0, 143); the
// guns bar runs along screen rows 50 to 99 at columns 232 to 239, the bombs bar along rows 160 to 209
// at columns 222 to 229, each filled in proportion from row 50 or 160.
TEST(ProgramRun, StartsPlaysAndQuitsOnEscape)
{
    TempDir dir;
    const std::string script = "wait 200\ngrab intro.png\n"
                               "key Space\nwait 50\ngrab start.png\n"
                               "key Right\nkey Left\nwait 50\ngrab shot.png\n"
                               "key Down\nwait 500\ngrab moved.png\n"
                               "key Escape\nwait 1000\ngrab never.png\n";
    auto run = runScript(dir.path(), script, {{"XDG_CONFIG_HOME", dir.path() / "config"}}, {"-seed", "1"});
    ASSERT_EQ(run.status, 0) << run.errors;

    const QPixmap intro = loadFrame(dir.path() / "intro.png");
    const QPixmap start = loadFrame(dir.path() / "start.png");
    const QPixmap shot = loadFrame(dir.path() / "shot.png");
    const QPixmap moved = loadFrame(dir.path() / "moved.png");
    ASSERT_EQ(start.width(), 240);
    ASSERT_EQ(start.height(), 320);
    const GameWidget pictures; // only for its loaded ship
    const QPixmap& ship = pictures.shipPixmap[0];

    EXPECT_FALSE(shipAt(intro, ship, 0, 143));
    EXPECT_TRUE(shipAt(start, ship, 0, 143));
    EXPECT_EQ(rgbAt(start, 235, 97), green) << "guns full";
    EXPECT_EQ(rgbAt(start, 225, 165), green) << "one bomb of three";

    // Right fired (10 guns spent), Left dropped the only bomb.
    EXPECT_TRUE(shipAt(shot, ship, 0, 143));
    EXPECT_EQ(rgbAt(shot, 235, 97), black) << "guns below full";
    EXPECT_EQ(rgbAt(shot, 235, 90), green);
    EXPECT_EQ(rgbAt(shot, 225, 165), black) << "no bomb left";

    // Down jumped a beam toward larger x: the ship has left beam 4.
    EXPECT_FALSE(shipAt(moved, ship, 0, 143));

    // Escape ended the run at once, and the hand was stored on the way out.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "never.png"));
    Config stored((dir.path() / "config" / "Korvane.conf").string(), Config::File);
    stored.setGroup("Settings");
    EXPECT_EQ(stored.readNumEntry("Lefthand", -1), 0);
}

// Lit pixels in the screen block [x0, x1) by [y0, y1).
int litPixels(const QPixmap& frame, int x0, int x1, int y0, int y1)
{
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            lit += !rgbAt(frame, x, y).isBlack();
    return lit;
}

// Right-handed on 240x320 the start prompt lies along screen columns 17 to 25. The English one
// (20 characters) spans rows 90 to 228, the German one (27) rows 66 to 253. On the second page the
// heading's tenth character, rows 128 to 133 at columns 211 to 219, is there only in English.
TEST(ProgramRun, SpeaksGermanWhenAskedEvenUnderTheCLocale)
{
    struct Case {
        const char* language;
        const char* lang;
        bool german;
    } cases[] = {
        {"de", "", true}, {"de", "C.UTF-8", true},  {"de_DE:en", "C", true},
        {"", "C", false}, {"fr", "C.UTF-8", false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto run = runScript(dir.path(), "wait 100\ngrab title.png\nkey Down\nwait 100\ngrab controls.png\n",
                             {{"XDG_CONFIG_HOME", dir.path() / "config"},
                              {"LANGUAGE", c.language},
                              {"LANG", c.lang},
                              {"LC_ALL", ""},
                              {"LC_MESSAGES", ""}});
        const std::string where = std::string("LANGUAGE=") + c.language + " LANG=" + c.lang;
        ASSERT_EQ(run.status, 0) << where << ": " << run.errors;
        const QPixmap title = loadFrame(dir.path() / "title.png");
        const QPixmap controls = loadFrame(dir.path() / "controls.png");
        ASSERT_EQ(title.width(), 240) << where;
        ASSERT_EQ(controls.width(), 240) << where;

        EXPECT_EQ(litPixels(title, 17, 26, 66, 89) > 0, c.german) << where;
        EXPECT_GT(litPixels(title, 17, 26, 90, 229), 0) << where;
        EXPECT_EQ(litPixels(controls, 211, 220, 128, 134) > 0, !c.german) << where;
    }
}

} // namespace
