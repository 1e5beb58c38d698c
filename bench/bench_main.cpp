// The benchmarks: each hot path of the game beside the reference it is judged against, and a table
// of the medians with their ratios and goals at the end.
//
//   korvane_bench [--quick] [benchmark options...]
//   korvane_bench --count=KIND/WxH/N
//   korvane_bench --count-sounds=N
//
// --quick runs every benchmark briefly once and judges no figure (for CI); otherwise each runs five
// times and the table holds the medians. --count draws N frames of one kind and ends, for counting
// their instructions under callgrind (see tools/bench.sh); --count-sounds makes every sound N times.
#include "busy_world.h"
#include "effects.h"
#include "mixer.h"
#include "qpeapplication.h"
#include "sdl_compose.h"

#include <benchmark/benchmark.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Size {
    int w, h;
    std::string name() const { return std::to_string(w) + "x" + std::to_string(h); }
};
const Size sizes[] = {{240, 320}, {480, 640}, {1080, 1920}};
const Size deviceSize = sizes[0];

constexpr unsigned tickSeed = 12345;

// One shown widget per size, each with its busy world saved; destroyed before the application.
struct Scene {
    std::unique_ptr<GameWidget> game;
    bench::WorldState busy;
};
std::map<std::pair<int, int>, Scene>& scenes()
{
    static std::map<std::pair<int, int>, Scene> all;
    return all;
}

Scene& scene(Size size)
{
    Scene& s = scenes()[{size.w, size.h}];
    if (!s.game) {
        s.game = std::make_unique<GameWidget>();
        s.game->resize(size.w, size.h);
        s.game->show();
        bench::makeBusy(*s.game);
        bench::copyWorld(s.busy, *s.game);
    }
    return s;
}

// --- the world update

void tickRestore(benchmark::State& state)
{
    Scene& s = scene(deviceSize);
    for (auto _ : state) {
        bench::copyWorld(*s.game, s.busy);
        std::srand(tickSeed);
        benchmark::ClobberMemory();
    }
}

void tickUpdateActors(benchmark::State& state)
{
    Scene& s = scene(deviceSize);
    for (auto _ : state) {
        bench::copyWorld(*s.game, s.busy);
        std::srand(tickSeed);
        s.game->updateActors();
        benchmark::ClobberMemory();
    }
    bench::copyWorld(*s.game, s.busy);
}

void tickTimerTick(benchmark::State& state)
{
    Scene& s = scene(deviceSize);
    for (auto _ : state) {
        bench::copyWorld(*s.game, s.busy);
        std::srand(tickSeed);
        s.game->timerTick();
        benchmark::ClobberMemory();
    }
    bench::copyWorld(*s.game, s.busy);
}

// --- frames

// A plain copy in 16-byte moves. Kept a loop: the compiler would otherwise see a copy and call memcpy.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void copyLoop(uint32_t* to, const uint32_t* from, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
#endif
    for (; i < n; ++i)
        to[i] = from[i];
}

// What every frame costs at least: the buffer filled once and copied once to the window. The copy is
// timed two ways, the C library's memcpy of the whole buffer and a plain loop of 16-byte moves, and
// the table takes the faster: which wins depends on the size and the machine (memcpy switches to
// string moves and to streaming stores at thresholds of its own).
void frameFloor(benchmark::State& state, Size size, bool library)
{
    const size_t n = static_cast<size_t>(size.w) * size.h;
    std::vector<uint32_t> buffer(n), window(n);
    uint32_t colour = 0xff000000u;
    for (auto _ : state) {
        std::fill_n(buffer.data(), n, colour);
        if (library)
            std::memcpy(window.data(), buffer.data(), n * sizeof(uint32_t));
        else
            copyLoop(window.data(), buffer.data(), n);
        benchmark::DoNotOptimize(window.data());
        benchmark::ClobberMemory();
    }
}

void framePlaying(benchmark::State& state, Size size)
{
    Scene& s = scene(size);
    bench::copyWorld(*s.game, s.busy);
    for (auto _ : state) {
        s.game->drawPlaying();
        benchmark::ClobberMemory();
    }
}

void frameIntro(benchmark::State& state, Size size)
{
    Scene& s = scene(size);
    bench::copyWorld(*s.game, s.busy);
    s.game->state = GameWidget::Intro;
    // The three pages in turn, so the figure is the mean over the intro's cycle.
    int page = 0;
    for (auto _ : state) {
        s.game->stateTicks = GameWidget::introPageTicks * page;
        page = (page + 1) % GameWidget::introPages;
        s.game->drawIntro();
        benchmark::ClobberMemory();
    }
    bench::copyWorld(*s.game, s.busy);
}

