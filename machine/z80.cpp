#include "z80.h"

#include "cpc.h"
#include "ports.h"

namespace {

inline u8 ReadMemory(u16 a) { return CPC::memPage[a >> 14][a & 0x3FFF]; }
inline void WriteMemory(u16 a, u8 v) { CPC::RAM[a >> 14][a & 0x3FFF] = v; }

}  // namespace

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

// One T-state. A wait state leaves tCycle where it is, so the same T-state runs again.
void Z80::RunTCycle() {
    ++tStates;
    bool last = false;
    switch (busCycle) {
    case OpcodeFetch:
        switch (tCycle) {
        case 1:
            M1 = MREQ = RD = 0;
            addressBus = PC;
            dataBus = ReadMemory(PC);
            break;
        case 2:
            if (!WAIT) { mCycleDone = 0; return; }
            if (halted) {
                opcode = 0;
            } else {
                opcode = dataBus;
                ++PC;
            }
            break;
        case 3:
            MREQ = RD = M1 = 1;
            R = u8((R & 0x80) | ((R + 1) & 0x7F));
            break;
        case 4: {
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
        break;
    case MemRead:
    case MemRead4:
    case MemRead5:
        switch (tCycle) {
        case 1: MREQ = RD = 0; break;
        case 2:
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        case 3:
            dataBus = ReadMemory(addressBus);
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
            WriteMemory(addressBus, dataBus);
            WR = 0;
            if (!WAIT) { mCycleDone = 0; return; }
            break;
        case 3:
            MREQ = WR = 1;
            last = busCycle == MemWrite;
            break;
        case 4:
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
            prefix = 5;
            last = true;
            break;
        default: break;
        }
        break;
    case IndexAdd:
        if (tCycle >= 5) {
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

void Z80::RunMCycle() {
    bool done;
    switch (prefix) {
    case 0: done = Step_basic(); break;
    case 1: done = Step_ED(); break;
    case 2: done = Step_CB(); break;
    case 3: done = Step_IDX(); break;
    case 4: done = Step_IDX_CB(); break;
    case 5: done = Step_Interrupt(); break;
    default: done = true; break;
    }
    instructionDone = done ? 1 : 0;
}

void Z80::Clock2() {
    if (!mCycleDone) return;
    if (!instructionDone) {
        ++mCycle;
        return;
    }
    mCycle = 1;
    // The instruction right after EI is never interrupted.
    if (!INT && IFF1 && !eiPending) {
        busCycle = IntAck;
        IFF1 = IFF2 = 0;
        if (halted) {
            ++PC;
            halted = 0;
        }
        return;
    }
    instructionBoundary = 1;
    prefix = 0;
    busCycle = OpcodeFetch;
    eiPending = 0;
}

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
    s.NOPS = u32(tStates + 3u) >> 2;
    return s;
}
