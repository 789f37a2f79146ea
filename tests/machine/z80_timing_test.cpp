// Instruction lengths: T-states on a plain Z80 and microseconds on the CPC's /WAIT grid.
#include <gtest/gtest.h>

#include <string>

#include "z80_fixture.h"

namespace {

using z80test::Bench;

using Setup = void (*)(Bench&);

// One row, run from address 0 in a fresh Bench by both tests below. The two lengths are
// independent: PUSH BC and ADD HL,BC both take 11 T-states, yet 4 and 3 microseconds, because the
// waits depend on where the bus accesses fall.
struct Timing {
    const char* name;
    // The list refers to an array it does not own. That array lives as long as a row initialised
    // in place, as in kTimings; assigning a braced list to this member later would leave it
    // dangling.
    std::initializer_list<u8> bytes;
    u32 tStates;  // plain Z80
    u32 us;       // CPC
    // Called after Load, so it can prepare the registers and memory the instruction reads; null
    // keeps the state left by Bench and Load.
    Setup setup;
};

// Operands at 0x8000 stay clear of the code at 0, so INC (HL) or RLC (HL) can't overwrite the
// instruction or what follows it.
void HL8000(Bench& b) { b.z.HL.set(0x8000); }
void BC8000(Bench& b) { b.z.BC.set(0x8000); }
void SP8000(Bench& b) { b.z.SP = 0x8000; }
void ZSet(Bench& b) { b.z.flagZ = 1; }
void ZClear(Bench& b) { b.z.flagZ = 0; }
// DJNZ decrements before it tests: 2 becomes 1 and jumps, while the 1 from B1 becomes 0 and falls
// through.
void B2(Bench& b) { b.z.B = 2; }
void B1(Bench& b) { b.z.B = 1; }
void Ret1(Bench& b) {  // return address 0001 on the stack
    b.z.SP = 0x8000;
    // Just the low byte is stored, so 0001 depends on 0x8001 holding zero. After RET that address
    // is the next byte; for RETN and RETI it is their own second byte, 0x45 or 0x4D, which by
    // itself is a 4 T-state register load and so still serves as the NOP in the second test.
    Bench::Mem(0x8000) = 0x01;
}
void RetZ(Bench& b) {
    Ret1(b);
    b.z.flagZ = 0;
}
void RetNotTaken(Bench& b) { b.z.flagZ = 1; }
void Block2(Bench& b) {  // two steps to go
    b.z.HL.set(0x8000);
    b.z.DE.set(0x9000);
    // One value serves both counters: block moves and compares count BC down from 0x0202, block
    // I/O counts B down from 2, and neither reaches zero in one step.
    b.z.BC.set(0x0202);
    // CPIR and CPDR also stop on a match, so their repeating rows need a byte other than 0x55 at
    // 0x8000.
    b.z.A = 0x55;
}
void Block1(Bench& b) {  // the last step
    b.z.HL.set(0x8000);
    b.z.DE.set(0x9000);
    // B goes from 1 to 0 in one step, which ends INIR and OTIR. BC as a whole would still be
    // 0x0100 after LDIR, hence BC1.
    b.z.BC.set(0x0101);
    b.z.A = 0x55;
}
void BC1(Bench& b) {  // the last step of a memory block instruction
    Block1(b);
    // Must follow Block1, which sets BC to 0x0101.
    b.z.BC.set(1);
}
void IX8000(Bench& b) {
    b.z.IX.set(0x8000);
    b.z.SP = 0x8000;
}
// The jump lands on the byte after the one-byte JP (HL), and IX2 does the same for the two-byte JP
// (IX), so the second test finds its NOP there.
void HL1(Bench& b) { b.z.HL.set(1); }
void IX2(Bench& b) { b.z.IX.set(2); }

// Silicon lengths; on the grid each access waits for its slot. ADC/SBC HL,rr take 15,
// LD I,A and its kin 9, and a repeating INIR/INDR/OTIR 21 T-states.
const Timing kTimings[] = {
    {"NOP", {0x00}, 4, 1, nullptr},
    {"LD B,C", {0x41}, 4, 1, nullptr},
    {"ADD A,B", {0x80}, 4, 1, nullptr},
    {"INC B", {0x04}, 4, 1, nullptr},
    {"EX DE,HL", {0xEB}, 4, 1, nullptr},
    {"EXX", {0xD9}, 4, 1, nullptr},
    {"EX AF,AF'", {0x08}, 4, 1, nullptr},
    {"JP (HL)", {0xE9}, 4, 1, HL1},
    {"DI", {0xF3}, 4, 1, nullptr},
    {"EI", {0xFB}, 4, 1, nullptr},
    {"HALT", {0x76}, 4, 1, nullptr},
    {"RLCA", {0x07}, 4, 1, nullptr},
    {"DAA", {0x27}, 4, 1, nullptr},
    {"CPL", {0x2F}, 4, 1, nullptr},
    {"SCF", {0x37}, 4, 1, nullptr},
    {"CCF", {0x3F}, 4, 1, nullptr},
    {"INC BC", {0x03}, 6, 2, nullptr},
    {"DEC SP", {0x3B}, 6, 2, nullptr},
    {"LD SP,HL", {0xF9}, 6, 2, nullptr},
    {"LD B,n", {0x06, 0x12}, 7, 2, nullptr},
    {"ADD A,n", {0xC6, 0x01}, 7, 2, nullptr},
    {"LD B,(HL)", {0x46}, 7, 2, HL8000},
    {"ADD A,(HL)", {0x86}, 7, 2, HL8000},
    {"LD (HL),B", {0x70}, 7, 2, HL8000},
    {"LD (BC),A", {0x02}, 7, 2, BC8000},
    {"LD A,(DE)", {0x1A}, 7, 2, nullptr},
    {"LD (HL),n", {0x36, 0x05}, 10, 3, HL8000},
    {"INC (HL)", {0x34}, 11, 3, HL8000},
    {"LD BC,nn", {0x01, 0x00, 0x00}, 10, 3, nullptr},
    {"LD A,(nn)", {0x3A, 0x00, 0x80}, 13, 4, nullptr},
    {"LD (nn),A", {0x32, 0x00, 0x80}, 13, 4, nullptr},
    {"LD HL,(nn)", {0x2A, 0x00, 0x80}, 16, 5, nullptr},
    {"LD (nn),HL", {0x22, 0x00, 0x80}, 16, 5, nullptr},
    {"ADD HL,BC", {0x09}, 11, 3, nullptr},
    {"PUSH BC", {0xC5}, 11, 4, SP8000},
    {"POP BC", {0xC1}, 10, 3, SP8000},
    {"EX (SP),HL", {0xE3}, 19, 6, SP8000},
    {"JP nn", {0xC3, 0x03, 0x00}, 10, 3, nullptr},
    {"JP NZ,nn not taken", {0xC2, 0x00, 0x80}, 10, 3, ZSet},
    {"JR e", {0x18, 0x00}, 12, 3, nullptr},
    {"JR NZ,e taken", {0x20, 0x00}, 12, 3, ZClear},
    {"JR NZ,e not taken", {0x20, 0x00}, 7, 2, ZSet},
    {"DJNZ taken", {0x10, 0x00}, 13, 4, B2},
    {"DJNZ not taken", {0x10, 0x00}, 8, 3, B1},
    {"CALL nn", {0xCD, 0x03, 0x00}, 17, 5, SP8000},
    {"CALL NZ,nn not taken", {0xC4, 0x00, 0x80}, 10, 3, ZSet},
    {"RET", {0xC9}, 10, 3, Ret1},
    {"RET NZ taken", {0xC0}, 11, 4, RetZ},
    {"RET NZ not taken", {0xC0}, 5, 2, RetNotTaken},
    {"RST 38", {0xFF}, 11, 4, SP8000},
    {"OUT (n),A", {0xD3, 0x00}, 11, 3, nullptr},
    {"IN A,(n)", {0xDB, 0x00}, 11, 3, nullptr},
    {"RLC B", {0xCB, 0x00}, 8, 2, nullptr},
    {"BIT 0,B", {0xCB, 0x40}, 8, 2, nullptr},
    {"RLC (HL)", {0xCB, 0x06}, 15, 4, HL8000},
    {"BIT 0,(HL)", {0xCB, 0x46}, 12, 3, HL8000},
    {"SET 0,(HL)", {0xCB, 0xC6}, 15, 4, HL8000},
    {"IN B,(C)", {0xED, 0x40}, 12, 4, nullptr},
    {"OUT (C),B", {0xED, 0x41}, 12, 4, nullptr},
    {"SBC HL,BC", {0xED, 0x42}, 15, 4, nullptr},
    {"ADC HL,BC", {0xED, 0x4A}, 15, 4, nullptr},
    {"LD (nn),BC", {0xED, 0x43, 0x00, 0x80}, 20, 6, nullptr},
    {"LD BC,(nn)", {0xED, 0x4B, 0x00, 0x80}, 20, 6, nullptr},
    {"NEG", {0xED, 0x44}, 8, 2, nullptr},
    {"IM 1", {0xED, 0x56}, 8, 2, nullptr},
    {"RETN", {0xED, 0x45}, 14, 4, Ret1},
    {"RETI", {0xED, 0x4D}, 14, 4, Ret1},
    {"LD I,A", {0xED, 0x47}, 9, 3, nullptr},
    {"LD R,A", {0xED, 0x4F}, 9, 3, nullptr},
    {"LD A,I", {0xED, 0x57}, 9, 3, nullptr},
    {"LD A,R", {0xED, 0x5F}, 9, 3, nullptr},
    {"RRD", {0xED, 0x67}, 18, 5, HL8000},
    {"RLD", {0xED, 0x6F}, 18, 5, HL8000},
    {"LDI", {0xED, 0xA0}, 16, 5, Block2},
    {"LDIR repeating", {0xED, 0xB0}, 21, 6, Block2},
    {"LDIR last", {0xED, 0xB0}, 16, 5, BC1},
    {"LDDR repeating", {0xED, 0xB8}, 21, 6, Block2},
    {"CPI", {0xED, 0xA1}, 16, 4, Block2},
    {"CPIR repeating", {0xED, 0xB1}, 21, 6, Block2},
    {"CPIR last", {0xED, 0xB1}, 16, 4, BC1},
    {"CPDR repeating", {0xED, 0xB9}, 21, 6, Block2},
    {"INI", {0xED, 0xA2}, 16, 5, Block2},
    {"INIR repeating", {0xED, 0xB2}, 21, 6, Block2},
    {"INIR last", {0xED, 0xB2}, 16, 5, Block1},
    {"INDR repeating", {0xED, 0xBA}, 21, 6, Block2},
    {"OUTI", {0xED, 0xA3}, 16, 5, Block2},
    {"OTIR repeating", {0xED, 0xB3}, 21, 6, Block2},
    {"OTIR last", {0xED, 0xB3}, 16, 5, Block1},
    {"OTDR repeating", {0xED, 0xBB}, 21, 6, Block2},
    {"ED 00", {0xED, 0x00}, 8, 2, nullptr},
    {"ED 77", {0xED, 0x77}, 8, 2, nullptr},
    {"ED 7F", {0xED, 0x7F}, 8, 2, nullptr},
    {"ADD IX,BC", {0xDD, 0x09}, 15, 4, nullptr},
    {"LD IX,nn", {0xDD, 0x21, 0x00, 0x00}, 14, 4, nullptr},
    {"LD (nn),IX", {0xDD, 0x22, 0x00, 0x80}, 20, 6, nullptr},
    {"LD IX,(nn)", {0xDD, 0x2A, 0x00, 0x80}, 20, 6, nullptr},
    {"INC IX", {0xDD, 0x23}, 10, 3, nullptr},
    {"INC IXH", {0xDD, 0x24}, 8, 2, nullptr},
    {"LD IXH,n", {0xDD, 0x26, 0x00}, 11, 3, nullptr},
    {"INC (IX+d)", {0xDD, 0x34, 0x00}, 23, 6, IX8000},
    {"LD (IX+d),n", {0xDD, 0x36, 0x00, 0x00}, 19, 6, IX8000},
    {"LD B,(IX+d)", {0xDD, 0x46, 0x00}, 19, 5, IX8000},
    {"LD (IX+d),B", {0xDD, 0x70, 0x00}, 19, 5, IX8000},
    {"ADD A,(IX+d)", {0xDD, 0x86, 0x00}, 19, 5, IX8000},
    {"RLC (IX+d)", {0xDD, 0xCB, 0x00, 0x06}, 23, 7, IX8000},
    {"BIT 0,(IX+d)", {0xDD, 0xCB, 0x00, 0x46}, 20, 6, IX8000},
    {"SET 0,(IY+d),B", {0xFD, 0xCB, 0x00, 0xC0}, 23, 7, nullptr},
    {"POP IX", {0xDD, 0xE1}, 14, 4, SP8000},
    {"PUSH IX", {0xDD, 0xE5}, 15, 5, SP8000},
    {"EX (SP),IX", {0xDD, 0xE3}, 23, 7, SP8000},
    {"JP (IX)", {0xDD, 0xE9}, 8, 2, IX2},
    {"LD SP,IX", {0xDD, 0xF9}, 10, 3, nullptr},
    {"LD B,IXH", {0xDD, 0x44}, 8, 2, nullptr},
    {"DD then LD BC,nn", {0xDD, 0x01, 0x00, 0x00}, 14, 4, nullptr},
    {"DD then JP nn", {0xDD, 0xC3, 0x04, 0x00}, 14, 4, nullptr},
    {"DD then EX DE,HL", {0xDD, 0xEB}, 8, 2, nullptr},
    {"DD FD then NOP", {0xDD, 0xFD, 0x00}, 12, 3, nullptr},
};

TEST(Z80Timing, PlainTStatesAndCpcMicroseconds) {
    for (const Timing& c : kTimings) {
        SCOPED_TRACE(c.name);
        u32 plain, us;
        {
            Bench b;
            b.Load(0, c.bytes);
            if (c.setup) c.setup(b);
            plain = b.Step();
        }
        {
            Bench b;
            b.cpcPattern = true;
            b.Load(0, c.bytes);
            if (c.setup) c.setup(b);
            // Step stops with the next fetch at T1, possibly between grid slots, so the T-states
            // so far need not be whole microseconds.
            b.Step();
            // From X's fetch slot to the next instruction's fetch slot.
            while (!(b.z.busCycle == OpcodeFetch && b.z.tCycle == 3)) b.Tick();
            // The 2 is T1 and T2 of the next fetch. INC BC takes 6 T-states, the next fetch adds 2
            // and waits 2 for its slot: (10 - 2) / 4 = 2.
            us = (b.z.tStates - 2) / 4;
            // The division above would hide up to three stray T-states.
            EXPECT_EQ((b.z.tStates - 2) % 4, 0u);
        }
        EXPECT_EQ(plain, c.tStates);
        EXPECT_EQ(us, c.us);
    }
}

// X then NOP from a microsecond boundary: the pair ends on the grid and X takes
// tStates / 4 - 1 microseconds.
TEST(Z80Timing, InstructionThenNopEndsOnTheGrid) {
    for (const Timing& c : kTimings) {
        // After one step of a repeating instruction PC is back on it, so the second Step would run
        // it again instead of the NOP.
        if (std::string(c.name).find("repeating") != std::string::npos) continue;
        SCOPED_TRACE(c.name);
        Bench b;
        b.cpcPattern = true;
        b.Load(0, c.bytes);
        if (c.setup) c.setup(b);
        u32 t = b.Step();
        // The NOP's fetch absorbs the waits left over from X. For INC BC that is 6 T-states, then
        // 2 waits and 4 more: 12 in all, and 12 / 4 - 1 = 2.
        t += b.Step();
        EXPECT_EQ(t % 4, 0u);
        EXPECT_EQ(t / 4 - 1, c.us);
    }
}

}  // namespace
