// Instruction handlers: each runs at the end of an M-cycle (mCycle 1 = the opcode fetch)
// and either ends the instruction or sets up the next M-cycle.
#include "z80.h"

namespace {
inline u16 Word(u8 hi, u8 lo) { return u16(hi << 8 | lo); }
}  // namespace

// Maps the three-bit register field of an opcode to its byte. Index 6 yields the dummy byte, so a
// stray write through it changes no register.
u8& Z80::Reg8(int i) {
    switch (i) {
    case 0: return B;
    case 1: return C;
    case 2: return D;
    case 3: return E;
    case 4: return H;
    case 5: return L;
    case 7: return A;
    default: return dummy;
    }
}

// Codes 4 and 5 go to the halves of whichever index register the last DD or FD prefix selected;
// the other codes are the ordinary registers.
u8& Z80::RegIdx8(int i) {
    if (i == 4) return *indexReg->hi;
    if (i == 5) return *indexReg->lo;
    return Reg8(i);
}

// cc is the condition field of the opcode, in pairs of clear and set: NZ Z, NC C, PO PE, P M.
// Opcode 0xDA has field 3, so it tests carry set.
bool Z80::Condition(int cc) const {
    switch (cc) {
    case 0: return !flagZ;
    case 1: return flagZ;
    case 2: return !flagC;
    case 3: return flagC;
    case 4: return !flagPV;
    case 5: return flagPV;
    case 6: return !flagS;
    default: return flagS;
    }
}

// Pair 3 means SP here. PUSH and POP, where that slot is AF, name their pairs directly and do not
// use this.
u16 Z80::RP(int p) const {
    switch (p) {
    case 0: return BC.get();
    case 1: return DE.get();
    case 2: return HL.get();
    default: return SP;
    }
}

void Z80::SetRP(int p, u16 v) {
    switch (p) {
    case 0: BC.set(v); break;
    case 1: DE.set(v); break;
    case 2: HL.set(v); break;
    default: SP = v; break;
    }
}

// ---- multi-cycle helpers ----

bool Z80::ReadWord() {
    // Returns false until both bytes are in. busCycle is set once and stays MemRead for the second
    // byte. The low byte comes first: 34 12 gives 0x1234.
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        temp = dataBus;
        addressBus = PC++;
        return false;
    default:
        operand16 = Word(dataBus, temp);
        return true;
    }
}

bool Z80::ReadWordInd() {
    // Two reads at PC form the address, two more fetch the word stored there, low byte first.
    // MEMPTR ends as the address plus one.
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        temp = dataBus;
        addressBus = PC++;
        return false;
    case 3:
        addressBus = Word(dataBus, temp);
        return false;
    case 4:
        temp = dataBus;
        // The cast wraps the address, so a word at 0xFFFF takes its high byte from 0x0000.
        addressBus = u16(addressBus + 1);
        WZ.set(addressBus);
        return false;
    default:
        operand16 = Word(dataBus, temp);
        return true;
    }
}

bool Z80::WriteWordInd(u16 v) {
    // v is passed again on every M-cycle, and its low and high bytes are taken on different ones.
    // Callers must therefore pass the same value throughout, which holds because the source
    // register does not change meanwhile.
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        temp = dataBus;
        addressBus = PC++;
        return false;
    case 3:
        busCycle = MemWrite;
        addressBus = Word(dataBus, temp);
        dataBus = u8(v);
        return false;
    case 4:
        addressBus = u16(addressBus + 1);
        WZ.set(addressBus);
        dataBus = u8(v >> 8);
        return false;
    default:
        return true;
    }
}

bool Z80::PUSH_RR(Reg16 r) {
    switch (mCycle) {
    case 1:
        // F may lag behind the flag bytes, so it is packed before being pushed. The pair is
        // recognised as AF by its low pointer.
        if (r.lo == &F) EncodeF();
        busCycle = MemWrite;
        // SP moves down before each write. With SP = 0xC000, pushing 0x1234 puts 0x12 at 0xBFFF
        // and 0x34 at 0xBFFE.
        addressBus = --SP;
        dataBus = *r.hi;
        return false;
    case 2:
        addressBus = --SP;
        dataBus = *r.lo;
        return false;
    default:
        return true;
    }
}

bool Z80::POP_RR(Reg16 r) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = SP;
        return false;
    case 2:
        temp = dataBus;
        addressBus = u16(SP + 1);
        return false;
    default:
        *r.hi = dataBus;
        *r.lo = temp;
        // SP moves only now, after both bytes are read; the second read used SP + 1 without
        // changing it.
        SP = u16(SP + 2);
        // Without this, POP AF would change F but not the flag bytes that conditions test.
        if (r.lo == &F) DecodeF();
        return true;
    }
}

// Swaps a pair with the word at the stack top and leaves SP unchanged. The old stack word waits in
// W and Z while the pair is written, and is copied to the pair at the end, which also leaves it in
// MEMPTR.
bool Z80::EX_SP_RR(Reg16 r) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = SP;
        return false;
    case 2:
        Z = dataBus;
        busCycle = MemRead4;
        addressBus = u16(SP + 1);
        return false;
    case 3:
        W = dataBus;
        // addressBus still holds SP + 1 from the read, so the high byte is written first.
        busCycle = MemWrite;
        dataBus = *r.hi;
        return false;
    case 4:
        busCycle = MemWrite5;
        addressBus = SP;
        dataBus = *r.lo;
        return false;
    default:
        r.set(WZ.get());
        return true;
    }
}

