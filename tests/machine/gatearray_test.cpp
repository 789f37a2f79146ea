/*
 * Checks the gate array from single pixel decoding up to whole pictures, interrupts and port
 * writes. The tests work on the global machine state in CPC: they poke RAM or registers, let time
 * pass by whole frames or single microseconds, then read the screen buffer and counters. Timing
 * tests first run until the CRTC reaches a known position, because their counts mean nothing from
 * an arbitrary start. Interrupts stands in for the CPU there, since a request stays up until
 * something takes it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "blank_machine.h"
#include "cpc.h"
#include "ports.h"
#include "tick.h"

namespace {

// pixel is one of the eight positions across a byte, not a logical pixel: in mode 0 positions 0 to
// 3 show the same pixel, in mode 1 each pixel covers two.
struct PenCase {
    u8 mode, byte, pixel, pen;
};

TEST(GateArray, PenForPixelInEachMode) {
    const PenCase cases[] = {
        // mode 0: pixel 0 from bits 7, 3, 5, 1; pixel 1 from bits 6, 2, 4, 0
        {0, 0x80, 0, 1}, {0, 0x08, 0, 2}, {0, 0x20, 0, 4}, {0, 0x02, 0, 8}, {0, 0x80, 4, 0},
        {0, 0x40, 4, 1}, {0, 0x04, 7, 2}, {0, 0x10, 5, 4}, {0, 0x01, 6, 8}, {0, 0xAA, 3, 15},
        {0, 0xAA, 4, 0}, {0, 0x55, 4, 15},
        // mode 1: pixel k from bits 7-k and 3-k, two positions each
        {1, 0x80, 0, 1}, {1, 0x80, 1, 1}, {1, 0x08, 0, 2}, {1, 0x40, 2, 1}, {1, 0x04, 3, 2},
        {1, 0x11, 6, 3}, {1, 0x11, 5, 0}, {1, 0xEE, 7, 0},
        // mode 2: one bit per position, most significant first
        {2, 0x80, 0, 1}, {2, 0x80, 1, 0}, {2, 0x01, 7, 1}, {2, 0x10, 3, 1}, {2, 0xEF, 3, 0},
        // mode 3: pens 0-3 from bits 1-s and 3-s
        {3, 0x08, 0, 2}, {3, 0x02, 0, 1}, {3, 0x80, 0, 0}, {3, 0x04, 4, 2}, {3, 0x01, 7, 1}, {3, 0xFF, 2, 3},
    };
    // Worked case in mode 1: 0x11 has bits 4 and 0 set. Position 6 belongs to pixel 3, which takes
    // bit 7-3 = 4 as value 1 and bit 3-3 = 0 as value 2, giving pen 3. Position 5 belongs to pixel
    // 2, whose bits 5 and 1 are clear, giving pen 0.
    for (const auto& k : cases)
        EXPECT_EQ(GateArray::GetPenForPixel(k.mode, k.byte, k.pixel), k.pen)
            << "mode " << int(k.mode) << " byte " << std::hex << int(k.byte) << " pixel " << int(k.pixel);
}

TEST(GateArray, ResetFillsThePenTable) {
    BlankMachine m;
    // The test above pins the formula with hand-worked cases; this one compares all 4 * 8 * 256 =
    // 8192 table entries with it, so table and formula cannot drift apart.
    for (int mode = 0; mode < 4; ++mode)
        for (int p = 0; p < 8; ++p)
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(CPC::gateArray.penLUT[mode][p][b], GateArray::GetPenForPixel(u8(mode), u8(b), u8(p)));
}

// Three bytes per pixel, with lines kLineBytes apart; x and line must lie inside the buffer.
const u8* Pixel(int x, int line) { return &CPC::screen.pixels[line * ScreenBuffer::kLineBytes + 3 * x]; }

::testing::AssertionResult IsRGB(const u8* px, int r, int g, int b) {
    if (px[0] == r && px[1] == g && px[2] == b) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel is (" << int(px[0]) << ", " << int(px[1]) << ", " << int(px[2])
                                         << "), want (" << r << ", " << g << ", " << b << ")";
}

// Takes a hardware colour number, the kind stored in inks and border, not a pen number.
const u8* Colour(int hw) { return &GateArray::Palette[hw * 3]; }

TEST(GateArray, PictureGeometryWithTheResetScreen) {
    BlankMachine m;
    std::memset(CPC::RAMs[3], 0xFF, CPC::kBlockSize);  // mode 0: every pixel pen 15
    CPC::gateArray.inks[15] = 24;
    CPC::gateArray.border = 1;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(CPC::RunFrame(nullptr));
    const u8* ink = Colour(24);
    const u8* border = Colour(1);
    struct Probe {
        int x, line;
        const u8* want;
    } probes[] = {
        {303, 69, ink}, {942, 69, ink}, {303, 268, ink}, {942, 268, ink}, {600, 150, ink},
        {302, 69, border}, {943, 69, border}, {303, 68, border}, {303, 269, border}, {942, 269, border},
        {280, 150, border}, {1000, 150, border},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(IsRGB(Pixel(p.x, p.line), p.want[0], p.want[1], p.want[2])) << "at " << p.x << ", " << p.line;
    // The flywheel settles a fraction of a pixel before 0: each line starts with its
    // HSYNC at x = 1023, and the 14 characters of sync run on to x = 222.
    EXPECT_TRUE(IsRGB(Pixel(1023, 150), 0, 100, 0));
    EXPECT_TRUE(IsRGB(Pixel(0, 150), 0, 100, 0));
    // x = 1023 and 0 to 222 make 224 pixels, 16 for each of the 14 characters, so 223 is the first
    // border pixel.
    EXPECT_TRUE(IsRGB(Pixel(222, 150), 0, 100, 0));
    EXPECT_TRUE(IsRGB(Pixel(223, 150), border[0], border[1], border[2]));
    // The frame starts inside VSYNC; the dark lines run 26 HSYNCs from its start.
    EXPECT_TRUE(IsRGB(Pixel(500, 2), 0, 100, 0));
    EXPECT_TRUE(IsRGB(Pixel(500, 10), 5, 5, 5));
    EXPECT_TRUE(IsRGB(Pixel(500, 22), 5, 5, 5));
    EXPECT_TRUE(IsRGB(Pixel(500, 23), border[0], border[1], border[2]));
}

TEST(GateArray, FirstBytesOfTheFirmwareScreen) {
    BlankMachine m;
    // Byte C000 is the first of line 0, C800 the first of line 1 (mode 2 pixels).
    CPC::RAMs[3][0x0000] = 0x80;
    CPC::RAMs[3][0x0800] = 0x01;
    CPC::PortWrite(0x7F00, 0x8E);  // mode 2, both ROMs off
    CPC::gateArray.inks[1] = 26;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(CPC::RunFrame(nullptr));
    const u8* white = Colour(26);
    const u8* paper = Colour(CPC::gateArray.inks[0]);
    EXPECT_TRUE(IsRGB(Pixel(303, 69), white[0], white[1], white[2]));
    EXPECT_TRUE(IsRGB(Pixel(304, 69), paper[0], paper[1], paper[2]));
    EXPECT_TRUE(IsRGB(Pixel(310, 70), white[0], white[1], white[2]));
    EXPECT_TRUE(IsRGB(Pixel(309, 70), paper[0], paper[1], paper[2]));
}

TEST(GateArray, ModeWriteTakesEffectAtTheNextLine) {
    BlankMachine m;
    CPC::RunFrame(nullptr);
    // Into a displayed line, character 10.
    while (!(CPC::crtc.VCC == 5 && CPC::crtc.RA == 3 && CPC::crtc.HCC == 10)) m.Microseconds(1);
    CPC::PortWrite(0x7F00, 0x81);
    EXPECT_EQ(CPC::gateArray.pendingMode, 1);
    // The write only sets pendingMode. The old mode must hold for each remaining character of this
    // line and change when HCC is back at 0.
    while (!(CPC::crtc.HCC == 0)) {
        EXPECT_EQ(CPC::gateArray.mode, 0) << "HCC " << int(CPC::crtc.HCC);
        m.Microseconds(1);
    }
    EXPECT_EQ(CPC::gateArray.mode, 1);
    // The write came at RA 3, so 4 shows that the mode changed at the very next line and not a
    // later one.
    EXPECT_EQ(CPC::crtc.RA, 4);
}

// Counts interrupt requests, acknowledging each at once as the CPU would.
struct Interrupts {
    long requests = 0;
    void Watch(BlankMachine& m, long us) {
        for (long i = 0; i < us; ++i) {
            m.Microseconds(1);
            // INT is active low. Setting it back to 1 makes each request count once; left at 0, it
            // would be counted again every microsecond.
            if (CPC::z80.INT == 0) {
                ++requests;
                CPC::z80.INT = 1;
            }
        }
    }
};

TEST(GateArray, SixInterruptsPerFrame) {
    BlankMachine m;
    Interrupts irq;
    // A frame is 312 lines of 64 microseconds, 19968 in all. Three frames let the counter fall
    // into step with VSYNC before counting starts.
    irq.Watch(m, 3 * 19968);
    irq.requests = 0;
    irq.Watch(m, 50 * 19968);
    // 312 lines / 52 = 6 requests per frame, times 50 frames.
    EXPECT_EQ(irq.requests, 300);
}

TEST(GateArray, InterruptEvery52Hsyncs) {
    BlankMachine m;
    Interrupts irq;
    irq.Watch(m, 19968);
    // Just after an interrupt the counter is 0; 51 HSYNC ends later still no request.
    long first = irq.requests;
    while (irq.requests == first || CPC::gateArray.vsyncDelay || CPC::gateArray.R52 != 0) irq.Watch(m, 1);
    long before = irq.requests;
    ASSERT_EQ(CPC::gateArray.R52, 0);
    int ends = 0;
    u8 lastH = CPC::crtc.HSYNC;
    while (ends < 52) {
        irq.Watch(m, 1);
        // HSYNC was set a microsecond ago and is clear now, so this is the end of a pulse. The
        // loop must advance in single microseconds to see every such edge.
        if (lastH && !CPC::crtc.HSYNC) ++ends;
        lastH = CPC::crtc.HSYNC;
        if (ends < 52) {
            ASSERT_EQ(irq.requests, before) << "after " << ends << " HSYNC ends";
        }
    }
    // Ends 1 to 51 were checked in the loop; the request must come with the 52nd.
    EXPECT_EQ(irq.requests, before + 1);
}

TEST(GateArray, VsyncResynchronisesTheCounter) {
    // Two more HSYNCs are counted before the counter is cleared, and a request is made if it has
    // reached 32 by then: 38 + 2 = 40 gives one, 20 + 2 = 22 gives none.
    for (int start : {38, 20}) {
        SCOPED_TRACE(testing::Message() << "R52 at VSYNC start " << start);
        BlankMachine m;
        Interrupts irq;
        irq.Watch(m, 19968);
        while (!(CPC::crtc.VSYNC && CPC::gateArray.vsyncDelay == 2)) irq.Watch(m, 1);
        // Planted while vsyncDelay is still 2, so both HSYNCs of the delay add to this value.
        CPC::gateArray.R52 = u8(start);
        long before = irq.requests;
        while (CPC::gateArray.vsyncDelay) irq.Watch(m, 1);
        EXPECT_EQ(CPC::gateArray.R52, 0);
        EXPECT_EQ(irq.requests, before + (start + 2 >= 32 ? 1 : 0));
        EXPECT_EQ(CPC::gateArray.frameEndRequest, 1);
    }
}

TEST(GateArray, ModeWriteWithBit4WithdrawsTheRequest) {
    BlankMachine m;
    CPC::gateArray.R52 = 45;
    CPC::z80.INT = 0;
    // 0x9C is 0x8C with bit 4 added. That bit clears the counter and takes back a request the CPU
    // has not yet accepted.
    CPC::PortWrite(0x7F00, 0x9C);
    EXPECT_EQ(CPC::gateArray.R52, 0);
    EXPECT_EQ(CPC::z80.INT, 1);
}

TEST(GateArray, PortWritesPensColoursAndRomEnables) {
    BlankMachine m;
    CPC::PortWrite(0x7F00, 0x05);  // pen 5
    CPC::PortWrite(0x7F00, 0x4B);  // colour 11
    EXPECT_EQ(CPC::gateArray.inks[5], 11);
    CPC::PortWrite(0x7F00, 0x10);  // border
    // The low five bits are the colour: 0x54 gives 0x14, as 0x4B gave 11 above. It goes to
    // whatever was selected last, here the border.
    CPC::PortWrite(0x7F00, 0x54);
    EXPECT_EQ(CPC::gateArray.border, 0x14);
    EXPECT_EQ(CPC::gateArray.inks[5], 11);
    CPC::PortWrite(0x7F00, 0x03);  // back to a pen: the border keeps its colour
    CPC::PortWrite(0x7F00, 0x5F);
    EXPECT_EQ(CPC::gateArray.inks[3], 0x1F);
    EXPECT_EQ(CPC::gateArray.border, 0x14);

    // The enables are active low and each write sets both.
    struct {
        u8 value, lower, upper;
    } roms[] = {{0x80, 1, 1}, {0x84, 0, 1}, {0x88, 1, 0}, {0x8C, 0, 0}, {0x80, 1, 1}, {0x8C, 0, 0}, {0x84, 0, 1}};
    // Bit 2 turns the lower ROM off and bit 3 the upper one. The values repeat in another order so
    // that each enable is seen going both ways, and the page table must follow at once.
    for (const auto& r : roms) {
        CPC::PortWrite(0x7F00, r.value);
        EXPECT_EQ(CPC::gateArray.lowerROMEnabled, r.lower) << std::hex << int(r.value);
        EXPECT_EQ(CPC::gateArray.upperROMEnabled, r.upper) << std::hex << int(r.value);
        EXPECT_EQ(CPC::memPage[0], r.lower ? CPC::LoROM : CPC::RAM[0]);
        EXPECT_EQ(CPC::memPage[3], r.upper ? CPC::HiROM : CPC::RAM[3]);
    }
    CPC::PortWrite(0x7F00, 0xC2);  // RAM configuration 2
    EXPECT_EQ(CPC::RAM[0], CPC::RAMs[4]);
    EXPECT_EQ(CPC::RAM[3], CPC::RAMs[7]);
}

TEST(GateArray, GreenMonitorPaletteAfterReset) {
    BlankMachine m;
    EXPECT_EQ(CPC::gateArray.activePalette, GateArray::Palette);
    CPC::gateArray.greenMonitor = 1;
    // The monitor flag is only a wish until a reset picks the palette from it.
    CPC::Reset();
    EXPECT_EQ(CPC::gateArray.activePalette, GateArray::GreenPalette);
    // gateArray is global and outlives this test, so the flag must be put back.
    CPC::gateArray.greenMonitor = 0;
    for (int c = 0; c < 32; ++c) {
        EXPECT_EQ(GateArray::GreenPalette[3 * c], 0);
        EXPECT_EQ(GateArray::GreenPalette[3 * c + 2], 0);
    }
    // Only the green byte carries brightness: colour 11 is the brightest at 255, colour 20 is
    // black.
    EXPECT_EQ(GateArray::GreenPalette[3 * 11 + 1], 255);
    EXPECT_EQ(GateArray::GreenPalette[3 * 20 + 1], 0);
}

}  // namespace
