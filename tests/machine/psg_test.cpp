/*
 * Drives the sound chip directly, without a CPU or port traffic, and compares its decoded
 * registers, envelope, noise, tone and sample output with fixed expected values. A small wrapper
 * resets a chip, writes registers through the data latch and advances it a microsecond at a time.
 * Sixteen such steps make one sample step, so the tests count in multiples of 16. The last test
 * instead runs the global chip inside a blank machine for whole frames.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blank_machine.h"
#include "cpc.h"
#include "psg.h"
#include "tick.h"

namespace {

// Set fills the select and data latches itself and then applies them, so no bus command is needed.
// Run feeds a tape level of 0; tests that want another level call Step themselves.
struct Psg {
    Psg() { p.Reset(); }
    void Set(u8 r, u8 v) {
        p.selectedRegister = r;
        p.dataLatch = v;
        p.ApplyChangeFromData();
    }
    void Run(long us) {
        for (long i = 0; i < us; ++i) p.Step(0);
    }
    PSG p;
};

TEST(Psg, RegisterDecoding) {
    Psg g;
    g.Set(0, 0xFE);
    g.Set(1, 0xF1);  // only the low nibble counts
    EXPECT_EQ(g.p.tonePeriod[0], 0x1FE >> 1);
    g.Set(5, 0x0F);
    g.Set(4, 0xFF);
    EXPECT_EQ(g.p.tonePeriod[2], 0xFFF >> 1);
    EXPECT_EQ(g.p.tonePeriod[1], 0);
    // A set bit switches a source off: bits 0 to 2 are tone A to C, bits 3 to 5 noise A to C. Here
    // bits 1, 3 and 5 are set.
    g.Set(7, 0b101010);  // tone B, noise A and C off
    EXPECT_EQ(g.p.toneEnabled[0], 1);
    EXPECT_EQ(g.p.toneEnabled[1], 0);
    EXPECT_EQ(g.p.toneEnabled[2], 1);
    EXPECT_EQ(g.p.noiseEnabled[0], 0);
    EXPECT_EQ(g.p.noiseEnabled[1], 1);
    EXPECT_EQ(g.p.noiseEnabled[2], 0);
    g.Set(9, 0xFF);
    EXPECT_EQ(g.p.volume[1], 0x1F);
    g.Set(6, 0xF7);
    EXPECT_EQ(g.p.noiseCounter, 0x17);
    g.Set(11, 0x34);
    g.Set(12, 0x12);
    EXPECT_EQ(g.p.envelopePeriod, 0x1234);
    g.Set(14, 0xAB);
    g.Set(15, 0xCD);
    EXPECT_EQ(g.p.registers[14], 0xAB);
    EXPECT_EQ(g.p.registers[15], 0xCD);
    g.Set(13, 0x0D);
    EXPECT_EQ(g.p.envelopeRunning, 1);
    EXPECT_EQ(g.p.envContinue, 1);
    EXPECT_EQ(g.p.envAttack, 1);
    EXPECT_EQ(g.p.envAlternate, 0);
    EXPECT_EQ(g.p.envHold, 1);
    EXPECT_EQ(g.p.envelopeCounter, 0x1234);
    EXPECT_EQ(g.p.envelopeVolume, 0);
    g.Set(13, 0x00);
    EXPECT_EQ(g.p.envelopeVolume, 15);
    EXPECT_EQ(g.p.envelopeDirection, 1);
    // Register 0 still holds 0xFE, so the check below would catch a 16 that wrapped round to 0.
    g.p.selectedRegister = 16;
    g.p.dataLatch = 1;
    g.p.ApplyChangeFromData();  // ignored
    EXPECT_EQ(g.p.registers[0], 0xFE);
}

// The envelope level after each of n envelope steps, as hex digits.
std::string Envelope(u8 shape, int n) {
    Psg g;
    // The period goes in before the shape, because writing register 13 loads the envelope counter
    // from it.
    g.Set(11, 1);  // one step per 16 us
    g.Set(13, shape);
    std::string out;
    for (int i = 0; i < n; ++i) {
        g.Run(16);
        out += "0123456789ABCDEF"[g.p.envelopeVolume];
    }
    return out;
}

TEST(Psg, EnvelopeShapes) {
    struct {
        u8 shape;
        const char* levels;
    } cases[] = {
        {0x00, "EDCBA9876543210000000000000000000000000000000000"},
        {0x04, "123456789ABCDEF0000000000000000000000000000000000"},
        {0x08, "EDCBA9876543210FEDCBA9876543210FEDCBA9876543210F"},
        {0x09, "EDCBA98765432100000000000000000000000000000000000"},
        {0x0A, "EDCBA98765432100123456789ABCDEFFEDCBA98765432100"},
        {0x0B, "EDCBA9876543210FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {0x0C, "123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0"},
        {0x0D, "123456789ABCDEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {0x0E, "123456789ABCDEFFEDCBA98765432100123456789ABCDEFF"},
        {0x0F, "123456789ABCDEF0000000000000000000000000000000000"},
    };
    for (const auto& k : cases) {
        // Cuts each literal to the 48 steps compared, so one may be longer than that but not
        // shorter.
        std::string want = std::string(k.levels).substr(0, 48);
        EXPECT_EQ(Envelope(k.shape, 48), want) << "shape " << int(k.shape);
    }
}

// Period 3 gives 3 * 16 = 48 microseconds: the level is still 0 after 47 and becomes 1 on the
// next.
TEST(Psg, EnvelopeStepLastsSixteenMicrosecondsTimesThePeriod) {
    Psg g;
    g.Set(11, 3);
    g.Set(13, 0x0D);
    g.Run(47);
    EXPECT_EQ(g.p.envelopeVolume, 0);
    g.Run(1);
    EXPECT_EQ(g.p.envelopeVolume, 1);
}

TEST(Psg, NoisePeriodIs131071) {
    PSG p;
    p.Reset();
    u32 start = p.noiseLFSR;
    long n = 0;
    // The body runs before the comparison because the register equals start on entry. The expected
    // count is 2^17 - 1, and the cap of 200000 ends the loop if the value never comes back.
    do {
        p.noiseCounter = 1;  // shift at each sample step
        p.toneDivider = 15;
        p.Step(0);
        ++n;
    } while (p.noiseLFSR != start && n < 200000);
    EXPECT_EQ(n, 131071);
}

TEST(Psg, ToneHalfPeriod) {
    Psg g;
    g.Set(0, 0xFE);
    g.Set(1, 0x01);  // period 510: toggles every 255 sample steps
    int toggles = 0;
    u8 last = g.p.toneOutput[0];
    long firstToggle = -1;
    // The 1020 steps cover toggles at 255, 510, 765 and 1020.
    for (long step = 1; step <= 255 * 4; ++step) {
        g.Run(16);
        if (g.p.toneOutput[0] != last) {
            if (firstToggle < 0) firstToggle = step;
            ++toggles;
            last = g.p.toneOutput[0];
        }
    }
    EXPECT_EQ(firstToggle, 255);
    EXPECT_EQ(toggles, 4);
}

TEST(Psg, SamplesMixTheChannels) {
    Psg g;
    EXPECT_EQ(g.p.samples[0], 128);
    g.Run(16 * 10);
    ASSERT_EQ(g.p.sampleCount, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g.p.samples[i], 128);  // all volumes 0

    g.p.sampleCount = 0;
    g.Set(7, 0x3F);  // all off: each channel at its volume
    g.Set(8, 15);
    g.Set(9, 9);
    g.Set(10, 0x10);  // envelope level, 0 now
    g.Run(16);
    EXPECT_EQ(g.p.samples[0], 128 + 37 + 13 + 0);
    EXPECT_EQ(g.p.channelLevel[1], 13);
    g.p.sampleCount = 0;
    g.Set(8, 15);
    g.Set(9, 15);
    g.Set(10, 15);
    g.p.Step(1);  // the tape signal adds
    // The sample falls on the sixteenth step, where Run passes 0, so the expected 239 contains
    // only the three channels.
    g.Run(15);
    EXPECT_EQ(g.p.samples[0], 128 + 3 * 37);

    g.p.sampleCount = PSG::kMaxSamples - 1;
    // Four samples are due but only one place is left.
    g.Run(64);
    EXPECT_EQ(g.p.sampleCount, PSG::kMaxSamples);  // a full buffer drops the rest
}

TEST(Psg, TapeSignalInTheSamples) {
    Psg g;
    // Puts the divider one step before a sample, so this single Step produces it and adds its
    // level of 10 to the midpoint of 128.
    g.p.toneDivider = 15;
    g.p.Step(10);
    EXPECT_EQ(g.p.samples[0], 138);
}

TEST(Psg, FrameYields1248Samples) {
    BlankMachine m;
    for (int i = 0; i < 3; ++i) {
        // The count accumulates until it is cleared. A frame of 312 lines of 64 microseconds lasts
        // 19968, and one sample per 16 gives 1248.
        CPC::psg.sampleCount = 0;
        ASSERT_TRUE(CPC::RunFrame(nullptr));
        if (i > 0) {
            EXPECT_EQ(CPC::psg.sampleCount, 1248);
        }
    }
}

}  // namespace
