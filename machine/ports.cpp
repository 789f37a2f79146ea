/*
 * Routes Z80 port accesses to the devices by address bits, where a clear bit selects a device. A
 * write tests each device in turn and may reach several at once, while a read is answered by the
 * first match, in the order CRTC, PPI, floppy controller. Address bits 8 and 9 give the function
 * within the CRTC and the PPI. An installed override takes the whole access, and no device sees
 * it.
 */
#include "ports.h"

#include "cpc.h"
#include "tick.h"

namespace CPC {

u8 (*ioReadOverride)(u16) = nullptr;
void (*ioWriteOverride)(u16, u8) = nullptr;

namespace {

void GateArrayWrite(u8 d) {
    GateArray& ga = gateArray;
    // The top two bits choose the command. Writing 0x03 and then 0x54 selects pen 3 and gives it
    // colour 0x14 = 20.
    switch (d >> 6) {
        case 0:
            if (d & 0x10) {
                ga.borderSelected = 1;
            } else {
                ga.borderSelected = 0;
                ga.pen = d & 0x0F;
            }
            break;
        case 1:
            // Must come before the colour changes, so that the flush still works with the old ink.
            FlushPixels();
            if (ga.borderSelected)
                ga.border = d & 0x1F;
            else
                ga.inks[ga.pen] = d & 0x1F;
            break;
        case 2:
            if (d & 0x10) {
                ga.R52 = 0;
                z80.INT = 1;  // the pending interrupt is withdrawn
            }
            // Each enable bit is active low, and both are assigned on every write.
            ga.lowerROMEnabled = (d & 0x04) ? 0 : 1;
            ga.upperROMEnabled = (d & 0x08) ? 0 : 1;
            // Goes to pendingMode, not mode, so this write leaves the current mode as it is. For
            // example, 0x89 turns the lower ROM on and the upper ROM off and requests mode 1.
            ga.pendingMode = d & 3;
            // Called after both enable flags are set, so the map is built from the new values.
            UpdateMemoryMap();
            break;
        case 3: SelectRAM(d & 0x3F); break;
    }
}

void CRTCWriteRegister(u8 d) {
    CRTC& c = crtc;
    switch (c.selectedRegister) {
        case 0: c.HT = d; break;
        case 1: c.HD = d; break;
        case 2: c.HSP = d; break;
        case 3:
            // One register holds two widths: 0x8E gives HSW = 14 and VSW = 8.
            c.HSW = d & 0x0F;
            c.VSW = d >> 4;
            break;
        case 4: c.VT = d & 0x7F; break;
        case 5: c.VTA = d & 0x1F; break;
        case 6: c.VD = d & 0x7F; break;
        case 7: c.VSP = d & 0x7F; break;
        case 8: c.R8 = d; break;
        case 9: c.MRA = d; break;
        // The start address arrives in two halves, and each write keeps the other half: 0x30 here
        // and 0x00 in register 13 give 0x3000.
        case 12: c.SA = u16(((d & 0x3F) << 8) | (c.SA & 0xFF)); break;
        case 13: c.SA = u16((c.SA & 0xFF00) | d); break;
        case 14: c.R14 = d & 0x3F; break;
        case 15: c.R15 = d; break;
        default: break;  // R10, R11 (cursor) and numbers above 15 are not wired
    }
}

u8 CRTCRead(int function) {
    const CRTC& c = crtc;
    const u8 s = c.selectedRegister;
    if (c.type >= 3) {
        // The later variants answer on every function, by the low three bits.
        switch (s & 7) {
            case 3: return c.type == 4 ? 8 : 0;
            case 4: return u8(c.SA >> 8);
            case 5: return u8(c.SA);
            case 6: return c.R14;
            case 7: return c.R15;
            default: return 0;
        }
    }
    if (function < 2) return 0;
    if (function == 2) {
        // Type 1 has a status register here, whose bit 5 is set while VDISP is 0.
        if (c.type == 1) return c.VDISP ? 0 : 0x20;
        return 0xFF;
    }
    if (c.type == 0) {
        // Only five bits of the number count for reads, so selecting 44 reads register 12, whereas
        // PortWrite ignores writes to any number above 15.
        switch (s & 0x1F) {
            case 12: return u8(c.SA >> 8);
            case 13: return u8(c.SA);
            case 14: return c.R14;
            case 15: return c.R15;
            default: return 0;
        }
    }
    if (c.type == 1) {
        switch (s & 0x1F) {
            case 14: return c.R14;
            case 15: return c.R15;
            case 31: return 0xFF;
            default: return 0;
        }
    }
    return 0;
}

}  // namespace

void PortWrite(u16 port, u8 d) {
    if (ioWriteOverride) {
        ioWriteOverride(port, d);
        return;
    }
    // Port 0xBC00 has bit 14 clear and function 0, so it selects a CRTC register; 0xBD00 is
    // function 1 and writes it.
    const int function = (port >> 8) & 3;
    if (!(port & 0x8000)) GateArrayWrite(d);
    if (!(port & 0x4000)) {
        if (function == 0)
            crtc.selectedRegister = d;
        else if (function == 1 && crtc.selectedRegister <= 15)
            CRTCWriteRegister(d);
    }
    if (!(port & 0x2000)) SelectROM(d);
    if (!(port & 0x0800)) ppi.Write(function, d);
    // The floppy controller needs bits 10 and 7 both clear. Bit 8 then separates the motor latch
    // (0xFA7E) from the controller, where bit 0 picks the data register (0xFB7F); a write to
    // 0xFB7E does nothing here.
    if (!(port & 0x0400) && !(port & 0x0080)) {
        if (!(port & 0x0100))
            fdc.WriteMotor(d);
        else if (port & 1)
            fdc.WriteData(d);
    }
}

u8 PortRead(u16 port) {
    if (ioReadOverride) return ioReadOverride(port);
    const int function = (port >> 8) & 3;
    if (!(port & 0x4000)) return CRTCRead(function);
    if (!(port & 0x0800)) return ppi.Read(function);
    if (!(port & 0x0400) && !(port & 0x0080)) {
        if (!(port & 0x0100)) return 0;
        return (port & 1) ? fdc.ReadData() : fdc.ReadStatus();
    }
    return 0;
}

}  // namespace CPC
