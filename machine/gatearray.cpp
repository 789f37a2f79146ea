/*
 * Supplies the gate array's colour tables, the decoding of screen bytes into pens, and the
 * power-up state of the gate array and the monitor beam. GateArray::Reset runs GetPenForPixel over
 * every mode, position and byte value to fill penLUT, so later decoding can be a table look-up. It
 * must run before the table or the colour pointers are used, since they start out zero and null.
 */
#include "gatearray.h"

#include <cstring>

const u8 GateArray::NormalBlack[3] = {5, 5, 5};
const u8 GateArray::AbsoluteBlack[3] = {0, 100, 0};

// Three bytes (red, green, blue) per hardware colour, so colour 12 starts at byte 36 and is 254,
// 5, 5. GreenPalette keeps the same layout and can replace it through activePalette.
const u8 GateArray::Palette[32 * 3] = {
    127, 127, 127, 127, 127, 127, 5,   254, 127, 254, 254, 127,  // 0-3
    5,   5,   127, 254, 5,   127, 5,   127, 127, 254, 127, 127,  // 4-7
    254, 5,   127, 254, 254, 127, 254, 254, 5,   254, 254, 254,  // 8-11
    254, 5,   5,   254, 5,   254, 254, 127, 5,   254, 127, 254,  // 12-15
    5,   5,   127, 5,   254, 127, 5,   254, 5,   5,   254, 254,  // 16-19
    5,   5,   5,   5,   5,   254, 5,   127, 5,   5,   127, 254,  // 20-23
    127, 5,   127, 127, 254, 127, 127, 254, 5,   127, 254, 254,  // 24-27
    127, 5,   5,   127, 5,   254, 127, 127, 5,   127, 127, 254,  // 28-31
};

#define G(g) 0, g, 0
const u8 GateArray::GreenPalette[32 * 3] = {
    G(159), G(159), G(206), G(248), G(25),  G(103), G(132), G(183),  // 0-7
    G(103), G(248), G(241), G(255), G(92),  G(113), G(175), G(191),  // 8-15
    G(25),  G(206), G(198), G(213), G(0),   G(42),  G(123), G(141),  // 16-23
    G(69),  G(227), G(220), G(234), G(56),  G(81),  G(150), G(167),  // 24-31
};
#undef G

u8 GateArray::GetPenForPixel(u8 mode, u8 b, u8 p) {
    auto bit = [b](int k) { return (b >> k) & 1; };
    p &= 7;
    switch (mode) {
        case 0: {
            // Four positions share a pixel, so s is 0 for p 0-3 and 1 for p 4-7. Byte 0x88 has
            // bits 7 and 3 set: the left pixel gets pen 1 + 2 = 3, the right one pen 0.
            int s = p >> 2;
            return u8(bit(7 - s) | bit(3 - s) << 1 | bit(5 - s) << 2 | bit(1 - s) << 3);
        }
        case 1: {
            int s = p >> 1;
            return u8(bit(7 - s) | bit(3 - s) << 1);
        }
        case 2: return u8(bit(7 - p));
        default: {
            int s = p >> 2;
            return u8(bit(3 - s) << 1 | bit(1 - s));
        }
    }
}

void GateArray::Reset() {
    pixelColour = AbsoluteBlack;
    newLineRequest = frameEndRequest = 0;
    lowerROMEnabled = upperROMEnabled = 1;
    std::memset(inks, 0, sizeof inks);
    border = pen = R52 = mode = pendingMode = 0;
    blankLines = 0;
    videoAddress = 0;
    borderSelected = 0;
    displayBytes = 0;
    subPixel = 0;
    overrideColour = nullptr;
    // greenMonitor itself survives a reset and only picks the table here.
    activePalette = greenMonitor ? GreenPalette : Palette;
    lastHSYNC = lastVSYNC = lastHDISP = vsyncDelay = 0;
    std::memset(fetchedBytes, 0, sizeof fetchedBytes);
    displayOff = displayOffDelayed = 0;
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < 8; ++p)
            for (int b = 0; b < 256; ++b) penLUT[m][p][b] = GetPenForPixel(u8(m), u8(b), u8(p));
}

// Rewinds the beam but leaves the pixels, so the old picture stays until it is drawn over.
void ScreenBuffer::Reset() {
    frameComplete = 0;
    beamX = beamLine = lineOffset = beamXFixed = lineTicks = 0;
}