// Both address bytes are read whether or not the jump is taken, which keeps PC past the operand
// and the length at 10 T-states. MEMPTR receives the target in either case.
bool Z80::JP(bool cond) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        temp = dataBus;
        addressBus = PC++;
        return false;
    default:
        WZ.set(Word(dataBus, temp));
        if (cond) PC = WZ.get();
        return true;
    }
}

bool Z80::JR(bool cond) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        // The displacement has already been read and PC stepped past it, so an untaken jump ends
        // here after 7 T-states; a taken one needs 12.
        if (!cond) return true;
        busCycle = IndexAdd;
        // The displacement counts from the following instruction. A JR at 0x8000 with 0xFE starts
        // from 0x8002 and lands on 0x8000, looping on itself.
        addressBus = PC;
        return false;
    default:
        PC = addressBus;
        WZ.set(PC);
        return true;
    }
}

// cond is evaluated again on each M-cycle; the answer is stable because nothing in the sequence
// changes the flags. Taken calls last 17 T-states, untaken ones 10.
bool Z80::CALL(bool cond) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        Z = dataBus;
        // A taken call spends one extra T-state on the second operand byte, before the pushes.
        busCycle = cond ? MemRead4 : MemRead;
        addressBus = PC++;
        return false;
    case 3:
        W = dataBus;
        if (!cond) return true;
        busCycle = MemWrite;
        addressBus = --SP;
        // PC is already past both operand bytes, so it is the return address. The target waits in
        // W and Z until the pushes are done.
        dataBus = u8(PC >> 8);
        return false;
    case 4:
        addressBus = --SP;
        dataBus = u8(PC);
        return false;
    default:
        PC = WZ.get();
        return true;
    }
}

// Pops the low byte, then the high byte, into PC. SP is raised by two only at the end, and MEMPTR
// takes the return address.
bool Z80::RET() {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = SP;
        return false;
    case 2:
        temp = dataBus;
        addressBus = u16(SP + 1);
        return false;
    default:
        PC = Word(dataBus, temp);
        SP = u16(SP + 2);
        WZ.set(PC);
        return true;
    }
}

bool Z80::RET(bool cond) {
    // An untaken return ends with the opcode fetch, which ExtendedM1 makes 5 T-states long. Later
    // M-cycles occur only when the condition held.
    if (mCycle == 1 && !cond) return true;
    return RET();
}

bool Z80::RST(u8 p) {
    switch (mCycle) {
    case 1:
        busCycle = MemWrite;
        addressBus = --SP;
        dataBus = u8(PC >> 8);
        return false;
    case 2:
        addressBus = --SP;
        dataBus = u8(PC);
        return false;
    default:
        PC = p;
        WZ.set(PC);
        return true;
    }
}

// Spends seven internal T-states after the fetch, then adds in one step. S, Z and PV keep their
// values, unlike in ADC_HL_vv and SBC_HL_vv.
bool Z80::Add16(Reg16 r, u16 v) {
    switch (mCycle) {
    case 1:
        busCycle = Internal4;
        return false;
    case 2:
        busCycle = Internal3;
        return false;
    default: {
        u16 a = r.get();
        unsigned s = unsigned(a) + v;
        // Half carry is the carry out of bit 11: 0x0FFF + 0x0001 sets H and leaves C clear.
        flagH = ((a & 0xFFF) + (v & 0xFFF)) > 0xFFF;
        flagC = s > 0xFFFF;
        flagN = 0;
        // MEMPTR takes the old register value plus one, so it is computed before the result is
        // stored.
        WZ.set(u16(a + 1));
        r.set(u16(s));
        // Bits 13 and 11 of the sum are bits 5 and 3 of its high byte.
        flag5 = (s >> 13) & 1;
        flag3 = (s >> 11) & 1;
        return true;
    }
    }
}

bool Z80::ADC_HL_vv(u16 v) {
    switch (mCycle) {
    case 1:
        busCycle = Internal4;
        return false;
    case 2:
        busCycle = Internal3;
        return false;
    default: {
        u16 a = HL.get();
        // The carry is read before flagC is overwritten, because the half carry, the sum and the
        // new carry all need the old one.
        unsigned c = flagC;
        unsigned s = unsigned(a) + v + c;
        flagH = ((a & 0xFFF) + (v & 0xFFF) + c) > 0xFFF;
        flagC = s > 0xFFFF;
        flagPV = ((~(a ^ v) & (a ^ s)) & 0x8000) != 0;
        flagN = 0;
        WZ.set(u16(a + 1));
        HL.set(u16(s));
        flagS = (s >> 15) & 1;
        // Z covers all sixteen bits, so the sum is cut to u16 first: 0xFFFF + 0 with carry set
        // gives 0x10000, which counts as zero and sets C.
        flagZ = u16(s) == 0;
        flag5 = (s >> 13) & 1;
        flag3 = (s >> 11) & 1;
        return true;
    }
    }
}

bool Z80::SBC_HL_vv(u16 v) {
    switch (mCycle) {
    case 1:
        busCycle = Internal4;
        return false;
    case 2:
        busCycle = Internal3;
        return false;
    default: {
        u16 a = HL.get();
        unsigned c = flagC;
        // Wraps in unsigned arithmetic; 0 - 0 with carry set leaves 0xFFFF in HL. The borrow is
        // therefore decided by the separate comparison below.
        unsigned s = unsigned(a) - v - c;
        flagH = unsigned(a & 0xFFF) < unsigned(v & 0xFFF) + c;
        flagC = unsigned(a) < unsigned(v) + c;
        flagPV = (((a ^ v) & (a ^ s)) & 0x8000) != 0;
        flagN = 1;
        WZ.set(u16(a + 1));
        HL.set(u16(s));
        flagS = (s >> 15) & 1;
        flagZ = u16(s) == 0;
        flag5 = (s >> 13) & 1;
        flag3 = (s >> 11) & 1;
        return true;
    }
    }
}

