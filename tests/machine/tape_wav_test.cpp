/*
 * Tests how the tape player reads WAV images, built in memory and passed to LoadImage with the WAV
 * flag set. Loading walks the chunks and fixes the step period, frame size, data start and end;
 * Step then takes one frame per period and turns its first sample into a level of 0 or 1. Frames
 * runs the player in those units and so needs a loaded tape. Malformed images must leave no tape
 * behind.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tape_images.h"

namespace {

// ASSERT_TRUE needs a void function and, on failure, leaves only this helper: the test that called
// it goes on.
void Load(Tape& t, const Bytes& image) { ASSERT_TRUE(t.LoadImage(image.data(), image.size(), true)); }

// Runs the player for n WAV frames.
void Frames(Tape& t, int n) {
    t.motor = 1;
    for (int i = 0; i < n * t.wavStepPeriod; ++i) t.Step();
}

struct ThresholdCase {
    u16 bits;
    int before;  // sample that sets the previous level
    int sample;
    u8 level;
};

class WavThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// The first frame sets the level, the second is under test. A sample above the middle band gives
// 1, below it 0, and inside it the level stays. The band is 96 to 160 for 8 bits and -8192 to 8192
// for 16 bits, a quarter of full scale either side of the middle. So after a 0, 160 keeps level 0
// and 161 gives 1.
TEST_P(WavThreshold, SampleDecidesOrKeepsTheLevel) {
    const ThresholdCase c = GetParam();
    Tape t;
    Load(t, MakeWav(50000, c.bits, 1, {c.before, c.sample}));
    Frames(t, 2);
    EXPECT_EQ(t.level, c.level);
    EXPECT_EQ(t.wavLevel, c.level);
}

INSTANTIATE_TEST_SUITE_P(EightBit, WavThreshold,
                         ::testing::Values(ThresholdCase{8, 0, 128, 0}, ThresholdCase{8, 255, 128, 1},
                                           ThresholdCase{8, 0, 161, 1}, ThresholdCase{8, 0, 160, 0},
                                           ThresholdCase{8, 255, 95, 0}, ThresholdCase{8, 255, 96, 1}));
INSTANTIATE_TEST_SUITE_P(SixteenBit, WavThreshold,
                         ::testing::Values(ThresholdCase{16, -20000, 8193, 1}, ThresholdCase{16, -20000, 8192, 0},
                                           ThresholdCase{16, 20000, -8193, 0}, ThresholdCase{16, 20000, -8192, 1},
                                           ThresholdCase{16, 20000, 0, 1}, ThresholdCase{16, -20000, 0, 0},
                                           ThresholdCase{16, 0, 32767, 1}, ThresholdCase{16, 32767, -32768, 0}));

TEST(WavPlayer, StereoSixteenBitAt44100StepsEvery22UsAndReadsTheLeftSample) {
    Tape t;
    // MakeWav writes the negated sample to the right channel, so reading the wrong one would give
    // 0, 1, 0, 0, 1.
    Load(t, MakeWav(44100, 16, 2, {20000, -20000, 20000, 20000, -20000}));
    EXPECT_EQ(t.wavStepPeriod, 22);
    EXPECT_EQ(t.wavFrameSize, 4);
    EXPECT_EQ(t.wav16Bit, 1);
    EXPECT_EQ(t.wavDataStart, 44u);
    t.motor = 1;
    std::vector<u8> levels;
    for (int us = 1; us <= 5 * 22; ++us) {
        t.Step();
        if (us % 22 == 0) levels.push_back(t.level);
        // One step before a read the position still points at the frame about to be read: at step
        // 43 it is 44 + 4 * 1 = 48.
        if (us % 22 == 21) {
            EXPECT_EQ(t.wavPosition, 44u + 4u * (us / 22)) << us;
        }
    }
    EXPECT_EQ(levels, (std::vector<u8>{1, 0, 1, 1, 0}));
}

TEST(WavPlayer, WithoutFormatChunkPlaysEightBitMonoAt50kHz) {
    Bytes image{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 4, 0, 0, 0, 200, 50, 200, 50};
    image.resize(44, 128);  // the loader wants at least a header's worth; the payload ends at 24
    Tape t;
    Load(t, image);
    EXPECT_EQ(t.wavStepPeriod, 20);
    EXPECT_EQ(t.wavFrameSize, 1);
    EXPECT_EQ(t.wavDataStart, 20u);
    // The end of the payload, 20 + 4, and not of the padded file: otherwise the fill bytes would
    // be played too.
    EXPECT_EQ(t.size, 24u);
    std::vector<u8> levels;
    for (int i = 0; i < 4; ++i) {
        Frames(t, 1);
        levels.push_back(t.level);
    }
    EXPECT_EQ(levels, (std::vector<u8>{1, 0, 1, 0}));
}

TEST(WavPlayer, ChunksBeforeTheDataAreWalkedWithPadding) {
    Bytes image{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // Takes 8 + 3 + 1 = 12 bytes. A walk that ignored the pad byte would look for the next tag one
    // byte early and miss the format and data chunks.
    const Bytes list{'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};  // odd length, padded
    image.insert(image.end(), list.begin(), list.end());
    const Bytes wav = MakeWav(22050, 8, 3, {200, 10});
    image.insert(image.end(), wav.begin() + 12, wav.end());  // its fmt and data chunks
    Tape t;
    Load(t, image);
    EXPECT_EQ(t.wavStepPeriod, 45);
    EXPECT_EQ(t.wavFrameSize, 3);
    EXPECT_EQ(t.wavDataStart, 12u + 12u + 24u + 8u);
    EXPECT_EQ(t.size, t.wavDataStart + 6);
}

TEST(WavPlayer, DataLengthPastTheFileIsCutToTheFile) {
    Bytes image = MakeWav(50000, 8, 1, {200, 10, 200});
    image[40] = 0xFF;  // data length
    image[41] = 0xFF;
    Tape t;
    Load(t, image);
    EXPECT_EQ(t.size, image.size());
}

TEST(WavPlayer, MotorOffHoldsPositionAndLevel) {
    Tape t;
    Load(t, MakeWav(50000, 8, 1, {200, 10, 200}));
    Frames(t, 1);
    t.motor = 0;
    for (int i = 0; i < 1000; ++i) t.Step();
    EXPECT_EQ(t.wavPosition, 45u);
    EXPECT_EQ(t.level, 1);
}

// A tape that runs out stops but keeps its buffer: another thread may be reading it.
TEST(WavPlayer, RunOutStopsThePlayerAndKeepsTheBuffer) {
    Tape t;
    Load(t, MakeWav(50000, 16, 1, {20000, -20000, 20000}));
    Frames(t, 3);
    EXPECT_EQ(t.mode, TapeMode::WAV);
    EXPECT_EQ(t.level, 1);
    // The end is noticed when a fourth frame falls due, not when the third is read.
    Frames(t, 1);
    EXPECT_EQ(t.mode, TapeMode::None);
    EXPECT_NE(t.buffer, nullptr);
    EXPECT_EQ(t.level, 1);
    EXPECT_FALSE(t.Rewind());
    t.Eject();
    EXPECT_EQ(t.buffer, nullptr);
}

TEST(WavPlayer, OddPayloadOfSixteenBitSamplesStopsBeforeTheHalfSample) {
    Bytes image = MakeWav(50000, 16, 1, {20000, -20000});
    image.pop_back();
    image[40] = 3;  // data length 3: one whole sample and half of the next
    Tape t;
    Load(t, image);
    // Only this sample is whole: the second would need bytes 46 and 47, and the image ends after
    // 46.
    Frames(t, 1);
    EXPECT_EQ(t.level, 1);
    Frames(t, 1);
    EXPECT_EQ(t.mode, TapeMode::None);
}

TEST(WavPlayer, RewindGoesBackToTheFirstFrame) {
    Tape t;
    Load(t, MakeWav(50000, 8, 1, {200, 10, 200, 10}));
    // Three of four frames, so the tape has not run out, and the last sample read leaves the level
    // at 1 for Rewind to clear.
    Frames(t, 3);
    EXPECT_TRUE(t.Rewind());
    EXPECT_EQ(t.wavPosition, t.wavDataStart);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.wavLevel, 0);
    EXPECT_EQ(t.mode, TapeMode::WAV);
}

struct BadWav {
    const char* name;
    Bytes image;
};

// Takes its image by value, so the good one stays intact for the next case. The patch must fit
// within the image, as b[at++] does not grow it.
Bytes Patched(Bytes b, size_t at, std::initializer_list<u8> bytes) {
    for (u8 v : bytes) b[at++] = v;
    return b;
}

TEST(WavLoad, RejectsMalformedFiles) {
    const Bytes good = MakeWav(44100, 16, 2, {1, 2, 3, 4});
    Bytes noData = good;
    std::memcpy(&noData[36], "junk", 4);
    Bytes wrapping{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // A 4-byte chunk, then one whose size would wrap a 32-bit offset back onto the
    // first chunk: a 32-bit walk never ends.
    const Bytes chunks{'a', 'b', 'c', 'd', 4, 0, 0, 0, 0, 0, 0, 0, 'e', 'f', 'g', 'h', 0xEC, 0xFF, 0xFF, 0xFF};
    // The second chunk's payload would start at 32, and 32 + 0xFFFFFFEC is 12 in 32 bits, where
    // the first chunk begins.
    wrapping.insert(wrapping.end(), chunks.begin(), chunks.end());
    // The 32 bytes so far would be refused as shorter than a header; 64 get the image as far as
    // the walk.
    wrapping.resize(64, 0);
    // Offsets in MakeWav's layout: 16 is the format chunk's size, 22 the channels and 24 the rate,
    // low byte first.
    const BadWav cases[] = {
        {"43 bytes", Bytes(good.begin(), good.begin() + 43)},
        {"no RIFF", Patched(good, 0, {'R', 'I', 'F', 'X'})},
        {"no WAVE", Patched(good, 8, {'W', 'A', 'V', 'X'})},
        {"no data chunk", noData},
        {"rate 0", Patched(good, 24, {0, 0, 0, 0})},
        {"negative rate", Patched(good, 24, {0, 0, 0, 0x80})},
        {"16-bit with 0 channels", Patched(good, 22, {0, 0})},
        {"chunk size near 4 GiB", Patched(good, 16, {0xF8, 0xFF, 0xFF, 0xFF})},
        {"chunk size wrapping in 32 bits", wrapping},
    };
    for (const BadWav& c : cases) {
        SCOPED_TRACE(c.name);
        Tape t;
        std::string error;
        EXPECT_FALSE(t.LoadImage(c.image.data(), c.image.size(), true, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(t.mode, TapeMode::None);
        EXPECT_EQ(t.buffer, nullptr);
    }
}

TEST(WavLoad, OddBitDepthsReadTheFirstByteAsEightBit) {
    Tape t;
    Bytes image = MakeWav(50000, 8, 1, {200, 10});
    image[34] = 4;  // 4 bits per sample: frames of at least one byte
    Load(t, image);
    EXPECT_EQ(t.wavFrameSize, 1);
    EXPECT_EQ(t.wav16Bit, 0);
    // 24 bits in two channels make 3 * 2 = 6 bytes a frame.
    image[34] = 24;
    image[22] = 2;
    Load(t, image);
    EXPECT_EQ(t.wavFrameSize, 6);
    EXPECT_EQ(t.wav16Bit, 0);
}

}  // namespace
