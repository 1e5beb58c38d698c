#include "verify.h"

#include "gamewidget.h"
#include "headless.h"
#include "korvane.h"
#include "random.h"
#include "sound.h"

#include <ctime>

namespace verify {

namespace {

// The processor time this thread has used, in ms.
long long threadCpuMs()
{
    timespec t{};
#ifdef CLOCK_THREAD_CPUTIME_ID
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
#else
    clock_gettime(CLOCK_MONOTONIC, &t);
#endif
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Looked at once in this many timer ticks: the clock call costs more than a tick of the game.
constexpr int cpuCheckPeriod = 1024;

// The game played here sounds nowhere, and whatever this thread played before sounds on afterwards.
class Silence {
public:
    Silence() : kept_(korvane::setSoundSink({})) {}
    ~Silence() { korvane::setSoundSink(std::move(kept_)); }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    std::function<void(korvane::Sound, korvane::SoundAction)> kept_;
};

Statistics statisticsOf(const GameWidget& game)
{
    Statistics s;
    s.score = game.score;
    s.enemiesKilled = game.enemiesKilled;
    s.mothershipsDestroyed = game.mothershipsDestroyed;
    s.bulletsFired = game.bulletsFired;
    s.bombsDropped = game.bombsDropped;
    s.gameTicks = game.gameTicks;
    return s;
}

} // namespace

int Statistics::seconds() const
{
    return gameTicks / GameWidget::ticksPerSecond;
}

Verdict check(std::string_view replay, const Limits& limits, bool paint)
{
    // Made before the run and gone after it, so the window's teardown is silent and draws nothing
    // from the thread's shared generator either.
    korvane::OwnRandom random;
    Silence silence;
    HeadlessRun run(replay, paint);

    Verdict verdict;
    if (!run.ok()) {
        verdict.outcome = Outcome::Unreadable;
        verdict.error = "line " + std::to_string(run.errorLine()) + ": " + run.error();
        return verdict;
    }
    if (!run.hasSeed()) {
        verdict.outcome = Outcome::NotAReplay;
        verdict.error = "not a recorded game: it has no seed line";
        return verdict;
    }
    verdict.seed = run.seed();
    verdict.initials = run.initials();

    GameWidget* game = nullptr;
    const long long cpuLimit = threadCpuMs() + limits.maxCpuMs;
    bool outOfCpu = false;
    int ticks = 0;
    const HeadlessRun::End end = run.play(
        [&] {
            std::unique_ptr<QWidget> window = makeMainWindow();
            game = static_cast<Korvane*>(window.get())->gameWidget;
            // As a run of the program does: seeded once the window is made, before the first tick.
            korvane::seedRandom(verdict.seed);
            return window;
        },
        [&] {
            if (game->state == GameWidget::GameOver)
                return true;
            if (++ticks % cpuCheckPeriod == 0 && threadCpuMs() >= cpuLimit)
                outOfCpu = true;
            return outOfCpu;
        },
        limits.maxVirtualMs);

    verdict.statistics = statisticsOf(*game);
    verdict.endMs = run.now();
    if (end == HeadlessRun::End::Done && !outOfCpu) {
        verdict.outcome = Outcome::GameOver;
    } else if (end == HeadlessRun::End::TimeLimit || outOfCpu) {
        verdict.outcome = Outcome::TooLong;
        verdict.error =
            outOfCpu ? "the game takes too long to check" : "no game over within the time allowed";
    } else {
        verdict.outcome = Outcome::NoGameOver;
        verdict.error = "the replay ends before the game does";
    }
    return verdict;
}

const char* outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::GameOver:
        return "game over";
    case Outcome::Unreadable:
        return "unreadable";
    case Outcome::NotAReplay:
        return "not a replay";
    case Outcome::NoGameOver:
        return "no game over";
    case Outcome::TooLong:
        return "too long";
    }
    return "unknown";
}

} // namespace verify
