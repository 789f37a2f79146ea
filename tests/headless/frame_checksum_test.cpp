// Checksums of everything the machine produces over a few seconds: the picture and
// samples of every frame and the CPU, CRTC, gate array and sound generator state at
// each frame's end. The expected values were taken from the straightforward per-tick
// code; any speed-up of the frame loop, CPU or devices must leave them unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "blank_machine.h"
#include "cpc.h"
#include "firmware.h"
#include "headless.h"
#include "ports.h"
#include "tick.h"

namespace {

struct Checksum {
    u64 h = 0xCBF29CE484222325ull;
    void Mix(u64 v) {
        h ^= v;
        h *= 0x100000001B3ull;
        h ^= h >> 29;
    }
    void Bytes(const u8* p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            u64 w;
            std::memcpy(&w, p + i, 8);
            Mix(w);
        }
        for (; i < n; ++i) Mix(p[i]);
        Mix(n);
    }
};

// One frame's output and the machine state at its end.
void MixFrame(Checksum& sum) {
    sum.Bytes(CPC::screen.pixels, ScreenBuffer::kBytes);
    sum.Bytes(CPC::psg.samples, size_t(CPC::psg.sampleCount));
    const Z80& z = CPC::z80;
    const u8 cpu[] = {z.A, z.F, z.B, z.C, z.D, z.E, z.H, z.L, z.IXH, z.IXL, z.IYH, z.IYL, z.A_, z.F_, z.B_, z.C_,
                      z.D_, z.E_, z.H_, z.L_, z.W, z.Z, z.I, z.R, z.IFF1, z.IFF2, z.IM, z.INT, z.halted,
                      z.flagS, z.flagZ, z.flagH, z.flagPV, z.flagN, z.flagC, z.flag3, z.flag5};
    sum.Bytes(cpu, sizeof cpu);
    sum.Mix(z.PC | u64(z.SP) << 16 | u64(z.tStates) << 32);
    const CRTC& c = CPC::crtc;
    const u8 crtc[] = {c.RA, c.HSYNC, c.VSYNC, c.HCC, c.VCC, c.VSC, c.HSC, c.HDISP, c.VDISP, c.inAdjust,
                       c.lastLine, c.lastRow, c.adjustPending, c.vsyncDone};
    sum.Bytes(crtc, sizeof crtc);
    sum.Mix(c.MA | u64(c.rowStartMA) << 16);
    const GateArray& g = CPC::gateArray;
    const u8 ga[] = {g.R52, g.mode, g.subPixel, g.blankLines, g.vsyncDelay, g.border, g.pen};
    sum.Bytes(ga, sizeof ga);
    sum.Bytes(g.inks, sizeof g.inks);
    sum.Mix(g.displayBytes);
    const ScreenBuffer& s = CPC::screen;
    sum.Mix(u64(s.beamXFixed) | u64(s.beamLine) << 20 | u64(s.lineTicks) << 40 | u64(s.lineOffset) << 52);
    const PSG& p = CPC::psg;
    sum.Bytes(p.registers, sizeof p.registers);
    sum.Mix(p.noiseLFSR | u64(p.envelopeVolume) << 17 | u64(p.toneDivider) << 24 | u64(p.envelopeCounter) << 32);
    sum.Mix(CPC::tick);
}

void Frames(Checksum& sum, int n) {
    for (int i = 0; i < n; ++i) {
        CPC::psg.sampleCount = 0;
        ASSERT_TRUE(CPC::RunFrame(nullptr));
        MixFrame(sum);
    }
}

// Types one character at a time as the runner does, with the state after each.
void Type(Checksum& sum, const std::string& text) {
    for (char ch : text) {
        std::string error;
        ASSERT_TRUE(Headless::TypeText(std::string(1, ch), &error)) << error;
        MixFrame(sum);
    }
}

struct FirmwareCase {
    int model;
    int crtcType;
    const char* typed;
    int framesAfter;
    u64 expected;
};

const FirmwareCase kFirmwareCases[] = {
    // Sound with a hardware envelope and noise, ink and mode changes, scrolling text.
    {CPC6128, 0, "mode 0:ink 1,2,20:border 3,9:env 1,=9,900:sound 3,0,200,0,1,0,3\n", 120, 0x46C2D2D6FCE688F1ull},
    {CPC6128, 1, "sound 1,284,300,15:for i=1 to 400:print i;:next\n", 150, 0xBF74B8C416A77BDBull},
    {CPC464, 2, "mode 2:ink 0,13:list\n", 30, 0x97A259B0C28EE0FDull},
    {CPC6128, 3, "mode 1:for i=0 to 26:ink 0,i:border i:next\n", 60, 0xFA98B4BB6DE2D688ull},
    {CPC6128, 4, "sound 2,60,100,12,0,0,31\n", 80, 0xB9488957FCB3569Dull},
};

