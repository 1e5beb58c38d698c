// The mixer: voices, loops, the starts allowed per mix, the limiter, mute and pause, and the two
// threads it serves. KORVANE_OWN_MAIN: it needs no application, so the ThreadSanitizer build makes
// just this test and the platform library.
#include "mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Counts the allocations made on the thread that asks, so a test can see that mix() makes none.
thread_local long allocations = 0;

} // namespace

void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

Mixer::Clip constant(float level, size_t length, bool loop = false)
{
    Mixer::Clip clip;
    clip.samples.assign(length, level);
    clip.loop = loop;
    return clip;
}

std::vector<std::int16_t> mixed(Mixer& mixer, int frames)
{
    std::vector<std::int16_t> out(static_cast<size_t>(frames), 12345);
    mixer.mix(out.data(), frames);
    return out;
}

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

} // namespace

TEST(Mixer, AClipStartsAtTheNextMixAndEndsAfterItsLastSample)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.25f, 100));
    clips.push_back(constant(0.125f, 30));
    mixer.setClips(std::move(clips));

    EXPECT_EQ(mixed(mixer, 10), std::vector<std::int16_t>(10, 0));
    mixer.play(0);
    mixer.play(1);
    const std::vector<std::int16_t> out = mixed(mixer, 300);
    for (int i = 0; i < 300; ++i) {
        const int expected = (i < 100 ? at(0.25f) : 0) + (i < 30 ? at(0.125f) + 1 : 0);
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
    clips.push_back(constant(0.001f, 1000, true));
    for (int k = 1; k <= 17; ++k)
        clips.push_back(constant(0.001f * static_cast<float>(k + 1), 1000));
    Mixer mixer(unity());
    mixer.setClips(std::move(clips));

    mixer.play(0); // the loop, oldest of all
    for (int k = 1; k <= 15; ++k)
        mixer.play(k);
    mixed(mixer, 480); // past the loop's rise
    EXPECT_EQ(mixer.activeVoices(), 16);
    mixer.play(16);
    mixer.play(17);
    // The loop and clips 3..17 sound: clips 1 and 2, the oldest one-shots, gave way.
    const float sum = 0.001f * (1 + (18 * 19 / 2 - 1) - 2 - 3);
    EXPECT_NEAR(mixed(mixer, 1)[0], at(sum), 2);
    EXPECT_EQ(mixer.activeVoices(), 16);
}

TEST(Mixer, ALoopRepeatsUntilStoppedThenFadesOut)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.5f, 100, true));
    mixer.setClips(std::move(clips));
    mixer.play(0);
    const std::vector<std::int16_t> rise = mixed(mixer, 480);
    // A rise of 10 ms, so the loop does not start on a step.
    EXPECT_LT(rise[0], at(0.01f));
    EXPECT_TRUE(std::is_sorted(rise.begin(), rise.end()));
    EXPECT_EQ(mixed(mixer, 5000), std::vector<std::int16_t>(5000, at(0.5f)));

    mixer.stop(0);
    const std::vector<std::int16_t> fall = mixed(mixer, 480);
    EXPECT_LT(fall[0], at(0.5f));
    EXPECT_TRUE(std::is_sorted(fall.rbegin(), fall.rend()));
    EXPECT_EQ(fall[240], 0);
    EXPECT_EQ(mixer.activeVoices(), 0);
}

TEST(Mixer, OneMixStartsAFewCopiesOfAClipAndTheLimiterKeepsTheSumUnderFullScale)
{
    Mixer::Options options;
    options.startsPerMix = 3;
    Mixer mixer(options);
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.7f, 48000));
    mixer.setClips(std::move(clips));
    for (int i = 0; i < 30; ++i)
        mixer.play(0);
    mixed(mixer, 1);
    EXPECT_EQ(mixer.activeVoices(), 3);
    for (int i = 0; i < 30; ++i)
        mixer.play(0);
    const std::vector<std::int16_t> out = mixed(mixer, 100);
    EXPECT_EQ(mixer.activeVoices(), 6);
    // Six times 0.7 at a gain of 0.8 is 3.4 times full scale: bent to just under it.
    EXPECT_GT(out[0], at(0.9f));
    EXPECT_LT(out[0], 32767);

    // The curve: unchanged below the knee, rising all the way, never reaching full scale.
    int previous = -32768;
    for (float level : {0.1f, 0.5f, 0.6f, 0.61f, 0.8f, 1.0f, 2.0f, 10.0f, 1000.0f}) {
        for (float sign : {1.0f, -1.0f}) {
            Mixer one(unity());
            std::vector<Mixer::Clip> c;
            c.push_back(constant(sign * level, 10));
            one.setClips(std::move(c));
            one.play(0);
            const int sample = mixed(one, 1)[0];
            SCOPED_TRACE(testing::Message() << "level " << sign * level);
            if (level <= 0.6f) {
                EXPECT_EQ(sample, at(sign * level));
            }
            EXPECT_LE(std::abs(sample), 32766);
            if (sign > 0) {
                EXPECT_GT(sample, previous);
                previous = sample;
            }
        }
    }
}

TEST(Mixer, MutedIsSilentWhileVoicesPlayOnAndPausedHoldsOnlyLoops)
{
    Mixer mixer(unity());
    std::vector<Mixer::Clip> clips;
    clips.push_back(constant(0.25f, 1000));
    clips.push_back(constant(0.125f, 1000, true));
    mixer.setClips(std::move(clips));

    mixer.setMuted(true);
    mixer.play(0);
    EXPECT_EQ(mixed(mixer, 600), std::vector<std::int16_t>(600, 0));
    mixer.setMuted(false);
    std::vector<std::int16_t> out = mixed(mixer, 600);
    EXPECT_EQ(out[399], at(0.25f));
    EXPECT_EQ(out[400], 0);

    // Paused: silence, the one-shot ends, the loop waits where it was; new one-shots are not started.
    mixer.play(1);
    mixed(mixer, 480);
    mixer.play(0);
    mixed(mixer, 10);
    mixer.setPaused(true);
    mixer.play(0);
    EXPECT_EQ(mixed(mixer, 2000), std::vector<std::int16_t>(2000, 0));
    EXPECT_EQ(mixer.activeVoices(), 1);
    mixer.setPaused(false);
    out = mixed(mixer, 10);
    EXPECT_EQ(out, std::vector<std::int16_t>(10, at(0.125f)));
}

TEST(Mixer, MixingAllocatesNothingAndAFullQueueDropsCommandsWithoutBlocking)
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
        mixer.play(round % 2);
        mixer.mix(out.data(), 1024);
    }
    mixer.stop(0);
    mixer.mix(out.data(), 1024);
    EXPECT_EQ(allocations, before);

    // Nobody mixing: the queue fills and the rest are counted and lost.
    for (int i = 0; i < 5000; ++i)
        mixer.play(1);
    EXPECT_GT(mixer.dropped(), 0);
    // What was queued still plays, as far as one mix's starts allow.
    mixer.mix(out.data(), 1);
    EXPECT_EQ(mixer.activeVoices(), 3);
}

// The game thread plays, stops, mutes and changes the clips while the audio thread mixes: run under
// ThreadSanitizer, any unguarded sharing between the two is reported.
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
        if (i % 7 == 0)
            mixer.stop(0);
        if (i % 1000 == 0) {
            mixer.setMuted(i % 2000 == 0);
            mixer.setPaused(i % 3000 == 0);
            mixer.setGain(0.5f + 0.1f * static_cast<float>(i % 4));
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
    EXPECT_LE(mixer.activeVoices(), 16);
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
