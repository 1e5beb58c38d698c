// The WAV writer: the header byte for byte, samples round trip, a failed write keeps the old file, and
// a stream ends whole at its limit.
#include "korvane_run.h"
#include "wav.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(Wav, TheHeaderIsRiffPcmMonoSixteenBitAt48kHz)
{
    const std::string bytes = wav::encode({1, -2, 32767, -32768});
    const unsigned char expected[44] = {
        'R', 'I', 'F',  'F',  44, 0, 0, 0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
        1,   0,   0x80, 0xbb, 0,  0, 0, 0x77, 1,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 8, 0, 0, 0,
    };
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(bytes.substr(0, 44), std::string(reinterpret_cast<const char*>(expected), 44));
    EXPECT_EQ(bytes.substr(44), std::string("\x01\x00\xfe\xff\xff\x7f\x00\x80", 8));

    std::vector<std::int16_t> back;
    ASSERT_TRUE(wav::decode(bytes, back));
    EXPECT_EQ(back, (std::vector<std::int16_t>{1, -2, 32767, -32768}));
    for (size_t cut : {size_t{0}, size_t{20}, size_t{43}, size_t{51}})
        EXPECT_FALSE(wav::decode(bytes.substr(0, cut), back)) << cut;
    EXPECT_TRUE(wav::decode(wav::encode({}), back));
    EXPECT_TRUE(back.empty());
}

TEST(Wav, AWriteThatFailsLeavesTheOldFile)
{
    korvanerun::TempDir dir;
    const std::filesystem::path file = dir.path() / "out.wav";
    ASSERT_TRUE(wav::write(file.string(), {5, 6}));
    EXPECT_EQ(korvanerun::readFile(file), wav::encode({5, 6}));
    EXPECT_FALSE(wav::write((dir.path() / "missing" / "out.wav").string(), {1}));
    // A folder in the way of the rename.
    std::filesystem::create_directory(dir.path() / "folder.wav");
    EXPECT_FALSE(wav::write((dir.path() / "folder.wav").string(), {1}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "folder.wav"));
    EXPECT_EQ(korvanerun::readFile(file), wav::encode({5, 6}));
}

// At the format's limit the stream keeps what fits and says so; the file is then whole and readable.
TEST(Wav, AStreamStopsAtItsLimitKeepingAWholeFile)
{
    korvanerun::TempDir dir;
    const std::filesystem::path file = dir.path() / "out.wav";
    wav::Stream stream(6); // three samples' bytes
    ASSERT_TRUE(stream.open(file.string()));
    const std::int16_t samples[] = {1, 2, 3, 4};
    EXPECT_TRUE(stream.append(samples, 2));
    EXPECT_FALSE(stream.append(samples + 2, 2));
    EXPECT_TRUE(stream.full());
    EXPECT_NE(stream.error().find("a WAV file holds at most"), std::string::npos) << stream.error();
    EXPECT_FALSE(stream.append(samples, 1));
    ASSERT_TRUE(stream.finish());
    EXPECT_EQ(korvanerun::readFile(file), wav::encode({1, 2, 3}));
    EXPECT_LT(wav::maxDataBytes, std::uint64_t{1} << 32);
    EXPECT_EQ((wav::maxDataBytes + 36) >> 32, 0u) << "the RIFF size must fit 32 bits";
}
