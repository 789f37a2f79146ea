#include "gatearray.h"

#include <cstring>

const u8 GateArray::NormalBlack[3] = {5, 5, 5};
const u8 GateArray::AbsoluteBlack[3] = {0, 100, 0};
const u8 GateArray::Palette[32 * 3] = {};
const u8 GateArray::GreenPalette[32 * 3] = {};

u8 GateArray::GetPenForPixel(u8, u8, u8) { return 0; }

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
    activePalette = greenMonitor ? GreenPalette : Palette;
    lastHSYNC = lastVSYNC = lastHDISP = vsyncDelay = 0;
    std::memset(fetchedBytes, 0, sizeof fetchedBytes);
    displayOff = displayOffDelayed = 0;
    for (int m = 0; m < 4; ++m)
        for (int p = 0; p < 8; ++p)
            for (int b = 0; b < 256; ++b) penLUT[m][p][b] = GetPenForPixel(u8(m), u8(b), u8(p));
}

void ScreenBuffer::Reset() {
    frameComplete = 0;
    beamX = beamLine = lineOffset = beamXFixed = lineTicks = 0;
}
