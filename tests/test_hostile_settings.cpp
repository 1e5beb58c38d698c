// Settings files the game did not write, or could not finish writing: each reads as the right hand
// unless it plainly says 1, and none loses what else it holds.
#include "child_process.h"
#include "config.h"
#include "gamewidget.h"
#include "korvane_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using korvanerun::readFile;
using korvanerun::writeFile;

// Asks Config itself for the path, so the tests plant, read and remove files at the very place it
// names for user settings.
fs::path settingsFile()
{
    return Config("Korvane", Config::User).path();
}

// The path is the same for every test, so a file left by one would decide the hand the next one
// reads. Clearing on both sides keeps them independent of order.
class HostileSettings : public testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        const fs::path file = settingsFile();
        std::error_code ignored;
        // Must come first: removing an entry needs write permission on its folder, which the
        // read-only test takes away and a run that ended early would not give back.
        fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        // Recursive, since one test puts a filled folder where the file belongs.
        fs::remove_all(file, ignored);
        // Also sweeps up files beside the settings whose names start with this prefix. If the
        // folder does not exist, the iterator is simply empty.
        for (const auto& entry : fs::directory_iterator(file.parent_path(), ignored))
            if (entry.path().filename().string().rfind(".Korvane.conf.", 0) == 0)
                fs::remove(entry.path(), ignored);
    }
};

// The lines of `text`, each without its line end.
std::vector<std::string> linesOf(const std::string& text)
{
    // A last line without a line end still counts, while a final line end adds no empty line:
    // "a\r\n\nb" gives "a", "" and "b".
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        pos = end + 1;
    }
    return lines;
}

