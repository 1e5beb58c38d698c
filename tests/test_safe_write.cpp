// The one writer of every file: what each kind of target becomes, what a failure leaves, and the
// temporaries of killed writers.
#include "child_process.h"
#include "korvane_run.h"
#include "safe_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvanerun::readFile;
using korvanerun::TempDir;
using korvanerun::writeFile;

// directory_iterator gives its entries in no set order, so the names are sorted to compare with a
// plain list. It skips only "." and "..", so a hidden leftover such as .out.x1 counts as one name
// too many.
std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t modeOf(const fs::path& path)
{
    // The zeroed struct makes a failed stat read as mode 0, which matches no mode expected here.
    // stat follows links, so a link would give the mode of the file behind it.
    struct stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type bits: a regular file's 0100644 compares as 0644.
    return st.st_mode & 07777;
}

TEST(SafeWrite, EachKindOfTargetIsWrittenOrRefusedLeavingNoTemporary)
{
    // Link and FollowedLink are set up alike and differ only in the followLink option, so the pair
    // shows that the option alone decides between refusal and writing.
    enum Kind { Absent, Regular, Link, FollowedLink, Fifo, Folder };
    const struct {
        Kind kind;
        bool ok;
        const char* error;
    } cases[] = {
        {Absent, true, ""},
        {Regular, true, ""},
        {FollowedLink, true, ""},
        {Link, false, "it is a symbolic link, left as it is"},
        {Fifo, false, "it is not a regular file, left as it is"},
        {Folder, false, "it is a folder"},
    };
    // The umask decides what mode a new file gets, so it is pinned for the Absent case: 0666
    // without 022 is 0644. It belongs to the whole process and is put back after the loop.
    const mode_t mask = ::umask(022);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TempDir dir;
        const fs::path target = dir.path() / "out";
        const fs::path elsewhere = dir.path() / "elsewhere";
        // The full listing after the write is also the check for temporaries, so a case that
        // creates a second file has to name it here.
        std::vector<std::string> expected{"out"};
        switch (c.kind) {
        case Absent:
            break;
        case Regular:
            writeFile(target, "old");
            // 0640 is not what a new file would get under the umask above, so a mode lost in
            // replacing the file shows.
            fs::permissions(target, fs::perms(0640));
            break;
        case Link:
        case FollowedLink:
            writeFile(elsewhere, "old");
            fs::permissions(elsewhere, fs::perms(0600));
            fs::create_symlink(elsewhere, target);
            expected = {"elsewhere", "out"};
            break;
        case Fifo:
            ASSERT_EQ(::mkfifo(target.c_str(), 0644), 0);
            break;
        case Folder:
            fs::create_directory(target);
            break;
        }
        safe::Options options;
        options.followLink = c.kind == FollowedLink;
        std::string error;
        // The message is compared whole, and a success has to leave it empty.
        EXPECT_EQ(safe::writeFile(target.string(), "new", error, options), c.ok);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(entries(dir.path()), expected);
        switch (c.kind) {
        case Absent:
            EXPECT_EQ(readFile(target), "new");
            EXPECT_EQ(modeOf(target), 0644u);
            break;
        case Regular:
            EXPECT_EQ(readFile(target), "new");
            EXPECT_EQ(modeOf(target), 0640u) << "the old file's mode is kept";
            break;
        case FollowedLink:
            EXPECT_TRUE(fs::is_symlink(target)) << "the link itself stays";
            EXPECT_EQ(readFile(elsewhere), "new");
            EXPECT_EQ(modeOf(elsewhere), 0600u);
            break;
        case Link:
            EXPECT_TRUE(fs::is_symlink(target));
            EXPECT_EQ(readFile(elsewhere), "old");
            break;
        case Fifo:
            // Opening a FIFO for writing blocks while nobody reads it, so a writer that opened the
            // target before looking at its type could hang here.
            EXPECT_TRUE(fs::is_fifo(target));
            break;
        case Folder:
            EXPECT_TRUE(fs::is_directory(target));
            break;
        }
    }
    ::umask(mask);
}

