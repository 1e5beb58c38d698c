// The table of the game's sounds and the small synthesiser that renders a row.
#include "effects.h"

#include "mixer.h"
#include "parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {

using W = Wave;
using S = Sound;

// clang-format off
constexpr SoundRow rows[soundCount] = {
//   sound                   wave        ms    from Hz   to Hz  notes             vib Hz depth   duty from, to  noise  low from, to     res   high from, to  att punch decay retrig   dB    loop
    {S::GameStart,           W::Square,   520,  523.3f,  523.3f, "0 4 7 12",        6.0f, 0.004f, 0.5f,  0.25f, 0.0f,  5000.0f, 5000.0f, 0.7f, 200.0f, 200.0f,  4, 0.3f, 0.35f,   0, -18.0f, false},
    {S::Shot,                W::Square,    90, 1500.0f,  380.0f, "",                0.0f, 0.0f,   0.25f, 0.5f,  0.05f, 6000.0f, 2000.0f, 1.0f, 400.0f, 400.0f,  1, 0.5f, 0.10f,   0, -20.0f, false},
    {S::ShotRefused,         W::Square,     5, 3000.0f, 3000.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  1.0f, 12000.0f,12000.0f, 0.7f,2500.0f,2500.0f,  1, 0.0f, 0.20f,   0, -23.0f, false},
    {S::Jump,                W::Sine,      90,  500.0f,  900.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.5f,  1500.0f, 3500.0f, 1.5f, 400.0f, 400.0f, 20, 0.0f, 0.20f,   0, -25.0f, false},
    {S::EnemyDestroyed,      W::Saw,      420,  420.0f,  110.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.65f, 4000.0f,  700.0f, 1.2f, 250.0f, 300.0f,  4, 0.8f, 0.06f,   0, -17.0f, false},
    {S::MineDestroyed,       W::Square,   200,  900.0f,  180.0f, "",                0.0f, 0.0f,   0.3f,  0.5f,  0.55f, 5000.0f,  900.0f, 1.5f, 300.0f, 300.0f,  4, 0.5f, 0.04f,   0, -18.0f, false},
    {S::ShipHit,             W::Square,   300,  400.0f,  160.0f, "",               18.0f, 0.08f,  0.3f,  0.5f,  0.35f, 2500.0f,  700.0f, 2.0f, 300.0f, 250.0f,  2, 0.6f, 0.08f,   0, -16.5f, false},
    {S::MothershipArrives,   W::Triangle, 800,  520.0f,  700.0f, "",                9.0f, 0.12f,  0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 250.0f, 250.0f, 60, 0.0f, 0.25f,   0, -18.0f, false},
    {S::MothershipHum,       W::Square,  1000,  120.0f,  120.0f, "",                3.0f, 0.01f,  0.15f, 0.15f,  0.0f,  1500.0f, 1500.0f, 1.5f, 300.0f, 300.0f, 25, 0.0f, 0.50f, 125, -21.0f, true},
    {S::MothershipDestroyed, W::Saw,     1400,  220.0f,   40.0f, "",                5.0f, 0.05f,  0.5f,  0.5f,  0.7f,  4500.0f,  400.0f, 0.9f, 200.0f, 300.0f,  5, 0.1f, 0.08f,   0, -13.0f, false},
    {S::BonusGuns,           W::Square,   280,  784.0f,  784.0f, "0 7 12",          0.0f, 0.0f,   0.25f, 0.25f, 0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  1, 0.6f, 0.20f,   0, -18.0f, false},
    {S::BonusShield,         W::Triangle, 280,  880.0f, 1320.0f, "",               12.0f, 0.02f,  0.5f,  0.5f,  0.0f,  5000.0f, 5000.0f, 0.7f, 300.0f, 300.0f, 30, 0.0f, 0.50f,   0, -18.0f, false},
    {S::BonusFuel,           W::Sine,     280,  600.0f, 1200.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  2, 0.0f, 0.15f,  56, -18.0f, false},
    {S::BonusBomb,           W::Saw,      280,  300.0f,  300.0f, "0 -5",            0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  1500.0f, 4000.0f, 3.0f, 350.0f, 350.0f,  2, 0.3f, 0.30f,   0, -18.0f, false},
    {S::BonusLife,           W::Triangle, 280, 1318.5f, 1318.5f, "0 4 7 12 16 19 24", 0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  6000.0f, 6000.0f, 0.7f, 300.0f, 300.0f,  2, 0.2f, 0.70f,   0, -18.0f, false},
    {S::BombDropped,         W::Triangle, 450,  330.0f,  900.0f, "",                7.0f, 0.03f,  0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 300.0f, 300.0f, 15, 0.0f, 0.30f,   0, -19.0f, false},
    {S::BombDetonates,       W::Square,   900,  160.0f,   45.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.85f, 5000.0f,  400.0f, 5.0f, 300.0f, 250.0f,  4, 0.5f, 0.20f, 180, -14.0f, false},
    {S::ExtraLife,           W::Triangle, 660,  659.3f,  659.3f, "0 4 7 12 16 19",  5.0f, 0.004f, 0.5f,  0.5f,  0.0f,  5000.0f, 5000.0f, 0.7f, 300.0f, 300.0f,  3, 0.0f, 0.40f,   0, -17.0f, false},
    {S::FuelLow,             W::Sine,     130,  880.0f,  880.0f, "",                0.0f, 0.0f,   0.5f,  0.5f,  0.0f,  4000.0f, 4000.0f, 0.7f, 300.0f, 300.0f,  8, 0.0f, 0.40f,   0, -25.0f, false},
    {S::ShipDestroyed,       W::Saw,     1300,  640.0f,   45.0f, "",                6.0f, 0.06f,  0.5f,  0.5f,  0.45f, 3000.0f,  500.0f, 1.5f, 200.0f, 280.0f,  2, 0.4f, 0.10f,   0, -15.0f, false},
    {S::GameOver,            W::Square,  1600,  523.3f,  523.3f, "0 -3 -7 -12",     4.5f, 0.008f, 0.3f,  0.3f,  0.0f,  2500.0f, 2500.0f, 1.0f, 300.0f, 300.0f, 12, 0.0f, 0.30f,   0, -16.0f, false},
};
// clang-format on

