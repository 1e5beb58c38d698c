#pragma once

#include "sound.h"

#include <cstdint>
#include <vector>

// The game's sounds as data: each a row of a small synthesiser (a band-limited oscillator or noise
// with a pitch slide, an arpeggio, vibrato, a resonant low-pass and a high-pass that both sweep, and
// an envelope with punch that may retrigger), rendered at start-up at the mixer's rate.
namespace korvane {

enum class Wave : std::uint8_t { Sine, Triangle, Square, Saw };

struct SoundRow {
    Sound sound;
    Wave wave;
    int ms;                   // length; a loop is this long and repeats without a seam
    float fromHz, toHz;       // pitch at the start and at the end (an exponential slide)
    const char* notes;        // semitones above the pitch, one note each, as "0 4 7"; "" is one note
    float vibratoHz, vibrato; // vibrato rate, and depth as a fraction of the pitch
    float fromDuty, toDuty;   // a square's share of each cycle spent high: 0.5 is even, 0.1 is thin
    float noise;              // 0 pure tone .. 1 pure noise
    float fromLow, toLow;     // low-pass cutoff in Hz at the start and the end
    float resonance;          // the low-pass's peak at its cutoff: 0.7 is flat, 4 rings
    float fromHigh, toHigh;   // high-pass cutoff in Hz at the start and the end
    int attackMs;             // rise of each note
    float punch;              // extra level at the top of the attack, gone within about 30 ms
    float decay;              // a note's level at its end, relative to its peak
    int retriggerMs;          // 0: played once; else pitch, notes and envelope start again this often
    float loudness;           // K-weighted loudness of the loudest 100 ms, in dB of full scale
    bool loop;
};

const SoundRow& soundRow(Sound sound);
// The sound alone, `ms` milliseconds long, at the loudness of its row.
std::vector<float> renderSound(Sound sound);
// Every sound of the game, numbered as Sound, each the same as renderSound() makes it alone. They
// are made together on this thread, four at a time, which is fastest where there is only one.
std::vector<std::vector<float>> renderSounds();
// Any row, as renderSound() does with the game's own.
std::vector<float> renderSound(const SoundRow& row);
// K-weighted loudness of the loudest 100 ms (the whole, if shorter), in dB of full scale: what a
// listener hears as loud, where the peak says little.
float loudness(const std::vector<float>& samples);

} // namespace korvane