// The file system refuses the bytes halfway (here the process's file size limit stands for a full
// disk): the old file keeps every byte, the temporary goes, and the reason is the system's.
TEST(SafeWrite, AWriteThatFailsLeavesTheOldFileAndNoTemporary)
{
    TempDir dir;
    const fs::path target = dir.path() / "out";
    writeFile(target, "the old contents");
    // The lowered limit and the ignored signal hold for a whole process, so they are set in a
    // child and end with it.
    const int ended = childprocess::run([&] {
        // Eight bytes is less than the 64 written below, so the write cannot finish. The old
        // file's 16 bytes were written before the limit and are not touched by it.
        rlimit limit{8, 8};
        setrlimit(RLIMIT_FSIZE, &limit);
        // By default SIGXFSZ ends the process. Once it is ignored, the write past the limit fails
        // with EFBIG, whose text is the message expected below.
        signal(SIGXFSZ, SIG_IGN);
        std::string error;
        const bool ok = safe::writeFile(target.string(), std::string(64, 'x'), error);
        _exit(ok ? 1 : error == "File too large" ? 0 : 2);
    });
    EXPECT_EQ(ended, 0) << "1: written after all, 2: another reason";
    EXPECT_EQ(readFile(target), "the old contents");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out"});
}

// Bytes go on after the rename into the same file: a replay recorded as the game goes is whole up to
// its last line if the run is killed. A header rewritten at the end lands where it belongs.
TEST(SafeWrite, AFileWrittenAsItGoesAndItsHeaderRewritten)
{
    TempDir dir;
    const fs::path target = dir.path() / "out";
    writeFile(target, "an older run");
    safe::File file;
    // The older run has to stay readable from here up to commit, so the new bytes cannot go
    // straight into the target.
    ASSERT_TRUE(file.open(target.string()));
    ASSERT_TRUE(file.write("HEAD first\n"));
    EXPECT_EQ(readFile(target), "an older run") << "nothing shows before the commit";
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(readFile(target), "HEAD first\n");
    // No second commit follows: after the first one a write shows in the target at once.
    ASSERT_TRUE(file.write("second\n"));
    EXPECT_EQ(readFile(target), "HEAD first\nsecond\n");
    // NEXT is as long as HEAD, so it replaces those four bytes in place and " first" and the
    // second line stay where they are.
    ASSERT_TRUE(file.writeAt(0, "NEXT"));
    EXPECT_EQ(readFile(target), "NEXT first\nsecond\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out"});
}

TEST(SafeWrite, TemporariesOfKilledWritersGoOnceOlderThanAsked)
{
    TempDir dir;
    const fs::path target = dir.path() / "k.conf";
    const std::time_t now = std::time(nullptr);
    // With a limit of 3600 seconds, only the first file is both old enough (7200) and named after
    // k.conf with a six-character ending. Each of the others misses one condition: too young at
    // 600, an ending of seven characters, or another target's name.
    const struct {
        const char* name;
        std::time_t age;
        bool stays;
    } files[] = {
        {".k.conf.a1B2c3", 2 * 3600, false},
        {".k.conf.young1", 600, true},
        {".k.conf.toolong", 2 * 3600, true}, // not a name the writer makes
        {".other.abcdef", 2 * 3600, true},
    };
    for (const auto& f : files) {
        writeFile(dir.path() / f.name, "left behind");
        // The times are set after the contents, since writing would bring the modification time
        // back to now.
        const utimbuf times{now - f.age, now - f.age};
        ::utime((dir.path() / f.name).c_str(), &times);
    }
    safe::Options options;
    options.staleSeconds = 3600;
    std::string error;
    // No separate clean-up is called: saving k.conf itself has to remove the stale files beside
    // it.
    ASSERT_TRUE(safe::writeFile(target.string(), "saved", error, options)) << error;
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(dir.path() / f.name), f.stays) << f.name;
}

} // namespace
