#pragma once
#include "types.h"

// The 6845 CRTC record (CPC::crtc). Its counters advance once per microsecond from
// the master tick (Step); the ports write and read the registers.
struct CRTC {
    u8 selectedRegister = 0;
    u8 RA = 0;
    u8 HSYNC = 0;
    u8 VSYNC = 0;
    u8 HCC = 0;
    u8 VCC = 0;
    u8 VSC = 0;
    u8 HSC = 0;
    u16 MA = 0;
    u8 VTAC = 0;  // shown and edited by the debugger only
    u8 type = 0;  // 0 HD6845S, 1 UM6845R, 2 MC6845, 3 Pre-ASIC, 4 ASIC
    u8 HT = 0;
    u8 HD = 0;
    u8 HSP = 0;
    u8 HSW = 0;
    u8 VSW = 0;
    u8 VT = 0;
    u8 VTA = 0;
    u8 VD = 0;
    u8 VSP = 0;
    u8 R8 = 0;
    u8 MRA = 0;
    u8 R14 = 0, R15 = 0;
    u8 HDISP = 0;
    u8 VDISP = 0;
    u16 rowStartMA = 0;
    u8 inAdjust = 0;
    u16 SA = 0;
    u8 lastLine = 0;
    u8 lastRow = 0;
    u8 adjustPending = 0;
    u8 vsyncDone = 0;

    void Reset();

    // One character (1 us). Returns 1 when this character is border (display off).
    inline u8 Step();

private:
    inline void StartHSYNC();
    inline void ContinueHSYNC();
};

inline void CRTC::StartHSYNC() {
    HSC = 0;
    // HSW 0 means no sync on the HD6845S and UM6845R, 16 characters on the others.
    if (HSW != 0 || type >= 2) {
        HSYNC = 1;
        HSC = 1;
    }
}

inline void CRTC::ContinueHSYNC() {
    if (!HSYNC) return;
    if (HSW == 0) {
        // 16 characters: HSC runs 1..15, 0, and the sync ends on the following one.
        if (HSC == 0)
            HSYNC = 0;
        else
            HSC = (HSC + 1) & 15;
    } else if (HSC == HSW) {
        HSYNC = 0;
    } else {
        HSC = (HSC + 1) & 15;
    }
}

inline u8 CRTC::Step() {
    MA = (MA + 1) & 0x3FFF;
    // The row decisions look at the previous character's HCC.
    if (HCC <= 2) {
        if (HCC == 1)
            lastRow = VCC == VT;
        else if (HCC == 2 && RA == MRA && VCC == VT && VTA != 0)
            adjustPending = 1;
    }

    if (HCC == HT) {
        HCC = 0;
        MA = rowStartMA;
        if (HD != 0) HDISP = 1;
        if (!lastRow) lastLine = RA == MRA;
        if (VSYNC) {
            VSC = (VSC + 1) & 15;
            u8 limit = (type == 1 || type == 2) ? 0 : VSW;
            if (VSC == limit) {
                VSYNC = 0;
                VSC = 0;
            }
        }
        bool frameStart = false;
        if (inAdjust) {
            RA = (RA + 1) & 31;
            if (RA == VTA) {
                RA = 0;
                inAdjust = 0;
                adjustPending = 0;
                frameStart = true;
            }
        } else if (lastLine) {
            RA = 0;
            if (!lastRow)
                VCC = (VCC + 1) & 127;
            else if (adjustPending)
                inAdjust = 1;
            else
                frameStart = true;
        } else {
            RA = (RA + 1) & 31;
        }
        if (frameStart) {
            VCC = 0;
            VDISP = VD != 0;
            rowStartMA = MA = SA;
            vsyncDone = 0;
            if (type >= 3) {
                VSYNC = 0;
                VSC = 0;
            }
        }
        lastLine = RA == MRA;
        if (HSP == 0)
            StartHSYNC();
        else
            ContinueHSYNC();
    } else {
        ++HCC;
        if (HCC == HSP)
            StartHSYNC();
        else
            ContinueHSYNC();
    }

    if (HCC == HD) {
        HDISP = 0;
        if (RA == MRA) rowStartMA = MA;
    }
    if (!vsyncDone && VCC == VSP) {
        if (type >= 3) {
            if (HCC == 0 && RA == 0) {
                VSYNC = 1;
                VSC = 0;
                vsyncDone = 1;
            }
        } else {
            VSYNC = 1;
            vsyncDone = 1;
            VSC = (HCC != 0 && (type == 1 || type == 2)) ? 1 : 0;
        }
    }
    if (VDISP && VCC == VD) VDISP = 0;
    return !HDISP || !VDISP || ((R8 & 0xC0) == 0xC0 && type != 1 && type != 2);
}
