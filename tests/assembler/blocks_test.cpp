/*
 * Assembles short sources with conditionals, macros and loops and compares the emitted bytes and
 * the messages with fixed text. One test body serves the three tables: a row's source goes through
 * assemble(), then bytesOf() with hex() and messagesOf() turn the result into the two strings to
 * compare. Each assemble() call builds its own core, so rows share no symbols or macros and can
 * run in any order. Two separate tests at the end cover runaway recursion and a leftover name
 * after a loop.
 */
#include <gtest/gtest.h>

#include "asm_helpers.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::hex;
using asmtest::messagesOf;

namespace {

using BlockCase = asmtest::SourceCase;

class Blocks : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Blocks, BytesAndMessages) {
    const auto r = assemble(GetParam().source);
    // Segment borders do not show in this text: segments holding 01 and 02 read "01 02", just as
    // one segment would.
    EXPECT_EQ(hex(bytesOf(r)), GetParam().bytes);
    EXPECT_EQ(messagesOf(r), GetParam().messages);
}

// Only the first true branch counts. In the third row 2-2 gives 0, so the next ELSEIF is taken and
// 03 comes out. An ELSEIF after a taken branch is not evaluated, so "elseif nowhere" reports no
// undefined symbol. Inside a skipped block even a true inner ELSEIF stays inactive, which leaves
// just 04.
INSTANTIATE_TEST_SUITE_P(
    Conditionals, Blocks,
    ::testing::Values(
        BlockCase{"if 0\n db 1\nelse\n db 2\nendif\n", "02", ""},
        BlockCase{"if 1\n db 1\nelseif 1\n db 2\nelse\n db 3\nendif\n", "01", ""},
        BlockCase{"if 0\n db 1\nelseif 2-2\n db 2\nelseif 1\n db 3\nelse\n db 4\nendif\n", "03", ""},
        BlockCase{"ifnot 0\n db 1\nendif\nifnot 5\n db 2\nendif\n", "01", ""},
        BlockCase{"if 0\n if 1\n db 1\n else\n db 2\n endif\nelse\n db 3\nendif\n", "03", ""},
        BlockCase{"if 0\n if 0\n db 1\n elseif 1\n db 2\n else\n db 3\n endif\nendif\n db 4\n", "04", ""},
        BlockCase{"x equ 1\nifdef x\n db 1\nendif\nifndef x\n db 2\nendif\nifndef y\n db 3\nendif\n", "01 03", ""},
        // A symbol defined further down: skipped in pass 1, assembled in pass 2.
        BlockCase{" db 9\nifdef later\n db 1\nendif\nlater equ 1\n", "09 01", ""},
        BlockCase{"else\n", "", "1:E:ELSE without matching IF/IFDEF"},
        BlockCase{" nop\nelseif 1\n", "", "2:E:ELSEIF without matching IF/IFDEF"},
        BlockCase{"endif\n", "", "1:E:ENDIF without matching IF/IFDEF"},
        BlockCase{"ifdef 5\n db 1\nelse\n db 2\nendif\n", "", "1:E:IFDEF: expected symbol name"},
        BlockCase{"ifndef\n", "", "1:E:IFNDEF: expected symbol name | 1:E:IF without ENDIF"},
        BlockCase{"if 1\n db 1\n", "", "1:E:IF without ENDIF"},
        BlockCase{"l: ifdef x\n", "", "1:E:Unknown mnemonic 'ifdef'"},
        // The usual guard: conditions inside an inactive block give no diagnostics.
        BlockCase{"ifdef X\n if X = 2\n db 1\n elseif X / 0\n endif\n ifdef 5\n endif\nendif\n db 7\n", "07", ""},
        BlockCase{"if 1\n db 1\nelseif nowhere\n db 2\nendif\n", "01", ""},
        BlockCase{"if nowhere\nendif\n", "", "1:E:Undefined symbol 'nowhere'"}));

