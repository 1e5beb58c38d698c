/*
 * Settings files are read, changed and saved through Config here, and the result is judged by the
 * exact bytes left on disk. The fixture gives each test an empty folder with helpers to fill, read
 * and list it, while ScopedEnv bends the environment that decides where a user's settings live. A
 * file must be put down before its Config is made. Several tests never call write(), so a Config
 * sits in an inner scope and the file is compared after the brace, once destruction has saved it.
 * The failure tests call write() for its result, then check that the old content still stands.
 */
#include "child_process.h"
#include "config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards.
class ConfigTest : public testing::Test {
protected:
    // The process id and the test's name together keep runs side by side out of each other's
    // folders.
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("korvane-config-" + std::to_string(getpid()) + "-" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by a killed run may bear this name; its
        // files would upset expectOnlyEntries. Removing a missing folder is no error.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string& name = "k.conf") const { return (dir / name).string(); }

    // Binary mode keeps \r\n as it is on disk. A missing file reads as an empty string, so a test
    // that cares about the difference asks fs::exists.
    static std::string contents(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::string& path, const std::string& text)
    {
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before a Config opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Nothing but `expected` in the folder: no temporary file left behind.
    void expectOnlyEntries(std::initializer_list<std::string> expected) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted, and callers must
        // give theirs in byte order: ".real.conf.Young1", "k.conf", "real.conf".
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, std::vector<std::string>(expected));
    }

    fs::path dir;
};

// Sets (or, with nullopt, unsets) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        // The value is copied because the setenv or unsetenv below may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; callers pass literals.
    const char* name_;
    // Empty means the variable was not set before, which is restored by unsetting it and not by
    // setting an empty string.
    std::optional<std::string> old_;
};

} // namespace

TEST_F(ConfigTest, UserSettingsRoundTripThroughTheFileTheyName)
{
    ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "cfg").string()); // created on save
    {
        Config config("Korvane", Config::User);
        EXPECT_EQ(config.path(), (dir / "cfg" / "Korvane.conf").string());
        config.setGroup("Settings");
        // Nothing is on disk yet, so the default of 7 comes back.
        EXPECT_EQ(config.readNumEntry("Lefthand", 7), 7);
        config.writeEntry("Lefthand", true);
        config.writeEntry("Speed", -12);
        config.writeEntry("Name", QString("ace pilot"));
    }
    EXPECT_EQ(contents((dir / "cfg" / "Korvane.conf").string()),
              "[Settings]\nLefthand=1\nSpeed=-12\nName=ace pilot\n");
    {
        Config config("Korvane");
        config.setGroup("Settings");
        EXPECT_EQ(config.readNumEntry("Lefthand"), 1);
        EXPECT_EQ(config.readNumEntry("Speed"), -12);
        EXPECT_EQ(config.readEntry("Name").bytes(), "ace pilot");
        EXPECT_TRUE(config.readEntry("Missing").isNull());
        config.writeEntry("Lefthand", false);
    }
    Config config("Korvane");
    config.setGroup("Settings");
    // The default of 5 tells a stored 0 from a missing key: writing false keeps the key and does
    // not remove it.
    EXPECT_EQ(config.readNumEntry("Lefthand", 5), 0);
}

