/*
 * Assembles one instruction at a time and compares the machine code, or the error text, with a
 * table. EncoderBytes wants success and exact bytes; EncoderErrors wants one error and also checks
 * the bytes emitted in spite of it. Errors are of two kinds: a form error, where the operands fit
 * no instruction, emits nothing, while a value error still emits a truncated byte, which keeps the
 * instruction's length. The last two tests use whole programs to show which pass reports and where
 * operand parsing stops.
 */
#include <gtest/gtest.h>

#include "asm_helpers.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

struct BytesCase {
    const char* source;
    const char* bytes;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of
// BytesCase. It makes a failing row show its source; without it the struct would print as raw
// bytes.
inline void PrintTo(const BytesCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class EncoderBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(EncoderBytes, Encodes) {
    const auto r = assemble(std::string(" ") + GetParam().source + "\n");
    EXPECT_TRUE(r.ok) << GetParam().source << ": " << messagesOf(r);
    EXPECT_EQ(hex(bytesOf(r)), GetParam().bytes) << GetParam().source;
}

// Relative jumps count from the byte after the two-byte instruction: JR $ gives -2, &FE, and the
// limits are $+129 (127, &7F) and $-126 (-128, &80). After an index prefix and CB the displacement
// comes before the last opcode byte, so BIT 7,(IX+2) ends in 02 7E. LD (HL),300 and XOR 300
// succeed with the low byte &2C, unlike LD A,300 in the error table. JP (&1234) and CALL (&10)
// ignore the parentheses, and the last row shows that case and spacing do not matter.
INSTANTIATE_TEST_SUITE_P(
    Forms, EncoderBytes,
    ::testing::Values(
        BytesCase{"ld a,b", "78"}, BytesCase{"ld (ix+5),&12", "DD 36 05 12"}, BytesCase{"ld (iy-1),a", "FD 77 FF"},
        BytesCase{"ld ixh,&20", "DD 26 20"}, BytesCase{"ld ixl,ixh", "DD 6C"}, BytesCase{"ld xh,a", "DD 67"},
        BytesCase{"ld hy,ly", "FD 65"}, BytesCase{"ld a,-128", "3E 80"}, BytesCase{"ld (hl),300", "36 2C"},
        BytesCase{"ld a,(1+2)", "3A 03 00"}, BytesCase{"ld a,(ix-5+2)", "DD 7E F9"}, BytesCase{"ld a,(ix)", "DD 7E 00"},
        BytesCase{"ld a,\"A\"", "3E 41"}, BytesCase{"ld a,i", "ED 57"}, BytesCase{"ld r,a", "ED 4F"},
        BytesCase{"ld sp,iy", "FD F9"}, BytesCase{"ld sp,hl", "F9"}, BytesCase{"ld (&1234),ix", "DD 22 34 12"},
        BytesCase{"ld iy,(&10)", "FD 2A 10 00"}, BytesCase{"ld (&10),sp", "ED 73 10 00"},
        BytesCase{"ld de,(&10)", "ED 5B 10 00"}, BytesCase{"ld hl,(&10)", "2A 10 00"}, BytesCase{"ld (de),a", "12"},
        BytesCase{"ld a,(bc)", "0A"}, BytesCase{"ld bc,&1234", "01 34 12"}, BytesCase{"ld hl,-1", "21 FF FF"},
        BytesCase{"jp c,&1234", "DA 34 12"}, BytesCase{"jp m,0", "FA 00 00"}, BytesCase{"jr c,$", "38 FE"},
        BytesCase{"jr $+129", "18 7F"}, BytesCase{"djnz $-126", "10 80"}, BytesCase{"jp (ix+0)", "DD E9"},
        BytesCase{"jp (iy)", "FD E9"}, BytesCase{"jp (hl)", "E9"}, BytesCase{"jp (&1234)", "C3 34 12"},
        BytesCase{"call (&10)", "CD 10 00"}, BytesCase{"call po,1", "E4 01 00"}, BytesCase{"ret c", "D8"},
        BytesCase{"ret", "C9"}, BytesCase{"ex hl,de", "EB"}, BytesCase{"ex de,hl", "EB"}, BytesCase{"ex af,af'", "08"},
        BytesCase{"ex (sp),ix", "DD E3"}, BytesCase{"add a,b", "80"}, BytesCase{"add b", "80"},
        BytesCase{"sub a,c", "91"}, BytesCase{"add ix,ix", "DD 29"}, BytesCase{"add iy,sp", "FD 39"},
        BytesCase{"adc hl,sp", "ED 7A"}, BytesCase{"sbc hl,bc", "ED 42"}, BytesCase{"cp (iy-128)", "FD BE 80"},
        BytesCase{"and ixh", "DD A4"}, BytesCase{"xor 300", "EE 2C"}, BytesCase{"in a,(c)", "ED 78"},
        BytesCase{"in a,(&f4)", "DB F4"}, BytesCase{"out (c),a", "ED 79"}, BytesCase{"out (1),a", "D3 01"},
        BytesCase{"rst &38", "FF"}, BytesCase{"im 2", "ED 5E"}, BytesCase{"im 0", "ED 46"},
        BytesCase{"sll (hl)", "CB 36"}, BytesCase{"bit 7,(ix+2)", "DD CB 02 7E"}, BytesCase{"set 0,a", "CB C7"},
        BytesCase{"res 3,(iy+1)", "FD CB 01 9E"}, BytesCase{"rr (ix+127)", "DD CB 7F 1E"},
        BytesCase{"push af", "F5"}, BytesCase{"pop iy", "FD E1"}, BytesCase{"inc ixl", "DD 2C"},
        BytesCase{"dec (iy+3)", "FD 35 03"}, BytesCase{"inc sp", "33"}, BytesCase{"dec ix", "DD 2B"},
        BytesCase{"otdr", "ED BB"}, BytesCase{"halt : nop", "76 00"}, BytesCase{"LD A , ( IX + 1 )", "DD 7E 01"}));

struct ErrorCase {
    const char* source;
    const char* message;
    const char* bytes; // emitted anyway (value errors), else empty
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class EncoderErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(EncoderErrors, Reports) {
    const auto r = assemble(std::string("\n ") + GetParam().source + "\n");
    EXPECT_FALSE(r.ok);
    // The whole message list is compared, so the row also fails when both passes report the same
    // error.
    EXPECT_EQ(messagesOf(r), std::string("2:E:") + GetParam().message) << GetParam().source;
    EXPECT_EQ(hex(bytesOf(r)), GetParam().bytes) << GetParam().source;
}

// A value error emits the low byte of the value: LD A,300 gives &2C, and -129 gives &7F. JR $+130
// would need 130 - 2 = 128, one past the limit, and is emitted as &80; DJNZ $-127 needs -129 and
// is emitted as &7F. In LD HL,M the M is taken as a condition, so the row expects an operand
// error, not an undefined symbol. Halves of IX and IY cannot be mixed because one prefix byte
// picks the index register for the whole instruction.
INSTANTIATE_TEST_SUITE_P(
    Messages, EncoderErrors,
    ::testing::Values(
        ErrorCase{"nop 1", "NOP takes no operands", ""}, ErrorCase{"x: foo", "Unknown mnemonic 'foo'", ""},
        ErrorCase{"ld a,(ix+1", "Expected ')'", ""}, ErrorCase{"ld a", "LD requires 2 operands", ""},
        ErrorCase{"ld hl,m", "Invalid LD operands", ""}, ErrorCase{"ld i,5", "Invalid LD destination", ""},
        ErrorCase{"ld af,1", "Invalid LD destination", ""}, ErrorCase{"ld (1),af", "Invalid LD source", ""},
        ErrorCase{"ld i,(hl)", "Invalid LD", ""}, ErrorCase{"ld ixh,iyl", "Cannot mix IX and IY halves", ""},
        ErrorCase{"ld ixh,(hl)", "Cannot use IX/IY half with (HL)", ""},
        ErrorCase{"ld (hl),iyl", "Cannot use IX/IY half with (HL)", ""},
        ErrorCase{"ld ixh,(ix+1)", "Cannot use IX/IY half with (IX+d)/(IY+d)", ""},
        ErrorCase{"ld a,300", "8-bit immediate out of range: 300", "3E 2C"},
        ErrorCase{"ld ixl,-129", "8-bit immediate out of range: -129", "DD 2E 7F"},
        ErrorCase{"ld a,(ix+128)", "Displacement out of range", "DD 7E 80"},
        ErrorCase{"inc (iy-129)", "Displacement out of range", "FD 34 7F"},
        ErrorCase{"bit 1,(ix+200)", "Displacement out of range", "DD CB C8 4E"},
        ErrorCase{"jp (bc)", "Invalid JP operand", ""}, ErrorCase{"jp nz,(hl)", "Invalid JP operands", ""},
        ErrorCase{"jr pe,0", "JR only supports NZ/Z/NC/C", ""}, ErrorCase{"jr a,0", "Invalid JR operands", ""},
        ErrorCase{"jr (hl)", "JR requires an address", ""},
        ErrorCase{"jr $+130", "JR out of range (displacement 128)", "18 80"},
        ErrorCase{"djnz", "DJNZ requires an address", ""},
        ErrorCase{"djnz $-127", "DJNZ out of range (displacement -129)", "10 7F"},
        ErrorCase{"call (hl)", "Invalid CALL operands", ""}, ErrorCase{"ret 5", "Invalid RET operands", ""},
        ErrorCase{"rst 7", "RST target must be 0/8/16/24/32/40/48/56", ""},
        ErrorCase{"rst a", "RST requires a constant", ""}, ErrorCase{"push sp", "PUSH/POP: invalid register", ""},
        ErrorCase{"pop af'", "PUSH/POP: invalid register", ""},
        ErrorCase{"pop a", "PUSH/POP requires a 16-bit register", ""},
        ErrorCase{"inc i", "Invalid INC/DEC operand", ""}, ErrorCase{"dec af", "INC/DEC: invalid register", ""},
        ErrorCase{"inc a,b", "INC/DEC requires 1 operand", ""}, ErrorCase{"add hl,ix", "ADD HL: invalid source", ""},
        ErrorCase{"add hl,a", "ADD HL, rr requires 16-bit source", ""},
        ErrorCase{"add ix,hl", "ADD IX/IY: invalid source", ""}, ErrorCase{"add iy,ix", "ADD IX/IY: invalid source", ""},
        ErrorCase{"adc hl,af", "ADC HL: invalid source", ""}, ErrorCase{"sbc hl,1", "SBC HL: invalid source", ""},
        ErrorCase{"add bc,a", "Invalid ALU operands", ""}, ErrorCase{"and i", "Invalid ALU operand", ""},
        ErrorCase{"in ixh,(c)", "Invalid IN destination", ""}, ErrorCase{"in b,(5)", "Invalid IN operands", ""},
        ErrorCase{"in a", "IN requires 2 operands", ""}, ErrorCase{"out (c),r", "Invalid OUT source", ""},
        ErrorCase{"out (c),0", "Invalid OUT operands", ""}, ErrorCase{"out (c)", "OUT requires 2 operands", ""},
        ErrorCase{"ex af,af", "Invalid EX operands", ""}, ErrorCase{"ex de", "EX requires 2 operands", ""},
        ErrorCase{"im 3", "IM must be 0, 1, or 2", ""}, ErrorCase{"im a", "IM requires 0/1/2", ""},
        ErrorCase{"rlc a,b", "Rotate/shift requires 1 operand", ""}, ErrorCase{"srl 5", "Invalid operand", ""},
        ErrorCase{"bit 8,a", "Bit number must be 0..7", ""},
        ErrorCase{"set 1", "BIT/RES/SET requires bit number and operand", ""}));

// Operand mixes a Z80 cannot encode as written: the index prefix would change the meaning.
INSTANTIATE_TEST_SUITE_P(
    IndexHalfMixes, EncoderErrors,
    ::testing::Values(ErrorCase{"ld h,ixl", "Invalid LD operands", ""}, ErrorCase{"ld ixh,l", "Invalid LD operands", ""},
                      ErrorCase{"ld l,iyh", "Invalid LD operands", ""}, ErrorCase{"ld iyl,h", "Invalid LD operands", ""},
                      ErrorCase{"rlc ixh", "Invalid operand", ""}, ErrorCase{"sll iyl", "Invalid operand", ""},
                      ErrorCase{"bit 0,ixl", "Invalid operand", ""}, ErrorCase{"set 7,hy", "Invalid operand", ""},
                      ErrorCase{"jp (ix+3)", "Invalid JP operand", ""}, ErrorCase{"jp (iy-1)", "Invalid JP operand", ""}));

TEST(EncoderPasses, RangeErrorsOnlyInPassTwo) {
    // In pass 1 the forward target counts as 0, which is in range; only pass 2 reports.
    auto r = assemble(" jr far\n ds 200\nfar: djnz back\n ds 130\nback: nop\n");
    // JR ends at 2 and far is at 202, a displacement of 200. DJNZ at 202 ends at 204 and back is
    // at 334, so 130. The number before E is the source line, not the pass.
    EXPECT_EQ(messagesOf(r), "1:E:JR out of range (displacement 200) | 3:E:DJNZ out of range (displacement 130)");
    // Segments are present because pass 2 ran; after a pass 1 error they stay empty.
    EXPECT_FALSE(r.segments.isEmpty());
    // A form error stops after pass 1 even with a forward reference in it.
    r = assemble(" rst later\nlater equ 1\n");
    EXPECT_EQ(messagesOf(r), "1:E:RST target must be 0/8/16/24/32/40/48/56");
    // A displacement that only pass 2 knows is checked there.
    r = assemble(" jp (ix+d)\nd equ 2\n");
    // JP accepts an index register with displacement 0, as in JP (IX+0), because the Z80 has no
    // displaced form; here d turns out to be 2.
    EXPECT_EQ(messagesOf(r), "1:E:Invalid JP operand");
}

TEST(EncoderOperands, LeftoverTokensStartAnError) {
    // The indirect (3) is the operand; "*3" is left for the line parser.
    const auto r = assemble(" ld a,(1+2)*3\n");
    // LD takes its operand as memory address 3 and is complete, so the statement parser meets *
    // where a new statement should start.
    EXPECT_EQ(messagesOf(r), "1:E:Expected mnemonic or directive");
}

} // namespace