// The whole of BC goes on the address bus, not just C. Flags come from the byte read and carry is
// kept. For the flags-only form the caller passes temp as r, so no register changes.
bool Z80::IN_R_PortBC(u8& r) {
    if (mCycle == 1) {
        busCycle = IoRead;
        addressBus = BC.get();
        WZ.set(u16(addressBus + 1));
        return false;
    }
    u8 v = dataBus;
    r = v;
    SetSZ53(v);
    flagH = flagN = 0;
    flagPV = Parity(v);
    return true;
}

bool Z80::OUT_PortBC_R(u8& v) {
    if (mCycle == 1) {
        busCycle = IoWrite;
        addressBus = BC.get();
        dataBus = v;
        WZ.set(u16(addressBus + 1));
        return false;
    }
    return true;
}

// One pass of LDI, LDD, LDIR or LDDR. The write M-cycle itself moves HL and DE and decrements BC,
// so this handler only sets up the bus and the flags.
bool Z80::BlockLoad(bool repeat, bool increment) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = HL.get();
        return false;
    case 2:
        // dataBus still holds the byte just read, so it is what gets written to (DE).
        busCycle = increment ? BlockWriteInc : BlockWriteDec;
        addressBus = DE.get();
        return false;
    case 3: {
        // Bits 3 and 1 of the copied byte plus A become flags 3 and 5. For byte 0x02 and A = 0x08
        // the sum is 0x0A, and both are set.
        u8 n = u8(dataBus + A);
        flag3 = (n >> 3) & 1;
        flag5 = (n >> 1) & 1;
        flagH = flagN = 0;
        flagPV = BC.get() != 0;
        // BC has already been decremented here. Starting from 1 it is now 0 and the loop stops;
        // starting from 0 it has wrapped to 0xFFFF, so the repeating form copies 65536 bytes.
        if (repeat && flagPV) {
            busCycle = Internal5;
            return false;
        }
        return true;
    }
    default:
        // Steps back onto the ED prefix, so each repetition is fetched anew and an interrupt can
        // be accepted between passes.
        PC = u16(PC - 2);
        WZ.set(u16(PC + 1));
        return true;
    }
}

// Compares A with (HL) and leaves both A and carry unchanged. The repeating forms stop at a match
// or when BC reaches 0, so afterwards Z tells a match from an exhausted count.
bool Z80::BlockCompare(bool repeat, bool increment) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = HL.get();
        return false;
    case 2:
        temp = dataBus;
        busCycle = Internal5;
        // Pointer, counter and MEMPTR move before the flags are computed, so the test of BC below
        // sees the decremented value.
        HL.set(u16(HL.get() + (increment ? 1 : -1)));
        BC.set(u16(BC.get() - 1));
        WZ.set(u16(WZ.get() + (increment ? 1 : -1)));
        return false;
    case 3: {
        u8 r = u8(A - temp);
        flagH = (A & 15) < (temp & 15);
        flagS = r >> 7;
        flagZ = r == 0;
        flagN = 1;
        flagPV = BC.get() != 0;
        // Flags 3 and 5 use the difference less the half borrow. A = 0x10 and byte 0x01 give r =
        // 0x0F with H set, so n = 0x0E, whose bits 3 and 1 are both set.
        u8 n = u8(r - flagH);
        flag3 = (n >> 3) & 1;
        flag5 = (n >> 1) & 1;
        if (repeat && flagPV && !flagZ) {
            busCycle = Internal5;
            return false;
        }
        return true;
    }
    default:
        PC = u16(PC - 2);
        WZ.set(u16(PC + 1));
        return true;
    }
}

// Reads a port into (HL), with B as the count. The port address uses B before the decrement,
// whereas OUTI uses it after.
bool Z80::INI(bool repeat, bool increment) {
    switch (mCycle) {
    case 1:
        busCycle = IoRead;
        addressBus = BC.get();
        WZ.set(u16(addressBus + (increment ? 1 : -1)));
        return false;
    case 2:
        temp = dataBus;
        // The port's byte stays on dataBus and is stored at (HL) by this cycle; temp keeps a copy
        // for the flags.
        busCycle = MemWrite;
        addressBus = HL.get();
        return false;
    case 3: {
        HL.set(u16(HL.get() + (increment ? 1 : -1)));
        --B;
        // C plus or minus one is cut to eight bits before the byte is added. With C = 0x7F,
        // incrementing, and byte 0x80, k is 0x100, so H and C are set.
        unsigned k = unsigned(temp) + u8(C + (increment ? 1 : -1));
        SetSZ53(B);
        flagN = (temp >> 7) & 1;
        flagH = flagC = k > 255;
        flagPV = Parity(u8((k & 7) ^ B));
        // B was decremented above, so a start value of 1 ends at once and 0 wraps to 255, giving
        // 256 transfers.
        if (repeat && B != 0) {
            busCycle = Internal5;
            return false;
        }
        return true;
    }
    default:
        PC = u16(PC - 2);
        return true;
    }
}

