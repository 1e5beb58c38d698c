// The handedness kept between runs: read and written in process, and across runs of the program.
#include "config.h"
#include "gamewidget.h"
#include "korvane.h"
#include "korvane_run.h"
#include "qapplication.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using korvanerun::readFile;
using korvanerun::runScript;
using korvanerun::TempDir;
using korvanerun::writeFile;

fs::path settingsFile()
{
    return Config("Korvane", Config::User).path();
}

class SettingsTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::error_code ignored;
        fs::remove(settingsFile(), ignored);
    }
    void TearDown() override { SetUp(); }
};

TEST_F(SettingsTest, OnlyTheNumberOneReadsAsLeftHanded)
{
    struct Case {
        const char* stored; // null: no file at all
        bool lefthand;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"[Settings]\nLefthand=1\n", true},
        {"[Settings]\nLefthand=0\n", false},
        {"[Settings]\nLefthand=2\n", false},
        {"[Settings]\nLefthand=-1\n", false},
        {"[Settings]\nLefthand=x\n", false},
        {"[Settings]\nLefthand=true\n", false},
        {"[Settings]\nLefthand=\n", false},
        {"[Other]\nLefthand=1\n", false},
        {"[Settings]\nlefthand=1\n", false},
        {"\x01\xff[Settings\nLefthand=1=1\n\n\n", false},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.stored)
            writeFile(settingsFile(), c.stored);
        GameWidget game;
        EXPECT_EQ(game.lefthand, c.lefthand) << "stored: " << (c.stored ? c.stored : "(no file)");
    }
}

TEST_F(SettingsTest, EndingTheWidgetStoresTheHandAndKeepsTheRestOfTheFile)
{
    writeFile(settingsFile(), "# mine\n[Display]\nGamma=3\n[Settings]\nLefthand=0\nVolume=7\n");
    for (bool lefthand : {true, false, true}) {
        {
            GameWidget game;
            game.lefthand = lefthand;
        }
        GameWidget next;
        EXPECT_EQ(next.lefthand, lefthand);
    }
    Config kept("Korvane", Config::User);
    kept.setGroup("Display");
    EXPECT_EQ(kept.readNumEntry("Gamma", 0), 3);
    kept.setGroup("Settings");
    EXPECT_EQ(kept.readNumEntry("Volume", 0), 7);
    EXPECT_EQ(kept.readNumEntry("Lefthand", 5), 1);
    EXPECT_NE(readFile(settingsFile()).find("# mine"), std::string::npos);
}

// Flipping the display in a run does not store it at once: only the end of the run does.
TEST_F(SettingsTest, AFlipIsStoredOnlyWhenTheWidgetGoes)
{
    {
        GameWidget game;
        game.flipScreen();
        EXPECT_FALSE(fs::exists(settingsFile()));
    }
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// A host whose loop never returns ends one run and begins the next itself: the hand stored by the
// end of one run is the hand of the next, with no exec() around them.
TEST_F(SettingsTest, EndingARunStoresTheHandForTheNextRun)
{
    GameWidget* game = nullptr;
    qApp->setRun([&game] {
        auto window = std::make_unique<Korvane>();
        qApp->setMainWidget(window.get());
        window->showMaximized();
        game = window->gameWidget;
        return std::unique_ptr<QWidget>(std::move(window));
    });
    qApp->beginRun();
    ASSERT_TRUE(qApp->running());
    EXPECT_FALSE(game->lefthand);
    game->flipScreen();
    qApp->endRun();
    EXPECT_FALSE(qApp->running());
    EXPECT_NE(readFile(settingsFile()).find("Lefthand=1"), std::string::npos) << readFile(settingsFile());

    qApp->beginRun();
    EXPECT_TRUE(game->lefthand);
    qApp->endRun();
    qApp->endRun(); // a second end finds no run and does nothing
    qApp->setRun(nullptr);
}

// Lit pixels in the screen block [x0, x1) by [y0, y1).
int litPixels(const QPixmap& frame, int x0, int x1, int y0, int y1)
{
    int lit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            lit += (frame.pixel(x, y) & 0xffffff) != 0;
    return lit;
}

// On a 240x320 title page the logo stands at screen x 40 for the right hand and at 0 for the left;
// the strips beside it are otherwise black.
bool titleIsLeftHanded(const QPixmap& frame)
{
    const bool leftStripLit = litPixels(frame, 0, 16, 27, 292) > 0;
    const bool rightStripLit = litPixels(frame, 224, 240, 27, 292) > 0;
    EXPECT_NE(leftStripLit, rightStripLit) << "neither orientation's title page";
    return leftStripLit;
}

TEST(SettingsRuns, TheHandFlippedInOneRunIsInForceInTheNext)
{
    struct Case {
        const char* name;
        const char* ending;
    } endings[] = {
        {"Escape", "key Escape\n"},
        {"closed by the environment", "close\n"},
        {"end of the script", ""},
    };
    for (const Case& c : endings) {
        TempDir dir;
        const std::vector<std::pair<std::string, std::string>> env = {
            {"XDG_CONFIG_HOME", dir.path() / "config"}};

        auto first = runScript(dir.path(), std::string("wait 100\nkey Left\nwait 100\n") + c.ending, env);
        EXPECT_EQ(first.status, 0) << c.name << ": " << first.errors;
        Config stored((dir.path() / "config" / "Korvane.conf").string(), Config::File);
        stored.setGroup("Settings");
        EXPECT_EQ(stored.readNumEntry("Lefthand", -1), 1) << c.name;

        auto second = runScript(dir.path(), "wait 100\ngrab title.png\nkey Right\nkey Escape\n", env);
        EXPECT_EQ(second.status, 0) << c.name << ": " << second.errors;
        const QPixmap title = korvanerun::loadFrame(dir.path() / "title.png");
        ASSERT_EQ(title.width(), 240) << c.name;
        EXPECT_TRUE(titleIsLeftHanded(title)) << c.name;

        // Flipped back in the second run: right-handed again in a third.
        runScript(dir.path(), "wait 100\ngrab again.png\n", env);
        const QPixmap again = korvanerun::loadFrame(dir.path() / "again.png");
        ASSERT_EQ(again.width(), 240) << c.name;
        EXPECT_FALSE(titleIsLeftHanded(again)) << c.name;
    }
}

TEST(SettingsRuns, AnUnwritableStoreLeavesTheProgramRunningAndTheFileAlone)
{
    TempDir dir;
    // The settings folder would have to be made below a regular file, which cannot be.
    const fs::path blocker = dir.path() / "blocker";
    writeFile(blocker, "not a folder\n");
    const std::vector<std::pair<std::string, std::string>> env = {{"XDG_CONFIG_HOME", blocker / "config"}};

    auto run = runScript(dir.path(), "wait 100\nkey Left\nwait 500\ngrab flipped.png\nkey Escape\n", env);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(readFile(blocker), "not a folder\n");
    const QPixmap flipped = korvanerun::loadFrame(dir.path() / "flipped.png");
    ASSERT_EQ(flipped.width(), 240);
    EXPECT_TRUE(titleIsLeftHanded(flipped));
}

} // namespace
