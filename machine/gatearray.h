/*
 * Declares the state of the picture output: a pixel buffer with its beam position, and the gate
 * array registers with their decoding tables. Port writes set the colours, the ROM enables and the
 * pending mode, while Reset builds the look-up table and picks the palette.
 */
#pragma once
#include "types.h"

// The picture: 1024x312 RGB pixels and the monitor beam.
struct ScreenBuffer {
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 312;
    static constexpr int kLineBytes = kWidth * 3;
    // 1024 * 3 = 3072 bytes per line, times 312 lines = 958464 bytes, the same size as pixels.
    static constexpr int kBytes = kLineBytes * kHeight;
    u8 pixels[kWidth * kHeight * 3] = {};
    u8 frameComplete = 0;
    int beamX = 0;
    int beamLine = 0;
    int lineOffset = 0;
    int beamXFixed = 0;
    int lineTicks = 0;

    void Reset();
};

// The gate array record (CPC::gateArray).
struct GateArray {
    // Points into a colour table and is not owned, like overrideColour and activePalette.
    const u8* pixelColour = nullptr;
    u8 newLineRequest = 0;
    u8 frameEndRequest = 0;
    u8 lowerROMEnabled = 0;
    u8 upperROMEnabled = 0;
    // Hardware colours 0-31, one per pen; the port write masks them to five bits.
    u8 inks[16] = {};
    u8 border = 0;
    u8 pen = 0;
    u8 R52 = 0;
    u8 mode = 0;
    // Indexed by mode, pixel position, then byte.
    u8 penLUT[4][8][256] = {};
    u8 greenMonitor = 0;
    u8 blankLines = 0;
    u16 videoAddress = 0;
    u8 borderSelected = 0;
    u16 displayBytes = 0;
    u8 subPixel = 0;
    const u8* overrideColour = nullptr;
    const u8* activePalette = nullptr;
    u8 lastHSYNC = 0, lastVSYNC = 0, lastHDISP = 0;
    u8 vsyncDelay = 0;
    u8 fetchedBytes[2] = {};
    u8 displayOff = 0;
    u8 displayOffDelayed = 0;
    u8 pendingMode = 0;

    static const u8 NormalBlack[3];
    static const u8 AbsoluteBlack[3];
    static const u8 Palette[32 * 3];
    static const u8 GreenPalette[32 * 3];

    // Pen (0-15) shown at pixel position p (0-7) of byte b in mode m.
    static u8 GetPenForPixel(u8 mode, u8 b, u8 p);

    void Reset();
};
