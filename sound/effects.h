#pragma once

#include "sound.h"

#include <cstdint>
#include <vector>

// The game's sounds as data: each a row of a small synthesiser (an oscillator or noise with a pitch
// slide, an arpeggio, vibrato, a swept low-pass filter and an envelope), rendered at start-up.
namespace korvane {


enum class Wave : std::uint8_t { Sine, Triangle, Square, Saw };

struct SoundRow {
    Sound sound;
    Wave wave;
    int ms;                     // length; a loop is this long and repeats without a seam
    float fromHz, toHz;         // pitch at the start and at the end (an exponential slide)
    const char* notes;          // semitones above the pitch, one note each, as "0 4 7"; "" is one note
    float vibratoHz, vibrato;   // vibrato rate, and depth as a fraction of the pitch
    float noise;                // 0 pure tone .. 1 pure noise
    float fromCutoff, toCutoff; // low-pass cutoff in Hz at the start and the end
    int attackMs;               // rise of each note
    float decay;                // a note's level at its end, relative to its peak
    float peak;                 // the loudest sample, as a fraction of full scale
    bool loop;
};

const SoundRow& soundRow(Sound sound);
// The sound alone, `ms` * 48 samples from -peak to peak.
std::vector<float> renderSound(Sound sound);

} // namespace korvane