bool Z80::OUTI(bool repeat, bool increment) {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = HL.get();
        return false;
    case 2:
        temp = dataBus;
        // B drops before BC is placed on the bus, so the port sees the decremented count in its
        // high address byte.
        --B;
        busCycle = IoWrite;
        addressBus = BC.get();
        WZ.set(u16(addressBus + (increment ? 1 : -1)));
        return false;
    case 3: {
        HL.set(u16(HL.get() + (increment ? 1 : -1)));
        // L is taken after HL has moved, so the flags depend on the new pointer.
        unsigned k = unsigned(temp) + L;
        SetSZ53(B);
        flagN = (temp >> 7) & 1;
        flagH = flagC = k > 255;
        flagPV = Parity(u8((k & 7) ^ B));
        if (repeat && B != 0) {
            busCycle = Internal5;
            return false;
        }
        return true;
    }
    default:
        PC = u16(PC - 2);
        return true;
    }
}

bool Z80::LD_RR_nn(Reg16 r) {
    // Returning false passes the request for another M-cycle up to RunMCycleInline. r is a copy of
    // the view, but its pointers still reach the real register.
    if (!ReadWord()) return false;
    r.set(operand16);
    return true;
}

bool Z80::LD_RR_Ind(Reg16 r) {
    if (!ReadWordInd()) return false;
    r.set(operand16);
    return true;
}

bool Z80::LD_Ind_RR(Reg16 r) { return WriteWordInd(r.get()); }

bool Z80::LD_R_n(u8& r) {
    if (mCycle == 1) {
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    }
    r = dataBus;
    return true;
}

bool Z80::LD_R_Ind_HL(u8& r) {
    if (mCycle == 1) {
        busCycle = MemRead;
        addressBus = HL.get();
        return false;
    }
    r = dataBus;
    return true;
}

bool Z80::LD_Ind_HL_R(u8& r) {
    if (mCycle == 1) {
        busCycle = MemWrite;
        // Sets up address and data together; the second call has nothing left to do and only ends
        // the instruction.
        addressBus = HL.get();
        dataBus = r;
        return false;
    }
    return true;
}

bool Z80::ADD_HL_vv(u16 v) { return Add16(HL, v); }
bool Z80::ADD_IDX_vv(u16 v) { return Add16(*indexReg, v); }

bool Z80::LDI(bool repeat) { return BlockLoad(repeat, true); }
bool Z80::LDD(bool repeat) { return BlockLoad(repeat, false); }
bool Z80::CPI(bool repeat) { return BlockCompare(repeat, true); }
bool Z80::CPD(bool repeat) { return BlockCompare(repeat, false); }

// CB on (HL): read (4 T), operate, write back; BIT ends after the read.
bool Z80::ReadHL4() {
    // Returns false so that a caller can return it directly from its first M-cycle.
    busCycle = MemRead4;
    addressBus = HL.get();
    return false;
}

bool Z80::ShiftOpIndHL(u8 op) {
    switch (mCycle) {
    case 1: return ReadHL4();
    case 2:
        // The shift works in place on dataBus. addressBus still holds HL, so the write cycle puts
        // the result back where it was read.
        ShiftOp((op >> 3) & 7, dataBus);
        busCycle = MemWrite;
        return false;
    default: return true;
    }
}

bool Z80::BIT_x_Ind_HL(int bit) {
    if (mCycle == 1) return ReadHL4();
    BIT_x_R(bit, dataBus, W);  // bits 3 and 5 from MEMPTR's high byte
    return true;
}

bool Z80::RES_x_Ind_HL(int bit) {
    switch (mCycle) {
    case 1: return ReadHL4();
    case 2:
        // Clears the bit in place on dataBus for the write back; no flag changes, and SET differs
        // only in the operation.
        dataBus = u8(dataBus & ~(1 << bit));
        busCycle = MemWrite;
        return false;
    default: return true;
    }
}

bool Z80::SET_x_Ind_HL(int bit) {
    switch (mCycle) {
    case 1: return ReadHL4();
    case 2:
        dataBus = u8(dataBus | (1 << bit));
        busCycle = MemWrite;
        return false;
    default: return true;
    }
}

// DDCB/FDCB: the operation on indexedByte, the result also copied into r.
void Z80::RLC_IDX_R(u8& r) { RLC_R(indexedByte); r = indexedByte; }
void Z80::RRC_IDX_R(u8& r) { RRC_R(indexedByte); r = indexedByte; }
void Z80::RL_IDX_R(u8& r) { RL_R(indexedByte); r = indexedByte; }
void Z80::RR_IDX_R(u8& r) { RR_R(indexedByte); r = indexedByte; }
void Z80::SLA_IDX_R(u8& r) { SLA_R(indexedByte); r = indexedByte; }
void Z80::SRA_IDX_R(u8& r) { SRA_R(indexedByte); r = indexedByte; }
void Z80::SLL_IDX_R(u8& r) { SLL_R(indexedByte); r = indexedByte; }
void Z80::SRL_IDX_R(u8& r) { SRL_R(indexedByte); r = indexedByte; }

// Bits 3 and 5 from the high byte of IX+d, which MEMPTR holds.
void Z80::BIT_x_IDX(int bit) { BIT_x_R(bit, indexedByte, W); }

// ---- unprefixed ----

