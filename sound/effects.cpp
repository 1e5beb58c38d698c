// The table of the game's sounds and the small synthesiser that renders a row.
#include "effects.h"

#include "mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {

using W = Wave;
using S = Sound;

// clang-format off
constexpr SoundRow rows[soundCount] = {
//   sound                   wave        ms    from    to      notes            vib Hz, depth  noise  cutoff from, to  att  decay  peak  loop
    {S::GameStart,           W::Square,   520,  523.3f,  523.3f, "0 4 7 12",        6.0f, 0.004f, 0.0f,  3000.0f, 3000.0f, 4, 0.35f, 0.42f, false},
    {S::Shot,                W::Square,    90, 1500.0f,  380.0f, "",                0.0f, 0.0f,   0.05f, 5000.0f, 1800.0f, 1, 0.10f, 0.30f, false},
    {S::ShotRefused,         W::Square,    25,  190.0f,  120.0f, "",                0.0f, 0.0f,   0.6f,  2500.0f, 1200.0f, 1, 0.02f, 0.22f, false},
    {S::Jump,                W::Sine,      90,  300.0f,  520.0f, "",                0.0f, 0.0f,   0.85f,  500.0f, 1600.0f, 30, 0.15f, 0.10f, false},
    {S::EnemyDestroyed,      W::Saw,      380,  320.0f,   55.0f, "",                0.0f, 0.0f,   0.7f,  3200.0f,  350.0f, 1, 0.06f, 0.40f, false},
    {S::MineDestroyed,       W::Square,   200,  900.0f,  180.0f, "",                0.0f, 0.0f,   0.55f, 4500.0f,  700.0f, 1, 0.04f, 0.28f, false},
    {S::ShipHit,             W::Square,   300,  150.0f,   60.0f, "",               18.0f, 0.08f,  0.3f,  1500.0f,  300.0f, 2, 0.05f, 0.48f, false},
    {S::MothershipArrives,   W::Sine,     800,  520.0f,  700.0f, "",                9.0f, 0.12f,  0.0f,  4000.0f, 4000.0f, 60, 0.25f, 0.32f, false},
    {S::MothershipHum,       W::Saw,     1000,   73.0f,   73.0f, "",                3.0f, 0.01f,  0.0f,   420.0f,  420.0f, 0, 1.00f, 0.16f, true},
    {S::MothershipDestroyed, W::Saw,     1400,  140.0f,   28.0f, "",                5.0f, 0.05f,  0.75f, 3500.0f,  150.0f, 2, 0.10f, 0.70f, false},
    {S::BonusGuns,           W::Triangle, 280,  784.0f,  784.0f, "0 7",             0.0f, 0.0f,   0.0f,  6000.0f, 6000.0f, 2, 0.12f, 0.30f, false},
    {S::BonusShield,         W::Triangle, 280,  880.0f,  880.0f, "0 7",             0.0f, 0.0f,   0.0f,  6000.0f, 6000.0f, 2, 0.12f, 0.30f, false},
    {S::BonusFuel,           W::Triangle, 280, 1046.5f, 1046.5f, "0 7",             0.0f, 0.0f,   0.0f,  6000.0f, 6000.0f, 2, 0.12f, 0.30f, false},
    {S::BonusBomb,           W::Triangle, 280, 1174.7f, 1174.7f, "0 7",             0.0f, 0.0f,   0.0f,  6000.0f, 6000.0f, 2, 0.12f, 0.30f, false},
    {S::BonusLife,           W::Triangle, 280, 1318.5f, 1318.5f, "0 7",             0.0f, 0.0f,   0.0f,  6000.0f, 6000.0f, 2, 0.12f, 0.30f, false},
    {S::BombDropped,         W::Sine,     450,  260.0f,  900.0f, "",                7.0f, 0.03f,  0.0f,  4000.0f, 4000.0f, 15, 0.30f, 0.28f, false},
    {S::BombDetonates,       W::Square,   900,   90.0f,   35.0f, "",                0.0f, 0.0f,   0.8f,  7000.0f,  250.0f, 1, 0.07f, 0.65f, false},
    {S::ExtraLife,           W::Triangle, 660,  659.3f,  659.3f, "0 4 7 12 16 19",  5.0f, 0.004f, 0.0f,  5000.0f, 5000.0f, 3, 0.40f, 0.38f, false},
    {S::FuelLow,             W::Sine,     130,  880.0f,  880.0f, "",                0.0f, 0.0f,   0.0f,  4000.0f, 4000.0f, 8, 0.40f, 0.14f, false},
    {S::ShipDestroyed,       W::Saw,     1300,  640.0f,   45.0f, "",                6.0f, 0.06f,  0.45f, 2600.0f,  220.0f, 2, 0.10f, 0.60f, false},
    {S::GameOver,            W::Triangle,1600,  392.0f,  392.0f, "0 -3 -7 -12",     4.5f, 0.008f, 0.0f,  2500.0f, 2500.0f, 12, 0.30f, 0.42f, false},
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

constexpr float twoPi = 6.28318530718f;
// The last milliseconds of each note fall to silence, so no note ends on a step.
constexpr int releaseMs = 3;

// sin(2 pi p) for p in [0, 1), from a parabola and one correction; within 0.1 % of full scale.
float fastSin(float p)
{
    const float x = 1.0f - 2.0f * p;
    const float y = 4.0f * x * (1.0f - std::fabs(x));
    return 0.225f * (y * std::fabs(y) - y) + y;
}

float oscillator(Wave wave, float p)
{
    switch (wave) {
    case Wave::Sine:
        return fastSin(p);
    case Wave::Triangle:
        return 4.0f * std::fabs(p - 0.5f) - 1.0f;
    case Wave::Square:
        return p < 0.5f ? 1.0f : -1.0f;
    case Wave::Saw:
        break;
    }
    return 2.0f * p - 1.0f;
}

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

} // namespace

