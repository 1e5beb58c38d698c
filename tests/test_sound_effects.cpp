// The sounds as rendered from their rows: lengths, loops without a seam, one-shots that start and end
// in silence, loudness heard in the order the game's events matter, band-limited waves, energy where a
// small speaker plays it, shapes of their own, and the same samples on every run.
#include "effects.h"
#include "mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>

using korvane::Sound;

namespace {

constexpr int perMs = Mixer::rate / 1000;

float peakOf(const std::vector<float>& samples, size_t from, size_t to)
{
    float peak = 0;
    for (size_t i = from; i < to; ++i)
        peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double step(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Butterworth high pass of the second order at `hz`.
Biquad highPass(double hz)
{
    const double w = 2 * M_PI * hz / Mixer::rate, c = std::cos(w), alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1 + alpha;
    return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

// The slow, plain measure: the K curve in double precision, and the mean square of every window of
// 100 ms that starts at a sample, silence after the end counting as such.
double referenceLoudness(const std::vector<float>& samples)
{
    Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
    Biquad rumble{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
    const size_t window = 100 * perMs;
    std::vector<double> sums(samples.size() + window + 1, 0.0);
    for (size_t i = 0; i + 1 < sums.size(); ++i) {
        const double y = rumble.step(shelf.step(i < samples.size() ? samples[i] : 0.0));
        sums[i + 1] = sums[i] + y * y;
    }
    double loudest = 0;
    for (size_t i = 0; i + window < sums.size(); ++i)
        loudest = std::max(loudest, sums[i + window] - sums[i]);
    return -0.691 + 10 * std::log10(loudest / static_cast<double>(window));
}

double shareAbove(const std::vector<float>& samples, double hz)
{
    Biquad first = highPass(hz), second = highPass(hz);
    double all = 0, above = 0;
    for (float x : samples) {
        const double y = second.step(first.step(x));
        all += static_cast<double>(x) * x;
        above += y * y;
    }
    return above / all;
}

// The level of each 10 ms, as a fraction of the loudest: the shape of a sound whatever its pitch.
std::vector<double> outline(const std::vector<float>& samples)
{
    std::vector<double> levels;
    for (size_t from = 0; from < samples.size(); from += 10 * perMs) {
        double sum = 0;
        const size_t to = std::min(samples.size(), from + 10 * perMs);
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(std::sqrt(sum / static_cast<double>(to - from)));
    }
    const double top = *std::max_element(levels.begin(), levels.end());
    for (double& l : levels)
        l /= top;
    return levels;
}

double outlineDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0;
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const double d = (i < a.size() ? a[i] : 0.0) - (i < b.size() ? b[i] : 0.0);
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(n));
}

} // namespace

TEST(SoundEffects, EachSoundHasTheLengthOfItsRowHeadroomAndNoStepAtEitherEnd)
{
    for (int i = 0; i < korvane::soundCount; ++i) {
        const auto sound = static_cast<Sound>(i);
        const korvane::SoundRow& row = korvane::soundRow(sound);
        SCOPED_TRACE(testing::Message() << "sound " << i);
        ASSERT_EQ(row.sound, sound);
        const std::vector<float> samples = korvane::renderSound(sound);
        ASSERT_EQ(samples.size(), static_cast<size_t>(row.ms * perMs));
        // Short and never harsh: nothing of the game's is longer than two seconds, and a sound alone
        // leaves the limiter nothing to do.
        EXPECT_LE(row.ms, 2000);
        EXPECT_LE(peakOf(samples, 0, samples.size()), 0.9f);
        if (row.loop) {
            // The end leads into the start as any two neighbouring samples do.
            float largestStep = 0;
            for (size_t s = 1; s < samples.size(); ++s)
                largestStep = std::max(largestStep, std::fabs(samples[s] - samples[s - 1]));
            EXPECT_LE(std::fabs(samples.front() - samples.back()), 1.5f * largestStep);
        } else {
            // The first and last samples are near silence: no click as a voice starts or ends.
            EXPECT_LT(std::fabs(samples.front()), 0.02f);
            EXPECT_LT(peakOf(samples, samples.size() - 8, samples.size()), 0.02f);
        }
    }
}

// Rows the game's table does not have: empty, shorter than the filters' retuning, a loop whose second
// pass starts off the 32-sample grid, and more notes than samples. Each comes out at its length and
// finite, and the loop still meets itself.
TEST(SoundEffects, RowsUnlikeTheGamesComeOutWholeAtTheirLength)
{
    struct Case {
        int ms;
        const char* notes;
        bool loop;
    };
    const Case cases[] = {
        {0, "", false}, {1, "", false}, {7, "0 7", true}, {13, "", true}, {1, "0 1 2 3 4 5 6", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms, notes \"" << c.notes << "\", loop " << c.loop);
        korvane::SoundRow row = korvane::soundRow(Sound::ShipHit);
        row.ms = c.ms;
        row.notes = c.notes;
        row.loop = c.loop;
        const std::vector<float> samples = korvane::renderSound(row);
        ASSERT_EQ(samples.size(), static_cast<size_t>(c.ms * perMs));
        for (float v : samples)
            ASSERT_TRUE(std::isfinite(v)) << v;
        if (c.loop) {
            float largestStep = 0;
            for (size_t s = 1; s < samples.size(); ++s)
                largestStep = std::max(largestStep, std::fabs(samples[s] - samples[s - 1]));
            EXPECT_LE(std::fabs(samples.front() - samples.back()), 1.5f * largestStep);
        }
    }
}

// Loudness by ear, not by peak: the mothership's end the loudest, then the bomb, the ship's end and
// the game's; the start phrase well under the biggest blast; the jump and the fuel warning, heard
// often, the quietest. Each within 1 dB of its row.
TEST(SoundEffects, EachSoundIsAsLoudAsItsRowAndTheBigEventsAreLoudest)
{
    double heard[korvane::soundCount];
    for (int i = 0; i < korvane::soundCount; ++i) {
        const auto sound = static_cast<Sound>(i);
        heard[i] = referenceLoudness(korvane::renderSound(sound));
        EXPECT_NEAR(heard[i], korvane::soundRow(sound).loudness, 1.0) << "sound " << i;
        EXPECT_NEAR(korvane::loudness(korvane::renderSound(sound)), heard[i], 0.5) << "sound " << i;
    }
    auto of = [&heard](Sound s) { return heard[static_cast<int>(s)]; };
    const Sound order[] = {Sound::MothershipDestroyed, Sound::BombDetonates, Sound::ShipDestroyed,
                           Sound::GameOver};
    for (size_t k = 1; k < std::size(order); ++k)
        EXPECT_GT(of(order[k - 1]), of(order[k])) << "place " << k;
    for (int i = 0; i < korvane::soundCount; ++i) {
        const auto sound = static_cast<Sound>(i);
        if (std::find(std::begin(order), std::end(order), sound) != std::end(order))
            continue;
        EXPECT_LT(heard[i], of(Sound::GameOver)) << "sound " << i;
        if (sound != Sound::Jump && sound != Sound::FuelLow) {
            EXPECT_GT(heard[i], of(Sound::Jump)) << "sound " << i;
            EXPECT_GT(heard[i], of(Sound::FuelLow)) << "sound " << i;
        }
    }
    EXPECT_LE(of(Sound::GameStart), of(Sound::MothershipDestroyed) - 4);
}

// A steady square (even and thin) and saw: all the energy below 8 kHz that is not at a harmonic is
// folded down from above half the rate. A naive square leaves about -26 dB of it at these pitches,
// a step smoothed over one sample either side (PolyBLEP) about -60 dB.
TEST(SoundEffects, SquaresAndSawsAreBandLimited)
{
    struct Case {
        korvane::Wave wave;
        float hz, duty;
    };
    const Case cases[] = {
        {korvane::Wave::Square, 523.3f, 0.5f},  {korvane::Wave::Square, 1318.5f, 0.5f},
        {korvane::Wave::Square, 1318.5f, 0.2f}, {korvane::Wave::Saw, 523.3f, 0.5f},
        {korvane::Wave::Saw, 1318.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "wave " << static_cast<int>(c.wave) << " at " << c.hz << " Hz, duty " << c.duty);
        korvane::SoundRow row = korvane::soundRow(Sound::GameStart);
        row = {row.sound, c.wave, 300,  c.hz, c.hz, "", 0, 0, c.duty, c.duty, 0,
               23000,     23000,  0.7f, 0,    0,    0,  0, 1, 0,      -20,    false};
        const std::vector<float> samples = korvane::renderSound(row);
        // 100 ms from the middle under a Blackman-Harris window (its leakage is below -90 dB 40 Hz
        // off a tone), one bin every 10 Hz up to 8 kHz.
        const size_t from = 100 * perMs, n = 100 * perMs;
        double tone = 0, folded = 0;
        for (int bin = 1; bin * 10 < 8000; ++bin) {
            std::complex<double> sum = 0;
            for (size_t i = 0; i < n; ++i) {
                const double x = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
                const double window =
                    0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
                sum += window * samples[from + i] *
                       std::polar(1.0, -2 * M_PI * bin * 10.0 * static_cast<double>(i) / Mixer::rate);
            }
            const double hz = bin * 10.0, harmonic = std::round(hz / c.hz) * c.hz;
            (std::fabs(hz - harmonic) <= 40 ? tone : folded) += std::norm(sum);
        }
        EXPECT_LT(10 * std::log10(folded / tone), -75.0);
    }
}

// A handheld's or a phone's speaker plays little below 300 Hz: most of every sound lies above it.
// The refused shot is a dry tick: 5 ms, nearly all of it above 2 kHz.
TEST(SoundEffects, EverySoundKeepsMostOfItsEnergyAboveWhatASmallSpeakerLoses)
{
    for (int i = 0; i < korvane::soundCount; ++i)
        EXPECT_GT(shareAbove(korvane::renderSound(static_cast<Sound>(i)), 300), 0.6) << "sound " << i;
    const std::vector<float> tick = korvane::renderSound(Sound::ShotRefused);
    EXPECT_EQ(tick.size(), static_cast<size_t>(5 * perMs));
    EXPECT_GT(shareAbove(tick, 2000), 0.9);
}

// Sounds that a player must tell apart differ in shape, not only in pitch: the five bonus chimes from
// one another, and the bomb's detonation from the mothership's end.
TEST(SoundEffects, TheChimesAndTheTwoBigBlastsHaveShapesOfTheirOwn)
{
    for (int a = 0; a < 5; ++a) {
        for (int b = a + 1; b < 5; ++b) {
            const double d = outlineDistance(outline(korvane::renderSound(korvane::bonusChime(a))),
                                             outline(korvane::renderSound(korvane::bonusChime(b))));
            EXPECT_GT(d, 0.1) << "chimes " << a << " and " << b;
        }
    }
    EXPECT_GT(outlineDistance(outline(korvane::renderSound(Sound::BombDetonates)),
                              outline(korvane::renderSound(Sound::MothershipDestroyed))),
              0.1);
    // Out of range still chimes.
    EXPECT_EQ(korvane::bonusChime(-1), Sound::BonusGuns);
    EXPECT_EQ(korvane::bonusChime(5), Sound::BonusGuns);
}

TEST(SoundEffects, RenderingIsTheSameEveryTimeAndPitchesAreWhereTheRowsPutThem)
{
    const std::vector<std::vector<float>> all = korvane::renderSounds();
    ASSERT_EQ(all.size(), static_cast<size_t>(korvane::soundCount));
    for (int i = 0; i < korvane::soundCount; ++i)
        EXPECT_EQ(korvane::renderSound(static_cast<Sound>(i)), all[static_cast<size_t>(i)]) << "sound " << i;

    auto crossings = [](const std::vector<float>& samples, size_t fromMs, size_t toMs) {
        int n = 0;
        for (size_t i = fromMs * perMs + 1; i < toMs * perMs; ++i)
            n += (samples[i - 1] < 0) != (samples[i] < 0);
        return n;
    };
    // The fuel warning is a plain 880 Hz: two crossings a cycle, 88 cycles in 100 ms.
    EXPECT_NEAR(crossings(korvane::renderSound(Sound::FuelLow), 15, 115), 176, 2);
    // The bomb's whistle rises from 330 Hz to 900 Hz.
    const std::vector<float> bomb = korvane::renderSound(Sound::BombDropped);
    const int early = crossings(bomb, 0, 50), late = crossings(bomb, 400, 450);
    EXPECT_GT(2 * late, 4 * early);
    EXPECT_LT(2 * late, 7 * early);
}
