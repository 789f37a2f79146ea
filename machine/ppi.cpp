/*
 * Turns I/O accesses to the 8255's ports into actions on the sound generator, the keyboard line
 * and the cassette motor. Write stores the port state and passes it on at once: port A through
 * WritePortA, the lower half of port C through SetPortCLower, the upper half through
 * UpdatePortC_High. Reading a sound register takes two steps: a port C write fetches the value
 * into psg.readValue, and a later port A read returns it.
 */
#include "ppi.h"

#include <atomic>
#include <mutex>

#include "cpc.h"

// The sound generator, the keyboard line and the motor are held in other objects and keep their
// state here.
void PPI::Reset() { *this = PPI{}; }

// With BDIR already high the byte acts at once, as register data or, if BC1 is high too, as a
// register number. Otherwise it waits in dataLatch for the next bus command from port C.
void PPI::WritePortA(u8 d) {
    PSG& psg = CPC::psg;
    psg.dataLatch = d;
    if (psg.BDIR == 1) {
        if (psg.BC1 == 0)
            psg.ApplyChangeFromData();
        else
            psg.selectedRegister = d & 0x0F;
    }
}

void PPI::SetPortCLower(u8 v) {
    portCLower = v & 0x0F;
    // Outside mode 0, bit 3 of port C belongs to group A and is kept apart from group B's three
    // bits.
    if (groupAMode != 0) portCGroupA = u8((portCGroupA & ~0x08) | (v & 0x08));
    if (groupBMode != 0)
        portCGroupB = v & 7;
    else if ((v & 0x0F) <= 9)
        CPC::keyboard.selectedLine = v & 0x0F;  // lines 10-15 do not exist
}

void PPI::Write(int function, u8 d) {
    switch (function & 3) {
        case 0:
            if (portAInput == 0 || groupAMode == 2) WritePortA(d);
            break;
        case 1: break;  // port B is the input side
        case 2:
            if (portCLowerInput == 0) SetPortCLower(d);
            if (portCUpperInput == 0) {
                portCUpper = d & 0xF0;
                UpdatePortC_High();
            }
            break;
        case 3:
            if (d & 0x80) {
                // The modes are stored before the outputs are cleared, because the clearing below
                // depends on them.
                control = d;
                groupAMode = (d >> 5) & 3;
                portAInput = d >> 4 & 1;
                portCUpperInput = d >> 3 & 1;
                groupBMode = d >> 2 & 1;
                portBInput = d >> 1 & 1;
                portCLowerInput = d & 1;
                if (!portCLowerInput) {
                    portCLower = 0;
                    if (groupAMode != 0) portCGroupA &= u8(~0x08);
                    if (groupBMode != 0)
                        portCGroupB = 0;
                    else
                        CPC::keyboard.selectedLine = 0;
                }
                if (!portCUpperInput) {
                    portCUpper = 0;
                    UpdatePortC_High();
                }
                // In mode 0 with port C's upper half as output, BDIR has just been cleared, so
                // this zero enters the latch without reaching a register.
                if (!portAInput || groupAMode == 2) WritePortA(0);
            } else {
                // Sets or clears a single bit of port C: 0x09 gives n = 4 with bit 0 set, so
                // portCUpper gains 0x10 and, in mode 0, the motor starts.
                int n = (d >> 1) & 7;
                if (n < 4) {
                    u8 v = (d & 1) ? u8(portCLower | (1 << n)) : u8(portCLower & ~(1 << n));
                    SetPortCLower(v);
                } else {
                    portCUpper = (d & 1) ? u8(portCUpper | (1 << n)) : u8(portCUpper & ~(1 << n));
                    UpdatePortC_High();
                }
            }
            break;
    }
}

u8 PPI::Read(int function) const {
    switch (function & 3) {
        case 0: return (portAInput == 1 || groupAMode == 2) ? CPC::psg.readValue : 0;
        case 1:
            if (!portBInput) return 0;
            return u8((CPC::tape.level ? 0x80 : 0) | 0x3E | (CPC::crtc.VSYNC & 1));
        case 2: {
            u8 lower = 0;
            if (!portCLowerInput) {
                lower = groupBMode != 0 ? portCGroupB : portCLower;
                if (groupAMode != 0) lower = u8((lower & ~0x08) | (portCGroupA & 0x08));
            }
            u8 upper = 0;
            if (!portCUpperInput) {
                if (groupAMode == 0)
                    upper = portCUpper;
                else if (groupAMode != 3)
                    upper = portCGroupA & 0xF0;
            }
            return u8((lower & 0x0F) | (upper & 0xF0));
        }
        default: return 0;
    }
}

void PPI::UpdatePortC_High() {
    if (groupAMode == 1 || groupAMode == 2) {
        portCGroupA |= portCUpper;
        return;
    }
    if (groupAMode == 3) return;
    PSG& psg = CPC::psg;
    psg.BDIR = portCUpper >> 7 & 1;
    psg.BC1 = portCUpper >> 6 & 1;
    // Both lines high select a register, BC1 alone reads it and BDIR alone writes it; with both
    // low the bus is idle.
    if (psg.BDIR && psg.BC1) {
        psg.selectedRegister = psg.dataLatch & 0x0F;
    } else if (!psg.BDIR && psg.BC1) {
        if (psg.selectedRegister <= 13) {
            psg.readValue = psg.registers[psg.selectedRegister];
        } else if (psg.selectedRegister == 14) {
            Keyboard& kb = CPC::keyboard;
            std::lock_guard<std::mutex> lock(kb.mutex);
            psg.readValue = kb.matrix[kb.selectedLine];
        }
    } else if (psg.BDIR && !psg.BC1) {
        psg.ApplyChangeFromData();
    }
    // The sound thread and the tape player read the motor too.
    u8 m = portCUpper >> 4 & 1;
    std::atomic_ref<u8> motor(CPC::tape.motor);
    // The plain load comes first, so a port C write that leaves the motor bit alone skips the
    // costlier exchange.
    if (motor.load(std::memory_order_relaxed) != m) motor.exchange(m);
}
