// The core in Debian's RetroArch, headless on a virtual X server of the test's own: the screenshot
// RetroArch takes after N frames is the offscreen host's view at N x 1000/60 ms, pixel for pixel.
// KORVANE_OWN_MAIN: RetroArch loads the core in a process of its own.
#include "korvane_run.h"
#include "paths.h"
#include "pngio.h"
#include "window_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int seed = 7;

// RetroArch run headless: OpenGL on the virtual display, no sound device,
// no menu, the core's own frame as the screenshot, and a home and runtime folder of its own.
int runRetroArch(const fs::path& dir, const std::string& display, int frames, const fs::path& shot)
{
    const fs::path config = dir / "retroarch.cfg";
    korvanerun::writeFile(config, "video_driver = \"gl\"\n"
                                  "audio_driver = \"null\"\n"
                                  "menu_driver = \"null\"\n"
                                  "video_gpu_screenshot = \"false\"\n"
                                  "history_list_enable = \"false\"\n"
                                  "config_save_on_exit = \"false\"\n"
                                  "savefile_directory = \"" +
                                      (dir / "saves").string() + "\"\nsavestate_directory = \"" +
                                      (dir / "saves").string() + "\"\n");
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "saves");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all);
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", (dir / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("KORVANE_SEED", std::to_string(seed).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        const std::string framesOption = "--max-frames=" + std::to_string(frames);
        const std::string shotOption = "--max-frames-ss-path=" + shot.string();
        execlp("retroarch", "retroarch", "--config", config.c_str(), "-L", KORVANE_LIBRETRO_CORE,
               framesOption.c_str(), "--max-frames-ss", shotOption.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::vector<uint32_t> rgbPixels(const fs::path& png, int& width, int& height)
{
    const std::string bytes = korvanerun::readFile(png);
    std::vector<uint32_t> pixels;
    if (!png::decodeArgb(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), width, height, pixels))
        width = height = 0;
    for (uint32_t& p : pixels)
        p &= 0xffffffu;
    return pixels;
}

TEST(RetroArch, TheScreenshotAfterNFramesIsTheOffscreenViewAtNSixtiethsOfASecond)
{
    if (testpaths::emulated())
        GTEST_SKIP() << "the machine's own RetroArch loads only a core of its own architecture";
    korvanerun::TempDir dir;
    windowtest::VirtualDisplay display("640x480x24");
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    // Past the first turn of the intro's pages, so the frame is one the clock chose.
    const int frames = 150;
    ASSERT_EQ(runRetroArch(dir.path(), display.name(), frames, dir.path() / "shot.png"), 0);

    const fs::path offscreen = dir.path() / "offscreen";
    fs::create_directories(offscreen);
    const std::string script = "wait " + std::to_string(frames * 1000 / 60) + "\ngrabview " +
                               (offscreen / "view.png").string() + "\n";
    korvanerun::Run run = korvanerun::runScript(offscreen, script, {{"XDG_CONFIG_HOME", offscreen.string()}},
                                                {"-seed", std::to_string(seed)});
    ASSERT_EQ(run.status, 0) << run.errors;

    int w = 0, h = 0, ew = 0, eh = 0;
    const std::vector<uint32_t> shot = rgbPixels(dir.path() / "shot.png", w, h);
    const std::vector<uint32_t> expected = rgbPixels(offscreen / "view.png", ew, eh);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    ASSERT_EQ(ew, w);
    ASSERT_EQ(eh, h);
    size_t differing = 0;
    for (size_t i = 0; i < shot.size(); ++i)
        differing += shot[i] != expected[i];
    EXPECT_EQ(differing, 0u);
    // Settings go to the frontend's save folder, nowhere near the core.
    EXPECT_TRUE(fs::exists(dir.path() / "saves" / "Korvane.conf"));
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