constexpr bool inSoundOrder()
{
    for (int i = 0; i < soundCount; ++i) {
        if (static_cast<int>(rows[i].sound) != i)
            return false;
    }
    return true;
}
static_assert(inSoundOrder(), "the rows follow the order of Sound");

constexpr float rate = Mixer::rate;
constexpr float perMs = rate / 1000;
constexpr float pi = 3.14159265359f;
// The last milliseconds of each note fall to silence, so no note ends on a step.
constexpr int releaseMs = 3;
// The punch falls by e every 10 ms.
constexpr float punchMs = 10;

// sin(2 pi p) for p in [0, 1), from a parabola and one correction; within 0.1 % of full scale.
float fastSin(float p)
{
    const float x = 1.0f - 2.0f * p;
    const float y = 4.0f * x * (1.0f - std::fabs(x));
    return 0.225f * (y * std::fabs(y) - y) + y;
}

// What a step of 1 at time 0 lacks, at a sample t samples after it (-2 < t < 2), to be the step
// through a cubic B-spline: smooth over the two samples either side, where the naive step's
// harmonics above half the rate would fold down into what is heard.
float residual(float t)
{
    if (t < -1.0f) {
        const float u = 2.0f + t;
        return u * u * u * u / 24.0f;
    }
    if (t < 0.0f)
        return 0.5f + t * (2.0f / 3.0f) - t * t * t / 3.0f - t * t * t * t / 8.0f;
    if (t < 1.0f)
        return -0.5f + t * (2.0f / 3.0f) - t * t * t / 3.0f + t * t * t * t / 8.0f;
    const float u = 2.0f - t;
    return -u * u * u * u / 24.0f;
}

// One cycle at phase p, moving by dt a sample. Squares and saws are band-limited: each of their
// steps is spread over four samples, so they are heard two samples late (40 microseconds). The
// square's mean is taken out, so a thin pulse carries no offset into the filters.
struct Oscillator {
    float last = -1;             // the phase of the sample before; none yet
    float naive[2] = {0, 0};     // the naive wave two samples and one sample back
    float fix[4] = {0, 0, 0, 0}; // corrections of the samples two back .. one ahead

    // A step of `size`, `past` samples before this one (0 < past <= 1).
    void edge(float size, float past)
    {
        fix[0] += size * residual(past - 2.0f);
        fix[1] += size * residual(past - 1.0f);
        fix[2] += size * residual(past);
        fix[3] += size * residual(past + 1.0f);
    }

