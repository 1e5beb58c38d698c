// The sounds as rendered from their rows: the length and peak each row gives, loops without a seam,
// one-shots that start and end in silence, and the same samples on every run.
#include "effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using korvane::Sound;

namespace {

float peakOf(const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

} // namespace

TEST(SoundEffects, EachSoundHasTheLengthAndPeakOfItsRowAndNoStepAtEitherEnd)
{
    for (int i = 0; i < korvane::soundCount; ++i) {
        const auto sound = static_cast<Sound>(i);
        const korvane::SoundRow& row = korvane::soundRow(sound);
        SCOPED_TRACE(testing::Message() << "sound " << i);
        ASSERT_EQ(row.sound, sound);
        const std::vector<float> samples = korvane::renderSound(sound);
        ASSERT_EQ(samples.size(), static_cast<size_t>(row.ms * 48));
        EXPECT_NEAR(peakOf(samples, 0, samples.size()), row.peak, 1e-6);
        // Short and never harsh: nothing of the game's is longer than two seconds or louder than 0.8.
        EXPECT_LE(row.ms, 2000);
        EXPECT_LE(row.peak, 0.8f);
        if (row.loop) {
            // The end leads into the start as any two neighbouring samples do.
            float largestStep = 0;
            for (size_t s = 1; s < samples.size(); ++s)
                largestStep = std::max(largestStep, std::fabs(samples[s] - samples[s - 1]));
            EXPECT_LE(std::fabs(samples.front() - samples.back()), 1.5f * largestStep);
        } else {
            // The first and last millisecond are near silence: no click as a voice starts or ends.
            EXPECT_LT(std::fabs(samples.front()), 0.02f);
            EXPECT_LT(peakOf(samples, samples.size() - 8, samples.size()), 0.02f);
        }
    }
}

TEST(SoundEffects, RenderingIsTheSameEveryTimeAndTheChimesDiffer)
{
    for (int i = 0; i < korvane::soundCount; ++i)
        EXPECT_EQ(korvane::renderSound(static_cast<Sound>(i)), korvane::renderSound(static_cast<Sound>(i)))
            << "sound " << i;
    std::set<float> pitches;
    for (int kind = 0; kind < 5; ++kind)
        pitches.insert(korvane::soundRow(korvane::bonusChime(kind)).fromHz);
    EXPECT_EQ(pitches.size(), 5u);
    // Out of range still chimes.
    EXPECT_EQ(korvane::bonusChime(-1), Sound::BonusGuns);
    EXPECT_EQ(korvane::bonusChime(5), Sound::BonusGuns);
}

TEST(SoundEffects, PitchesAndSlidesAreWhereTheRowsPutThem)
{
    auto crossings = [](const std::vector<float>& samples, size_t fromMs, size_t toMs) {
        int n = 0;
        for (size_t i = fromMs * 48 + 1; i < toMs * 48; ++i)
            n += (samples[i - 1] < 0) != (samples[i] < 0);
        return n;
    };
    // The fuel warning is a plain 880 Hz: two crossings a cycle, 88 cycles in 100 ms.
    EXPECT_NEAR(crossings(korvane::renderSound(Sound::FuelLow), 15, 115), 176, 2);
    // The bomb's whistle rises from 260 Hz to 900 Hz.
    const std::vector<float> bomb = korvane::renderSound(Sound::BombDropped);
    const int early = crossings(bomb, 0, 50), late = crossings(bomb, 400, 450);
    EXPECT_GT(2 * late, 5 * early);
    EXPECT_LT(2 * late, 7 * early);
}
