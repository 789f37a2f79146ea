/*
 * Loads default screen timing and clears the running counters, leaving fields such as type and R8
 * untouched.
 */
#include "crtc.h"

void CRTC::Reset() {
    selectedRegister = RA = HSYNC = VSYNC = 0;
    HCC = VCC = VSC = HSC = VTAC = 0;
    inAdjust = vsyncDone = 0;
    MA = rowStartMA = SA = 0x3000;
    HDISP = VDISP = 1;
    HT = 63;
    HD = 40;
    HSP = 46;
    HSW = 14;
    VSW = 8;
    VT = 38;
    VTA = 0;
    VD = 25;
    VSP = 30;
    MRA = 7;
}