bool Z80::Step_basic() {
    // Called again with the same opcode after each M-cycle of the instruction; mCycle says how far
    // it has got. The regular blocks from 0x40 to 0xBF are decoded by bit fields, the rest case by
    // case.
    const u8 op = opcode;
    // LD r,r' and LD r,(HL) / LD (HL),r
    if (op >= 0x40 && op < 0x80) {
        if (op == 0x76) {
            // Undoes the fetch's increment so that PC stays on the HALT. Fetches made while halted
            // do not move PC, and Clock2Inline steps past it when an interrupt is accepted.
            --PC;
            halted = 1;
            return true;
        }
        // Bits 3 to 5 name the target and bits 0 to 2 the source, with code 6 meaning (HL): 0x78
        // is target 7, source 0, or LD A,B. Both being 6 is HALT, handled above.
        int dst = (op >> 3) & 7, src = op & 7;
        if (src == 6) return LD_R_Ind_HL(Reg8(dst));
        if (dst == 6) return LD_Ind_HL_R(Reg8(src));
        Reg8(dst) = Reg8(src);
        return true;
    }
    // ALU A,r / ALU A,(HL)
    if (op >= 0x80 && op < 0xC0) {
        int src = op & 7;
        if (src == 6) {
            if (mCycle == 1) {
                busCycle = MemRead;
                addressBus = HL.get();
                return false;
            }
            ALU((op >> 3) & 7, dataBus);
            return true;
        }
        ALU((op >> 3) & 7, Reg8(src));
        return true;
    }
    switch (op) {
    case 0x00: return true;
    case 0x01: return LD_RR_nn(BC);
    case 0x11: return LD_RR_nn(DE);
    case 0x21: return LD_RR_nn(HL);
    case 0x31:
        if (!ReadWord()) return false;
        SP = operand16;
        return true;
    case 0x02: case 0x12:
        if (mCycle == 1) {
            busCycle = MemWrite;
            addressBus = op == 0x02 ? BC.get() : DE.get();
            dataBus = A;
            // MEMPTR gets A as its high byte and the low address byte plus one, without a carry.
            // BC = 0x12FF and A = 0x56 give 0x5600.
            WZ.set(Word(A, u8(addressBus + 1)));
            return false;
        }
        return true;
    case 0x0A: case 0x1A:
        if (mCycle == 1) {
            busCycle = MemRead;
            addressBus = op == 0x0A ? BC.get() : DE.get();
            WZ.set(u16(addressBus + 1));
            return false;
        }
        A = dataBus;
        return true;
    case 0x03: case 0x13: case 0x23: case 0x33:
        // Here op >> 4 is the pair number: 0x13 gives 1, DE. No flags change, and the extra two
        // T-states come from the fetch.
        SetRP(op >> 4, u16(RP(op >> 4) + 1));
        return true;
    case 0x0B: case 0x1B: case 0x2B: case 0x3B:
        SetRP(op >> 4, u16(RP(op >> 4) - 1));
        return true;
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
        // For opcodes below 0x40, op >> 3 is the register number itself: 0x3C gives 7, A.
        INC_R(Reg8(op >> 3));
        return true;
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
        DEC_R(Reg8(op >> 3));
        return true;
    case 0x34: case 0x35:
        switch (mCycle) {
        case 1:
            busCycle = MemRead4;
            addressBus = HL.get();
            return false;
        case 2:
            // Modifies the byte on dataBus; addressBus still points at HL for the write back.
            if (op == 0x34) INC_R(dataBus);
            else DEC_R(dataBus);
            busCycle = MemWrite;
            return false;
        default:
            return true;
        }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        return LD_R_n(Reg8(op >> 3));
    case 0x36:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            // The immediate byte is still on dataBus, so only the address and cycle type need
            // setting.
            busCycle = MemWrite;
            addressBus = HL.get();
            return false;
        default:
            return true;
        }
    case 0x07:
        // The four accumulator rotates leave S, Z and PV alone, so they cannot share the CB
        // helpers, which set all three.
        flagC = A >> 7;
        A = u8(A << 1 | flagC);
        flagH = flagN = 0;
        flag5 = (A >> 5) & 1;
        flag3 = (A >> 3) & 1;
        return true;
    case 0x0F:
        flagC = A & 1;
        A = u8(A >> 1 | flagC << 7);
        flagH = flagN = 0;
        flag5 = (A >> 5) & 1;
        flag3 = (A >> 3) & 1;
        return true;
    case 0x17: {
        u8 c = A >> 7;
        A = u8(A << 1 | flagC);
        flagC = c;
        flagH = flagN = 0;
        flag5 = (A >> 5) & 1;
        flag3 = (A >> 3) & 1;
        return true;
    }
    case 0x1F: {
        u8 c = A & 1;
        A = u8(A >> 1 | flagC << 7);
        flagC = c;
        flagH = flagN = 0;
        flag5 = (A >> 5) & 1;
        flag3 = (A >> 3) & 1;
        return true;
    }
    case 0x27: DAA(); return true;
    case 0x2F:
        A = u8(~A);
        flagH = flagN = 1;
        flag5 = (A >> 5) & 1;
        flag3 = (A >> 3) & 1;
        return true;
    // SCF and CCF: bits 3 and 5 of A are ORed into the flags' old bits 3 and 5.
    case 0x37:
        flagC = 1;
        flagH = flagN = 0;
        flag5 |= (A >> 5) & 1;
        flag3 |= (A >> 3) & 1;
        return true;
    case 0x3F:
        // H takes the old carry, so it must be copied before the carry is inverted.
        flagH = flagC;
        flagC = !flagC;
        flagN = 0;
        flag5 |= (A >> 5) & 1;
        flag3 |= (A >> 3) & 1;
        return true;
    case 0x08: {
        u8 t = A;
        A = A_;
        A_ = t;
        // The shadow set stores flags only in packed form, so F is packed before the swap and the
        // incoming F unpacked after it.
        EncodeF();
        t = F;
        F = F_;
        F_ = t;
        DecodeF();
        return true;
    }
    case 0x09: case 0x19: case 0x29: case 0x39:
        return ADD_HL_vv(RP(op >> 4));
    case 0x22: return LD_Ind_RR(HL);
    case 0x2A: return LD_RR_Ind(HL);
    case 0x32:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            temp = dataBus;
            addressBus = PC++;
            return false;
        case 3:
            busCycle = MemWrite;
            addressBus = Word(dataBus, temp);
            WZ.set(Word(A, u8(addressBus + 1)));
            dataBus = A;
            return false;
        default:
            return true;
        }
    case 0x3A:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            temp = dataBus;
            addressBus = PC++;
            return false;
        case 3:
            addressBus = Word(dataBus, temp);
            WZ.set(u16(addressBus + 1));
            return false;
        default:
            A = dataBus;
            return true;
        }
    case 0x10:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            // B = 0 wraps to 255 and jumps, giving 256 passes. The loop exit takes 8 T-states and
            // a jump 13; no flags change.
            if (--B == 0) return true;
            busCycle = Internal5;
            return false;
        default:
            // dataBus still holds the displacement after the internal cycle, and PC is already
            // past it.
            PC = u16(PC + i8(dataBus));
            WZ.set(PC);
            return true;
        }
    case 0x18: return JR(true);
    case 0x20: return JR(!flagZ);
    case 0x28: return JR(flagZ);
    case 0x30: return JR(!flagC);
    case 0x38: return JR(flagC);
    case 0xC0: case 0xC8: case 0xD0: case 0xD8: case 0xE0: case 0xE8: case 0xF0: case 0xF8:
        return RET(Condition((op >> 3) & 7));
    case 0xC9: return RET();
    case 0xC1: return POP_RR(BC);
    case 0xD1: return POP_RR(DE);
    case 0xE1: return POP_RR(HL);
    case 0xF1: return POP_RR(AF);
    case 0xC5: return PUSH_RR(BC);
    case 0xD5: return PUSH_RR(DE);
    case 0xE5: return PUSH_RR(HL);
    case 0xF5: return PUSH_RR(AF);
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xE2: case 0xEA: case 0xF2: case 0xFA:
        return JP(Condition((op >> 3) & 7));
    case 0xC3: return JP(true);
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xE4: case 0xEC: case 0xF4: case 0xFC:
        return CALL(Condition((op >> 3) & 7));
    case 0xCD: return CALL(true);
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        if (mCycle == 1) {
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        }
        // The operation field matches the register forms: 0xFE has field 7, the compare.
        ALU((op >> 3) & 7, dataBus);
        return true;
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        // The target is the opcode's own bits 3 to 5: 0xDF & 0x38 is 0x18.
        return RST(op & 0x38);
    case 0xD3:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            busCycle = IoWrite;
            addressBus = Word(A, dataBus);
            // Uses the port number on dataBus, so it must come before A replaces it there. Only
            // the low byte is incremented, with no carry into the high byte.
            WZ.set(Word(A, u8(dataBus + 1)));
            dataBus = A;
            return false;
        default:
            return true;
        }
    case 0xDB:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            busCycle = IoRead;
            // A supplies the high half of the port address. It is overwritten only in the last
            // step, and this form of IN leaves the flags alone.
            addressBus = Word(A, dataBus);
            WZ.set(u16(addressBus + 1));
            return false;
        default:
            A = dataBus;
            return true;
        }
    case 0xD9: {
        // Swaps the bytes themselves because the pair views point at fixed fields. AF and the
        // index registers are not part of the exchange.
        u8 t;
        t = B; B = B_; B_ = t;
        t = C; C = C_; C_ = t;
        t = D; D = D_; D_ = t;
        t = E; E = E_; E_ = t;
        t = H; H = H_; H_ = t;
        t = L; L = L_; L_ = t;
        return true;
    }
    case 0xE3: return EX_SP_RR(HL);
    // Jumps to the value in HL; no memory is read.
    case 0xE9: PC = HL.get(); return true;
    case 0xEB: {
        u8 t;
        t = D; D = H; H = t;
        t = E; E = L; L = t;
        return true;
    }
    case 0xF3: IFF1 = IFF2 = 0; return true;
    case 0xFB:
        IFF1 = IFF2 = 1;
        eiPending = 1;
        return true;
    case 0xF9: SP = HL.get(); return true;
    case 0xCB:
        // Cancels the increment Clock2Inline makes for an unfinished instruction, so the next
        // opcode byte also finishes its fetch with mCycle 1. As the instruction is not done, no
        // interrupt can be accepted between prefix and opcode.
        --mCycle;
        prefix = 2;
        return false;
    case 0xED:
        --mCycle;
        prefix = 1;
        return false;
    case 0xDD:
        --mCycle;
        prefix = 3;
        // Of several DD and FD bytes in a row the last one counts: DD FD 21 loads IY.
        indexReg = &IX;
        return false;
    case 0xFD:
        --mCycle;
        prefix = 3;
        indexReg = &IY;
        return false;
    default:
        return true;
    }
}