void frameGameOver(benchmark::State& state, Size size)
{
    Scene& s = scene(size);
    bench::copyWorld(*s.game, s.busy);
    s.game->state = GameWidget::GameOver;
    for (auto _ : state) {
        s.game->drawGameOver();
        benchmark::ClobberMemory();
    }
    bench::copyWorld(*s.game, s.busy);
}

void frameSdl(benchmark::State& state, Size size)
{
    Scene& s = scene(size);
    bench::copyWorld(*s.game, s.busy);
    bench::SdlComposer composer(*s.game);
    for (auto _ : state) {
        composer.composePlaying();
        benchmark::ClobberMemory();
    }
}

// --- instruction counts

// Draws `count` frames of one kind at one size, or fills and copies the floor's buffer as often.
void drawFrames(const std::string& kind, Size size, int count)
{
    Scene& s = scene(size);
    bench::copyWorld(*s.game, s.busy);
    if (kind == "floor") {
        // Made by the round before the count, as the widget's buffer is.
        const size_t n = static_cast<size_t>(size.w) * size.h;
        static std::vector<uint32_t> buffer, window;
        buffer.resize(n);
        window.resize(n);
        for (int i = 0; i < count; ++i) {
            std::fill_n(buffer.data(), n, 0xff000000u);
            copyLoop(window.data(), buffer.data(), n);
            benchmark::DoNotOptimize(window.data());
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (kind == "intro") {
            s.game->state = GameWidget::Intro;
            s.game->stateTicks = GameWidget::introPageTicks * (i % GameWidget::introPages);
            s.game->drawIntro();
        } else if (kind == "gameover") {
            s.game->state = GameWidget::GameOver;
            s.game->drawGameOver();
        } else {
            s.game->drawPlaying();
        }
        benchmark::ClobberMemory();
    }
}

// The benchmark script runs this under callgrind with collection on inside this function only, so the
// count is the frames' own instructions, which the machine's load does not move.
__attribute__((noinline)) void countedFrames(const std::string& kind, Size size, int count)
{
    drawFrames(kind, size, count);
}

// "--count=KIND/WxH/N": N frames of KIND (playing, intro, gameover or floor), then the program ends.
bool countFrames(const char* option)
{
    char kind[16];
    int w = 0, h = 0, n = 0;
    if (std::sscanf(option, "--count=%15[a-z]/%dx%d/%d", kind, &w, &h, &n) != 4 || w <= 0 || h <= 0 ||
        n <= 0) {
        std::fprintf(stderr, "korvane_bench: expected --count=KIND/WxH/N, got %s\n", option);
        return false;
    }
    // A round of the intro's pages first, outside the count: the first frame of a screen at a size
    // does work that later ones reuse.
    drawFrames(kind, {w, h}, GameWidget::introPages);
    countedFrames(kind, {w, h}, n);
    return true;
}

// --- start-up

void decodeImages(benchmark::State& state)
{
    Scene& s = scene(deviceSize);
    for (auto _ : state) {
        s.game->loadPixmaps();
        benchmark::ClobberMemory();
    }
}

std::string& scriptPath()
{
    static std::string path;
    return path;
}

// The real program from exec to its exit after the first frame, timed from outside the process.
void startToFirstFrame(benchmark::State& state)
{
    std::string binary = KORVANE_BINARY;
    std::vector<std::string> args = {binary, "-platform", "offscreen", "-seed", "1", "-script", scriptPath()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        auto end = std::chrono::steady_clock::now();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    posix_spawn_file_actions_destroy(&actions);
}

// --- sound

// One second of output with every voice busy: the game's own sounds, each made a loop so that no
// voice falls silent, mixed in buffers of 1024 frames as the desktop's audio device asks for them.
void mixBusyVoices(benchmark::State& state)
{
    constexpr int voices = 16, buffer = 1024;
    Mixer::Options options;
    options.voices = voices;
    Mixer mixer(options);
    std::vector<Mixer::Clip> clips(korvane::soundCount);
    for (int i = 0; i < korvane::soundCount; ++i) {
        clips[static_cast<size_t>(i)].samples = korvane::renderSound(static_cast<korvane::Sound>(i));
        clips[static_cast<size_t>(i)].loop = true;
    }
    mixer.setClips(std::move(clips));
    for (int v = 0; v < voices; ++v)
        mixer.play(v);
    std::vector<std::int16_t> out(buffer);
    mixer.mix(out.data(), buffer);
    if (mixer.activeVoices() != voices)
        state.SkipWithError("not every voice is busy");
    for (auto _ : state) {
        for (int done = 0; done < Mixer::rate; done += buffer)
            mixer.mix(out.data(), std::min(buffer, Mixer::rate - done));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Every sound made as the program makes them at start-up, all on this one thread.
void synthesiseSounds(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::vector<float>> sounds = korvane::renderSounds();
        benchmark::DoNotOptimize(sounds.data());
        benchmark::ClobberMemory();
    }
}

// As countedFrames: what callgrind counts of making every sound.
__attribute__((noinline)) void countedSounds(int count)
{
    for (int i = 0; i < count; ++i) {
        std::vector<std::vector<float>> sounds = korvane::renderSounds();
        benchmark::DoNotOptimize(sounds.data());
    }
}

// --- the table

class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type == Run::RT_Aggregate && !median)
                continue;
            const std::string& name = r.run_name.function_name;
            // A median, once there, wins over the single repetitions.
            if (!median && medians_.count(name))
                continue;
            seconds_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (median)
                medians_[name] = true;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double seconds(const std::string& name) const
    {
        auto found = seconds_.find(name);
        return found == seconds_.end() ? -1 : found->second;
    }

    double fastest(const std::string& a, const std::string& b) const
    {
        const double x = seconds(a), y = seconds(b);
        return x < 0 ? y : y < 0 ? x : std::min(x, y);
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
};

std::string showTime(double s)
{
    char text[32];
    if (s < 0)
        std::snprintf(text, sizeof text, "-");
    else if (s < 1e-3)
        std::snprintf(text, sizeof text, "%.2f us", s * 1e6);
    else
        std::snprintf(text, sizeof text, "%.2f ms", s * 1e3);
    return text;
}

struct Table {
    bool judge;
    int missed = 0;

    void header() const
    {
        std::printf("\n%-34s %-10s %12s %12s %7s  %-10s%s\n", "measure", "size", "ours", "reference", "ratio",
                    "goal", judge ? "  verdict" : "");
    }
    // A row judged by its ratio (reference given) or by its own time against `limit` seconds.
    void row(const char* what, const std::string& size, double ours, double reference, double limit,
             const char* goal)
    {
        char ratio[16] = "-";
        bool ok = ours >= 0;
        if (reference > 0 && ours >= 0) {
            std::snprintf(ratio, sizeof ratio, "%.2f", ours / reference);
            if (limit > 0)
                ok = ours / reference <= limit;
        } else if (limit > 0) {
            ok = ours >= 0 && ours < limit;
        }
        std::printf("%-34s %-10s %12s %12s %7s  %-10s", what, size.c_str(), showTime(ours).c_str(),
                    showTime(reference).c_str(), ratio, goal);
        if (judge && limit > 0) {
            std::printf("  %s", ok ? "ok" : "MISSED");
            missed += ok ? 0 : 1;
        }
        std::printf("\n");
    }
};

void printTable(const TableReporter& r, bool judge)
{
    Table t{judge};
    t.header();
    const std::string dev = deviceSize.name();
    t.row("busy tick (updateActors)", dev, r.seconds("tick/updateActors"), -1, 2e-6, "< 2 us");
    t.row("  of which restoring the world", dev, r.seconds("tick/restore"), -1, 0, "");
    t.row("timerTick with its repaint", dev, r.seconds("tick/timerTick"), -1, 0, "");
    for (const Size& size : sizes) {
        const std::string n = size.name();
        const double floor = r.fastest("floor/memcpy/" + n, "floor/loop/" + n);
        const double limit = size.w >= 1080 ? 1.2 : size.w <= 240 ? 1.5 : 0;
        const char* goal = size.w >= 1080 ? "<= 1.2" : size.w <= 240 ? "<= 1.5" : "";
        t.row("drawPlaying / fill+copy floor", n, r.seconds("frame/playing/" + n), floor, limit, goal);
        const double screenLimit = size.w <= 240 ? 1.3 : 0;
        const char* screenGoal = size.w <= 240 ? "<= 1.3" : "";
        t.row("drawIntro / fill+copy floor", n, r.seconds("frame/intro/" + n), floor, screenLimit,
              screenGoal);
        t.row("drawGameOver / fill+copy floor", n, r.seconds("frame/gameover/" + n), floor, screenLimit,
              screenGoal);
        t.row("drawPlaying / SDL2 surfaces", n, r.seconds("frame/playing/" + n),
              r.seconds("sdl/playing/" + n), 1.0, "<= 1.0");
    }
    t.row("decode all 89 images", "-", r.seconds("startup/decodeImages"), -1, 20e-3, "< 20 ms");
    t.row("offscreen start to first frame", dev, r.seconds("startup/firstFrame"), -1, 50e-3, "< 50 ms");
    // 0.3 % of a core is 3 ms of work for each second of sound.
    t.row("mix 1 s of 16 busy voices", "48 kHz", r.seconds("sound/mix16"), -1, 3e-3, "< 3 ms");
    t.row("synthesise all 21 sounds, 1 thread", "-", r.seconds("sound/synthesis"), -1, 5e-3, "< 5 ms");
    if (judge)
        std::printf("%d goal(s) missed\n", t.missed);
    else
        std::printf("(quick run: rough figures, not judged)\n");
}

} // namespace

int main(int argc, char** argv)
{
    bool quick = false;
    const char* count = nullptr;
    std::vector<char*> args = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--count-sounds=", 15) == 0) {
            const int n = std::atoi(argv[i] + 15);
            if (n <= 0) {
                std::fprintf(stderr, "korvane_bench: expected --count-sounds=N, got %s\n", argv[i]);
                return 2;
            }
            countedSounds(n);
            return 0;
        }
        if (std::strncmp(argv[i], "--count=", 8) == 0)
            count = argv[i];
        else if (std::strcmp(argv[i], "--quick") == 0)
            quick = true;
        else
            args.push_back(argv[i]);
    }
    // Defaults first, so options given on the command line win.
    std::vector<std::string> defaults;
    if (quick)
        defaults = {"--benchmark_min_time=0.01"};
    else
        defaults = {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"};
    std::vector<char*> all = {argv[0]};
    for (std::string& d : defaults)
        all.push_back(d.data());
    all.insert(all.end(), args.begin() + 1, args.end());
    int benchArgc = static_cast<int>(all.size());
    all.push_back(nullptr);
    benchmark::Initialize(&benchArgc, all.data());

    // Settings of its own, for this process and the programs it starts.
    auto home = std::filesystem::temp_directory_path() / ("korvane-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    scriptPath() = (home / "first-frame.script").string();
    std::ofstream(scriptPath()) << "wait " << GameWidget::tickMs << "\n";

    int appArgc = 3;
    char arg0[] = "korvane-bench", arg1[] = "-platform", arg2[] = "offscreen";
    char* appArgv[] = {arg0, arg1, arg2, nullptr};
    QPEApplication app(appArgc, appArgv);
    if (count) {
        const bool ok = countFrames(count);
        scenes().clear();
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        return ok ? 0 : 2;
    }

    benchmark::RegisterBenchmark("tick/restore", tickRestore);
    benchmark::RegisterBenchmark("tick/updateActors", tickUpdateActors);
    benchmark::RegisterBenchmark("tick/timerTick", tickTimerTick);
    for (const Size& size : sizes) {
        const std::string n = size.name();
        benchmark::RegisterBenchmark(("floor/memcpy/" + n).c_str(), frameFloor, size, true);
        benchmark::RegisterBenchmark(("floor/loop/" + n).c_str(), frameFloor, size, false);
        benchmark::RegisterBenchmark(("frame/playing/" + n).c_str(), framePlaying, size);
        benchmark::RegisterBenchmark(("sdl/playing/" + n).c_str(), frameSdl, size);
        benchmark::RegisterBenchmark(("frame/intro/" + n).c_str(), frameIntro, size);
        benchmark::RegisterBenchmark(("frame/gameover/" + n).c_str(), frameGameOver, size);
    }
    benchmark::RegisterBenchmark("startup/decodeImages", decodeImages)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sound/mix16", mixBusyVoices)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("sound/synthesis", synthesiseSounds)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/firstFrame", startToFirstFrame)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);

    // The reference must draw the picture ours draws: count the pixels where the two differ. Only
    // the rounding of blended pixels and where a line steps sideways may.
    std::string sameScene;
    for (const Size& size : sizes) {
        Scene& s = scene(size);
        bench::copyWorld(*s.game, s.busy);
        s.game->drawPlaying();
        bench::SdlComposer composer(*s.game);
        composer.composePlaying();
        const QPixmap* ours = s.game->surface();
        const SDL_Surface* theirs = composer.window();
        long differ = 0, partial = 0;
        for (int y = 0; y < size.h; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(theirs->pixels) +
                                                                static_cast<size_t>(y) * theirs->pitch);
            for (int x = 0; x < size.w; ++x) {
                if (ours->pixel(x, y) == row[x])
                    continue;
                ++differ;
                // Off by a rounding in each channel: a blended pixel.
                const uint32_t a = ours->pixel(x, y), b = row[x];
                bool close = true;
                for (int shift = 0; shift < 24; shift += 8)
                    close = close && std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) <= 2;
                partial += close;
            }
        }
        sameScene += "SDL2 reference at " + size.name() + ": " + std::to_string(differ) + " of " +
                     std::to_string(long(size.w) * size.h) + " pixels differ, " + std::to_string(partial) +
                     " of them by a rounding\n";
    }

    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printTable(reporter, !quick);
    std::printf("%s", sameScene.c_str());

    scenes().clear();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
