// The README's pictures: remade from the program as it is now, they must show the same pixels as the
// committed ones. Pixels are compared, not files, since zlib and libpng differ between machines.
#include "korvane_run.h"
#include "paths.h"
#include "pngio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using korvanerun::readFile;
using korvanerun::TempDir;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

Picture decode(const fs::path& path)
{
    const std::string bytes = readFile(path);
    Picture p;
    png::decodeArgb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), p.width, p.height,
                    p.pixels);
    return p;
}

std::string shellWord(const fs::path& path)
{
    std::string word = "'";
    word += path.string();
    return word + "'";
}

TEST(Screenshots, TheCommittedPicturesShowWhatTheProgramDrawsNow)
{
    TempDir dir;
    const fs::path script = fs::path(testpaths::sourceDir()) / "tools/make_screenshots.sh";
    // The script starts the build's programs through the emulator of a cross build, if any.
    const std::string command = "KORVANE_EMULATOR=" + shellWord(KORVANE_EMULATOR) + " " + shellWord(script) +
                                " " + shellWord(testpaths::buildDir()) + " " + shellWord(dir.path());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    for (const char* name : {"title.png", "play.png", "gameover.png"}) {
        const Picture committed = decode(fs::path(testpaths::sourceDir()) / "docs" / name);
        const Picture drawn = decode(dir.path() / name);
        ASSERT_FALSE(drawn.pixels.empty()) << name << " was not made";
        ASSERT_EQ(committed.width, drawn.width) << name;
        ASSERT_EQ(committed.height, drawn.height) << name;
        int differing = 0;
        size_t first = 0;
        for (size_t i = drawn.pixels.size(); i-- > 0;)
            if (drawn.pixels[i] != committed.pixels[i]) {
                ++differing;
                first = i;
            }
        EXPECT_EQ(differing, 0) << "docs/" << name << " is stale from pixel (" << first % drawn.width << ", "
                                << first / drawn.width << "); remake it with tools/make_screenshots.sh";
    }
}

TEST(Screenshots, AGrabIsTurnedAQuarterTurnCounterClockwiseAndDoubled)
{
    // A 3x2 grab, every pixel its own colour: its top right corner must land at the top left.
    TempDir dir;
    const uint32_t grab[] = {0xff000001, 0xff000002, 0xff000003, //
                             0xff000004, 0xff000005, 0xff000006};
    ASSERT_TRUE(png::writeArgb((dir.path() / "grab.png").string(), grab, 3, 2));
    const std::string tool = std::string(testpaths::buildDir()) + "/tools/upright_shot";
    const std::string command = testpaths::shellCommand(tool) + " " + shellWord(dir.path() / "grab.png") +
                                " " + shellWord(dir.path() / "up.png");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const Picture up = decode(dir.path() / "up.png");
    ASSERT_EQ(up.width, 4);
    ASSERT_EQ(up.height, 6);
    const uint32_t upright[3][2] = {{3, 6}, {2, 5}, {1, 4}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(up.pixels[y * 4 + x], 0xff000000 | upright[y / 2][x / 2]) << x << ", " << y;
}

} // namespace