TEST(FrameChecksum, FirmwareSessions) {
    for (const FirmwareCase& fc : kFirmwareCases) {
        SCOPED_TRACE(testing::Message() << "model " << fc.model << " CRTC " << fc.crtcType << " typing " << fc.typed);
        dataDir = FirmwareDataDir();
        CPC::cpcType = fc.model;
        ASSERT_TRUE(CPC::Init());
        CPC::crtc.type = u8(fc.crtcType);
        CPC::Reset();
        // What a reset keeps, as a fresh process has it.
        Z80& z = CPC::z80;
        for (u8* r : {&z.A, &z.F, &z.B, &z.C, &z.D, &z.E, &z.H, &z.L, &z.IXH, &z.IXL, &z.IYH, &z.IYL, &z.A_, &z.F_,
                      &z.B_, &z.C_, &z.D_, &z.E_, &z.H_, &z.L_, &z.W, &z.Z, &z.flagS, &z.flagZ, &z.flagH, &z.flagPV,
                      &z.flagN, &z.flagC, &z.flag3, &z.flag5})
            *r = 0;
        CPC::tape.Eject();
        CPC::tape.motor = CPC::tape.level = 0;
        std::memset(CPC::screen.pixels, 0, sizeof CPC::screen.pixels);
        Checksum sum;
        Frames(sum, 120);
        Type(sum, fc.typed);
        Frames(sum, fc.framesAfter);
        CPC::Finalize();
        CPC::cpcType = CPC6128;
        CPC::crtc.type = 0;
        EXPECT_EQ(sum.h, fc.expected) << std::hex << "0x" << sum.h;
    }
}

// Odd CRTC set-ups on a machine running its own program: random registers and
// counters, with a screen full of bytes and colour writes at every pace.
TEST(FrameChecksum, RandomCrtcSetUps) {
    const u64 expected[] = {0xE87336946C900E14ull, 0x08E62BF742B57C5Dull, 0xB78C3A79540DD3FCull,
                            0x50B7319D054F5736ull, 0x8F549EEAD9C6364Eull, 0x99A69CC8D6B56432ull};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        BlankMachine m;
        for (int i = 0; i < CPC::kBlockSize; ++i) CPC::RAMs[3][i] = u8(i * 7 + (i >> 5));
        for (int p = 0; p < 16; ++p) CPC::gateArray.inks[p] = u8(p * 3 % 27);
        // Colour writes, a mode change and sound register writes in a loop.
        const u8 program[] = {0x01, 0x00, 0x7F,  // LD BC,7F00
                              0xED, 0x49,        // OUT (C),C: pen 0
                              0x3E, 0x44,        // LD A,44
                              0xED, 0x79,        // loop: OUT (C),A
                              0x3C,              // INC A
                              0xE6, 0x5F,        // AND 5F
                              0xF6, 0x40,        // OR 40
                              0x18, 0xF7};       // JR loop
        std::memcpy(CPC::LoROM, program, sizeof program);
        CPC::PortWrite(0x7F00, u8(0x80 | (round & 3)));
        CPC::psg.selectedRegister = 7;
        CPC::psg.dataLatch = 0x30;
        CPC::psg.ApplyChangeFromData();
        for (int r : {0, 2, 6, 8, 9, 11, 13}) {
            CPC::psg.selectedRegister = u8(r);
            CPC::psg.dataLatch = u8(r == 8 || r == 9 ? 0x10 | round : 20 + 7 * r);
            CPC::psg.ApplyChangeFromData();
        }
        std::mt19937 rng(4242 + round);
        CRTC& c = CPC::crtc;
        c.type = u8(rng() % 5);
        for (int r = 0; r < 16; ++r) {
            CPC::PortWrite(0xBC00, u8(r));
            CPC::PortWrite(0xBD00, u8(rng()));
        }
        c.HCC = u8(rng());
        c.VCC = u8(rng()) & 127;
        c.RA = u8(rng()) & 31;
        c.MA = u16(rng() & 0x3FFF);
        Checksum sum;
        Frames(sum, 6);
        EXPECT_EQ(sum.h, expected[round]) << std::hex << "0x" << sum.h;
    }
}

}  // namespace
