#pragma once
#include "types.h"

// The 6845 CRTC record (CPC::crtc).
struct CRTC {
    u8 selectedRegister = 0;
    u8 type = 0;  // 0 HD6845S, 1 UM6845R, 2 MC6845, 3 Pre-ASIC, 4 ASIC
    u8 HT = 0, HD = 0, HSP = 0, HSW = 0, VSW = 0, VT = 0, VTA = 0, VD = 0, VSP = 0, R8 = 0, MRA = 0;
    u8 R14 = 0, R15 = 0;
    u16 SA = 0;
    u16 MA = 0, rowStartMA = 0;
    u8 RA = 0;
    u8 HSYNC = 0, VSYNC = 0, HDISP = 0, VDISP = 0;
    u8 HCC = 0, VCC = 0, VSC = 0, HSC = 0, VTAC = 0;
    u8 inAdjust = 0, vsyncDone = 0;
    u8 lastLine = 0, lastRow = 0, adjustPending = 0;

    void Reset();
};
