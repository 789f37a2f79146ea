/*
 * Sets the CPU's starting state, answers accepted interrupts, and converts state for outside use:
 * flag bytes to and from F, and a register snapshot. The clocking functions here only wrap their
 * inline forms, and the opcode fetch consults ExtendedM1 to decide whether it runs past its fourth
 * T-state. The separate flag bytes are the live flags and F may be stale, so F has to be packed
 * before it is read and unpacked after it is written.
 */
#include "z80.h"

#include "cpc.h"
#include "z80_cycle.h"

// 1: DJNZ, RET cc, PUSH, RST; 2: INC/DEC rr, LD SP,HL (both unprefixed or after DD/FD);
// 3: after ED, the block I/O instructions and LD I,A / LD R,A / LD A,I / LD A,R.
const u8 Z80::ExtendedM1[256] = {
    0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  // 00
    1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  // 10
    0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  // 20
    0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0,  // 30
    0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3,  // 40
    0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 3,  // 50
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 60
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 70
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90
    0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0,  // A0
    0, 0, 3, 3, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0, 0, 0,  // B0
    1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1,  // C0
    1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1,  // D0
    1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1,  // E0
    1, 0, 0, 0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 0, 0, 1,  // F0
};

// Leaves the CPU about to run T1 of an opcode fetch from address 0, with interrupts disabled and
// no prefix pending.
void Z80::Reset() {
    WAIT = 1;
    instructionBoundary = 0;
    INT = 1;
    tCycle = 1;
    mCycle = 1;
    MREQ = IORQ = RD = WR = 1;
    PC = 0;
    SP = 0;
    I = R = opcode = dataBus = 0;
    addressBus = 0;
    prefix = 0;
    busCycle = 0;
    IFF1 = IFF2 = eiPending = halted = 0;
    IM = 0;
    tStates = 0;
    M1 = 0;
    temp = 0;
}

void Z80::RunTCycle() { RunTCycleInline(); }
void Z80::RunMCycle() { RunMCycleInline(); }
void Z80::Clock2() { Clock2Inline(); }

// Entered with prefix 5 when the acknowledge cycle ends, then again after each M-cycle it sets up.
// PC is pushed high byte first; IM 0 and IM 1 finish after the two writes, while IM 2 goes on to
// read a two-byte vector.
bool Z80::Step_Interrupt() {
    switch (mCycle) {
    case 1:
        busCycle = MemWrite;
        --SP;
        addressBus = SP;
        dataBus = u8(PC >> 8);
        return false;
    case 2:
        --SP;
        addressBus = SP;
        dataBus = u8(PC);
        return false;
    case 3:
        if (IM == 2) {
            busCycle = MemRead;
            // With temp 0xFF from the acknowledge and I = 0x40, the handler address comes from
            // 0x40FF (low byte) and 0x4100 (high byte).
            addressBus = u16(I << 8 | temp);
            return false;
        }
        PC = IM == 1 ? 0x0038 : u16(temp & 0x38);
        WZ.set(PC);
        return true;
    case 4:
        Z = dataBus;
        addressBus = u16(addressBus + 1);
        return false;
    default:
        W = dataBus;
        PC = WZ.get();
        return true;
    }
}

void Z80::EncodeF() {
    F = u8(flagS << 7 | flagZ << 6 | flag5 << 5 | flagH << 4 | flag3 << 3 | flagPV << 2 | flagN << 1 | flagC);
}

void Z80::DecodeF() {
    flagS = F >> 7 & 1;
    flagZ = F >> 6 & 1;
    flag5 = F >> 5 & 1;
    flagH = F >> 4 & 1;
    flag3 = F >> 3 & 1;
    flagPV = F >> 2 & 1;
    flagN = F >> 1 & 1;
    flagC = F & 1;
}

Z80DebugState Z80::GetDebugState() {
    EncodeF();
    Z80DebugState s;
    s.AF = AF.get();
    s.BC = BC.get();
    s.DE = DE.get();
    s.HL = HL.get();
    s.IX = IX.get();
    s.IY = IY.get();
    s.PC = PC;
    s.SP = SP;
    s.AF_ = AF_.get();
    s.BC_ = BC_.get();
    s.DE_ = DE_.get();
    s.HL_ = HL_.get();
    s.flagS = flagS;
    s.flagZ = flagZ;
    s.flag5 = flag5;
    s.flagH = flagH;
    s.flag3 = flag3;
    s.flagPV = flagPV;
    s.flagN = flagN;
    s.flagC = flagC;
    s.INT = INT;
    s.IFF1 = IFF1;
    s.IFF2 = IFF2;
    s.R = R;
    s.I = I;
    s.IM = IM;
    // Rounds up to whole groups of four T-states: 4 gives 1, 5 gives 2.
    s.NOPS = u32(tStates + 3u) >> 2;
    return s;
}
