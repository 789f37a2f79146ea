// Flag-setting operations shared by all instruction groups.
#include "z80.h"

namespace {

// Built at compile time, so a parity lookup costs one array read: v[3] is 1 (two bits set), v[1]
// is 0.
struct ParityTable {
    u8 v[256];
    constexpr ParityTable() : v() {
        for (int i = 0; i < 256; ++i) {
            int n = 0;
            for (int b = 0; b < 8; ++b) n += (i >> b) & 1;
            v[i] = (n & 1) ? 0 : 1;
        }
    }
};
constexpr ParityTable kParity;

}  // namespace

// Flags are computed from the old A, so A is stored last. Overflow means both operands share a
// sign that the result lacks: 0x7F + 0x01 gives 0x80 with PV and H set and C clear.
void Z80::ADD_v(u8 v) {
    unsigned r = A + v;
    flagH = ((A & 15) + (v & 15)) > 15;
    flagPV = ((~(A ^ v) & (A ^ r)) & 0x80) != 0;
    flagC = r > 0xFF;
    flagN = 0;
    A = u8(r);
    SetSZ53(A);
}

void Z80::ADC_v(u8 v) {
    unsigned c = flagC;
    unsigned r = A + v + c;
    flagH = ((A & 15) + (v & 15) + c) > 15;
    flagPV = ((~(A ^ v) & (A ^ r)) & 0x80) != 0;
    flagC = r > 0xFF;
    flagN = 0;
    A = u8(r);
    SetSZ53(A);
}

void Z80::SUB_v(u8 v) {
    unsigned r = unsigned(A) - v;
    flagH = (A & 15) < (v & 15);
    flagPV = (((A ^ v) & (A ^ r)) & 0x80) != 0;
    flagC = A < v;
    flagN = 1;
    A = u8(r);
    SetSZ53(A);
}

// The borrow test adds the carry to v in a wider type, so v = 0xFF with carry set compares against
// 256 and borrows for any A.
void Z80::SBC_v(u8 v) {
    unsigned c = flagC;
    unsigned r = unsigned(A) - v - c;
    flagH = unsigned(A & 15) < unsigned(v & 15) + c;
    flagPV = (((A ^ v) & (A ^ r)) & 0x80) != 0;
    flagC = unsigned(A) < unsigned(v) + c;
    flagN = 1;
    A = u8(r);
    SetSZ53(A);
}

// Subtracts without storing the result. Unlike SUB_v, bits 5 and 3 come from the operand and not
// from the difference, which is why SetSZ53 is not used.
void Z80::CP_v(u8 v) {
    unsigned r = unsigned(A) - v;
    flagH = (A & 15) < (v & 15);
    flagPV = (((A ^ v) & (A ^ r)) & 0x80) != 0;
    flagC = A < v;
    flagN = 1;
    flagS = (r >> 7) & 1;
    flagZ = u8(r) == 0;
    flag5 = (v >> 5) & 1;
    flag3 = (v >> 3) & 1;
}

void Z80::AND_v(u8 v) {
    A &= v;
    SetSZ53(A);
    flagH = 1;
    flagPV = Parity(A);
    flagN = flagC = 0;
}

void Z80::XOR_v(u8 v) {
    A ^= v;
    SetSZ53(A);
    flagH = 0;
    flagPV = Parity(A);
    flagN = flagC = 0;
}

void Z80::OR_v(u8 v) {
    A |= v;
    SetSZ53(A);
    flagH = 0;
    flagPV = Parity(A);
    flagN = flagC = 0;
}

// op is the three-bit operation field of the opcode, bits 3 to 5; the value 7 falls to the
// compare.
void Z80::ALU(int op, u8 v) {
    switch (op) {
    case 0: ADD_v(v); break;
    case 1: ADC_v(v); break;
    case 2: SUB_v(v); break;
    case 3: SBC_v(v); break;
    case 4: AND_v(v); break;
    case 5: XOR_v(v); break;
    case 6: OR_v(v); break;
    default: CP_v(v); break;
    }
}

// Carry is left alone here and in DEC_R, so a loop counter can change without disturbing a
// multi-byte addition.
void Z80::INC_R(u8& r) {
    flagH = (r & 15) == 15;
    flagPV = r == 0x7F;
    ++r;
    flagN = 0;
    SetSZ53(r);
}

