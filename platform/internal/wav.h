#pragma once

#include <cstdint>
#include <string>
#include <vector>

// WAV files: RIFF, PCM, 16-bit, mono at the mixer's rate.
namespace wav {

// The whole file's bytes.
std::string encode(const std::vector<std::int16_t>& samples);
// Written beside the target and renamed over it; false, with the target untouched, on failure.
bool write(const std::string& path, const std::vector<std::int16_t>& samples);
// The samples of a file as encode() writes it; false when the bytes are not such a file.
bool decode(const std::string& bytes, std::vector<std::int16_t>& samples);

} // namespace wav
