/*
 * Turns 16-bit samples into WAV bytes and back, sharing one 44-byte header builder between the
 * whole-file encoder, the streaming writer and the decoder's format check. A stream is opened with
 * a header of zero sizes, takes samples through a buffer that is flushed as it fills, and is
 * finished by rewriting that header with the real sizes. The one-call writer runs these three
 * steps and stops at the first that fails.
 */
#include "wav.h"

#include "mixer.h"

#include "mixer.h"

#include <algorithm>

namespace wav {

namespace {

constexpr int headerSize = 44;
constexpr int bytesPerSample = 2;
// Enough for a tenth of a second at a time: small, and a few system calls a second of sound.
constexpr std::size_t bufferBytes = 1 << 16;

void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void put32(std::string& out, std::uint32_t value)
{
    put16(out, value & 0xffff);
    put16(out, value >> 16);
}

// Reads from the highest byte down, so bytes 2c 01 00 00 give 300. The cast to unsigned char keeps
// bytes of 0x80 and up from sign-extending over the others. The caller ensures four bytes exist at
// that offset.
std::uint32_t get32(const std::string& in, size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

std::string header(std::uint32_t dataBytes)
{
    std::string out;
    out += "RIFF";
    // Leaves out the tag and this field itself, eight bytes: 1000 bytes of data give 1036.
    put32(out, dataBytes + headerSize - 8);
    out += "WAVEfmt ";
    put32(out, 16);                           // the format chunk's size
    put16(out, 1);                            // PCM
    put16(out, 1);                            // mono
    put32(out, Mixer::rate);                  // frames a second
    put32(out, Mixer::rate * bytesPerSample); // bytes a second
    put16(out, bytesPerSample);               // bytes a frame
    put16(out, 16);                           // bits a sample
    out += "data";
    put32(out, dataBytes);
    return out;
}

} // namespace

std::string encode(const std::vector<std::int16_t>& samples)
{
    // Samples past the limit are left out so that the 32-bit sizes cannot wrap.
    const size_t count = std::min<std::uint64_t>(samples.size(), maxDataBytes / bytesPerSample);
    std::string out = header(static_cast<std::uint32_t>(count * bytesPerSample));
    out.reserve(headerSize + count * bytesPerSample);
    for (size_t i = 0; i < count; ++i)
        put16(out, static_cast<std::uint16_t>(samples[i]));
    return out;
}

bool write(const std::string& path, const std::vector<std::int16_t>& samples)
{
    Stream stream;
    return stream.open(path) && stream.append(samples.data(), samples.size()) && stream.finish();
}

bool decode(const std::string& bytes, std::vector<std::int16_t>& samples)
{
    const std::string empty = header(0);
    // Bytes 8 to 35 hold the format and no sizes, so they must match those of an empty file's
    // header exactly.
    if (bytes.size() < headerSize || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 28, empty, 8, 28) != 0 || bytes.compare(36, 4, "data") != 0)
        return false;
    const std::uint32_t data = get32(bytes, 40);
    // Both sizes must agree with the real length, so trailing chunks or a cut file are refused
    // before the samples are touched.
    if (data % bytesPerSample != 0 || data != bytes.size() - headerSize || get32(bytes, 4) != data + 36)
        return false;
    samples.resize(data / bytesPerSample);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[headerSize + 2 * i]);
        const auto high = static_cast<unsigned char>(bytes[headerSize + 2 * i + 1]);
        // Bytes ff ff join to 65535, which becomes -1.
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
    }
    return true;
}

bool Stream::open(const std::string& path)
{
    buffer_.reserve(bufferBytes);
    // The sizes are known at the end; until then the header says there is nothing.
    return file_.open(path) && file_.write(header(0));
}

bool Stream::append(const std::int16_t* samples, std::size_t count)
{
    if (full_ || !error().empty())
        return false;
    // Whole samples only; data_ never passes limit_, so the subtraction cannot wrap.
    const std::uint64_t room = (limit_ - data_) / bytesPerSample;
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
    for (std::size_t i = 0; i < taken; ++i) {
        put16(buffer_, static_cast<std::uint16_t>(samples[i]));
        if (buffer_.size() >= bufferBytes && !flush())
            return false;
    }
    data_ += static_cast<std::uint64_t>(taken) * bytesPerSample;
    if (taken < count) {
        full_ = true;
        error_ = "a WAV file holds at most " + std::to_string(limit_ / bytesPerSample / Mixer::rate) +
                 " seconds of this sound";
        return false;
    }
    return true;
}

double Stream::seconds() const
{
    // Includes samples still waiting in the buffer.
    return static_cast<double>(data_) / bytesPerSample / Mixer::rate;
}

bool Stream::flush()
{
    const bool ok = file_.write(buffer_);
    buffer_.clear();
    return ok;
}

bool Stream::finish()
{
    // The buffer's tail goes out first, then the sizes, and the commit comes only after both
    // succeed.
    return flush() && file_.writeAt(0, header(static_cast<std::uint32_t>(data_))) && file_.commit();
}

} // namespace wav
