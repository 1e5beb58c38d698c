// The mixer: voices, loops, copies within a tick, the limiter, switches without clicks, mute and
// pause, and the two threads it serves. KORVANE_OWN_MAIN: it needs no application, so the
// ThreadSanitizer build makes just this test and the platform library.
#include "mixer.h"
#include "support/mixer_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Counts the allocations made on the thread that asks, so a test can see that mix() makes none.
thread_local long allocations = 0;

} // namespace

[[gnu::noinline]] void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// None is ever inlined: where a delete's free() met the pointer from this operator new (which GCC
// for 32-bit ARM even turns into calloc), it would take the two for a mismatched pair, though both
// go through malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept
{
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

using mixerclips::constant;
using mixerclips::mixed;
using mixerclips::plateau;

constexpr int at(float level)
{
    return static_cast<int>(level * 32767.0f);
}

Mixer::Options unity()
{
    Mixer::Options o;
    o.gain = 1.0f;
    return o;
}

constexpr int perMs = Mixer::rate / 1000;

int largestStep(const std::vector<std::int16_t>& out)
{
    int step = 0;
    for (size_t i = 1; i < out.size(); ++i)
        step = std::max(step, std::abs(out[i] - out[i - 1]));
    return step;
}

double power(const std::vector<std::int16_t>& out, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(out[i]) * out[i];
    return sum / static_cast<double>(to - from);
}

} // namespace

TEST(Mixer, AClipStartsAtTheNextMixAndEndsAfterItsLastSample)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.1f, 100));
    clips.push_back(constant(0.05f, 30));
    mixer.setClips(std::move(clips));

    EXPECT_EQ(mixed(mixer, 10), std::vector<std::int16_t>(10, 0));
    mixer.play(0);
    mixer.play(1);
    const std::vector<std::int16_t> out = mixed(mixer, 300);
    for (int i = 0; i < 300; ++i) {
        const int expected = (i < 100 ? at(0.1f) : 0) + (i < 30 ? at(0.05f) : 0);
        ASSERT_NEAR(out[static_cast<size_t>(i)], expected, 1) << "sample " << i;
    }
    EXPECT_EQ(mixer.activeVoices(), 0);
    // Numbers without a clip are ignored.
    mixer.play(-1);
    mixer.play(2);
    mixer.stop(7);
    EXPECT_EQ(mixed(mixer, 10), std::vector<std::int16_t>(10, 0));
}

TEST(Mixer, WithEveryVoiceBusyTheOldestOneShotGivesWayAndLoopsAreSpared)
{
    // Seventeen clips at 1/1000 times their number: the sum tells which are sounding.
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.001f, 2000, true));
    for (int k = 1; k <= 17; ++k)
        clips.push_back(constant(0.001f * static_cast<float>(k + 1), 2000));
    Mixer mixer(unity());
    mixer.setClips(std::move(clips));

    mixer.play(0); // the loop, oldest of all
    for (int k = 1; k <= 15; ++k)
        mixer.play(k);
    mixed(mixer, 480); // past the loop's rise
    EXPECT_EQ(mixer.activeVoices(), 16);
    mixer.play(16);
    mixer.play(17);
    // Clips 1 and 2, the oldest one-shots, fade out over 4 ms beside the newcomers...
    const std::vector<std::int16_t> handover = mixed(mixer, 200);
    EXPECT_EQ(mixer.activeVoices(), 16);
    // ...so that the sum falls from all eighteen to the loop and clips 3..17, without a step.
    const float all = 0.001f * (1 + (18 * 19 / 2 - 1)), kept = all - 0.001f * (2 + 3);
    EXPECT_NEAR(handover.front(), at(all), 3);
    EXPECT_NEAR(handover.back(), at(kept), 2);
    EXPECT_TRUE(std::is_sorted(handover.rbegin(), handover.rend()));
}

TEST(Mixer, ALoopRepeatsUntilStoppedThenFadesOutOverFiveMilliseconds)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.15f, 100, true));
    mixer.setClips(std::move(clips));
    mixer.play(0);
    const std::vector<std::int16_t> rise = mixed(mixer, 480);
    // A rise of 10 ms, so the loop does not start on a step.
    EXPECT_LT(rise[0], at(0.01f));
    EXPECT_TRUE(std::is_sorted(rise.begin(), rise.end()));
    EXPECT_EQ(mixed(mixer, 5000), std::vector<std::int16_t>(5000, at(0.15f)));

    mixer.stop(0);
    const std::vector<std::int16_t> fall = mixed(mixer, 480);
    EXPECT_TRUE(std::is_sorted(fall.rbegin(), fall.rend()));
    // Half way down after 2.5 ms, silent after 5.
    EXPECT_NEAR(fall[119], at(0.075f), at(0.002f));
    EXPECT_GT(fall[238], 0);
    EXPECT_EQ(fall[239], 0);
    EXPECT_EQ(mixer.activeVoices(), 0);
}

