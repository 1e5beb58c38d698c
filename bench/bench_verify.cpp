// How fast recorded games are checked: games verified a second on one core, for a game of about
// three minutes, beside the time to replay the same game on the offscreen host drawing every frame
// (in this process, and as the program run with -script).
//
//   korvane_bench_verify [--quick]
//
// Each figure is the median of five rounds; --quick runs one short round and judges nothing (for CI).
#include "verify.h"

#include "qpeapplication.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double goalPerSecond = 200;

// Played by a pattern of keys every 300 ms for `seconds`, then left alone until it is lost.
std::string playedGame(unsigned seed, int seconds)
{
    std::string s = "seed " + std::to_string(seed) + "\nwait 100\nkey Space\n";
    static const char* const moves[] = {"key Space", "key Left",  "key Space",
                                        "key Right", "key Space", "key Up"};
    for (int i = 0; i < seconds * 10 / 3; ++i)
        s += std::string(moves[(i * 7 + seed) % 6]) + "\nwait 300\n";
    return s + "wait 600000\n";
}

// A game whose play lasts close to three minutes.
std::string threeMinuteGame()
{
    std::string best;
    int bestOff = 1 << 30;
    for (unsigned seed = 1; seed < 40 && bestOff > 5; ++seed) {
        for (int seconds = 60; seconds <= 240 && bestOff > 5; seconds += 20) {
            std::string replay = playedGame(seed, seconds);
            const verify::Verdict v = verify::check(replay);
            if (v.gameOver() && std::abs(v.statistics.seconds() - 180) < bestOff) {
                bestOff = std::abs(v.statistics.seconds() - 180);
                best = replay;
            }
        }
    }
    return best;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program itself replaying the file offscreen, every frame drawn; seconds.
double programReplay(const char* binary, const std::string& path)
{
    const std::string command =
        std::string(binary) + " -platform offscreen -script " + path + " >/dev/null 2>&1";
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "the program failed to replay %s\n", path.c_str());
    return secondsSince(start);
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    // The settings of the program's own runs go to a folder of their own.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("korvane-bench-verify-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    int appArgc = 3;
    char arg0[] = "korvane-bench", arg1[] = "-platform", arg2[] = "offscreen";
    char* appArgv[] = {arg0, arg1, arg2, nullptr};
    QPEApplication app(appArgc, appArgv);

    const std::string replay = quick ? playedGame(3, 20) : threeMinuteGame();
    const verify::Verdict verdict = verify::check(replay);
    std::printf("the game: %s, %d s of play, score %d, %zu bytes of replay\n",
                verify::outcomeName(verdict.outcome), verdict.statistics.seconds(), verdict.statistics.score,
                replay.size());
    // The program's replay stops where the game ends, as the check does.
    const std::string path = (home / "game.replay").string();
    std::string upToEnd = replay.substr(0, replay.rfind("wait 600000"));
    long long played = 0;
    for (size_t at = upToEnd.find("wait "); at != std::string::npos; at = upToEnd.find("wait ", at + 1))
        played += std::atoll(upToEnd.c_str() + at + 5);
    std::ofstream(path) << upToEnd << "wait " << verdict.endMs - played << "\n";

    const int rounds = quick ? 1 : 5;
    const int games = quick ? 5 : 200;
    std::vector<double> perSecond, painted, program;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        for (int i = 0; i < games; ++i)
            verify::check(replay);
        perSecond.push_back(games / secondsSince(start));

        start = Clock::now();
        verify::check(replay, {}, true);
        painted.push_back(secondsSince(start));
        program.push_back(programReplay(KORVANE_BINARY, path));
    }
    const double rate = median(perSecond);
    std::printf("verified headless, one core:     %8.1f games/s  (%.2f ms a game; goal >= %.0f/s)\n", rate,
                1000 / rate, goalPerSecond);
    std::printf("replayed drawing every frame:    %8.1f ms  (%.0fx the headless check)\n",
                1000 * median(painted), median(painted) * rate);
    std::printf("the program's offscreen replay:  %8.1f ms  (%.0fx)\n", 1000 * median(program),
                median(program) * rate);
    if (!quick)
        std::printf("verify: %s\n", rate >= goalPerSecond ? "ok" : "MISSED");
    std::filesystem::remove_all(home);
    return 0;
}
