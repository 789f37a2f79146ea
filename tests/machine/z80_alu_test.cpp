// The arithmetic and logic instructions over all their inputs, run through the CPU and
// compared with a reference written from the arithmetic definitions.
#include <gtest/gtest.h>

#include <random>

#include "z80_fixture.h"

namespace {

using z80test::Bench;

// These are the bits of F from 7 down to 0. F5 and F3 carry copies of bits 5 and 3 of a result or,
// for CP, of the operand.
constexpr u8 S = 0x80, Zf = 0x40, F5 = 0x20, Hf = 0x10, F3 = 0x08, PV = 0x04, N = 0x02, Cf = 0x01;

// Takes the raw, unmasked result, so sums above 255 and negative differences work: 0x100 gives Zf
// alone, and -1 becomes FF and gives S, F5 and F3.
u8 Sz53(int r) {
    r &= 0xFF;
    return u8((r & 0x80 ? S : 0) | (r == 0 ? Zf : 0) | (r & (F5 | F3)));
}

// Counts the low eight bits only. Zero has no set bits and so counts as even.
bool EvenParity(int v) {
    int n = 0;
    for (int b = 0; b < 8; ++b) n += (v >> b) & 1;
    return n % 2 == 0;
}

// Must be given a result computed from signed operands, before it is cut to eight bits: 7F + 1
// arrives as 128 and overflows.
bool OutOfSignedByte(int v) { return v < -128 || v > 127; }

struct AF {
    u8 a, f;
};

// op: 0 ADD, 1 ADC, 2 SUB, 3 SBC, 4 AND, 5 XOR, 6 OR, 7 CP
AF RefAlu(int op, int a, int v, int c) {
    // Callers pass the carry for every operation. ADD, SUB and CP must ignore it, and the logic
    // branch below never reads it.
    if (op == 0 || op == 2 || op == 7) c = 0;
    // PV is judged on the signed readings and carry on the unsigned ones. SUB with a = 80, v = 01
    // gives -128 - 1 = -129, so PV is set, while 128 - 1 = 127 needs no borrow.
    int sa = i8(a), sv = i8(v);
    switch (op) {
    case 0:
    case 1: {
        int r = a + v + c;
        // The half carry includes the incoming carry: 0F + 00 with carry makes 16 in the low digit
        // and sets Hf.
        u8 f = u8(Sz53(r) | (((a & 15) + (v & 15) + c) > 15 ? Hf : 0) | (OutOfSignedByte(sa + sv + c) ? PV : 0) |
                  (r > 255 ? Cf : 0));
        return {u8(r), f};
    }
    case 2:
    case 3:
    case 7: {
        int r = a - v - c;
        // Sz53 can't be used here, because CP takes bits 5 and 3 from another source than SUB and
        // SBC do.
        u8 f = u8((r & 0x80 ? S : 0) | ((r & 0xFF) == 0 ? Zf : 0) | ((a & 15) - (v & 15) - c < 0 ? Hf : 0) |
                  (OutOfSignedByte(sa - sv - c) ? PV : 0) | N | (r < 0 ? Cf : 0));
        // CP leaves A as it was and copies bits 5 and 3 from the operand, not the difference. With
        // a = 00, v = 28 the difference is D8, whose bit 5 is clear, yet F5 is set.
        if (op == 7) return {u8(a), u8(f | (v & (F5 | F3)))};
        return {u8(r), u8(f | (r & (F5 | F3)))};
    }
    default: {
        int r = op == 4 ? (a & v) : op == 5 ? (a ^ v) : (a | v);
        // PV means parity for the logic operations. N and C end up clear in all three, and H is
        // set by AND alone.
        u8 f = u8(Sz53(r) | (op == 4 ? Hf : 0) | (EvenParity(r) ? PV : 0));
        return {u8(r), f};
    }
    }
}

// The CPU works on separate flag fields, so writing F has no effect on the next instruction until
// DecodeF unpacks it.
void SetF(Z80& z, u8 f) {
    z.F = f;
    z.DecodeF();
}

// F is stale after an instruction until EncodeF packs the flag fields back into it.
u8 GetF(Z80& z) {
    z.EncodeF();
    return z.F;
}

// Runs one instruction placed at 0000.
void RunAt0(Bench& b) {
    // The previous step moved PC past the instruction, so it has to go back before each run.
    // Registers, flags and memory stay as the caller set them.
    b.z.PC = 0;
    b.Step();
}

TEST(Z80Alu, EightBitOperationsAllInputsAndCarries) {
    Bench b;
    for (int op = 0; op < 8; ++op) {
        // The operation number sits in bits 3 to 5 of the opcode, and register field 0 means B: op
        // 7 gives B8, CP B.
        b.Load(0, {u8(0x80 | op << 3)});  // op A,B
        int bad = 0;
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v)
                for (int c = 0; c < 2; ++c) {
                    b.z.A = u8(a);
                    b.z.B = u8(v);
                    SetF(b.z, c ? 0xFF : 0xFE);  // the other flags set: they must not leak in
                    RunAt0(b);
                    AF want = RefAlu(op, a, v, c);
                    u8 f = GetF(b.z);
                    // The count rises only on a mismatch. The first four are printed in full and
                    // the rest only counted, which keeps a broken operation from flooding the log
                    // with up to 131,072 messages.
                    if ((b.z.A != want.a || f != want.f) && ++bad < 5)
                        ADD_FAILURE() << "op " << op << " a " << a << " v " << v << " c " << c << ": A "
                                      << int(b.z.A) << " F " << int(f) << " want A " << int(want.a) << " F "
                                      << int(want.f);
                }
        EXPECT_EQ(bad, 0) << "op " << op;
    }
}