// ---- CB ----

bool Z80::Step_CB() {
    const u8 op = opcode;
    // The top two bits choose shift, BIT, RES or SET, y the shift kind or bit number, and r the
    // operand. 0x7C splits into 1, 7 and 4: BIT 7,H.
    const int r = op & 7, y = (op >> 3) & 7;
    if (r != 6) {
        u8& reg = Reg8(r);
        switch (op >> 6) {
        case 0: ShiftOp(y, reg); break;
        case 1: BIT_x_R(y, reg, reg); break;
        case 2: reg = u8(reg & ~(1 << y)); break;
        default: reg = u8(reg | (1 << y)); break;
        }
        return true;
    }
    switch (op >> 6) {
    case 0: return ShiftOpIndHL(op);
    case 1: return BIT_x_Ind_HL(y);
    case 2: return RES_x_Ind_HL(y);
    default: return SET_x_Ind_HL(y);
    }
}

// ---- ED ----

bool Z80::Step_ED() {
    // Opcodes 0x40 to 0x7F form a grid decoded by fields, the block instructions are listed
    // singly, and the remaining codes end without effect.
    const u8 op = opcode;
    if (op >= 0x40 && op < 0x80) {
        const int y = (op >> 3) & 7, p = (op >> 4) & 3;
        switch (op & 7) {
        case 0: return IN_R_PortBC(y == 6 ? temp : Reg8(y));  // IN (C): flags only
        case 1:
            if (y == 6 && mCycle == 1) temp = 0;  // OUT (C),0
            return OUT_PortBC_R(y == 6 ? temp : Reg8(y));
        // Bit 3 separates the two: 0x4A adds BC with carry, 0x42 subtracts it.
        case 2: return (op & 8) ? ADC_HL_vv(RP(p)) : SBC_HL_vv(RP(p));
        case 3:
            if (op & 8) {
                if (!ReadWordInd()) return false;
                // SetRP is used because pair 3 is SP, which has no register-pair view.
                SetRP(p, operand16);
                return true;
            }
            return WriteWordInd(RP(p));
        case 4: NEG(); return true;
        case 5:
            // RETN and RETI both copy IFF2 into IFF1.
            if (mCycle == 1) IFF1 = IFF2;
            return RET();
        case 6: {
            static const u8 modes[8] = {0, 0, 1, 2, 0, 0, 1, 2};
            // y selects the mode: ED 46 has y = 0 for IM 0, ED 56 has 2 for IM 1, ED 5E has 3 for
            // IM 2.
            IM = modes[y];
            return true;
        }
        default:
            switch (y) {
            case 0: I = A; return true;
            case 1: R = A; return true;
            case 2:
            case 3:
                A = y == 2 ? I : R;
                SetSZ53(A);
                flagH = flagN = 0;
                // PV exposes IFF2, which lets a program find out whether interrupts were enabled.
                flagPV = IFF2;
                return true;
            case 4:
            case 5:
                switch (mCycle) {
                case 1:
                    busCycle = MemRead;
                    addressBus = HL.get();
                    return false;
                case 2: {
                    u8 m = dataBus;
                    temp = m;
                    if (y == 4) {  // RRD
                        // Needs the old A, so memory's new byte is formed before A changes. A =
                        // 0x84 and m = 0x20 give 0x42 for memory and 0x80 in A.
                        dataBus = u8(A << 4 | m >> 4);
                        A = u8((A & 0xF0) | (m & 0x0F));
                    } else {  // RLD
                        // The digits move the other way: A = 0x7A and m = 0x31 give 0x1A for
                        // memory and 0x73 in A.
                        dataBus = u8((m << 4) | (A & 0x0F));
                        A = u8((A & 0xF0) | (m >> 4));
                    }
                    SetSZ53(A);
                    flagH = flagN = 0;
                    flagPV = Parity(A);
                    WZ.set(u16(HL.get() + 1));
                    // Holds the result through the internal cycle until the write is set up;
                    // addressBus keeps HL meanwhile.
                    savedByte = dataBus;
                    busCycle = Internal4;
                    return false;
                }
                case 3:
                    busCycle = MemWrite;
                    dataBus = savedByte;
                    return false;
                default:
                    return true;
                }
            default:
                return true;  // ED 77 and ED 7F do nothing
            }
        }
    }
    switch (op) {
    case 0xA0: return LDI(false);
    case 0xA8: return LDD(false);
    case 0xB0: return LDI(true);
    case 0xB8: return LDD(true);
    case 0xA1: return CPI(false);
    case 0xA9: return CPD(false);
    case 0xB1: return CPI(true);
    case 0xB9: return CPD(true);
    case 0xA2: return INI(false, true);
    case 0xAA: return INI(false, false);
    case 0xB2: return INI(true, true);
    case 0xBA: return INI(true, false);
    case 0xA3: return OUTI(false, true);
    case 0xAB: return OUTI(false, false);
    case 0xB3: return OUTI(true, true);
    case 0xBB: return OUTI(true, false);
    default: return true;
    }
}

