// The WAV writer: the header byte for byte, samples round trip, and a failed write keeps the old file.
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
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "folder.wav.part"));
    EXPECT_EQ(korvanerun::readFile(file), wav::encode({5, 6}));
}