void Z80::DEC_R(u8& r) {
    flagH = (r & 15) == 0;
    flagPV = r == 0x80;
    --r;
    flagN = 1;
    SetSZ53(r);
}

// The flags of the CB rotates and shifts, from the result.
#define SHIFT_FLAGS(r)          \
    do {                        \
        SetSZ53(r);             \
        flagH = flagN = 0;      \
        flagPV = Parity(r);     \
    } while (0)

void Z80::RLC_R(u8& r) {
    flagC = r >> 7;
    r = u8(r << 1 | flagC);
    SHIFT_FLAGS(r);
}

void Z80::RRC_R(u8& r) {
    flagC = r & 1;
    r = u8(r >> 1 | flagC << 7);
    SHIFT_FLAGS(r);
}

void Z80::RL_R(u8& r) {
    // The outgoing bit is held in c because the old carry is still needed as the incoming bit 0.
    u8 c = r >> 7;
    r = u8(r << 1 | flagC);
    flagC = c;
    SHIFT_FLAGS(r);
}

void Z80::RR_R(u8& r) {
    u8 c = r & 1;
    r = u8(r >> 1 | flagC << 7);
    flagC = c;
    SHIFT_FLAGS(r);
}

void Z80::SLA_R(u8& r) {
    flagC = r >> 7;
    r = u8(r << 1);
    SHIFT_FLAGS(r);
}

void Z80::SRA_R(u8& r) {
    flagC = r & 1;
    // Bit 7 is copied back to keep the sign: 0x82 becomes 0xC1.
    r = u8((r >> 1) | (r & 0x80));
    SHIFT_FLAGS(r);
}

void Z80::SLL_R(u8& r) {
    flagC = r >> 7;
    // Shifts a 1 into bit 0, the one difference from SLA_R: 0x80 becomes 0x01 with carry set.
    r = u8(r << 1 | 1);
    SHIFT_FLAGS(r);
}

void Z80::SRL_R(u8& r) {
    flagC = r & 1;
    r = u8(r >> 1);
    SHIFT_FLAGS(r);
}

void Z80::ShiftOp(int op, u8& r) {
    switch (op) {
    case 0: RLC_R(r); break;
    case 1: RRC_R(r); break;
    case 2: RL_R(r); break;
    case 3: RR_R(r); break;
    case 4: SLA_R(r); break;
    case 5: SRA_R(r); break;
    case 6: SLL_R(r); break;
    default: SRL_R(r); break;
    }
}

// Flags 3 and 5 come from v: the register itself, or the byte whose bits the silicon
// shows for the memory forms (high byte of MEMPTR or of IX+d).
void Z80::BIT_x_R(int bit, u8 v, u8 xy) {
    u8 tested = v & (1 << bit);
    flagZ = flagPV = tested == 0;
    // S can be set only by a test of bit 7 that finds it set; PV simply mirrors Z.
    flagS = bit == 7 && tested;
    flagH = 1;
    flagN = 0;
    flag5 = (xy >> 5) & 1;
    flag3 = (xy >> 3) & 1;
}

// Computes 0 - A through SUB_v, so the flags follow: A = 0 leaves carry clear, and A = 0x80 stays
// 0x80 with PV set.
void Z80::NEG() {
    u8 v = A;
    A = 0;
    SUB_v(v);
}

// Corrects A after a BCD addition or subtraction, with N choosing the direction. 0x15 + 0x27
// leaves 0x3C, whose low digit exceeds 9, so 6 is added to give 0x42. A carry that was set on
// entry stays set.
void Z80::DAA() {
    u8 a = A;
    u8 add = 0;
    u8 carry = flagC;
    if (flagH || (a & 15) > 9) add = 0x06;
    if (carry || a > 0x99) {
        add |= 0x60;
        carry = 1;
    }
    if (flagN) {
        flagH = flagH && (a & 15) <= 5;
        A = u8(a - add);
    } else {
        flagH = (a & 15) > 9;
        A = u8(a + add);
    }
    flagC = carry;
    SetSZ53(A);
    flagPV = Parity(A);
}

u8 Z80::Parity(u8 v) { return kParity.v[v]; }