// Each switch of the mixer on a steady level: no two neighbouring samples differ by more than 1 %
// of full scale, where a cut would jump by the whole level of 12 %.
TEST(Mixer, NoSwitchStepsTheOutput)
{
    struct Case {
        const char* name;
        void (*before)(Mixer&);
        void (*change)(Mixer&);
    };
    const Case cases[] = {
        {"a voice taken by a newcomer", [](Mixer& m) { m.play(0); }, [](Mixer& m) { m.play(1); }},
        {"mute", [](Mixer& m) { m.play(0); }, [](Mixer& m) { m.setMuted(true); }},
        {"unmute",
         [](Mixer& m) {
             m.play(0);
             m.setMuted(true);
         },
         [](Mixer& m) { m.setMuted(false); }},
        {"pause", [](Mixer& m) { m.play(0); }, [](Mixer& m) { m.setPaused(true); }},
        {"resume",
         [](Mixer& m) {
             m.play(2);
             m.setPaused(true);
         },
         [](Mixer& m) { m.setPaused(false); }},
        {"a loop stopped", [](Mixer& m) { m.play(2); }, [](Mixer& m) { m.stop(2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer::Options one;
        one.voices = 1;
        Mixer mixer(one);
        std::vector<Mixer::Clip> clips;
        clips.push_back(plateau(0.15f, 24000));
        clips.push_back(plateau(-0.15f, 24000));
        clips.push_back(constant(0.15f, 4800, true));
        mixer.setClips(std::move(clips));
        c.before(mixer);
        std::vector<std::int16_t> out = mixed(mixer, 2400);
        c.change(mixer);
        const std::vector<std::int16_t> after = mixed(mixer, 2400);
        // The switch has done something: the output moved by more than half the level.
        EXPECT_GT(std::abs(after.back() - out.back()), at(0.1f));
        out.insert(out.end(), after.begin(), after.end());
        EXPECT_LT(largestStep(out), at(0.01f));
    }
}

TEST(Mixer, CopiesOfAClipInOneTickStartLaterAndOffPitchAndTheLimitCountsTicks)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.05f, 48000));
    mixer.setClips(std::move(clips));
    for (int i = 0; i < 30; ++i)
        mixer.play(0);
    std::vector<std::int16_t> out = mixed(mixer, 1000);
    EXPECT_EQ(mixer.activeVoices(), 3);
    // The same tick across two mixes: nothing more starts.
    for (int i = 0; i < 30; ++i)
        mixer.play(0);
    const std::vector<std::int16_t> rest = mixed(mixer, 1000);
    out.insert(out.end(), rest.begin(), rest.end());
    EXPECT_EQ(mixer.activeVoices(), 3);
    // One copy at once, the second 15-22 ms later, the third by 30 ms.
    const auto second =
        std::find_if(out.begin(), out.end(), [](int s) { return s > at(0.075f); }) - out.begin();
    const auto third =
        std::find_if(out.begin(), out.end(), [](int s) { return s > at(0.125f); }) - out.begin();
    EXPECT_EQ(out[0], at(0.05f));
    EXPECT_GE(second, 15 * perMs);
    EXPECT_LE(second, 22 * perMs + 1);
    EXPECT_GT(third, second);
    EXPECT_LE(third, 30 * perMs + 1);

    mixer.nextTick();
    for (int i = 0; i < 30; ++i)
        mixer.play(0);
    mixed(mixer, 1);
    EXPECT_EQ(mixer.activeVoices(), 6);
}

// Three copies of a tone in one tick would add in phase to 9.5 dB above one; off pitch and late they
// add as unrelated sounds do, about 4.8 dB, and play the same on every run.
TEST(Mixer, CopiesOfATuneDoNotAddInPhase)
{
    auto render = [](int copies) {
        Mixer mixer(unity());
        std::vector<Mixer::Clip> clips(1);
        for (int i = 0; i < 24000; ++i)
            clips[0].samples.push_back(0.1f *
                                       std::sin(6.2831853f * 440 * static_cast<float>(i) / Mixer::rate));
        mixer.setClips(std::move(clips));
        for (int i = 0; i < copies; ++i)
            mixer.play(0);
        return mixed(mixer, 24000);
    };
    const std::vector<std::int16_t> one = render(1), three = render(3);
    const double gain = 10 * std::log10(power(three, 2400, 19200) / power(one, 2400, 19200));
    EXPECT_GT(gain, 3.0);
    EXPECT_LT(gain, 6.5);
    EXPECT_EQ(three, render(3));
}