// ---- DD / FD ----

bool Z80::Step_IDX() {
    const u8 op = opcode;
    // A copy of the view, not of the value: writes through X still reach IX or IY.
    Reg16 X = *indexReg;
    if (op >= 0x40 && op < 0xC0 && op != 0x76) {
        int src = op & 7, dst = (op >> 3) & 7;
        // With a memory operand the index register is used for the address, so H and L keep their
        // plain meaning there. Only the register-to-register forms below replace them by the index
        // halves.
        if (src == 6 || (op < 0x80 && dst == 6)) return Step_IDX_2();
        if (op < 0x80) RegIdx8(dst) = RegIdx8(src);
        else ALU(dst, RegIdx8(src));
        return true;
    }
    switch (op) {
    case 0x09: case 0x19: case 0x39:
        return ADD_IDX_vv(RP(op >> 4));
    // Pair 2 means the index register after this prefix, so RP, which would return HL, is
    // bypassed.
    case 0x29: return ADD_IDX_vv(X.get());
    case 0x21: return LD_RR_nn(X);
    case 0x22: return LD_Ind_RR(X);
    case 0x2A: return LD_RR_Ind(X);
    case 0x23: X.set(u16(X.get() + 1)); return true;
    case 0x2B: X.set(u16(X.get() - 1)); return true;
    case 0x24: INC_R(*X.hi); return true;
    case 0x2C: INC_R(*X.lo); return true;
    case 0x25: DEC_R(*X.hi); return true;
    case 0x2D: DEC_R(*X.lo); return true;
    case 0x26: case 0x2E:
        if (mCycle == 1) {
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        }
        *(op == 0x26 ? X.hi : X.lo) = dataBus;
        return true;
    case 0x34: case 0x35:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            busCycle = IndexAdd;
            // The displacement is still on dataBus; the IndexAdd cycle adds it to this base and
            // leaves IX+d on addressBus for both the read and the write back.
            addressBus = X.get();
            return false;
        case 3:
            busCycle = MemRead4;
            WZ.set(addressBus);
            return false;
        case 4:
            if (op == 0x34) INC_R(dataBus);
            else DEC_R(dataBus);
            busCycle = MemWrite;
            return false;
        default:
            return true;
        }
    case 0x36:
        switch (mCycle) {
        case 1:
            busCycle = MemRead;
            addressBus = PC++;
            return false;
        case 2:
            // Saved because reading the immediate byte next overwrites dataBus. The fifth T-state
            // of that read belongs to the address addition, so no separate IndexAdd cycle follows.
            displacement = i8(dataBus);
            busCycle = MemRead5;
            addressBus = PC++;
            return false;
        case 3:
            busCycle = MemWrite;
            addressBus = u16(X.get() + displacement);
            WZ.set(addressBus);
            return false;
        default:
            return true;
        }
    case 0xCB:
        // mCycle is still 1, so the new handler starts its own sequence at once, and later
        // M-cycles reach it directly through prefix 4.
        prefix = 4;
        return Step_IDX_CB();
    case 0xE1: return POP_RR(X);
    case 0xE5: return PUSH_RR(X);
    case 0xE3: return EX_SP_RR(X);
    case 0xE9: PC = X.get(); return true;
    case 0xF9: SP = X.get(); return true;
    default:
        // No index form: the opcode runs as it would without the prefix.
        return Step_basic();
    }
}