const SoundRow& soundRow(Sound sound)
{
    return rows[static_cast<int>(sound)];
}

namespace {

// The sample loop, made once for each wave and for rows with and without noise and vibrato, so that
// the loop itself holds no choice that a row fixes.
template <Wave wave, bool noisy, bool vibrating>
void renderRow(const SoundRow& row, Sound sound, std::vector<float>& out)
{
    const int length = static_cast<int>(out.size());
    const std::vector<int> steps = noteSteps(row.notes);
    const int notes = static_cast<int>(steps.size());
    const int noteLength = length / notes;
    const int attack = row.attackMs * Mixer::rate / 1000;
    const int release = row.loop ? 0 : releaseMs * Mixer::rate / 1000;

    const auto slide = static_cast<float>(std::pow(static_cast<double>(row.toHz) / row.fromHz, 1.0 / length));
    const auto sweep =
        static_cast<float>(std::pow(static_cast<double>(row.toCutoff) / row.fromCutoff, 1.0 / length));
    const float fall = row.loop ? 1.0f : static_cast<float>(std::pow(row.decay, 1.0 / noteLength));
    const float lfoStep = row.vibratoHz / Mixer::rate;

    Noise noise{0x9e3779b9u ^ (static_cast<std::uint32_t>(sound) * 2654435761u)};
    float phase = 0, lfo = 0, low1 = 0, low2 = 0, a = 0;
    // A loop is rendered twice and its second pass kept: by then the filter has settled, so the end
    // meets the start.
    for (int pass = row.loop ? 2 : 1; pass > 0; --pass) {
        float hz = row.fromHz, cutoff = row.fromCutoff;
        int t = 0;
        for (int note = 0; note < notes; ++note) {
            const int end = note == notes - 1 ? length : (note + 1) * noteLength;
            const float pitch = std::exp2(static_cast<float>(steps[static_cast<size_t>(note)]) / 12.0f);
            float level = 1;
            for (int inNote = 0; t < end; ++t, ++inNote) {
                // The filter's coefficient follows its sweep every 16 samples, a third of a millisecond.
                if ((t & 15) == 0) {
                    const float w = twoPi * cutoff / Mixer::rate;
                    a = w / (1.0f + w);
                }
                float step = hz * pitch * (1.0f / Mixer::rate);
                if constexpr (vibrating) {
                    step *= 1.0f + row.vibrato * fastSin(lfo);
                    lfo += lfoStep;
                    if (lfo >= 1.0f)
                        lfo -= 1.0f;
                }
                float x = oscillator(wave, phase);
                phase += step;
                if (phase >= 1.0f)
                    phase -= 1.0f;
                if constexpr (noisy)
                    x = (1.0f - row.noise) * x + row.noise * noise.next();

                // Two one-pole low-passes in a row: a gentle slope that takes the edge off squares and noise.
                low1 += a * (x - low1);
                low2 += a * (low1 - low2);

                float envelope = level;
                if (inNote < attack)
                    envelope *= static_cast<float>(inNote) / attack;
                if (end - t <= release)
                    envelope *= static_cast<float>(end - t - 1) / release;
                if (pass == 1)
                    out[static_cast<size_t>(t)] = low2 * envelope;

                level *= fall;
                hz *= slide;
                cutoff *= sweep;
            }
        }
    }
}

template <Wave wave> void renderWave(const SoundRow& row, Sound sound, std::vector<float>& out)
{
    const bool noisy = row.noise != 0, vibrating = row.vibrato != 0;
    if (noisy && vibrating)
        renderRow<wave, true, true>(row, sound, out);
    else if (noisy)
        renderRow<wave, true, false>(row, sound, out);
    else if (vibrating)
        renderRow<wave, false, true>(row, sound, out);
    else
        renderRow<wave, false, false>(row, sound, out);
}

} // namespace

std::vector<float> renderSound(Sound sound)
{
    const SoundRow& row = soundRow(sound);
    std::vector<float> out(static_cast<size_t>(row.ms * Mixer::rate / 1000));
    switch (row.wave) {
    case Wave::Sine:
        renderWave<Wave::Sine>(row, sound, out);
        break;
    case Wave::Triangle:
        renderWave<Wave::Triangle>(row, sound, out);
        break;
    case Wave::Square:
        renderWave<Wave::Square>(row, sound, out);
        break;
    case Wave::Saw:
        renderWave<Wave::Saw>(row, sound, out);
        break;
    }

    float loudest = 0;
    for (float v : out)
        loudest = std::max(loudest, std::fabs(v));
    if (loudest > 0) {
        const float scale = row.peak / loudest;
        for (float& v : out)
            v *= scale;
    }
    return out;
}

} // namespace korvane
