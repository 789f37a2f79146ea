#include "tick.h"

#include "cpc.h"

namespace CPC {

namespace {

constexpr int kLineTicksMax = 1280;  // a line without HSYNC ends after 80 us
constexpr int kBeamTurn = 0x40000;   // 1,024 pixels in 8.8 fixed point

inline u8 VideoByte(u16 address) { return RAMs[(address >> 14) & 3][address & 0x3FFF]; }

// The gate array's per-character logic and first video fetch, after the CRTC step.
inline void GateArrayCharacter(u8 displayOff) {
    GateArray& ga = gateArray;
    const CRTC& c = crtc;
    ga.displayOffDelayed = ga.displayOff;
    ga.displayOff = displayOff;
    const u8 hs = c.HSYNC, vs = c.VSYNC, hd = c.HDISP;
    if (hd && !ga.lastHDISP) ga.mode = ga.pendingMode;
    if (hs && !ga.lastHSYNC) ga.newLineRequest = 1;
    if (!hs && ga.lastHSYNC) {
        if (ga.blankLines > 0) --ga.blankLines;
        if (ga.R52 == 51) {
            ga.R52 = 0;
            z80.INT = 0;
        } else {
            ++ga.R52;
        }
        // Two HSYNCs after VSYNC starts the counter is brought back in step with the frame.
        if (ga.vsyncDelay > 0 && --ga.vsyncDelay == 0) {
            ga.frameEndRequest = 1;
            if (ga.R52 >= 32) z80.INT = 0;
            ga.R52 = 0;
        }
    }
    if (vs && !ga.lastVSYNC) {
        ga.vsyncDelay = 2;
        ga.blankLines = 26;
    }
    ga.lastVSYNC = vs;
    ga.lastHSYNC = hs;
    ga.lastHDISP = hd;
    if (hs || vs)
        ga.overrideColour = GateArray::AbsoluteBlack;
    else if (ga.blankLines > 0)
        ga.overrideColour = GateArray::NormalBlack;
    else
        ga.overrideColour = nullptr;
    const u16 address = u16(((c.MA & 0x3000) << 2) | ((c.RA & 7) << 11) | ((c.MA & 0x3FF) << 1));
    ga.displayBytes = u16(ga.fetchedBytes[1] << 8 | ga.fetchedBytes[0]);
    ga.fetchedBytes[0] = VideoByte(address);
    ga.videoAddress = u16(address + 1);
}

inline void GateArraySecondFetch() {
    GateArray& ga = gateArray;
    ga.fetchedBytes[1] = VideoByte(ga.videoAddress);
    ++ga.videoAddress;
}

inline void FinishTState() {
    if (z80.mCycleDone) z80.Clock2();
    if (fdc.executing) fdc.ProcessExecution();
}

inline void CpuTState(u8 wait) {
    z80.WAIT = wait;
    z80.instructionBoundary = 0;
    z80.RunTCycle();
    if (z80.mCycleDone) z80.RunMCycle();
}

// Phase 0: CPU T-state, CRTC, gate array, tape and sound generator (one microsecond).
inline void Phase0() {
    CpuTState(0);
    const u8 displayOff = crtc.Step();
    GateArrayCharacter(displayOff);
    FinishTState();
    tape.Step();
    psg.Step((tape.soundEnabled && tape.level) ? 10 : 0);
}

inline void Phase4() {
    GateArraySecondFetch();
    CpuTState(1);
    FinishTState();
}

inline void Phase8or12() {
    CpuTState(0);
    FinishTState();
}

inline const u8* PixelColour(GateArray& ga) {
    if (ga.overrideColour) return ga.overrideColour;
    const u8 sp = ga.subPixel;
    const u8 byte = sp < 8 ? u8(ga.displayBytes) : u8(ga.displayBytes >> 8);
    const u8 colour = ga.displayOffDelayed ? ga.border : ga.inks[ga.penLUT[ga.mode & 3][sp & 7][byte] & 15];
    ga.subPixel = (sp + 1) & 15;
    return ga.activePalette + (colour & 31) * 3;
}

inline void PutPixel(ScreenBuffer& s, const u8* px) {
    const int offset = s.beamLine * ScreenBuffer::kLineBytes + s.lineOffset + 3 * s.beamX;
    if (offset + 3 <= ScreenBuffer::kBytes) {
        s.pixels[offset] = px[0];
        s.pixels[offset + 1] = px[1];
        s.pixels[offset + 2] = px[2];
    }
}

// One pixel and the monitor beam, every tick.
inline void PixelAndBeam() {
    GateArray& ga = gateArray;
    ScreenBuffer& s = screen;
    const u8* px = PixelColour(ga);
    ga.pixelColour = px;

    ++s.lineTicks;
    s.beamXFixed += 256;
    if (s.beamXFixed > kBeamTurn - 1) s.beamXFixed -= kBeamTurn;
    if (s.lineTicks >= kLineTicksMax || ga.newLineRequest) {
        // Flywheel: pull x a sixteenth of the way toward 0 at each line start.
        int signedX = s.beamXFixed >= kBeamTurn / 2 ? s.beamXFixed - kBeamTurn : s.beamXFixed;
        s.beamXFixed -= signedX / 16;
        if (s.beamXFixed < 0) s.beamXFixed += kBeamTurn;
        if (s.beamXFixed > kBeamTurn - 1) s.beamXFixed -= kBeamTurn;
        ++s.beamLine;
        switch (crtc.HSW) {
            case 4: s.lineOffset = 48; break;
            case 5: s.lineOffset = 24; break;
            case 3: s.lineOffset = 72; break;
            default: s.lineOffset = 0; break;
        }
        s.lineTicks = 0;
        ga.newLineRequest = 0;
        if (s.beamLine >= ScreenBuffer::kHeight || ga.frameEndRequest) {
            s.frameComplete = 1;
            s.beamLine = 0;
            ga.frameEndRequest = 0;
        }
    }
    s.beamX = s.beamXFixed >> 8;
    PutPixel(s, px);
}

// n (at most 4) ticks of pixels on a line that cannot end within them. The colours
// are worked out first: the picture's bytes may alias anything, the locals cannot.
inline void QuietPixels(int n) {
    GateArray& ga = gateArray;
    ScreenBuffer& s = screen;
    const u8* colours[4];
    if (const u8* forced = ga.overrideColour) {
        for (int i = 0; i < n; ++i) colours[i] = forced;
    } else {
        u8 sp = ga.subPixel;
        const u16 bytes = ga.displayBytes;
        const u8* const palette = ga.activePalette;
        const u8(*const lut)[256] = ga.penLUT[ga.mode & 3];
        if (ga.displayOffDelayed) {
            const u8* c = palette + (ga.border & 31) * 3;
            for (int i = 0; i < n; ++i) colours[i] = c;
        } else {
            for (int i = 0; i < n; ++i) {
                const u8 byte = (sp & 8) ? u8(bytes >> 8) : u8(bytes);
                colours[i] = palette + (ga.inks[lut[sp & 7][byte] & 15] & 31) * 3;
                sp = (sp + 1) & 15;
            }
        }
        ga.subPixel = u8((ga.subPixel + n) & 15);
    }
    int fixed = s.beamXFixed;
    const int lineBase = s.beamLine * ScreenBuffer::kLineBytes + s.lineOffset;
    u8* const pixels = s.pixels;
    const int x0 = fixed >> 8;
    if (x0 + n < ScreenBuffer::kWidth && lineBase + 3 * (x0 + n) + 3 <= ScreenBuffer::kBytes) {
        u8* dst = pixels + lineBase + 3 * (x0 + 1);
        for (int i = 0; i < n; ++i, dst += 3) {
            dst[0] = colours[i][0];
            dst[1] = colours[i][1];
            dst[2] = colours[i][2];
        }
        fixed += 256 * n;
    } else {
        for (int i = 0; i < n; ++i) {
            fixed += 256;
            if (fixed > kBeamTurn - 1) fixed -= kBeamTurn;
            const int offset = lineBase + 3 * (fixed >> 8);
            if (offset + 3 <= ScreenBuffer::kBytes) {
                pixels[offset] = colours[i][0];
                pixels[offset + 1] = colours[i][1];
                pixels[offset + 2] = colours[i][2];
            }
        }
    }
    ga.pixelColour = colours[n - 1];
    s.beamXFixed = fixed;
    s.beamX = fixed >> 8;
    s.lineTicks += n;
}

inline bool StopAtBoundary(bool (*atBoundary)()) {
    return atBoundary && z80.instructionBoundary && atBoundary();
}

}  // namespace

void Tick() {
    const u8 t = tick;
    switch (t & 15) {
        case 0: Phase0(); break;
        case 4: Phase4(); break;
        case 8:
        case 12: Phase8or12(); break;
        default: break;
    }
    PixelAndBeam();
    tick = u8(t + 1);
}

bool RunFrame(bool (*atBoundary)()) {
    screen.frameComplete = 0;
    for (;;) {
        if ((tick & 15) == 0) {
            // A whole microsecond at once; the same effects, in the same order, as
            // sixteen Ticks, with the exits between the same ticks.
            Phase0();
            PixelAndBeam();
            ++tick;
            if (screen.frameComplete) return true;
            if (screen.lineTicks + 15 < kLineTicksMax) {
                QuietPixels(3);
                tick = u8(tick + 3);
                if (StopAtBoundary(atBoundary)) return false;
                Phase4();
                QuietPixels(4);
                tick = u8(tick + 4);
                if (StopAtBoundary(atBoundary)) return false;
                Phase8or12();
                QuietPixels(4);
                tick = u8(tick + 4);
                if (StopAtBoundary(atBoundary)) return false;
                Phase8or12();
                QuietPixels(4);
                tick = u8(tick + 4);
                if (StopAtBoundary(atBoundary)) return false;
                continue;
            }
        }
        Tick();
        if ((tick & 3) == 0 && StopAtBoundary(atBoundary)) return false;
        if (screen.frameComplete) return true;
    }
}

}  // namespace CPC