// The limiter holds a loud mix at the level of the loudest sound alone (a mean square of 0.175 of
// full scale) from its first sample, its peaks under 85 % of full scale after the first 5 ms and under
// full scale in them, treats both signs alike, and lets the level come back once the mix is quiet again.
TEST(Mixer, TheLimiterHoldsLoudMixesUnderFullScaleKeepingTheirSign)
{
    auto render = [](float level) {
        Mixer mixer(unity());
        std::vector<Mixer::Clip> clips;
        clips.push_back(constant(level, 24000));
        clips.push_back(constant(level > 0 ? 0.1f : -0.1f, 48000));
        mixer.setClips(std::move(clips));
        mixer.play(0);
        std::vector<std::int16_t> out = mixed(mixer, 24000);
        mixer.play(1);
        const std::vector<std::int16_t> after = mixed(mixer, 48000);
        out.insert(out.end(), after.begin(), after.end());
        return out;
    };
    for (float level : {0.1f, 0.3f, 0.8f, 1.5f, 3.0f, 10.0f}) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        const std::vector<std::int16_t> up = render(level), down = render(-level);
        for (size_t i = 0; i < up.size(); ++i) {
            ASSERT_EQ(down[i], -up[i]) << "sample " << i;
            ASSERT_GT(up[i], 0) << "sample " << i;
            ASSERT_LE(up[i], 32766) << "sample " << i;
        }
        if (level < 0.175f) {
            EXPECT_EQ(up[0], at(level));
            EXPECT_EQ(up[23999], at(level));
        } else {
            EXPECT_LE(*std::max_element(up.begin() + 5 * perMs, up.end()), at(0.86f));
            // From the first sample, as the level to come is read ahead.
            EXPECT_NEAR(up[0], at(0.175f), at(0.005f));
            EXPECT_NEAR(up[12000], at(0.175f), at(0.005f));
            // The quiet part after starts low and comes back.
            EXPECT_LT(up[24000], at(0.09f));
        }
        EXPECT_NEAR(up.back(), at(0.1f), at(0.002f));
    }
}

TEST(Mixer, MutedIsSilentWhileVoicesPlayOnAndPausedHoldsOnlyLoops)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.15f, 1000));
    clips.push_back(constant(0.075f, 1000, true));
    mixer.setClips(std::move(clips));

    mixer.setMuted(true);
    mixed(mixer, 240);
    mixer.play(0);
    EXPECT_EQ(mixed(mixer, 600), std::vector<std::int16_t>(600, 0));
    mixer.setMuted(false);
    std::vector<std::int16_t> out = mixed(mixer, 600);
    // The clip went on unheard: 400 samples are left, heard after the 4 ms of rising.
    EXPECT_EQ(out[398], at(0.15f));
    EXPECT_EQ(out[400], 0);

    // Paused: silence, the one-shot ends, the loop waits where it was; new one-shots are not started.
    mixer.play(1);
    mixed(mixer, 480);
    mixer.play(0);
    mixed(mixer, 10);
    mixer.setPaused(true);
    mixer.play(0);
    mixed(mixer, 240);
    EXPECT_EQ(mixed(mixer, 2000), std::vector<std::int16_t>(2000, 0));
    EXPECT_EQ(mixer.activeVoices(), 1);
    mixer.setPaused(false);
    out = mixed(mixer, 400);
    EXPECT_EQ(out[0], at(0.075f / 192));
    EXPECT_EQ(out[399], at(0.075f));
}

TEST(Mixer, MixingAllocatesNothingAndAFullQueueLosesCommandsWithoutBlocking)
{
    Mixer mixer;
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.1f, 4800, true));
    clips.push_back(constant(0.1f, 480));
    mixer.setClips(std::move(clips));
    std::vector<std::int16_t> out(1024);
    for (int i = 0; i < 100; ++i)
        mixer.play(i % 2);
    const long before = allocations;
    for (int round = 0; round < 50; ++round) {
        mixer.nextTick();
        mixer.play(round % 2);
        mixer.play(round % 2);
        mixer.mix(out.data(), 1024);
    }
    mixer.stop(0);
    mixer.mix(out.data(), 1024);
    EXPECT_EQ(allocations, before);

    // Nobody mixing: the queue fills and the rest are lost; what was queued still plays.
    for (int i = 0; i < 5000; ++i) {
        mixer.nextTick();
        mixer.play(1);
    }
    mixer.mix(out.data(), 1);
    EXPECT_FALSE(mixer.pending());
    EXPECT_GT(mixer.activeVoices(), 0);
}

// The game thread plays, stops, mutes, counts ticks and changes the clips while the audio thread
// mixes: run under ThreadSanitizer, any unguarded sharing between the two is reported.
TEST(Mixer, TheGameThreadAndTheAudioThreadShareItSafely)
{
    Mixer mixer;
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.1f, 4800, true));
    clips.push_back(constant(0.2f, 480));
    mixer.setClips(std::move(clips));

    std::atomic<bool> done{false};
    std::atomic<long> mixes{0};
    std::thread audio([&] {
        std::int16_t out[512];
        while (!done.load()) {
            mixer.mix(out, 512);
            for (std::int16_t s : out) {
                if (std::abs(s) > 32766)
                    std::abort();
            }
            mixes.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        mixer.play(i % 3);
        if (i % 5 == 0)
            mixer.nextTick();
        if (i % 7 == 0)
            mixer.stop(0);
        if (i % 1000 == 0) {
            mixer.setMuted(i % 2000 == 0);
            mixer.setPaused(i % 3000 == 0);
            std::vector<Mixer::Clip> more;
            more.push_back(constant(0.3f, 960, true));
            more.push_back(constant(0.1f, 96));
            mixer.setClips(std::move(more));
        }
        if (i % 64 == 0)
            std::this_thread::yield();
    }
    while (mixes.load() < 100)
        std::this_thread::yield();
    done.store(true);
    audio.join();
    EXPECT_LE(mixer.activeVoices(), 32);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