    template <Wave wave> float next(float p, float dt, float duty)
    {
        if constexpr (wave == Wave::Sine) {
            return fastSin(p);
        } else if constexpr (wave == Wave::Triangle) {
            return 4.0f * std::fabs(p - 0.5f) - 1.0f;
        } else {
            float now;
            if constexpr (wave == Wave::Square)
                now = (p < duty ? 1.0f : -1.0f) + 1.0f - 2.0f * duty;
            else
                now = 2.0f * p - 1.0f;
            if (last >= 0) {
                const bool wrapped = p < last;
                if (wrapped)
                    edge(wave == Wave::Square ? 2.0f : -2.0f, p / dt);
                if constexpr (wave == Wave::Square) {
                    if (wrapped ? (last < duty || duty <= p) : (last < duty && duty <= p))
                        edge(-2.0f, (p >= duty ? p - duty : p + 1.0f - duty) / dt);
                }
            }
            last = p;
            const float out = naive[0] + fix[0];
            naive[0] = naive[1];
            naive[1] = now;
            fix[0] = fix[1];
            fix[1] = fix[2];
            fix[2] = fix[3];
            fix[3] = 0;
            return out;
        }
    }
};

std::vector<int> noteSteps(const char* notes)
{
    std::vector<int> steps;
    char* end = nullptr;
    for (const char* at = notes; *at; at = end) {
        const long step = std::strtol(at, &end, 10);
        if (end == at)
            break;
        steps.push_back(static_cast<int>(step));
    }
    if (steps.empty())
        steps.push_back(0);
    return steps;
}

// Each row's noise has a generator of its own, seeded by its place in the table, so a sound is the
// same on every run.
struct Noise {
    std::uint32_t state;
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) * (2.0f / 4294967296.0f) - 1.0f;
    }
};

// A state-variable filter (the trapezoidal kind): low and high pass from one state, stable while its
// cutoff sweeps. Its two states are updated as one product of a 2x2 matrix, which keeps the chain
// from one sample to the next short; the outputs hang off that chain.
struct Filter {
    float m11 = 0, m12 = 0, m21 = 0, m22 = 0, n1 = 0, n2 = 0, k = 0;
    float s1 = 0, s2 = 0;
    void tune(float hz, float resonance)
    {
        const float g = std::tan(pi * std::min(hz, 0.45f * rate) / rate);
        k = 1.0f / resonance;
        const float a1 = 1.0f / (1.0f + g * (g + k)), a2 = g * a1, a3 = g * a2;
        m11 = 2.0f * a1 - 1.0f;
        m12 = -2.0f * a2;
        n1 = 2.0f * a2;
        m21 = 2.0f * a2;
        m22 = 1.0f - 2.0f * a3;
        n2 = 2.0f * a3;
    }
    // Returns the low pass; `high` gets the high pass.
    float step(float x, float& high)
    {
        const float t1 = m11 * s1 + m12 * s2 + n1 * x;
        const float t2 = m21 * s1 + m22 * s2 + n2 * x;
        const float band = 0.5f * (s1 + t1), low = 0.5f * (s2 + t2);
        s1 = t1;
        s2 = t2;
        high = x - k * band - low;
        return low;
    }
};

// What loudness() measures, sample by sample: the K curve's shelf (+4 dB above about 1.5 kHz), whose
// squares are summed in blocks of 10 ms. The curve's high pass at 38 Hz is left out: every sound of the
// table is high-passed far above it, where it changes the figure by less than 0.1 dB.
struct Shelf {
    static constexpr int block = static_cast<int>(10 * perMs);
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    float step(float x)
    {
        // Direct form: the feedback of the last output is added last, the one step that waits for it.
        const float y =
            (1.53512486f * x - 2.69169619f * x1 + 1.19839281f * x2 - 0.73248077f * y2) + 1.69065929f * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The sums of squares of the blocks of `samples` samples, a short last block as it is.
std::vector<double> meterBlocks(size_t samples)
{
    return std::vector<double>((samples + Shelf::block - 1) / Shelf::block);
}

// The loudest ten blocks in a row, silence after the end counting as such, in dB.
float loudestBlocks(const std::vector<double>& blocks)
{
    constexpr size_t window = 10;
    double loudest = 0, inWindow = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        inWindow += blocks[i];
        if (i >= window)
            inWindow -= blocks[i - window];
        loudest = std::max(loudest, inWindow);
    }
    const double meanSquare = loudest / (Shelf::block * window);
    return meanSquare > 0 ? static_cast<float>(-0.691 + 10 * std::log10(meanSquare)) : -1000.0f;
}

// A sweep from `from` to `to` over `length` samples: exponential for frequencies.
float sweepStep(float from, float to, int length)
{
    return static_cast<float>(std::pow(static_cast<double>(to) / from, 1.0 / std::max(length, 1)));
}

} // namespace

