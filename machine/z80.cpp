#include "z80.h"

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

void Z80::RunTCycle() {}
void Z80::RunMCycle() {}
void Z80::Clock2() {}
