#pragma once

#include "safe_write.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// WAV files: RIFF, PCM, 16-bit, mono at the mixer's rate.
namespace wav {

// The RIFF size field counts the file after its first eight bytes in 32 bits, so the samples of one
// file may take at most this many bytes: about 12.4 hours of the mixer's sound.
constexpr std::uint64_t maxDataBytes = (0xffffffffu - 36) & ~std::uint64_t(1);

// The whole file's bytes.
std::string encode(const std::vector<std::int16_t>& samples);
// Through the safe writer; false, with the target untouched, on failure.
bool write(const std::string& path, const std::vector<std::int16_t>& samples);
// The samples of a file as encode() writes it; false when the bytes are not such a file.
bool decode(const std::string& bytes, std::vector<std::int16_t>& samples);

// A file written as the sound is made, through a buffer of fixed size, so that memory stays the
// same however long the run. The target shows the file only once finish() succeeds.
class Stream {
public:
    explicit Stream(std::uint64_t limit = maxDataBytes) : limit_(limit) {}
    bool open(const std::string& path);
    // False once the file cannot take them all, at the format's limit or on a write error; the
    // samples that fit are kept, and full() says which it was.
    bool append(const std::int16_t* samples, std::size_t count);
    // Writes the header's sizes and puts the file in place.
    bool finish();
    bool full() const { return full_; }
    const std::string& error() const { return error_.empty() ? file_.error() : error_; }
    // Seconds of sound written so far.
    double seconds() const;

private:
    bool flush();

    std::uint64_t limit_;
    safe::File file_;
    std::string buffer_;
    std::uint64_t data_ = 0;
    bool full_ = false;
    std::string error_;
};

} // namespace wav
