/*
 * Runs short sources of data, layout and symbol directives through assemble() and compares the
 * emitted bytes and the messages as text. One parameterised test serves four tables and checks
 * both in each row. Messages read line:E:text for errors and line:I:text for information. RUN and
 * ORG have their own tests, as their effect shows in result fields.
 */
#include <gtest/gtest.h>

#include "asm_helpers.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

using DirCase = asmtest::SourceCase;

class Directives : public ::testing::TestWithParam<DirCase> {};

TEST_P(Directives, BytesAndMessages) {
    const auto r = assemble(GetParam().source);
    EXPECT_EQ(hex(bytesOf(r)), GetParam().bytes);
    EXPECT_EQ(messagesOf(r), GetParam().messages);
}

// In 'AB'+1 the string counts as its first character, 65 + 1 = &42. STR sets bit 7 of an item's
// last byte, so &42 becomes &C2. Words keep 16 bits, low byte first: &12345 gives 45 23. ALIGN 4
// at address 5 pads three bytes to reach 8.
INSTANTIATE_TEST_SUITE_P(
    Data, Directives,
    ::testing::Values(DirCase{" db 'AB',0\n", "41 42 00", ""}, DirCase{" db 'AB'+1\n", "42", ""},
                      DirCase{" defb \"\",1 : defm 'xy' : text 3 : byte -1\n", "01 78 79 03 FF", ""},
                      DirCase{" str 'AB' : str 1, \"C\"\n", "41 C2 81 C3", ""},
                      DirCase{" dw &1234, -1 : defw 1 : word &12345\n", "34 12 FF FF 01 00 45 23", ""},
                      DirCase{" ds 3,&FF\n ds 0\n", "FF FF FF", ""},
                      DirCase{" org 5\n align 4\n db 1\n", "00 00 00 01", ""},
                      DirCase{" brk\n", "F7", ""}));

// DS and ALIGN refuse a forward name because their size moves the addresses after them. Repeating
// EQU is an error even with the same value. A failed ASSERT leaves the following &01 in the
// output.
INSTANTIATE_TEST_SUITE_P(
    Errors, Directives,
    ::testing::Values(DirCase{" ds -1\n", "", "1:E:DS count out of range: -1 (pc=&0)"},
                      DirCase{" org &4000\n defs 65537\n", "", "2:E:DS count out of range: 65537 (pc=&4000)"},
                      DirCase{" ds later\nlater equ 1\n", "", "1:E:DS size must be known in pass 1"},
                      DirCase{" align 0\n", "", "1:E:ALIGN value must be positive"},
                      DirCase{" align n\nn equ 2\n", "", "1:E:ALIGN value must be known in pass 1"},
                      DirCase{"x equ 1\nx equ 1\n", "", "2:E:Duplicate symbol 'x'"},
                      DirCase{"x: nop\nx: nop\n", "", "2:E:Duplicate symbol 'x'"},
                      DirCase{" db 1 2\n", "", "1:E:Expected mnemonic or directive"},
                      DirCase{"label 5\n", "", "1:E:Expected mnemonic or directive after label"},
                      DirCase{" let 5 = 1\n", "", "1:E:LET: expected symbol name"},
                      DirCase{" let x 1\n", "", "1:E:LET: expected '='"},
                      DirCase{" assert 1\n assert 0\n db 1\n", "01", "2:E:ASSERT failed"},
                      DirCase{" equ 5\n", "", "1:E:Unknown mnemonic 'equ'"}));

// A label may be repeated while its address is unchanged, as both x are 0 here. LET can change a
// value midway, and each DB takes the one in force.
INSTANTIATE_TEST_SUITE_P(
    Symbols, Directives,
    ::testing::Values(DirCase{"x:\nx: nop\n dw x\n", "00 00 00", ""},
                      DirCase{" let x = 1\n db x\n let x = 2\n db x\n", "01 02", ""},
                      DirCase{"a defl 3\nb = 4\nc == 5\n db a,b,c\n", "03 04 05", ""},
                      DirCase{"label: nop\nother nop\nonly:\n dw only\n", "00 00 02 00", ""},
                      DirCase{" db fwd\nfwd equ 7\n", "07", ""}));

// In PRINT, $name gives hex and &name decimal. An unknown name and a lone & stay as written.
INSTANTIATE_TEST_SUITE_P(
    Infos, Directives,
    ::testing::Values(DirCase{"start equ &4000\nend2 equ 16400\n print 'start=$start, end=&end2 $none &'\n", "",
                              "3:I:start=4000, end=16400 $none &"},
                      DirCase{" print 1, 'ab', -2*3\n", "", "1:I:1 | 1:I:ab | 1:I:-6"},
                      DirCase{" charset 1,2\n relocate_start\n", "",
                              "1:I:CHARSET: directive not implemented; ignored | 2:I:RELOCATE_START: directive not "
                              "implemented; ignored"},
                      DirCase{" list\n nolist whatever 1 2\n nop\n", "00", ""}));

TEST(DirectiveRun, RecordsAddressAndBreak) {
    auto r = assemble(" run &4000,&4010\n");
    EXPECT_TRUE(r.hasRun);
    EXPECT_EQ(r.runAddress, 0x4000);
    EXPECT_EQ(r.breakAddress, 0x4010);
    // Addresses keep their low 16 bits, and a missing break address reads as kNoAddress.
    r = assemble(" run &14000\n");
    EXPECT_EQ(r.runAddress, 0x4000);
    EXPECT_EQ(r.breakAddress, vasm::kNoAddress);
}

TEST(DirectiveOrg, SetsBothAddresses) {
    // The second ORG gives no output address, so that follows the new address and the earlier
    // difference ends.
    const auto r = assemble(" org &4000,&8000\n db 1\n org &5000\n db 2\n");
    ASSERT_EQ(r.segments.size(), 2);
    EXPECT_EQ(r.segments[0].address, 0x4000);
    EXPECT_EQ(r.segments[0].outputAddress, 0x8000);
    EXPECT_EQ(r.segments[1].address, 0x5000);
    EXPECT_EQ(r.segments[1].outputAddress, 0x5000);
}

} // namespace
