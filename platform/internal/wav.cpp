#include "wav.h"

#include "mixer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace wav {

namespace {

constexpr int headerSize = 44;
constexpr int bytesPerSample = 2;
// The RIFF size field counts the file after its first eight bytes, in 32 bits.
constexpr size_t maxSamples = (0xffffffffu - (headerSize - 8)) / bytesPerSample;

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

std::uint32_t get32(const std::string& in, size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

} // namespace

std::string encode(const std::vector<std::int16_t>& samples)
{
    const size_t count = std::min(samples.size(), maxSamples);
    const auto data = static_cast<std::uint32_t>(count * bytesPerSample);
    std::string out;
    out.reserve(headerSize + data);
    out += "RIFF";
    put32(out, data + headerSize - 8);
    out += "WAVEfmt ";
    put32(out, 16);                           // the format chunk's size
    put16(out, 1);                            // PCM
    put16(out, 1);                            // mono
    put32(out, Mixer::rate);                  // frames a second
    put32(out, Mixer::rate * bytesPerSample); // bytes a second
    put16(out, bytesPerSample);               // bytes a frame
    put16(out, 16);                           // bits a sample
    out += "data";
    put32(out, data);
    for (size_t i = 0; i < count; ++i)
        put16(out, static_cast<std::uint16_t>(samples[i]));
    return out;
}

bool write(const std::string& path, const std::vector<std::int16_t>& samples)
{
    const std::string bytes = encode(samples);
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool decode(const std::string& bytes, std::vector<std::int16_t>& samples)
{
    const std::string header = encode({});
    if (bytes.size() < headerSize || bytes.compare(0, 4, "RIFF") != 0 ||
        bytes.compare(8, 28, header, 8, 28) != 0 || bytes.compare(36, 4, "data") != 0)
        return false;
    const std::uint32_t data = get32(bytes, 40);
    if (data % bytesPerSample != 0 || data != bytes.size() - headerSize || get32(bytes, 4) != data + 36)
        return false;
    samples.resize(data / bytesPerSample);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[headerSize + 2 * i]);
        const auto high = static_cast<unsigned char>(bytes[headerSize + 2 * i + 1]);
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
    }
    return true;
}

} // namespace wav
