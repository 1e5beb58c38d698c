#pragma once

// Clips of plain shapes for the mixer's tests, and a mix of a given length. Header only: the mixer's
// tests build without the rest of the test support (under ThreadSanitizer, just the platform).

#include "mixer.h"

#include <cstdint>
#include <vector>

namespace mixerclips {

inline Mixer::Clip constant(float level, size_t length, bool loop = false)
{
    Mixer::Clip clip;
    clip.samples.assign(length, level);
    clip.loop = loop;
    return clip;
}

// A level held between rises and falls of 10 ms: a clip that itself never clicks.
inline Mixer::Clip plateau(float level, size_t length)
{
    Mixer::Clip clip = constant(level, length);
    for (size_t i = 0; i < 480; ++i) {
        const float ramp = static_cast<float>(i) / 480;
        clip.samples[i] *= ramp;
        clip.samples[length - 1 - i] *= ramp;
    }
    return clip;
}

// What `frames` of mixing write, over a buffer that starts out holding no silence.
inline std::vector<std::int16_t> mixed(Mixer& mixer, int frames)
{
    std::vector<std::int16_t> out(static_cast<size_t>(frames), 12345);
    mixer.mix(out.data(), frames);
    return out;
}

} // namespace mixerclips
