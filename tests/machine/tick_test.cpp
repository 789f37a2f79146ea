/*
 * Checks the timing of a frame and that CPC::RunFrame gives exactly what single calls of CPC::Tick
 * give. The machine is global, so the two ways run one after the other from the same set-up, take
 * a Snapshot at the end of each frame, and are compared once both are done. The PSG's sample count
 * is cleared before each compared frame, so that a snapshot holds that frame's sound only. 16
 * ticks make a microsecond.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blank_machine.h"
#include "cpc.h"
#include "ports.h"
#include "tick.h"

namespace {

// Clears the flag, then ticks until the machine sets it again. Called in mid-frame it only runs
// out the current frame, so the timing tests drop the first count.
long TicksToFrameEnd() {
    long n = 0;
    CPC::screen.frameComplete = 0;
    while (!CPC::screen.frameComplete) {
        CPC::Tick();
        ++n;
    }
    return n;
}

TEST(Tick, FirmwareScreenFrameIs312LinesOf64Microseconds) {
    for (int type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message() << "CRTC type " << type);
        BlankMachine m;
        CPC::crtc.type = u8(type);
        TicksToFrameEnd();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(TicksToFrameEnd(), 19968L * 16);
    }
}

TEST(Tick, LinesWithoutHsyncEndAfter80Microseconds) {
    for (int type : {0, 1}) {
        BlankMachine m;
        CPC::crtc.type = u8(type);
        // With a sync width of 0 these two types give no HSYNC, so the 80 us limit ends the line:
        // 80 * 16 = 1,280 ticks.
        CPC::crtc.HSW = 0;
        TicksToFrameEnd();
        EXPECT_EQ(TicksToFrameEnd(), 312L * 1280) << "type " << type;
    }
}

TEST(Tick, PhasesOfTheMicrosecond) {
    BlankMachine m;
    EXPECT_EQ(CPC::tick, 0);
    u8 hcc = CPC::crtc.HCC;
    int samples = CPC::psg.sampleCount;
    for (int i = 0; i < 16; ++i) {
        CPC::Tick();
        EXPECT_EQ(CPC::crtc.HCC, u8(hcc + 1)) << "the CRTC steps once, at phase 0 (tick " << i << ")";
    }
    EXPECT_EQ(CPC::tick, 16);
    // One microsecond has run already, so this completes 160: one PSG sample per 16 us makes ten.
    m.Microseconds(16 * 10 - 1);
    EXPECT_EQ(CPC::psg.sampleCount, samples + 10);
}

// Everything a frame produces, to compare two ways of running the machine.
struct Snapshot {
    explicit Snapshot() {
        pixels.assign(CPC::screen.pixels, CPC::screen.pixels + ScreenBuffer::kBytes);
        samples.assign(CPC::psg.samples, CPC::psg.samples + CPC::psg.sampleCount);
        // The CRTC is copied and later compared as raw bytes, so a field added to it is covered
        // without a change here; it has to stay trivially copyable.
        std::memcpy(&crtc, &CPC::crtc, sizeof crtc);
        ga = {CPC::gateArray.R52, CPC::gateArray.mode, CPC::gateArray.subPixel, CPC::gateArray.blankLines,
              CPC::gateArray.vsyncDelay, u8(CPC::gateArray.displayBytes), u8(CPC::gateArray.displayBytes >> 8)};
        beam = {CPC::screen.beamX, CPC::screen.beamLine, CPC::screen.beamXFixed, CPC::screen.lineTicks,
                CPC::screen.lineOffset};
        tick = CPC::tick;
        tStates = CPC::z80.tStates;
        pc = CPC::z80.PC;
    }
    bool operator==(const Snapshot& o) const { return Difference(o).empty(); }
    std::string Difference(const Snapshot& o) const {
        if (pixels != o.pixels) {
            size_t i = 0;
            while (pixels[i] == o.pixels[i]) ++i;
            return "pixels differ first at line " + std::to_string(i / ScreenBuffer::kLineBytes) + " x " +
                   std::to_string(i % ScreenBuffer::kLineBytes / 3);
        }
        if (samples != o.samples) return "samples";
        if (std::memcmp(&crtc, &o.crtc, sizeof crtc) != 0) return "CRTC";
        if (ga != o.ga) return "gate array";
        if (beam != o.beam) return "beam";
        if (tick != o.tick || tStates != o.tStates || pc != o.pc)
            return "CPU or tick: " + std::to_string(tick) + "/" + std::to_string(o.tick) + " " + std::to_string(tStates) + "/" + std::to_string(o.tStates) + " " + std::to_string(pc) + "/" + std::to_string(o.pc);
        return {};
    }
    std::vector<u8> pixels, samples;
    CRTC crtc;
    std::vector<u8> ga;
    std::vector<int> beam;
    u8 tick;
    u32 tStates;
    u16 pc;
};

// Sets up a screen with content, ink changes and an odd CRTC so every path is used.
void Scenery() {
    // 7 * i alone would repeat every 256 bytes; i >> 5 has grown by 8 by then and shifts the
    // pattern.
    for (int i = 0; i < CPC::kBlockSize; ++i) CPC::RAMs[3][i] = u8(i * 7 + (i >> 5));
    for (int p = 0; p < 16; ++p) CPC::gateArray.inks[p] = u8(p * 3 % 27);
    CPC::gateArray.border = 6;
    // Mode 1 with both ROMs out; variant 3 of the comparison below brings the lower one back to
    // run its program.
    CPC::PortWrite(0x7F00, 0x8D);
    // 0x38 turns noise off and leaves the three tones on. With the volume and period below,
    // channel 0 sounds, so comparing samples means something.
    CPC::psg.registers[7] = 0x38;
    CPC::psg.volume[0] = 12;
    CPC::psg.tonePeriod[0] = 30;
}

TEST(Tick, RunFrameMatchesTickByTick) {
    for (int variant = 0; variant < 4; ++variant) {
        SCOPED_TRACE(testing::Message() << "variant " << variant);
        auto setUp = [variant] {
            Scenery();
            if (variant == 1) CPC::crtc.HSW = 0;  // lines end by the 80 us limit
            if (variant == 2) {
                CPC::crtc.HSW = 3;
                CPC::crtc.HSP = 50;
                CPC::crtc.VT = 20;
            }
            if (variant == 3) {
                // Pen 0 changes colour every few microseconds, between any two ticks.
                const u8 program[] = {0x01, 0x00, 0x7F,  // LD BC,7F00
                                      0xED, 0x49,        // OUT (C),C: pen 0
                                      0x3E, 0x44,        // LD A,44
                                      0xED, 0x79,        // loop: OUT (C),A
                                      0x3C,              // INC A
                                      0xE6, 0x5F,        // AND 5F
                                      0xF6, 0x40,        // OR 40
                                      0x18, 0xF7};       // JR loop
                // JR's F7 is -9, from offset 16 back to the OUT at 7. AND and OR keep A within 40
                // to 5F, the gate array's colour commands: 5F + 1 = 60, and AND 5F makes it 40.
                std::memcpy(CPC::LoROM, program, sizeof program);
                CPC::PortWrite(0x7F00, 0x81);  // mode 1 with the lower ROM in
            }
        };
        std::vector<Snapshot> byTick, byFrame;
        {
            BlankMachine m;
            setUp();
            for (int f = 0; f < 4; ++f) {
                CPC::psg.sampleCount = 0;
                TicksToFrameEnd();
                byTick.emplace_back();
            }
        }
        {
            BlankMachine m;
            setUp();
            for (int f = 0; f < 4; ++f) {
                CPC::psg.sampleCount = 0;
                ASSERT_TRUE(CPC::RunFrame(nullptr));
                byFrame.emplace_back();
            }
        }
        // Four frames in a row, so that a difference in the state left by one frame can show in
        // the next.
        for (int f = 0; f < 4; ++f) EXPECT_EQ(byTick[f].Difference(byFrame[f]), "") << "frame " << f;
    }
}

int boundaryCalls = 0;
int stopEvery = 0;
// With stopEvery at 0 it returns false before the modulo, which would divide by zero, and counts
// nothing. At 97 it asks for a stop on calls 97, 194 and so on.
bool CountingBoundary() { return stopEvery && ++boundaryCalls % stopEvery == 0; }

TEST(Tick, StoppingAtInstructionBoundariesChangesNothing) {
    std::vector<Snapshot> straight, stopped;
    {
        BlankMachine m;
        Scenery();
        for (int f = 0; f < 3; ++f) {
            CPC::psg.sampleCount = 0;
            ASSERT_TRUE(CPC::RunFrame(nullptr));
            straight.emplace_back();
        }
    }
    {
        BlankMachine m;
        Scenery();
        stopEvery = 97;
        boundaryCalls = 0;
        int stops = 0;
        for (int f = 0; f < 3; ++f) {
            CPC::psg.sampleCount = 0;
            // False means stopped at a boundary, and the next call goes on from there. The sample
            // count is cleared before this loop, not in it, or the sound made before a stop would
            // be lost.
            while (!CPC::RunFrame(CountingBoundary)) {
                ++stops;
                EXPECT_EQ(CPC::tick & 3, 0);
                EXPECT_EQ(CPC::screen.frameComplete, 0);
            }
            stopped.emplace_back();
        }
        stopEvery = 0;
        // If the CPU has not run there are no instruction boundaries to stop at, so the count is
        // not checked.
        if (CPC::z80.tStates > 0) {
            EXPECT_GT(stops, 100) << "the CPU runs: it should have stopped often";
        }
    }
    for (int f = 0; f < 3; ++f) EXPECT_EQ(straight[f].Difference(stopped[f]), "") << "frame " << f;
}

// Random CRTC registers and counters.
void RandomCrtc(std::mt19937& rng) {
    auto byte = [&] { return u8(rng()); };
    CRTC& c = CPC::crtc;
    c.type = u8(rng() % 5);
    for (int r = 0; r < 16; ++r) {
        CPC::PortWrite(0xBC00, u8(r));
        CPC::PortWrite(0xBD00, byte());
    }
    // The counters are set directly and without regard to the registers, so one may already be
    // past its limit, as when a program lowers a register in mid-count.
    c.HCC = byte();
    c.VCC = byte() & 127;
    c.RA = byte() & 31;
    c.VSC = byte() & 15;
    c.HSC = byte() & 15;
    c.MA = u16(rng() & 0x3FFF);
    c.HSYNC = byte() & 1;
    c.VSYNC = byte() & 1;
    c.inAdjust = byte() & 1;
    CPC::screen.beamXFixed = int(rng() % 0x40000);
    CPC::screen.beamLine = int(rng() % 312);
}

TEST(Tick, RunFrameMatchesTickByTickWithRandomCrtc) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<Snapshot> byTick, byFrame;
        for (int way = 0; way < 2; ++way) {
            BlankMachine m;
            Scenery();
            // Seeded anew for each way: a shared generator would give the second way other
            // registers.
            std::mt19937 rng(777 + round);
            RandomCrtc(rng);
            for (int f = 0; f < 2; ++f) {
                CPC::psg.sampleCount = 0;
                if (way == 0) {
                    TicksToFrameEnd();
                    byTick.emplace_back();
                } else {
                    ASSERT_TRUE(CPC::RunFrame(nullptr));
                    byFrame.emplace_back();
                }
            }
        }
        for (int f = 0; f < 2; ++f) EXPECT_EQ(byTick[f].Difference(byFrame[f]), "") << "frame " << f;
    }
}

// Any CRTC set-up: each frame still ends within 312 lines of at most 1,280 ticks,
// and the picture is only written inside its bounds.
TEST(Tick, RandomCrtcRegistersAndCounters) {
    // One generator across the rounds varies the set-ups, and the fixed seed repeats them from run
    // to run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 60; ++round) {
        BlankMachine m;
        Scenery();
        RandomCrtc(rng);
        const CRTC& c = CPC::crtc;
        SCOPED_TRACE(testing::Message() << "round " << round << " type " << int(c.type) << " HT " << int(c.HT)
                                        << " VT " << int(c.VT) << " MRA " << int(c.MRA) << " HSW " << int(c.HSW));
        for (int f = 0; f < 3; ++f) {
            long ticks = 0;
            CPC::screen.frameComplete = 0;
            // The bound lets a frame that does not end stop at 399,361 ticks, one over the limit,
            // so EXPECT_LE fails where the loop would hang.
            while (!CPC::screen.frameComplete && ticks <= 312L * 1280) {
                CPC::Tick();
                ++ticks;
                ASSERT_GE(CPC::screen.beamLine, 0);
                ASSERT_LT(CPC::screen.beamLine, 312);
                ASSERT_GE(CPC::screen.beamX, 0);
                ASSERT_LT(CPC::screen.beamX, 1024);
            }
            EXPECT_LE(ticks, 312L * 1280) << "frame " << f;
            CPC::psg.sampleCount = 0;
            // Ticks and RunFrame take turns on the same machine, so each has to pick up the state
            // the other left.
            ASSERT_TRUE(CPC::RunFrame(nullptr));
            CPC::psg.sampleCount = 0;
        }
    }
}

}  // namespace
