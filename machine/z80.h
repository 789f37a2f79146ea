#pragma once
#include "types.h"

// A register-pair view: two pointers into the CPU record's register bytes.
struct Reg16 {
    u8* hi = nullptr;
    u8* lo = nullptr;
    u16 get() const { return u16((*hi << 8) | *lo); }
    void set(u16 v) const { *hi = u8(v >> 8); *lo = u8(v); }
};

// The CPU record (CPC::z80). Field order follows the data model.
struct Z80 {
    u8 WAIT = 0;
    u8 instructionBoundary = 0;
    u8 INT = 1;
    u8 tCycle = 1;
    u8 mCycle = 1;
    u8 MREQ = 1, IORQ = 1, RD = 1, WR = 1;
    u16 PC = 0;
    u16 SP = 0;
    u8 A = 0, F = 0, B = 0, C = 0, D = 0, E = 0, H = 0, L = 0;
    u8 IXH = 0, IXL = 0, IYH = 0, IYL = 0;
    u8 A_ = 0, F_ = 0, B_ = 0, C_ = 0, D_ = 0, E_ = 0, H_ = 0, L_ = 0;
    u8 W = 0, Z = 0;
    Reg16 AF{&A, &F}, BC{&B, &C}, DE{&D, &E}, HL{&H, &L}, IX{&IXH, &IXL}, IY{&IYH, &IYL};
    Reg16 AF_{&A_, &F_}, BC_{&B_, &C_}, DE_{&D_, &E_}, HL_{&H_, &L_};
    u8 flagS = 0, flagZ = 0, flagH = 0, flagPV = 0, flagN = 0, flagC = 0, flag3 = 0, flag5 = 0;
    u8 I = 0;
    u8 R = 0;
    u8 opcode = 0;
    u8 dataBus = 0;
    u16 addressBus = 0;
    int prefix = 0;
    int busCycle = 0;
    u8 IFF1 = 0, IFF2 = 0;
    u8 eiPending = 0;
    u8 halted = 0;
    u8 IM = 0;
    u32 tStates = 0;
    u8 M1 = 0;
    u8 temp = 0;
    Reg16 WZ{&W, &Z};
    i8 displacement = 0;
    u8 indexedByte = 0;
    Reg16* indexReg = &IX;
    u8 instructionDone = 0;
    u8 mCycleDone = 0;

    Z80() = default;
    Z80(const Z80&) = delete;
    Z80& operator=(const Z80&) = delete;

    // Power-on state of the CPU's control fields; registers keep their values.
    void Reset();
    // One T-state of the current M-cycle.
    void RunTCycle();
    // The instruction handler at the end of an M-cycle.
    void RunMCycle();
    // Starts the next M-cycle or instruction once an M-cycle has ended.
    void Clock2();
};
