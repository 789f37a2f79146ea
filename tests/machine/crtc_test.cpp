#include <gtest/gtest.h>

#include "crtc.h"

namespace {

// A CRTC stepped on its own, one character per Step.
struct Crtc {
    explicit Crtc(int type) {
        c.Reset();
        c.type = u8(type);
    }
    void Run(long chars) {
        for (long i = 0; i < chars; ++i) Step();
    }
    u8 Step() {
        u8 prevV = c.VSYNC, prevH = c.HSYNC;
        u8 off = c.Step();
        if (c.HCC == 0 && c.VCC == 0 && c.RA == 0 && !c.inAdjust) {
            if (lastFrameStart >= 0) frameLength = now - lastFrameStart;
            lastFrameStart = now;
        }
        if (c.VSYNC && !prevV) {
            ++vsyncStarts;
            if (lastVsyncStart >= 0) framePeriod = now - lastVsyncStart;
            lastVsyncStart = now;
            vsyncStartVSC = c.VSC;
        }
        if (c.VSYNC) ++vsyncChars;
        if (c.HSYNC) {
            ++hsyncRun;
            if (!prevH) ++hsyncStarts;
        } else if (prevH) {
            hsyncWidth = hsyncRun;
            hsyncRun = 0;
        }
        ++now;
        return off;
    }
    CRTC c;
    long now = 0;
    long vsyncStarts = 0, lastVsyncStart = -1, framePeriod = 0, vsyncChars = 0;
    long hsyncStarts = 0, hsyncRun = 0, hsyncWidth = 0;
    int vsyncStartVSC = -1;
    long lastFrameStart = -1, frameLength = 0;
};

constexpr long kFrame = 312 * 64;

struct SyncCase {
    int type;
    u8 hsw, vsw;
    long hsyncWidth;  // 0: no HSYNC at all
    long vsyncLines;
};

TEST(Crtc, SyncWidthsByType) {
    const SyncCase cases[] = {
        {0, 14, 8, 14, 8},  {1, 14, 8, 14, 16}, {2, 14, 8, 14, 16}, {3, 14, 8, 14, 8},  {4, 14, 8, 14, 8},
        {0, 0, 0, 0, 16},   {1, 0, 3, 0, 16},   {2, 0, 3, 16, 16},  {3, 0, 0, 16, 16},  {4, 0, 2, 16, 2},
        {0, 1, 1, 1, 1},    {2, 15, 15, 15, 16}, {3, 15, 15, 15, 15},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "type " << k.type << " HSW " << int(k.hsw) << " VSW " << int(k.vsw));
        Crtc t(k.type);
        t.c.HSW = k.hsw;
        t.c.VSW = k.vsw;
        t.Run(kFrame);  // the first VSYNC lies inside
        t.vsyncChars = 0;
        t.Run(kFrame);
        EXPECT_EQ(t.frameLength, kFrame);
        EXPECT_EQ(t.vsyncChars, k.vsyncLines * 64);
        if (k.hsyncWidth == 0) {
            EXPECT_EQ(t.hsyncStarts, 0);
        } else {
            EXPECT_EQ(t.hsyncStarts, 2 * 312);
            EXPECT_EQ(t.hsyncWidth, k.hsyncWidth);
        }
    }
}

TEST(Crtc, ResetValuesGiveTheFirmwareScreen) {
    Crtc t(0);
    long displayed = 0;
    for (long i = 0; i < kFrame; ++i)
        if (!t.Step()) ++displayed;
    EXPECT_EQ(displayed, 40 * 200);
    t.Run(kFrame);
    EXPECT_EQ(t.framePeriod, kFrame);
    EXPECT_EQ(t.vsyncStarts, 2);
}

struct FrameCase {
    const char* what;
    u8 vt, vta, mra;
    long lines;
};

TEST(Crtc, FrameLength) {
    const FrameCase cases[] = {
        {"reset values", 38, 0, 7, 312},
        {"two adjust lines", 37, 2, 7, 38 * 8 + 2},
        {"one adjust line", 38, 1, 7, 313},
        {"31 adjust lines", 10, 31, 7, 11 * 8 + 31},
        {"one-line rows", 100, 0, 0, 101},
        {"single row", 0, 0, 7, 8},
    };
    for (int type = 0; type <= 4; ++type) {
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << k.what << ", type " << type);
            Crtc t(type);
            t.c.VT = k.vt;
            t.c.VTA = k.vta;
            t.c.MRA = k.mra;
            t.Run(4 * k.lines * 64);
            EXPECT_EQ(t.frameLength, k.lines * 64);
        }
    }
}