const SoundRow& soundRow(Sound sound)
{
    return rows[static_cast<int>(sound)];
}

namespace {

// The sample loop, made once for each wave and for rows with and without noise, vibrato and high
// pass, so that the loop itself holds no choice that a row fixes. Everything a sample changes is a
// local of this function, where it stays in registers: nothing the loop writes to `out` can be taken
// for one of them. Returns the sums of squares of the meter's blocks.
template <Wave wave, bool noisy, bool vibrating, bool highPassed>
std::vector<double> renderRow(const SoundRow& row, std::uint32_t seed, float* out, int length)
{
    const int repeat =
        row.retriggerMs > 0 ? std::min(length, static_cast<int>(row.retriggerMs * perMs)) : length;
    const std::vector<int> steps = noteSteps(row.notes);
    const int notes = static_cast<int>(steps.size());
    const int noteLength = repeat / notes;
    const int attack = static_cast<int>(static_cast<float>(row.attackMs) * perMs);
    // A loop of one even note needs no fall at its end: the start follows on.
    const bool seamless = row.loop && notes == 1 && row.retriggerMs == 0;
    const int release = seamless ? 0 : static_cast<int>(releaseMs * perMs);

    const float slide = sweepStep(row.fromHz, row.toHz, repeat);
    const float lowSweep = sweepStep(row.fromLow, row.toLow, length);
    const float highSweep = sweepStep(row.fromHigh, row.toHigh, length);
    const float dutyStep = (row.toDuty - row.fromDuty) / static_cast<float>(length);
    const float fall = seamless ? 1.0f : static_cast<float>(std::pow(row.decay, 1.0 / noteLength));
    const float punchFall = std::exp(-1.0f / (punchMs * perMs));
    const float lfoStep = row.vibratoHz / rate;
    const float vibrato = row.vibrato, resonance = row.resonance;
    const float toneShare = 1.0f - row.noise, noiseShare = row.noise;

    Noise noise{seed};
    Oscillator wave_;
    Filter low, high;
    Shelf shelf;
    std::vector<double> blocks = meterBlocks(static_cast<size_t>(length));
    float heard = 0; // the sum of squares of the meter's block so far
    float phase = 0, lfo = 0;
    // A loop is rendered twice and its second pass kept: by then the filters have settled, so the
    // end meets the start.
    for (int pass = row.loop ? 2 : 1; pass > 0; --pass) {
        const bool keep = pass == 1;
        float lowHz = row.fromLow, highHz = row.fromHigh, duty = row.fromDuty, hz = row.fromHz;
        for (int t = 0; t < length;) {
            const int inRepeat = t % repeat;
            if (inRepeat == 0)
                hz = row.fromHz;
            const int note = std::min(inRepeat / noteLength, notes - 1);
            const int noteEnd =
                std::min(length, t - inRepeat + (note == notes - 1 ? repeat : (note + 1) * noteLength));
            const float pitch = std::exp2(static_cast<float>(steps[static_cast<size_t>(note)]) / 12.0f);
            float level = 1, punch = row.punch;
            int inNote = 0;
            while (t < noteEnd) {
                // The filters follow their sweeps every 32 samples, two thirds of a millisecond; a
                // run of samples ends there, at the note's end, and so at the end of a meter's block.
                if ((t & 31) == 0) {
                    low.tune(lowHz, resonance);
                    if constexpr (highPassed)
                        high.tune(highHz, 0.7071f);
                }
                const int runStart = t, runEnd = std::min(noteEnd, (t | 31) + 1);
                for (; t < runEnd; ++t, ++inNote) {
                    float dt = hz * pitch * (1.0f / rate);
                    if constexpr (vibrating) {
                        dt *= 1.0f + vibrato * fastSin(lfo);
                        lfo += lfoStep;
                        if (lfo >= 1.0f)
                            lfo -= 1.0f;
                    }
                    float x = wave_.template next<wave>(phase, dt, duty);
                    phase += dt;
                    if (phase >= 1.0f)
                        phase -= 1.0f;
                    if constexpr (noisy)
                        x = toneShare * x + noiseShare * noise.next();

                    float above = 0;
                    x = low.step(x, above);
                    if constexpr (highPassed)
                        high.step(x, x);

                    float envelope = level;
                    if (inNote < attack) {
                        envelope *= static_cast<float>(inNote) / static_cast<float>(attack);
                    } else {
                        envelope *= 1.0f + punch;
                        // Within 2^-25 of 0, 1 + punch rounds to 1: it is spent. Left to fall, it
                        // would go subnormal within a second, where each product costs a hundred
                        // cycles.
                        punch = std::fabs(punch) < 0x1p-25f ? 0.0f : punch * punchFall;
                    }
                    if (noteEnd - t <= release)
                        envelope *= static_cast<float>(noteEnd - t - 1) / static_cast<float>(release);
                    if (keep)
                        out[t] = x * envelope;

                    level *= fall;
                    hz *= slide;
                    lowHz *= lowSweep;
                    if constexpr (highPassed)
                        highHz *= highSweep;
                    duty += dutyStep;
                }
                if (!keep)
                    continue;
                // The meter reads the run apart from the synthesis: their states together are more
                // than the registers hold.
                for (int i = runStart; i < runEnd; ++i) {
                    const float weighted = shelf.step(out[i]);
                    heard += weighted * weighted;
                }
                if (t % Shelf::block == 0) {
                    blocks[static_cast<size_t>(t / Shelf::block - 1)] = heard;
                    heard = 0;
                }
            }
        }
    }
    if (length % Shelf::block != 0)
        blocks.back() = heard;
    return blocks;
}

template <Wave wave, bool noisy, bool vibrating>
std::vector<double> renderFiltered(const SoundRow& row, std::uint32_t seed, float* out, int length)
{
    if (row.fromHigh > 0)
        return renderRow<wave, noisy, vibrating, true>(row, seed, out, length);
    return renderRow<wave, noisy, vibrating, false>(row, seed, out, length);
}

template <Wave wave>
std::vector<double> renderWave(const SoundRow& row, std::uint32_t seed, float* out, int length)
{
    const bool noisy = row.noise != 0, vibrating = row.vibrato != 0;
    if (noisy && vibrating)
        return renderFiltered<wave, true, true>(row, seed, out, length);
    if (noisy)
        return renderFiltered<wave, true, false>(row, seed, out, length);
    if (vibrating)
        return renderFiltered<wave, false, true>(row, seed, out, length);
    return renderFiltered<wave, false, false>(row, seed, out, length);
}

std::vector<float> render(const SoundRow& row, std::uint32_t seed)
{
    std::vector<float> out(static_cast<size_t>(static_cast<float>(row.ms) * perMs));
    const int length = static_cast<int>(out.size());
    // Measured as it is made, where the measure's work overlaps the synthesis's.
    std::vector<double> blocks;
    switch (row.wave) {
    case Wave::Sine:
        blocks = renderWave<Wave::Sine>(row, seed, out.data(), length);
        break;
    case Wave::Triangle:
        blocks = renderWave<Wave::Triangle>(row, seed, out.data(), length);
        break;
    case Wave::Square:
        blocks = renderWave<Wave::Square>(row, seed, out.data(), length);
        break;
    case Wave::Saw:
        blocks = renderWave<Wave::Saw>(row, seed, out.data(), length);
        break;
    }
    const float heard = loudestBlocks(blocks);
    if (heard > -200.0f) {
        const auto scale = static_cast<float>(std::pow(10.0, (row.loudness - heard) / 20.0));
        for (float& v : out)
            v *= scale;
    }
    return out;
}

} // namespace