TEST(Z80Alu, ImmediateAndMemoryOperandsMatchTheRegisterForm) {
    // The fixed seed makes each run use the same operands, so a failure can be repeated.
    std::mt19937 rng(7);
    Bench b;
    for (int k = 0; k < 4000; ++k) {
        int op = k & 7;
        u8 a = u8(rng()), v = u8(rng()), f = u8(rng());
        AF want = RefAlu(op, a, v, f & 1);
        for (int form = 0; form < 3; ++form) {
            if (form == 0) b.Load(0, {u8(0xC6 | op << 3), v});
            if (form == 1) {
                b.Load(0, {u8(0x86 | op << 3)});
                b.z.HL.set(0x8000);
                Bench::Mem(0x8000) = v;
            }
            if (form == 2) {
                // The displacement FE is -2, so IY = 8002 addresses 8000, the same cell as the HL
                // form.
                b.Load(0, {0xFD, u8(0x86 | op << 3), 0xFE});
                b.z.IY.set(0x8002);
                Bench::Mem(0x8000) = v;
            }
            // A and F are reloaded for each form, because the form before has already overwritten
            // them.
            b.z.A = a;
            SetF(b.z, f);
            RunAt0(b);
            EXPECT_EQ(b.z.A, want.a);
            EXPECT_EQ(GetF(b.z), want.f);
        }
    }
}

TEST(Z80Alu, IncDecAllValuesKeepCarry) {
    Bench b;
    for (int dec = 0; dec < 2; ++dec)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 2; ++c) {
                b.Load(0, {u8(dec ? 0x0D : 0x0C)});  // INC C / DEC C
                b.z.C = u8(v);
                SetF(b.z, c ? Cf : 0);
                RunAt0(b);
                int r = dec ? v - 1 : v + 1;
                // Overflow happens at one value in each direction: INC of 7F reaches 128 and DEC
                // of 80 reaches -129.
                int sr = dec ? i8(v) - 1 : i8(v) + 1;
                bool half = dec ? (v & 15) - 1 < 0 : (v & 15) + 1 > 15;
                // The old carry can be ORed in directly because Cf is bit 0. INC and DEC must
                // leave it alone.
                u8 want = u8(Sz53(r) | (half ? Hf : 0) | (OutOfSignedByte(sr) ? PV : 0) | (dec ? N : 0) | c);
                EXPECT_EQ(b.z.C, u8(r));
                EXPECT_EQ(GetF(b.z), want) << "dec " << dec << " v " << v;
                // The memory form gives the same.
                b.Load(0, {u8(dec ? 0x35 : 0x34)});
                b.z.HL.set(0x8000);
                Bench::Mem(0x8000) = u8(v);
                SetF(b.z, c ? Cf : 0);
                RunAt0(b);
                EXPECT_EQ(Bench::Mem(0x8000), u8(r));
                EXPECT_EQ(GetF(b.z), want);
            }
}

TEST(Z80Alu, NegAllValues) {
    Bench b;
    b.Load(0, {0xED, 0x44});
    for (int a = 0; a < 256; ++a) {
        b.z.A = u8(a);
        SetF(b.z, 0);
        RunAt0(b);
        // NEG is checked as 0 - A. 80 stays 80 with PV set, and 00 is the one input that leaves
        // carry clear.
        AF want = RefAlu(2, 0, a, 0);
        EXPECT_EQ(b.z.A, want.a);
        EXPECT_EQ(GetF(b.z), want.f);
    }
}

// Valid for 0 to 99, one decimal digit per nibble: 42 becomes hex 42.
int Bcd(int v) { return (v / 10) << 4 | (v % 10); }