// LD r,(IX+d), LD (IX+d),r and ALU A,(IX+d).
bool Z80::Step_IDX_2() {
    const u8 op = opcode;
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        busCycle = IndexAdd;
        addressBus = indexReg->get();
        return false;
    case 3:
        WZ.set(addressBus);
        // Opcodes 0x70 to 0x77 are the stores; the rest read from IX+d. Reg8 supplies the real H
        // and L, so DD 74 stores H and not IXH.
        if (op >= 0x70 && op < 0x78) {
            busCycle = MemWrite;
            dataBus = Reg8(op & 7);
        } else {
            busCycle = MemRead;
        }
        return false;
    default:
        // Loads and arithmetic consume the byte read; a store matches none of these tests and
        // simply ends.
        if (op < 0x70) Reg8((op >> 3) & 7) = dataBus;
        else if (op == 0x7E) A = dataBus;
        else if (op >= 0x80) ALU((op >> 3) & 7, dataBus);
        return true;
    }
}

bool Z80::Step_IDX_CB() {
    switch (mCycle) {
    case 1:
        busCycle = MemRead;
        addressBus = PC++;
        return false;
    case 2:
        displacement = i8(dataBus);
        busCycle = MemRead5;
        addressBus = PC++;
        return false;
    case 3:
        // The operation byte comes after the displacement and is read as data, not fetched as an
        // opcode. It is kept in temp because opcode still holds 0xCB and the next read replaces
        // dataBus.
        temp = dataBus;
        busCycle = MemRead4;
        // The displacement is signed: IX = 0x4000 with 0xFE addresses 0x3FFE.
        addressBus = u16(indexReg->get() + displacement);
        WZ.set(addressBus);
        return false;
    case 4: {
        indexedByte = dataBus;
        const u8 op = temp;
        const int y = (op >> 3) & 7, r = op & 7;
        // BIT changes only flags, so it ends here without the write cycle that the other groups
        // need.
        if ((op >> 6) == 1) {
            BIT_x_IDX(y);
            return true;
        }
        u8& reg = r == 6 ? dummy : Reg8(r);  // code 6 names no register
        switch (op >> 6) {
        case 0:
            switch (y) {
            case 0: RLC_IDX_R(reg); break;
            case 1: RRC_IDX_R(reg); break;
            case 2: RL_IDX_R(reg); break;
            case 3: RR_IDX_R(reg); break;
            case 4: SLA_IDX_R(reg); break;
            case 5: SRA_IDX_R(reg); break;
            case 6: SLL_IDX_R(reg); break;
            default: SRL_IDX_R(reg); break;
            }
            break;
        case 2:
            indexedByte = u8(indexedByte & ~(1 << y));
            // The result goes to the named register as well as to memory.
            reg = indexedByte;
            break;
        default:
            indexedByte = u8(indexedByte | (1 << y));
            reg = indexedByte;
            break;
        }
        // addressBus still holds IX+d from the read, so the result returns to the same address.
        busCycle = MemWrite;
        dataBus = indexedByte;
        return false;
    }
    default:
        return true;
    }
}