TEST(Crtc, VerticalTotalBeyondTheCounterNeverStartsAFrame) {
    Crtc t(0);
    t.c.VT = 128;  // VCC is 7 bits: the last row is never reached
    t.Run(10 * kFrame);
    EXPECT_EQ(t.vsyncStarts, 1);  // the one at row 30, then never again
    EXPECT_EQ(t.c.vsyncDone, 1);
}

TEST(Crtc, VsyncStartedMidLineCountsFromOneOnTypes1And2) {
    for (int type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Crtc t(type);
        t.c.VSW = 8;
        // Into row 5, character 20: then point R7 at the current row.
        while (!(t.c.VCC == 5 && t.c.RA == 0 && t.c.HCC == 20)) t.Step();
        t.c.VSP = 5;
        t.vsyncChars = 0;
        t.vsyncStarts = 0;
        t.Run(40 * 64);
        if (type >= 3) {
            // These start a VSYNC only at the start of the row.
            EXPECT_EQ(t.vsyncStarts, 0);
        } else {
            ASSERT_EQ(t.vsyncStarts, 1);
            long wantLines = type == 0 ? 8 : 15;
            EXPECT_EQ(t.vsyncStartVSC, type == 0 ? 0 : 1);
            // The started line counts whole from the current character on.
            EXPECT_EQ(t.vsyncChars, (wantLines - 1) * 64 + (63 - 20));
        }
    }
}

TEST(Crtc, VsyncStartsOncePerFrame) {
    Crtc t(0);
    t.c.VSW = 2;
    // R7 set to the current row after its VSYNC ended: no second VSYNC in this frame.
    while (!(t.c.VCC == 31 && t.c.HCC == 10)) t.Step();
    long before = t.vsyncStarts;
    EXPECT_EQ(before, 1);
    t.c.VSP = 31;
    while (t.c.VCC != 0) t.Step();
    EXPECT_EQ(t.vsyncStarts, before);
    while (t.c.VCC != 32) t.Step();
    EXPECT_EQ(t.vsyncStarts, before + 1);
}

TEST(Crtc, R8BlanksOnTypes0_3And4) {
    for (int type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Crtc t(type);
        t.c.R8 = 0xC0;
        long displayed = 0;
        for (long i = 0; i < kFrame; ++i)
            if (!t.Step()) ++displayed;
        EXPECT_EQ(displayed, (type == 1 || type == 2) ? 40 * 200 : 0);
    }
}

TEST(Crtc, TypesThreeAndFourEndVsyncAtFrameStart) {
    for (int type = 0; type <= 4; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        Crtc t(type);
        t.c.VSP = 38;  // the last row: an 8-line VSYNC would run into the next frame
        t.c.VSW = 0;   // 16 lines
        t.Run(2 * kFrame);
        t.vsyncChars = 0;
        t.Run(kFrame);
        EXPECT_EQ(t.vsyncChars, (type >= 3 ? 8 : 16) * 64);
    }
}

TEST(Crtc, MemoryAddressesOfRowsAndLines) {
    Crtc t(0);
    // To the first character of row 0 of a frame.
    while (!(t.c.VCC == 0 && t.c.RA == 0 && t.c.HCC == 0)) t.Step();
    EXPECT_EQ(t.c.MA, 0x3000);
    t.Run(39);
    EXPECT_EQ(t.c.MA, 0x3000 + 39);
    t.Run(64 - 39);  // next line, same row: same addresses
    EXPECT_EQ(t.c.RA, 1);
    EXPECT_EQ(t.c.MA, 0x3000);
    t.Run(7 * 64);  // next row starts 40 characters on
    EXPECT_EQ(t.c.VCC, 1);
    EXPECT_EQ(t.c.RA, 0);
    EXPECT_EQ(t.c.MA, 0x3000 + 40);
}

}  // namespace
