/*
 * Advances the CPU one T-state at a time and joins the T-states into M-cycles and instructions.
 * RunTCycleInline drives the bus for the current busCycle and sets mCycleDone on its last T-state;
 * the instruction handler then runs through RunMCycleInline, and Clock2Inline picks what comes
 * next. The handler must run before Clock2Inline, which relies on instructionDone. Handlers choose
 * the next M-cycle by setting busCycle, addressBus and dataBus, and these keep their values until
 * something changes them.
 */
#pragma once
// The CPU's clocking, inline for the master tick's loop; RunTCycle, RunMCycle and
// Clock2 are the same functions out of line.
#include "cpc.h"
#include "ports.h"
#include "z80.h"

namespace Z80Bus {
// The top two address bits choose the page: 0x4123 reads page 1 at offset 0x0123.
inline u8 ReadMemory(u16 a) { return CPC::memPage[a >> 14][a & 0x3FFF]; }
// Writes index RAM directly and do not consult memPage, so the page selected for reading has no
// effect on them.
inline void WriteMemory(u16 a, u8 v) { CPC::RAM[a >> 14][a & 0x3FFF] = v; }
}  // namespace Z80Bus

// One T-state. A wait state leaves tCycle where it is, so the same T-state runs again.
[[gnu::always_inline]] inline void Z80::RunTCycleInline() {
    ++tStates;
    bool last = false;
    // Opcode fetches are the commonest M-cycle: a test before the table jump.
    if (busCycle == OpcodeFetch) {
        switch (tCycle) {
        case 1:
            M1 = MREQ = RD = 0;
            addressBus = PC;
            dataBus = Z80Bus::ReadMemory(PC);
            break;
        case 2:
            if (!WAIT) { mCycleDone = 0; return; }
            // A halted CPU keeps fetching, but executes opcode 0 and leaves PC where it is.
            if (halted) {
                opcode = 0;
            } else {
                opcode = dataBus;
                ++PC;
            }
            break;
        case 3:
            MREQ = RD = M1 = 1;
            // Only the low seven bits count; bit 7 keeps what was loaded: 0xFF becomes 0x80.
            R = u8((R & 0x80) | ((R + 1) & 0x7F));
            break;
        case 4: {
            // An extra T-state applies only under the prefix its class belongs to: class 3 after
            // ED, classes 1 and 2 unprefixed or after DD/FD.
            u8 v = ExtendedM1[opcode];
            if (v == 0) last = true;
            else if (v == 3) last = prefix != 1;
            else last = !(prefix == 0 || prefix == 3);
            break;
        }
        case 5:
            last = !(ExtendedM1[opcode] == 2 && (prefix == 0 || prefix == 3));
            break;
        default:
            last = true;
            break;
        }
    } else switch (busCycle) {
    case MemRead:
    case MemRead4:
    case MemRead5:
        switch (tCycle) {
        case 1: MREQ = RD = 0; break;
        case 2:
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        case 3:
            dataBus = Z80Bus::ReadMemory(addressBus);
            MREQ = RD = 1;
            last = busCycle == MemRead;
            break;
        case 4: last = busCycle == MemRead4; break;
        default: last = true; break;
        }
        break;
    case MemWrite:
    case MemWrite4:
    case MemWrite5:
    case BlockWriteInc:
    case BlockWriteDec:
        switch (tCycle) {
        case 1: MREQ = 0; break;
        case 2:
            // The write comes before the /WAIT test, so a waited T2 stores the same byte again.
            Z80Bus::WriteMemory(addressBus, dataBus);
            WR = 0;
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        case 3:
            MREQ = WR = 1;
            last = busCycle == MemWrite;
            break;
        case 4:
            // Pointers move in T4 and BC in T5, so the handler that runs after this M-cycle
            // already sees the updated counter.
            if (busCycle == BlockWriteInc) {
                DE.set(u16(DE.get() + 1));
                HL.set(u16(HL.get() + 1));
            } else if (busCycle == BlockWriteDec) {
                DE.set(u16(DE.get() - 1));
                HL.set(u16(HL.get() - 1));
            }
            last = busCycle == MemWrite4;
            break;
        default:
            if (busCycle == BlockWriteInc || busCycle == BlockWriteDec) BC.set(u16(BC.get() - 1));
            last = true;
            break;
        }
        break;
    case IoRead:
        switch (tCycle) {
        case 1: break;
        case 2: IORQ = RD = 0; break;
        case 3:
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        default:
            dataBus = CPC::PortRead(addressBus);
            IORQ = RD = 1;
            last = true;
            break;
        }
        break;
    case IoWrite:
        switch (tCycle) {
        case 1: break;
        case 2:
            IORQ = WR = 0;
            // Done in T2, ahead of the T3 wait test, so wait states do not repeat the port write.
            CPC::PortWrite(addressBus, dataBus);
            break;
        case 3:
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        default:
            IORQ = WR = 1;
            last = true;
            break;
        }
        break;
    case Internal3: last = tCycle >= 3; break;
    case Internal4: last = tCycle >= 4; break;
    case Internal5: last = tCycle >= 5; break;
    case IntAck:
        switch (tCycle) {
        case 1: M1 = IORQ = 0; break;
        case 2:
            CPC::gateArray.R52 &= 0x1F;
            INT = 1;
            break;
        case 4:
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        case 7:
            M1 = IORQ = 1;
            R = u8((R & 0x80) | ((R + 1) & 0x7F));
            // Nothing drives the bus during the acknowledge: the byte reads as 0xFF.
            dataBus = temp = 0xFF;
            // Routes the following handler calls to Step_Interrupt.
            prefix = 5;
            last = true;
            break;
        default: break;
        }
        break;
    case IndexAdd:
        if (tCycle >= 5) {
            // The sum stays on addressBus for the next M-cycle: 0x8002 with data 0xFE gives
            // 0x8000.
            addressBus = u16(addressBus + i8(dataBus));
            last = true;
        }
        break;
    default:
        last = true;
        break;
    }
    if (last) {
        mCycleDone = 1;
        tCycle = 1;
    } else {
        mCycleDone = 0;
        ++tCycle;
    }
}

inline void Z80::RunMCycleInline() {
    bool done;
    // Unprefixed instructions are most of them: a test rather than a table jump.
    if (prefix == 0) {
        instructionDone = Step_basic() ? 1 : 0;
        return;
    }
    switch (prefix) {
    case 1: done = Step_ED(); break;
    case 2: done = Step_CB(); break;
    case 3: done = Step_IDX(); break;
    case 4: done = Step_IDX_CB(); break;
    case 5: done = Step_Interrupt(); break;
    default: done = true; break;
    }
    instructionDone = done ? 1 : 0;
}

inline void Z80::Clock2Inline() {
    if (!mCycleDone) return;
    if (!instructionDone) {
        // Prefix opcodes lower mCycle beforehand, so this brings it back to 1 for the byte after
        // the prefix.
        ++mCycle;
        return;
    }
    mCycle = 1;
    // The instruction right after EI is never interrupted.
    if (!INT && IFF1 && !eiPending) {
        busCycle = IntAck;
        IFF1 = IFF2 = 0;
        // HALT leaves PC on its own address; stepping over it makes the pushed return address that
        // of the next instruction.
        if (halted) {
            ++PC;
            halted = 0;
        }
        return;
    }
    instructionBoundary = 1;
    prefix = 0;
    busCycle = OpcodeFetch;
    // Cleared at the boundary that ends EI itself, so an interrupt can be accepted one instruction
    // later.
    eiPending = 0;
}