// A comma inside parentheses does not split arguments: (1,2) is one argument, so the failure comes
// from db and not from the argument count. A parameter without an argument keeps its name, which
// may then resolve to a symbol: b gives 09. With nested calls, outer 1 passes 1+1 to inner and
// emits 02.
INSTANTIATE_TEST_SUITE_P(
    Macros, Blocks,
    ::testing::Values(
        BlockCase{"macro m a, b\n db a, b\nmend\n m 1, 2\n", "01 02", ""},
        BlockCase{"macro m a, b\n db a\n dw b\nendm\n m (1,2), 3\n", "", "5:E:Expected ')' | 5:E:Expected mnemonic or directive"},
        BlockCase{"macro m a, b\n db a, b\nmend\n m (1), 3\n", "01 03", ""},
        BlockCase{"macro m a, b\n db a, b\nmend\n m 1, 2, 3\n", "", "4:E:MACRO 'm': too many arguments (3 given, 2 expected)"},
        BlockCase{"b equ 9\nmacro m a, b\n db a, b\nmend\n m 1\n", "01 09", ""},
        BlockCase{"macro m\n db 1\nmend\nmacro m\n db 2\nmend\n m\n", "", "4:E:MACRO 'm': duplicate definition"},
        BlockCase{"macro m\n db 1\n", "", "1:E:MACRO 'm': missing MEND"},
        BlockCase{"macro nop\n db 5\nmend\n nop\n", "05", ""},
        BlockCase{"macro twice x\n x\n x\nmend\n twice nop\n", "00 00", ""},
        BlockCase{"macro inner v\n db v\nmend\nmacro outer v\n inner v+1\nmend\nl: outer 1\n dw l\n", "02 00 00", ""},
        // A call before the definition is a label in pass 1 and a call in pass 2.
        BlockCase{" m\nmacro m\n db 1\nmend\n", "01", ""}));

// Each loop copy gets its own @-labels. After the two bytes of ld b,2 the djnz copies stand at 2
// and 4, so @l__1 and @l__2 emit 02 00 04 00. &100000001 would be 1 if cut to 32 bits, so the
// count must be checked at full width. The last row needs 900000 * 20 = 18000000 tokens.
INSTANTIATE_TEST_SUITE_P(
    Loops, Blocks,
    ::testing::Values(
        BlockCase{"repeat 3\n nop\nrend\n", "00 00 00", ""},
        BlockCase{"repeat 0\n nop\nrend\nrepeat -1\n nop\nrend\n db 1\n", "01", ""},
        BlockCase{"repeat 2\n repeat 2\n nop\n rend\nrend\n", "00 00 00 00", ""},
        BlockCase{"repeat 2\n db 1\nwend\nwhile 0\n nop\nrend\n", "01 01", ""},
        BlockCase{" ld b,2\nrepeat 2\n@l: djnz @l\nrend\n dw @l__1, @l__2\n", "06 02 10 FE 10 FE 02 00 04 00", ""},
        BlockCase{"n = 3\n", "", ""},
        BlockCase{" let n = 3\nwhile n > 0\n db n\n let n = n - 1\nwend\n", "03 02 01", ""},
        BlockCase{" let n = 2\nwhile n\n@x: db @x\n let n = n - 1\nwend\n", "00 01", ""},
        BlockCase{"while 0\n db 1\nwend\n db 2\n", "02", ""},
        BlockCase{"repeat 2\n nop\n", "", "1:E:missing REND"},
        BlockCase{" nop\nwhile 1\n nop\n", "", "2:E:missing WEND"},
        // Counts and first conditions must be known in pass 1, and stay bounded.
        BlockCase{"repeat cnt\n nop\nrend\ncnt equ 2\n", "", "1:E:REPEAT count must be known in pass 1"},
        BlockCase{"while flag\n nop\nwend\nflag equ 1\n", "", "1:E:WHILE condition must be known in pass 1"},
        BlockCase{"repeat &100000001\n nop\nrend\n", "", "1:E:REPEAT count out of range: 4294967297"},
        BlockCase{" nop\nwhile 1\nwend\n", "", "2:E:WHILE: more than 1000000 iterations (endless loop?)"},
        BlockCase{"repeat 900000\n ld a,1 : ld b,2 : ld c,3 : ld d,4\nrend\n", "",
                  "1:E:REPEAT: expansion too large (more than 10000000 tokens)"}));

TEST(Macros, SelfRecursionStopsAtTheLimit) {
    const auto r = assemble("macro m\n nop\n m\nmend\n m\n");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_EQ(r.messages[0].text.toStdString(), "MACRO 'm': expansion limit exceeded (recursive or runaway macro?)");
    EXPECT_EQ(r.messages[0].line, 3);
}

TEST(Loops, LeftoverOnTheLoopLineIsNotALabel) {
    const auto r = assemble(" let n = 1\nwhile n\n let n = 0\nwend\n db 1 z\n");
    EXPECT_EQ(messagesOf(r), "5:E:Expected mnemonic or directive");
}

} // namespace
