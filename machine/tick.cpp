#include "tick.h"

#include <cstring>

#include "cpc.h"
#include "z80_cycle.h"

namespace CPC {

namespace {

constexpr int kLineTicksMax = 1280;  // a line without HSYNC ends after 80 us
constexpr int kBeamTurn = 0x40000;   // 1,024 pixels in 8.8 fixed point

inline u8 VideoByte(u16 address) { return RAMs[(address >> 14) & 3][address & 0x3FFF]; }

// The gate array's reaction to an edge of HSYNC, VSYNC or the display enable.
inline void SyncEdges(u8 hs, u8 vs, u8 hd) {
    GateArray& ga = gateArray;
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
}

// The gate array's per-character logic and first video fetch, after the CRTC step.
inline void GateArrayCharacter(u8 displayOff) {
    GateArray& ga = gateArray;
    const CRTC& c = crtc;
    ga.displayOffDelayed = ga.displayOff;
    ga.displayOff = displayOff;
    const u8 hs = c.HSYNC, vs = c.VSYNC, hd = c.HDISP;
    // Only an edge of a sync or display enable changes anything here; most
    // microseconds have none.
    if ((hs ^ ga.lastHSYNC) | (vs ^ ga.lastVSYNC) | (hd ^ ga.lastHDISP)) SyncEdges(hs, vs, hd);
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
    if (z80.mCycleDone) z80.Clock2Inline();
    if (fdc.executing) fdc.ProcessExecution();
}

[[gnu::always_inline]] inline void CpuTState(u8 wait) {
    z80.WAIT = wait;
    z80.instructionBoundary = 0;
    z80.RunTCycleInline();
}

// Phase 0: CPU T-state, CRTC, gate array, tape and sound generator (one microsecond).
inline void Phase0() {
    CpuTState(0);
    if (z80.mCycleDone) z80.RunMCycleInline();
    const u8 displayOff = crtc.Step();
    GateArrayCharacter(displayOff);
    FinishTState();
    tape.Step();
    // The tape's share only counts at the sample steps, every 16th microsecond.
    psg.Step(psg.toneDivider == 15 ? tape.SoundLevel() : 0);
}

// A CPU T-state with nothing between its M-cycle handler and Clock2.
[[gnu::always_inline]] inline void WholeTState(u8 wait) {
    CpuTState(wait);
    if (z80.mCycleDone) {
        z80.RunMCycleInline();
        z80.Clock2Inline();
    }
    if (fdc.executing) fdc.ProcessExecution();
}

inline void Phase4() {
    GateArraySecondFetch();
    WholeTState(1);
}

inline void Phase8or12() { WholeTState(0); }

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

inline u32 Pack(const u8* rgb) { return u32(rgb[0]) | u32(rgb[1]) << 8 | u32(rgb[2]) << 16; }

// The active palette as packed RGB words, rebuilt when the palette changes.
struct PackedPalette {
    const u8* source = nullptr;
    u32 colour[32] = {};
    const u32* For(const u8* palette) {
        if (palette != source) {
            for (int c = 0; c < 32; ++c) colour[c] = Pack(palette + 3 * c);
            source = palette;
        }
        return colour;
    }
};
PackedPalette packedPalette;

// The colours of the 16 ticks of the current character from its two bytes, one
// lookup per mode pixel (R ticks wide).
template <int R>
inline void CharacterColours(const GateArray& ga, const u32* packed, u32 out[16]) {
    const u8(*const lut)[256] = ga.penLUT[ga.mode & 3];
    const u8 lo = u8(ga.displayBytes), hi = u8(ga.displayBytes >> 8);
    for (int k = 0; k < 16; k += R) {
        const u32 c = packed[ga.inks[lut[k & 7][k < 8 ? lo : hi] & 15] & 31];
        for (int j = 0; j < R; ++j) out[k + j] = c;
    }
}

// Writes n pixels of packed colours from x on; each word store also writes the next
// pixel's first byte, which that pixel's own store replaces.
template <int N>
inline void WriteRun(u8* dst, const u32* colours) {
    for (int i = 0; i < N - 1; ++i) std::memcpy(dst + 3 * i, &colours[i], 4);
    const u32 c = colours[N - 1];
    dst[3 * (N - 1)] = u8(c);
    dst[3 * (N - 1) + 1] = u8(c >> 8);
    dst[3 * (N - 1) + 2] = u8(c >> 16);
}

// n pixels from entry sp of a character's 16 colours on (wrapping), at dst.
inline void WritePixels(u8* dst, const u32 colours[16], int sp, int n) {
    if (n == 16 && sp == 0) {
        WriteRun<16>(dst, colours);
    } else if (n == 15 && sp <= 1) {
        WriteRun<15>(dst, colours + sp);
    } else {
        u32 run[16];
        for (int i = 0; i < n; ++i) run[i] = colours[(sp + i) & 15];
        for (int i = 0; i < n - 1; ++i) std::memcpy(dst + 3 * i, &run[i], 4);
        const u32 c = run[n - 1];
        dst[3 * (n - 1)] = u8(c);
        dst[3 * (n - 1) + 1] = u8(c >> 8);
        dst[3 * (n - 1) + 2] = u8(c >> 16);
    }
}

// n (at most 16) ticks of pixels on a line that cannot end within them. The colours
// are worked out first: the picture's bytes may alias anything, the locals cannot.
// A run of one colour, 16 pixels, kept for the colour last used: the border and the
// sync fill most of every line.
struct UniformRun {
    u32 colour = 0xFFFFFFFF;
    u8 bytes[16 * 3 + 1] = {};
    const u8* For(u32 c) {
        if (c != colour) {
            for (int i = 0; i < 16; ++i) std::memcpy(bytes + 3 * i, &c, 4);
            colour = c;
        }
        return bytes;
    }
};
UniformRun uniformRun;

// The pen of a byte whose pixels all show one pen, in each mode, else 0xFF: most of a
// text screen is paper.
struct UniformPens {
    u8 pen[4][256];
    UniformPens() {
        for (int m = 0; m < 4; ++m)
            for (int b = 0; b < 256; ++b) {
                u8 first = GateArray::GetPenForPixel(u8(m), u8(b), 0);
                pen[m][b] = first;
                for (int p = 1; p < 8; ++p)
                    if (GateArray::GetPenForPixel(u8(m), u8(b), u8(p)) != first) pen[m][b] = 0xFF;
            }
    }
};
const UniformPens uniformPens;

inline void QuietPixels(int n) {
    GateArray& ga = gateArray;
    ScreenBuffer& s = screen;
    u32 colours[16];
    const u8* last;
    int sp = 0;
    bool uniform = true;
    if (const u8* forced = ga.overrideColour) {
        colours[0] = Pack(forced);
        last = forced;
    } else {
        const u8* const palette = ga.activePalette;
        const u32* const packed = packedPalette.For(palette);
        sp = ga.subPixel;
        if (ga.displayOffDelayed) {
            const int c = ga.border & 31;
            colours[0] = packed[c];
            last = palette + 3 * c;
        } else if (const u8 pen = uniformPens.pen[ga.mode & 3][u8(ga.displayBytes)];
                   pen != 0xFF && pen == uniformPens.pen[ga.mode & 3][u8(ga.displayBytes >> 8)]) {
            const int c = ga.inks[pen] & 31;
            colours[0] = packed[c];
            last = palette + 3 * c;
        } else {
            uniform = false;
            switch (ga.mode & 3) {
                case 1: CharacterColours<2>(ga, packed, colours); break;
                case 2: CharacterColours<1>(ga, packed, colours); break;
                default: CharacterColours<4>(ga, packed, colours); break;
            }
            const int end = (sp + n - 1) & 15;
            const u8 byte = end < 8 ? u8(ga.displayBytes) : u8(ga.displayBytes >> 8);
            last = palette + 3 * (ga.inks[ga.penLUT[ga.mode & 3][end & 7][byte] & 15] & 31);
        }
        ga.subPixel = u8((sp + n) & 15);
    }
    int fixed = s.beamXFixed;
    const int lineBase = s.beamLine * ScreenBuffer::kLineBytes + s.lineOffset;
    u8* const pixels = s.pixels;
    const int x0 = fixed >> 8;
    if (x0 + n < ScreenBuffer::kWidth && lineBase + 3 * (x0 + n) + 3 <= ScreenBuffer::kBytes) {
        u8* dst = pixels + lineBase + 3 * (x0 + 1);
        if (uniform && n == 16) {
            std::memcpy(dst, uniformRun.For(colours[0]), 16 * 3);
        } else {
            if (uniform)
                for (int i = 1; i < 16; ++i) colours[i] = colours[0];
            WritePixels(dst, colours, sp, n);
        }
        fixed += 256 * n;
    } else {
        if (uniform)
            for (int i = 1; i < 16; ++i) colours[i] = colours[0];
        for (int i = 0; i < n; ++i) {
            fixed += 256;
            if (fixed > kBeamTurn - 1) fixed -= kBeamTurn;
            const int offset = lineBase + 3 * (fixed >> 8);
            if (offset + 3 <= ScreenBuffer::kBytes) {
                const u32 c = colours[(sp + i) & 15];
                pixels[offset] = u8(c);
                pixels[offset + 1] = u8(c >> 8);
                pixels[offset + 2] = u8(c >> 16);
            }
        }
    }
    ga.pixelColour = last;
    s.beamXFixed = fixed;
    s.beamX = fixed >> 8;
    s.lineTicks += n;
}

// Pixels of the current microsecond not drawn yet. Within a microsecond only a colour
// write can change what they show, and it draws them first (FlushPixels).
int owedPixels = 0;

inline void PayPixels() {
    if (owedPixels) {
        QuietPixels(owedPixels);
        owedPixels = 0;
    }
}

// A run of one colour, 16 pixels, kept for the colour last used (keyed by its palette
// entry, which never changes).
struct UniformCharacter {
    const u8* colour = nullptr;
    u8 bytes[16 * 3] = {};
    const u8* For(const u8* rgb) {
        if (rgb != colour) {
            for (int i = 0; i < 16; ++i) std::memcpy(bytes + 3 * i, rgb, 3);
            colour = rgb;
        }
        return bytes;
    }
};
UniformCharacter uniformCharacter;

// The whole microsecond's pixels; one colour inside the line is the usual case.
inline void PayCharacter() {
    if (owedPixels != 16) {
        PayPixels();
        return;
    }
    GateArray& ga = gateArray;
    ScreenBuffer& s = screen;
    const int x0 = s.beamXFixed >> 8;
    const int start = s.beamLine * ScreenBuffer::kLineBytes + s.lineOffset + 3 * (x0 + 1);
    const u8* rgb = ga.overrideColour;
    if (!rgb) {
        if (ga.displayOffDelayed) {
            rgb = ga.activePalette + 3 * (ga.border & 31);
        } else {
            const u8* const pens = uniformPens.pen[ga.mode & 3];
            const u8 pen = pens[u8(ga.displayBytes)];
            if (pen != 0xFF && pen == pens[u8(ga.displayBytes >> 8)]) rgb = ga.activePalette + 3 * (ga.inks[pen] & 31);
        }
    }
    if (!rgb || x0 + 16 >= ScreenBuffer::kWidth || start + 48 > ScreenBuffer::kBytes) {
        PayPixels();
        return;
    }
    // Sixteen pixels leave the sub-pixel where it was.
    std::memcpy(s.pixels + start, uniformCharacter.For(rgb), 16 * 3);
    ga.pixelColour = rgb;
    s.beamXFixed += 256 * 16;
    s.beamX = s.beamXFixed >> 8;
    s.lineTicks += 16;
    owedPixels = 0;
}

// The run-control test sees the picture and beam up to the current tick.
inline bool StopAtBoundary(bool (*atBoundary)()) {
    if (!atBoundary || !z80.instructionBoundary) return false;
    PayPixels();
    return atBoundary();
}

// The rest of a microsecond in which no line starts, from phase 4 on, with the pixels
// of the first ticks owed. Returns true when atBoundary stopped the machine. Without
// atBoundary nothing looks at the tick before the microsecond ends.
template <bool kStops>
inline bool QuietRest(bool (*atBoundary)()) {
    if constexpr (!kStops) {
        Phase4();
        owedPixels += 4;
        Phase8or12();
        owedPixels += 4;
        Phase8or12();
        owedPixels += 4;
        tick = u8((tick & 0xF0) + 16);
        PayCharacter();
        return false;
    }
    tick = u8((tick & 0xF0) + 4);
    if (StopAtBoundary(atBoundary)) return true;
    Phase4();
    owedPixels += 4;
    tick = u8(tick + 4);
    if (StopAtBoundary(atBoundary)) return true;
    Phase8or12();
    owedPixels += 4;
    tick = u8(tick + 4);
    if (StopAtBoundary(atBoundary)) return true;
    Phase8or12();
    owedPixels += 4;
    tick = u8(tick + 4);
    PayCharacter();
    return StopAtBoundary(atBoundary);
}

inline bool QuietRest(bool (*atBoundary)()) {
    return atBoundary ? QuietRest<true>(atBoundary) : QuietRest<false>(nullptr);
}

}  // namespace

void FlushPixels() { PayPixels(); }

void Tick() {
    PayPixels();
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
            // A whole microsecond at once: the same effects, in the same order, as
            // sixteen Ticks, with the exits between the same ticks.
            Phase0();
            if (!gateArray.newLineRequest && screen.lineTicks + 16 < kLineTicksMax) {
                owedPixels = 4;
                if (QuietRest(atBoundary)) return false;
                continue;
            }
            PixelAndBeam();
            ++tick;
            if (screen.frameComplete) return true;
            if (screen.lineTicks + 15 < kLineTicksMax) {
                owedPixels = 3;
                if (QuietRest(atBoundary)) return false;
                continue;
            }
        }
        Tick();
        if ((tick & 3) == 0 && StopAtBoundary(atBoundary)) return false;
        if (screen.frameComplete) return true;
    }
}

}  // namespace CPC