float loudness(const std::vector<float>& samples)
{
    Shelf shelf;
    std::vector<double> blocks = meterBlocks(samples.size());
    float heard = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const float y = shelf.step(samples[i]);
        heard += y * y;
        if ((i + 1) % Shelf::block == 0) {
            blocks[i / Shelf::block] = heard;
            heard = 0;
        }
    }
    if (samples.size() % Shelf::block != 0)
        blocks.back() = heard;
    return loudestBlocks(blocks);
}

std::vector<float> renderSound(Sound sound)
{
    return renderSound(soundRow(sound));
}

std::vector<std::vector<float>> renderSounds()
{
    // The longest first, so that no thread is left with a long one at the end.
    int order[soundCount];
    for (int i = 0; i < soundCount; ++i)
        order[i] = i;
    auto work = [](int i) { return rows[i].ms * (rows[i].loop ? 2 : 1); };
    std::sort(order, order + soundCount, [&work](int a, int b) { return work(a) > work(b); });
    std::vector<std::vector<float>> sounds(soundCount);
    runJobs(soundCount, [&](int k) {
        sounds[static_cast<size_t>(order[k])] = renderSound(static_cast<Sound>(order[k]));
    });
    return sounds;
}

std::vector<float> renderSound(const SoundRow& row)
{
    return render(row, 0x9e3779b9u ^ (static_cast<std::uint32_t>(row.sound) * 2654435761u));
}

} // namespace korvane