// DAA after adding or subtracting two BCD numbers gives the decimal result and carry.
TEST(Z80Alu, DaaGivesDecimalResults) {
    Bench b;
    for (int sub = 0; sub < 2; ++sub)
        for (int c = 0; c < 2; ++c) {
            b.Load(0, {u8(sub ? 0x98 : 0x88), 0x27});  // ADC/SBC A,B; DAA
            for (int x = 0; x < 100; ++x)
                for (int y = 0; y < 100; ++y) {
                    b.z.PC = 0;
                    b.z.A = u8(Bcd(x));
                    b.z.B = u8(Bcd(y));
                    SetF(b.z, u8(c));
                    b.Step();
                    b.Step();
                    int r = sub ? x - y - c : x + y + c;
                    bool carry = r < 0 || r > 99;
                    // Adding 100 first keeps the left side of % from going negative. The lowest
                    // case, 0 - 99 - 1 = -100, becomes 0 with carry set.
                    r = (r + 100) % 100;
                    ASSERT_EQ(b.z.A, Bcd(r)) << (sub ? "sub " : "add ") << x << " " << y << " " << c;
                    ASSERT_EQ(b.z.flagC, carry ? 1 : 0);
                    ASSERT_EQ(b.z.flagN, sub);
                    ASSERT_EQ(b.z.flagZ, r == 0);
                }
        }
}

// Every A with every N, H, C: the correction is 06 for the low digit and 60 for the high
// one, added (N clear) or subtracted (N set) like an ADD or SUB, whose half carry stays.
TEST(Z80Alu, DaaAllInputs) {
    Bench b;
    b.Load(0, {0x27});
    for (int a = 0; a < 256; ++a)
        for (int nhc = 0; nhc < 8; ++nhc) {
            int n = nhc >> 2 & 1, h = nhc >> 1 & 1, c = nhc & 1;
            b.z.A = u8(a);
            SetF(b.z, u8((n ? N : 0) | (h ? Hf : 0) | (c ? Cf : 0)));
            RunAt0(b);
            int lo = a & 15;
            // Both corrections are chosen from A as it was before DAA. A = 9A with all three flags
            // clear needs 06 and 60, and 9A + 66 = 100 leaves 00 with carry.
            int corr = ((h || lo > 9) ? 0x06 : 0) | ((c || a > 0x99) ? 0x60 : 0);
            int r = n ? a - corr : a + corr;
            bool half = n ? lo - (corr & 15) < 0 : lo + (corr & 15) > 15;
            // Carry stays set if it came in set, even when this correction doesn't overflow, and
            // PV is parity here.
            u8 want = u8(Sz53(r) | (half ? Hf : 0) | (EvenParity(r & 0xFF) ? PV : 0) | (n ? N : 0) |
                         ((c || a > 0x99) ? Cf : 0));
            EXPECT_EQ(b.z.A, u8(r)) << a << " " << nhc;
            EXPECT_EQ(GetF(b.z), want) << a << " " << nhc;
        }
    b.z.PC = 0;
    // 15 + 27 = 3C, whose low digit is above 9, so DAA adds 06 and gives 42.
    b.Load(0, {0x3E, 0x15, 0xC6, 0x27, 0x27});  // LD A,15; ADD A,27; DAA
    b.Step();
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.A, 0x42);
    EXPECT_EQ(b.z.flagC, 0);
    b.z.PC = 0;
    // 42 - 15 = 2D with a half borrow, so DAA subtracts 06 and gives 27.
    b.Load(0, {0x3E, 0x42, 0xD6, 0x15, 0x27});  // LD A,42; SUB 15; DAA
    b.Step();
    b.Step();
    b.Step();
    EXPECT_EQ(b.z.A, 0x27);
    EXPECT_EQ(b.z.flagN, 1);
}

TEST(Z80Alu, RotatesAndShiftsAllValues) {
    Bench b;
    for (int op = 0; op < 8; ++op)
        for (int v = 0; v < 256; ++v)
            for (int c = 0; c < 2; ++c) {
                b.Load(0, {0xCB, u8(op << 3 | 2)});  // on D
                b.z.D = u8(v);
                SetF(b.z, c ? Cf : 0);
                RunAt0(b);
                int r, out;
                switch (op) {
                case 0: out = v >> 7; r = (v << 1) | out; break;             // RLC
                case 1: out = v & 1; r = (v >> 1) | (out << 7); break;       // RRC
                case 2: out = v >> 7; r = (v << 1) | c; break;               // RL
                case 3: out = v & 1; r = (v >> 1) | (c << 7); break;         // RR
                case 4: out = v >> 7; r = v << 1; break;                     // SLA
                // SRA repeats the sign bit: 81 becomes C0 with the lost bit 1 in carry.
                case 5: out = v & 1; r = (v >> 1) | (v & 0x80); break;       // SRA
                case 6: out = v >> 7; r = (v << 1) | 1; break;               // SLL
                default: out = v & 1; r = v >> 1; break;                     // SRL
                }
                // The left shifts leave a ninth bit in r, which must go before the comparison: RLC
                // of 81 makes 103, then 03.
                r &= 0xFF;
                EXPECT_EQ(b.z.D, r);
                EXPECT_EQ(GetF(b.z), u8(Sz53(r) | (EvenParity(r) ? PV : 0) | out)) << op << " " << v;
            }
}