TEST_F(ConfigTest, OnlyWritingSaves)
{
    {
        Config config(file(), Config::File);
        config.setGroup("Settings");
        // Even a read that falls back to its default must not mark the settings as changed, or the
        // closing brace would create the file.
        config.readNumEntry("Lefthand");
    }
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(ConfigTest, NumbersAreWholeDecimalsOrTheDefault)
{
    // No row stores -99, so that result can only be the default. The limits are tried on both
    // sides: 2147483647 is read and 2147483648 is not. The lowest int is spelled as a subtraction
    // because 2147483648 alone does not fit an int.
    const struct {
        const char* stored;
        int expected;
    } cases[] = {
        {"1", 1},
        {"2", 2},
        {"-3", -3},
        {"+4", 4},
        {"  5  ", 5},
        {"01", 1},
        {"01x", -99},
        {"", -99},
        {"1.0", -99},
        {"0x10", -99},
        {"- 1", -99},
        {"+", -99},
        {"1 2", -99},
        {"yes", -99},
        {"1e3", -99},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", -99},
        {"-2147483649", -99},
        {"99999999999999999999", -99},
    };
    for (const auto& c : cases) {
        put(file(), std::string("[Settings]\nLefthand=") + c.stored + "\n");
        Config config(file(), Config::File);
        config.setGroup("Settings");
        EXPECT_EQ(config.readNumEntry("Lefthand", -99), c.expected) << '"' << c.stored << '"';
    }
}

TEST_F(ConfigTest, SavingKeepsEverythingElseAsItWas)
{
    // Each row gives the whole file before and after one write. A new key goes after its group's
    // last filled line, ahead of the blank one; a new group gets a blank line before it, and a
    // missing final newline is supplied first. Only the changed line loses its spacing: "Lefthand
    // = 0" becomes "Lefthand=1". An empty group name means the lines above the first header.
    const struct {
        const char* name;
        const char* before;
        const char* group;
        const char* key;
        const char* value;
        const char* after;
    } cases[] = {
        {"update in place", "# mine\n[Other]\nLefthand=5\n\n[Settings]\n; note\nLefthand=0\nSpeed=3\n",
         "Settings", "Lefthand", "1",
         "# mine\n[Other]\nLefthand=5\n\n[Settings]\n; note\nLefthand=1\nSpeed=3\n"},
        {"new key ends its group", "[Settings]\nSpeed=3\n\n[Other]\nx=1\n", "Settings", "Lefthand", "1",
         "[Settings]\nSpeed=3\nLefthand=1\n\n[Other]\nx=1\n"},
        {"new group at the end", "top=1\n[Other]\nx=1", "Settings", "Lefthand", "0",
         "top=1\n[Other]\nx=1\n\n[Settings]\nLefthand=0\n"},
        {"CRLF kept", "[Settings]\r\nLefthand=0\r\nSpeed=3\r\n", "Settings", "Lefthand", "1",
         "[Settings]\r\nLefthand=1\r\nSpeed=3\r\n"},
        {"CRLF for new lines", "[Other]\r\nx=1\r\n", "Settings", "Lefthand", "1",
         "[Other]\r\nx=1\r\n\r\n[Settings]\r\nLefthand=1\r\n"},
        {"no final newline", "[Settings]\nLefthand=0", "Settings", "Lefthand", "1", "[Settings]\nLefthand=1"},
        {"first duplicate updated", "[Settings]\nLefthand=0\nLefthand=2\n", "Settings", "Lefthand", "1",
         "[Settings]\nLefthand=1\nLefthand=2\n"},
        {"lines without = kept", "[Settings]\njunk line\n  =odd\nLefthand = 0\n", "Settings", "Lefthand", "1",
         "[Settings]\njunk line\n  =odd\nLefthand=1\n"},
        {"keys before any group", "Lefthand=0\n[Settings]\nLefthand=1\n", "", "Lefthand", "7",
         "Lefthand=7\n[Settings]\nLefthand=1\n"},
        {"empty file", "", "Settings", "Lefthand", "1", "[Settings]\nLefthand=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(file(), c.before);
        {
            Config config(file(), Config::File);
            config.setGroup(c.group);
            config.writeEntry(c.key, QString(c.value));
        }
        EXPECT_EQ(contents(file()), c.after);
        expectOnlyEntries({"k.conf"});
    }
}

TEST_F(ConfigTest, ReadingFindsTheFirstKeyOfTheRightGroup)
{
    // The same key stands in three places with different values, so each number tells which line
    // was read: 4 above the headers, 5 in Other, 1 as the first of two in Settings. The last group
    // checks that blanks around names and values are dropped.
    put(file(),
        "Lefthand=4\n[Other]\nLefthand=5\n[Settings]\nLefthand=1\nLefthand=2\n[ Spaced ]\n key = 6 \n");
    Config config(file(), Config::File);
    EXPECT_EQ(config.readNumEntry("Lefthand"), 4);
    config.setGroup("Settings");
    EXPECT_EQ(config.readNumEntry("Lefthand"), 1);
    config.setGroup("Other");
    EXPECT_EQ(config.readNumEntry("Lefthand"), 5);
    config.setGroup("Spaced");
    EXPECT_EQ(config.readNumEntry("key"), 6);
    config.setGroup("None");
    // An unknown group gives the default and does not fall back to the 4 above the first header.
    EXPECT_EQ(config.readNumEntry("Lefthand", -1), -1);
}

TEST_F(ConfigTest, FilesThatCannotBeReadAreNeverReplaced)
{
    static const char junkBytes[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR[Settings]\nLefthand=1\n";
    // The length is passed because the bytes hold NULs: built from the pointer alone, the string
    // would end after 8 bytes. The 1 taken off is the literal's own terminator.
    const std::string junk(junkBytes, sizeof junkBytes - 1);
    // The file opens with a valid setting and is refused for its size alone, 2097152 bytes of
    // filler. Reading 9 below shows that not even that first part was used.
    const std::string big = "[Settings]\nLefthand=1\n" + std::string(2 << 20, '#');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"binary", junk}, {"oversized", big}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(file(), c.bytes);
        testing::internal::CaptureStderr();
        {
            Config config(file(), Config::File);
            config.setGroup("Settings");
            EXPECT_EQ(config.readNumEntry("Lefthand", 9), 9);
            config.writeEntry("Lefthand", false);
            EXPECT_FALSE(config.write());
        }
        // The player hears that the choice did not last, once (where standard error can be caught:
        // not under node, whose output bypasses the descriptor).
        const std::string said = testing::internal::GetCapturedStderr();
#ifndef __EMSCRIPTEN__
        EXPECT_NE(said.find("not kept: Settings/Lefthand=0\n"), std::string::npos) << said;
        // One newline means one message, although both write() and the destructor had the unsaved
        // change before them.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
#endif
        EXPECT_EQ(contents(file()), c.bytes);
        expectOnlyEntries({"k.conf"});
    }

    // A folder where the file should be.
    fs::remove(file());
    fs::create_directory(file());
    put(file() + "/inside", "x");
    {
        Config config(file(), Config::File);
        config.writeEntry("Lefthand", true);
        EXPECT_FALSE(config.write());
    }
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(contents(file() + "/inside"), "x");
}

// A dotfile linked from elsewhere is saved where it lives, in its own mode; a temporary that a
// killed save left an hour ago goes, a younger one (maybe another save's, now) stays.
TEST_F(ConfigTest, ASaveWritesThroughALinkKeepsTheModeAndClearsOldTemporaries)
{
    put(file("real.conf"), "[Settings]\nLefthand=0\n");
    fs::permissions(file("real.conf"), fs::perms(0600));
    fs::create_symlink(file("real.conf"), file());
    put(file(".real.conf.Ab12Cd"), "left by a killed save");
    put(file(".real.conf.Young1"), "being written");
    const auto hoursAgo = fs::file_time_type::clock::now() - std::chrono::hours(2);
    std::error_code timeError;
    fs::last_write_time(file(".real.conf.Ab12Cd"), hoursAgo, timeError);
    // A file system may accept the new time without keeping it, so it is read back, with a
    // minute's leeway for coarse timestamps.
    if (timeError || fs::last_write_time(file(".real.conf.Ab12Cd")) > hoursAgo + std::chrono::minutes(1))
        GTEST_SKIP() << "a file's time cannot be set back here";
    {
        Config config(file(), Config::File);
        config.setGroup("Settings");
        config.writeEntry("Lefthand", true);
        EXPECT_TRUE(config.write());
    }
    // A save that renamed its temporary over the link itself would leave a plain file here and the
    // real one unchanged.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(contents(file("real.conf")), "[Settings]\nLefthand=1\n");
    EXPECT_EQ(fs::status(file("real.conf")).permissions() & fs::perms::all, fs::perms(0600));
    expectOnlyEntries({".real.conf.Young1", "k.conf", "real.conf"});
}

TEST_F(ConfigTest, AFailedSaveChangesNothingOnDisk)
{
    // A regular file where the folder should be: neither reading nor saving can get through it.
    put(file("blocker"), "keep me");
    {
        Config config(file("blocker") + "/k.conf", Config::File);
        config.writeEntry("Lefthand", true);
        EXPECT_FALSE(config.write());
    }
    EXPECT_EQ(contents(file("blocker")), "keep me");
    expectOnlyEntries({"blocker"});
}

TEST_F(ConfigTest, AReadOnlyFolderKeepsTheOldFileAndSaysWhatWasNotKept)
{
    put(file(), "[Settings]\nLefthand=0\n");
    // Without write permission on the folder no temporary can be created in it, though the old
    // file can still be read.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    testing::internal::CaptureStderr();
    // Root is held to the permission bits once it gives up the capabilities that pass them.
    const int ended = childprocess::run([this] {
        if (geteuid() == 0 && !childprocess::dropFileCapabilities())
            _exit(3);
        Config config(file(), Config::File);
        config.setGroup("Settings");
        config.writeEntry("Lefthand", true);
        // _exit ends the child without running destructors or the fixture's TearDown, so the
        // folder is left to the parent and the message comes from write() alone. The code carries
        // the result: 0 for a refused save, 4 for one that went through, 3 for capabilities that
        // could not be dropped.
        _exit(config.write() ? 4 : 0);
    });
    const std::string said = testing::internal::GetCapturedStderr();
    // Restored before the skip and the checks, since TearDown could not empty a folder it may not
    // write to.
    fs::permissions(dir, fs::perms::owner_all);
    if (ended == 3 || ended == -1)
        GTEST_SKIP() << "no child process here that root's capabilities could be dropped in";
    EXPECT_EQ(ended, 0) << "4: saved after all";
    EXPECT_EQ(contents(file()), "[Settings]\nLefthand=0\n");
    expectOnlyEntries({"k.conf"});
    EXPECT_EQ(said, "korvane-test: " + file() + ": Permission denied; not kept: Settings/Lefthand=1\n");
}

TEST_F(ConfigTest, TheUserFolderFollowsTheXdgRules)
{
    // An empty or relative XDG_CONFIG_HOME counts as unset and gives way to .config under HOME;
    // with neither usable, the path is empty.
    const struct {
        std::optional<std::string> xdg, home;
        std::string expected;
    } cases[] = {
        {"/x/cfg", "/home/a", "/x/cfg/Korvane.conf"},
        {"", "/home/a", "/home/a/.config/Korvane.conf"},
        {"relative/cfg", "/home/a", "/home/a/.config/Korvane.conf"},
        {std::nullopt, "/home/a", "/home/a/.config/Korvane.conf"},
        {std::nullopt, std::nullopt, ""},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(Config::userPath("Korvane"), c.expected)
            << c.xdg.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
    // The name becomes a file name, and one that would climb out of the folder gets no path at
    // all.
    EXPECT_EQ(Config::userPath("../up"), "");

    // With nowhere to keep it, the settings read empty and are not saved.
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    Config config("Korvane");
    EXPECT_TRUE(config.path().empty());
    config.setGroup("Settings");
    EXPECT_EQ(config.readNumEntry("Lefthand"), 0);
    config.writeEntry("Lefthand", true);
    EXPECT_FALSE(config.write());
}
