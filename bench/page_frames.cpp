// The page's frames as the browser runs them: the WebAssembly build's busy play frame, the intro's
// pages and the game-over screen at 240x320, timed under node beside the same build's fill-and-copy
// floor. How the toolchain compiles the painter shows here before it shows in the page's CPU, where
// a frame is a small part of what the browser does.
//   node korvane_page_frames.js    (tools/bench-web.sh builds and runs it)
// Prints one line per frame: its name, its median in microseconds and its ratio to the floor.
#include "busy_world.h"
#include "qpeapplication.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

constexpr int width = 240;
constexpr int height = 320;
constexpr int framesPerRound = 400;
constexpr int rounds = 9;

// One frame's time in microseconds: the median of the rounds' means.
template <typename Draw> double medianMicroseconds(Draw draw)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < framesPerRound; ++i)
            draw(i);
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        times.push_back(spent.count() / framesPerRound);
    }
    std::nth_element(times.begin(), times.begin() + rounds / 2, times.end());
    return times[rounds / 2];
}

} // namespace

int main()
{
    int argc = 3;
    char arg0[] = "korvane-page-frames", arg1[] = "-platform", arg2[] = "offscreen";
    char* argv[] = {arg0, arg1, arg2, nullptr};
    QPEApplication app(argc, argv);
    GameWidget game;
    game.resize(width, height);
    game.show();
    bench::makeBusy(game);

    // What every frame costs at least: its buffer filled once and copied once.
    const size_t n = static_cast<size_t>(width) * height;
    std::vector<uint32_t> buffer(n), window(n);
    volatile uint32_t seen = 0;
    const double floor = medianMicroseconds([&](int i) {
        std::fill_n(buffer.data(), n, 0xff000000u | static_cast<uint32_t>(i));
        std::copy_n(buffer.data(), n, window.data());
        seen = window[static_cast<size_t>(i) % n];
    });

    const double playing = medianMicroseconds([&](int) { game.drawPlaying(); });
    game.state = GameWidget::Intro;
    // The pages in turn, so that the figure is the mean over the intro's cycle.
    const double intro = medianMicroseconds([&](int i) {
        game.stateTicks = GameWidget::introPageTicks * (i % GameWidget::introPages);
        game.drawIntro();
    });
    game.state = GameWidget::GameOver;
    const double gameOver = medianMicroseconds([&](int) { game.drawGameOver(); });

    std::printf("floor %.2f 1.00\n", floor);
    const std::pair<const char*, double> frames[] = {
        {"play", playing}, {"intro", intro}, {"gameover", gameOver}};
    for (const auto& [name, micros] : frames)
        std::printf("%s %.2f %.2f\n", name, micros, micros / floor);
    return 0;
}