TEST(Z80Alu, SixteenBitAddAdcSbc) {
    std::mt19937 rng(3);
    Bench b;
    const u16 edges[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0x0FFF, 0x1000, 0xF000};
    for (int k = 0; k < 30000; ++k) {
        // The first 64 rounds pair each edge value with each other one, through k's low three bits
        // and the next three. Later rounds are random.
        u16 hl = k < 64 ? edges[k & 7] : u16(rng());
        u16 v = k < 64 ? edges[(k >> 3) & 7] : u16(rng());
        int c = (k >> 1) & 1;
        // The flags other than carry are random, so the ADD below can show that it keeps S, Z and
        // PV.
        u8 fin = u8(rng()) & ~Cf;
        fin |= u8(c);
        int shl = i16(hl), sv = i16(v);
        // ADC HL,DE
        b.Load(0, {0xED, 0x5A});
        b.z.HL.set(hl);
        b.z.DE.set(v);
        SetF(b.z, fin);
        RunAt0(b);
        {
            int r = hl + v + c;
            // S and bits 5 and 3 come from the high byte, Z covers all 16 bits, and H is the carry
            // out of bit 11: 0FFF + 1 sets it.
            u8 f = u8(((r >> 8) & (S | F5 | F3)) | ((r & 0xFFFF) == 0 ? Zf : 0) |
                      (((hl & 0xFFF) + (v & 0xFFF) + c) > 0xFFF ? Hf : 0) |
                      ((shl + sv + c < -32768 || shl + sv + c > 32767) ? PV : 0) | (r > 0xFFFF ? Cf : 0));
            ASSERT_EQ(b.z.HL.get(), u16(r));
            ASSERT_EQ(GetF(b.z), f) << "adc " << hl << " " << v << " " << c;
            ASSERT_EQ(b.z.WZ.get(), u16(hl + 1));
        }
        // SBC HL,DE
        b.Load(0, {0xED, 0x52});
        // HL holds the ADC result by now and is reloaded. DE is only read by these instructions,
        // so it keeps v.
        b.z.HL.set(hl);
        SetF(b.z, fin);
        RunAt0(b);
        {
            int r = hl - v - c;
            u8 f = u8(((r >> 8) & (S | F5 | F3)) | ((r & 0xFFFF) == 0 ? Zf : 0) |
                      ((hl & 0xFFF) - (v & 0xFFF) - c < 0 ? Hf : 0) |
                      ((shl - sv - c < -32768 || shl - sv - c > 32767) ? PV : 0) | N | (r < 0 ? Cf : 0));
            ASSERT_EQ(b.z.HL.get(), u16(r));
            ASSERT_EQ(GetF(b.z), f) << "sbc " << hl << " " << v << " " << c;
        }
        // ADD HL,DE: S, Z, PV kept
        b.Load(0, {0x19});
        b.z.HL.set(hl);
        SetF(b.z, fin);
        RunAt0(b);
        {
            // ADD HL takes no carry in, so c is left out although fin may have it set.
            int r = hl + v;
            u8 f = u8((fin & (S | Zf | PV)) | ((r >> 8) & (F5 | F3)) |
                      (((hl & 0xFFF) + (v & 0xFFF)) > 0xFFF ? Hf : 0) | (r > 0xFFFF ? Cf : 0));
            ASSERT_EQ(b.z.HL.get(), u16(r));
            ASSERT_EQ(GetF(b.z), f);
        }
    }
    // ADC HL,SP with HL = 1, SP = FFFF, C = 1; SBC HL,BC with HL = 0, BC = FFFF, C = 1.
    b.Load(0, {0xED, 0x7A});
    b.z.HL.set(1);
    b.z.SP = 0xFFFF;
    SetF(b.z, Cf);
    RunAt0(b);
    EXPECT_EQ(b.z.HL.get(), 1);
    EXPECT_EQ(b.z.flagC, 1);
    EXPECT_EQ(b.z.flagH, 1);
    // 0 - FFFF - 1 = -10000 hex, which leaves HL at 0, so Z and carry are set together.
    b.Load(0, {0xED, 0x42});
    b.z.HL.set(0);
    b.z.BC.set(0xFFFF);
    SetF(b.z, Cf);
    RunAt0(b);
    EXPECT_EQ(b.z.HL.get(), 0);
    EXPECT_EQ(b.z.flagC, 1);
    EXPECT_EQ(b.z.flagZ, 1);
}

}  // namespace