TEST_F(HostileSettings, EachFileReadsAsOneHandAndASaveKeepsEveryOtherLine)
{
    // The valid group and key stand in front of the filler, so reading right-handed shows that the
    // whole file was turned down, not that the key was missing.
    const std::string big = "[Settings]\nLefthand=1\n" + std::string(10 << 20, 'x');
    // The literal is split because a hex escape takes every hex digit that follows, and the E of
    // ELF would become part of it.
    const char elf[] = "\x7f"
                       "ELF\x02\x01\x01\0\0\0[Settings]\nLefthand=1\n\xff\xfe";
    // The length is passed explicitly because the bytes contain NULs, at which a plain C string
    // would end; the minus one drops the literal's own terminator.
    const std::string binary(elf, sizeof elf - 1);
    const struct {
        const char* name;
        std::string bytes;
        bool lefthand;
        bool readable; // false: the file is not ours to rewrite and must stay byte for byte
    } cases[] = {
        {"empty", "", false, true},
        {"binary", binary, false, false},
        {"10 MB", big, false, false},
        {"no newline at the end", "[Settings]\nVolume=3\nLefthand=0", false, true},
        {"no newline, left", "[Settings]\nLefthand=1", true, true},
        {"CRLF lines", "; mine\r\n[Settings]\r\nLefthand=0\r\nVolume=3\r\n", false, true},
        {"CRLF lines, left", "[Settings]\r\nLefthand=1\r\n", true, true},
        {"the key outside its group", "Lefthand=1\n[Settings]\nVolume=3\n[Other]\nLefthand=1\n", false, true},
        {"duplicate keys", "[Settings]\nLefthand=0\nLefthand=1\n", false, true},
        {"a group given twice", "[Settings]\nVolume=1\n[Settings]\nLefthand=1\n", true, true},
        {"Lefthand=2", "[Settings]\nLefthand=2\n", false, true},
        {"Lefthand=01x", "[Settings]\nLefthand=01x\n", false, true},
        {"Lefthand=1.0", "[Settings]\nLefthand=1.0\n", false, true},
        {"Lefthand=4294967297", "[Settings]\nLefthand=4294967297\n", false, true},
        {"a header without its end", "[Settings\nLefthand=1\n", false, true},
        {"a NUL-free mess", "\x01\x02\n=\n[]\n[Settings]]\n==\nLefthand==1\n\xc3\x28\n", false, true},
        {"spaces around the value", "[Settings]\n  Lefthand  =  1  \n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        writeFile(settingsFile(), c.bytes);
        {
            // The block destroys the widget before the file is read back, so the checks see what
            // remains after its whole life.
            GameWidget game;
            EXPECT_EQ(game.lefthand, c.lefthand);
            game.flipScreen();
        }
        const std::string after = readFile(settingsFile());
        if (!c.readable) {
            // Compared as a plain bool, so a failure does not print ten megabytes.
            EXPECT_TRUE(after == c.bytes) << "an unreadable file was rewritten";
            GameWidget again;
            EXPECT_FALSE(again.lefthand);
            continue;
        }
        // The flipped hand is stored, and every line but the one that held it is still there.
        GameWidget again;
        EXPECT_EQ(again.lefthand, !c.lefthand);
        std::vector<std::string> kept = linesOf(after);
        for (const std::string& line : linesOf(c.bytes)) {
            // The line holding the hand is expected to change. The second test matches the case
            // that indents its key by two spaces.
            if (line.rfind("Lefthand", 0) == 0 || line.find("  Lefthand") == 0)
                continue;
            EXPECT_NE(std::find(kept.begin(), kept.end(), line), kept.end()) << "lost: " << line;
        }
        // The line-end style must survive too: CRLF appears after the save exactly when it was
        // there before.
        EXPECT_EQ(after.find("\r\n") != std::string::npos, c.bytes.find("\r\n") != std::string::npos);
    }
}

TEST_F(HostileSettings, AFolderWhereTheFileShouldBeReadsRightHandedAndStays)
{
    // The folder is given contents because an empty one could be deleted or replaced by a simple
    // remove or rename.
    fs::create_directories(settingsFile() / "inside");
    writeFile(settingsFile() / "inside" / "note", "mine");
    {
        GameWidget game;
        EXPECT_FALSE(game.lefthand);
        game.flipScreen();
    }
    EXPECT_TRUE(fs::is_directory(settingsFile()));
    EXPECT_EQ(readFile(settingsFile() / "inside" / "note"), "mine");
}

TEST_F(HostileSettings, ASaveIntoAReadOnlyFolderLeavesTheOldFile)
{
    const std::string old = "# mine\n[Settings]\nLefthand=0\n";
    writeFile(settingsFile(), old);
    // Write permission goes from the folder, not the file: creating a new file there or renaming
    // one over the old needs the folder to be writable.
    fs::permissions(settingsFile().parent_path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Run in a child because capabilities once dropped would stay dropped for the tests that
    // follow; the exit code carries the result back.
    const int ended = childprocess::run([] {
        // Root passes over permission bits through its capabilities, so without this step the save
        // would succeed and the test would prove nothing.
        if (getuid() == 0 && !childprocess::dropFileCapabilities())
            _exit(3);
        {
            GameWidget game;
            if (game.lefthand)
                _exit(4);
            game.flipScreen();
        }
        // Nothing could be written, so the next run still reads the old hand.
        GameWidget next;
        _exit(next.lefthand ? 5 : 0);
    });
    fs::permissions(settingsFile().parent_path(), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(ended, 0) << "3: capabilities not dropped, 4: read wrongly, 5: saved after all";
    EXPECT_EQ(readFile(settingsFile()), old);
}

// A crash while the new file is being written, before it is renamed over the old one: here the
// kernel kills the saving process in its write for growing a file past the limit set for it.
TEST_F(HostileSettings, ASaveCutShortBeforeItsRenameLeavesTheOldFileWhole)
{
    const std::string old = "# a long comment that the new file must hold again before it is complete\n"
                            "[Settings]\nLefthand=1\nVolume=3\n";
    writeFile(settingsFile(), old);
    const int ended = childprocess::run([] {
        // Sixteen bytes is less than the comment line alone, so a new file holding the old
        // contents cannot be completed.
        rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        // SIGXFSZ dumps core by default; a zero limit keeps the deliberate crash from leaving one
        // behind.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // An ignored signal stays ignored across a fork, and the write would then merely fail with
        // an error instead of ending the process.
        signal(SIGXFSZ, SIG_DFL);
        GameWidget game;
        game.flipScreen();
    });
    // Death by the signal, not a normal exit, proves that the save really got as far as writing
    // past the limit.
    EXPECT_EQ(ended, 128 + SIGXFSZ);
    EXPECT_EQ(readFile(settingsFile()), old);
    // The old file says left and the flip asked for right, so reading left again means that
    // nothing of the broken save took effect.
    GameWidget next;
    EXPECT_TRUE(next.lefthand);
}

} // namespace
