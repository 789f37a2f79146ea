/*
 * Tests expression evaluation. The eval() helper lexes a text, sets the pass and two symbols in a
 * Core and calls parseLogicOr() directly, so values and messages can be checked without assembling
 * a program. Values are 64-bit and wrap around. The pass matters: an unknown name is quiet in pass
 * 1 and an error in pass 2, while a missing operand or parenthesis is reported in pass 1 already.
 * The last two tests go through assemble(), where addresses and forward references come into play.
 */
#include <limits>

#include <gtest/gtest.h>

#include "asm_helpers.h"

using asmtest::assemble;
using asmtest::bytesOf;
using asmtest::messagesOf;

namespace {

struct Eval {
    qint64 value = 0;
    // False when a name or operand could not be resolved; a division by zero still counts as
    // known, with value 0.
    bool known = false;
    std::string messages;
    int next = 0; // index of the first token not consumed
};

// Runs the expression parser alone over one text in the given pass.
Eval eval(const std::string& text, int pass = 2, const vasm::MemoryReadCallback& mem = {}) {
    vasm::Core core;
    vasm::Lexer lx;
    lx.source = QString::fromStdString(text);
    QString err;
    int line = 0;
    core.tokens = lx.all(&err, &line);
    EXPECT_TRUE(err.isEmpty()) << text;
    core.pass = pass;
    core.readMemory = mem;
    core.symbols.insert("ten", 10);
    core.symbols.insert("big", std::numeric_limits<qint64>::max());
    const vasm::ExprValue v = core.parseLogicOr();
    Eval e{v.value, v.known, {}, core.index};
    for (const auto& m : core.messages) {
        if (!e.messages.empty()) e.messages += " | ";
        e.messages += std::to_string(m.line) + (m.isError ? ":E:" : ":I:") + m.text.toStdString();
    }
    return e;
}

struct ValueCase {
    const char* text;
    qint64 value;
};

inline void PrintTo(const ValueCase& c, std::ostream* os) { *os << asmtest::printable(c.text); }

class ExprValues : public ::testing::TestWithParam<ValueCase> {};

// Messages are not compared here, so 10 / 0 passes with its value 0; ExprMessages checks the error
// text.
TEST_P(ExprValues, Computes) {
    const Eval e = eval(GetParam().text);
    EXPECT_EQ(e.value, GetParam().value) << GetParam().text;
    EXPECT_TRUE(e.known);
}

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// 1 SHL 4 + 1 is 16 + 1 = 17, but 1 << 4 + 1 is 1 << 5 = 32: the word binds tighter than +, the
// symbol looser. Comparison binds tighter than |, so 1 | 2 = 2 is 1 | 1. In 7 &3 the &3 is read as
// a hex number, not an AND, and the expression ends after 7. Operators of equal rank group from
// the left: ten * 2 mod 7 is 20 mod 7 = 6.
INSTANTIATE_TEST_SUITE_P(
    Precedence, ExprValues,
    ::testing::Values(ValueCase{"2+3*4", 14}, ValueCase{"(2+3)*4", 20}, ValueCase{"1 SHL 4 + 1", 17},
                      ValueCase{"1 << 4 + 1", 32}, ValueCase{"7 AND 3 OR 8", 11}, ValueCase{"7 &3", 7},
                      ValueCase{"1 + 2 = 3", 1}, ValueCase{"1 | 2 = 2", 1}, ValueCase{"8 - 3 - 2", 3},
                      ValueCase{"100 / 10 / 5", 2}, ValueCase{"1 || 0 | 0", 1}, ValueCase{"3 ^ 1 | 4", 6},
                      ValueCase{"2 < 3 = 1", 1}, ValueCase{"ten * 2 mod 7", 6}));

// Shift counts use their low six bits: 65 acts as 1, 68 as 4, and -1 as 63, which sets the sign
// bit and gives kMin. Right shifts keep the sign. Sums and products wrap, 2^62 * 4 being 0. The
// smallest value divided by -1 does not fit in 64 bits and is undefined in C++, so the evaluator
// must treat it apart.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExprValues,
    ::testing::Values(ValueCase{"big + 1", kMin}, ValueCase{"-big - 1 - 1", kMax},
                      ValueCase{"4611686018427387904 * 4", 0}, ValueCase{"-(-big - 1)", kMin},
                      ValueCase{"-7 / 2", -3}, ValueCase{"-7 % 2", -1}, ValueCase{"7 mod -2", 1},
                      ValueCase{"(-big-1) / -1", kMin}, ValueCase{"(-big-1) % -1", 0}, ValueCase{"10 / 0", 0},
                      ValueCase{"10 % 0", 0}, ValueCase{"10 mod 0", 0}, ValueCase{"-1 >> 1", -1},
                      ValueCase{"-8 SHR 1", -4}, ValueCase{"1 << 64", 1}, ValueCase{"1 << 65", 2},
                      ValueCase{"1 << -1", kMin}, ValueCase{"256 >> 68", 16}, ValueCase{"1 shl 63", kMin}));

// NOT flips all bits, so NOT 0 is -1, while ! gives 0 or 1. Comparisons give 1 for true, and ||
// reduces 7 to 1.
INSTANTIATE_TEST_SUITE_P(
    LogicAndPrefixes, ExprValues,
    ::testing::Values(ValueCase{"5 = 5", 1}, ValueCase{"5 == 5", 1}, ValueCase{"5 <> 6", 1}, ValueCase{"5 != 6", 1},
                      ValueCase{"3 < 2", 0}, ValueCase{"-1 < 0", 1}, ValueCase{"2 >= 2", 1}, ValueCase{"2 <= 1", 0},
                      ValueCase{"3 > 2", 1}, ValueCase{"0 || 0", 0}, ValueCase{"0 || 7", 1},
                      ValueCase{"5 | 2", 7}, ValueCase{"6 ^ 3", 5}, ValueCase{"12 and 10", 8},
                      ValueCase{"12 xor 10", 6}, ValueCase{"12 or 3", 15}, ValueCase{"NOT 0", -1},
                      ValueCase{"!0", 1}, ValueCase{"!5", 0}, ValueCase{"- - 5", 5}, ValueCase{"~ ~ 7", 7},
                      ValueCase{"+5", 5}, ValueCase{"-(3)", -3}, ValueCase{"not not 3", 3},
                      ValueCase{"\"AB\"", 65}, ValueCase{"''", 0}, ValueCase{"'A' + 1", 66}));

struct MessageCase {
    const char* text;
    int pass;
    bool known;
    const char* messages;
};

inline void PrintTo(const MessageCase& c, std::ostream* os) { *os << "pass " << c.pass << ": " << asmtest::printable(c.text); }

class ExprMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ExprMessages, Reports) {
    const Eval e = eval(GetParam().text, GetParam().pass);
    EXPECT_EQ(e.messages, GetParam().messages) << GetParam().text;
    EXPECT_EQ(e.known, GetParam().known) << GetParam().text;
}

// A malformed memory() call stays quiet in pass 1 and yields a known value. In pass 2 one call can
// give two messages, the missing ')' and then the notice that no callback was set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExprMessages,
    ::testing::Values(MessageCase{"later + 1", 1, false, ""},
                      MessageCase{"later + 1", 2, false, "1:E:Undefined symbol 'later'"},
                      MessageCase{"10 / 0", 1, true, ""},
                      MessageCase{"10 / 0", 2, true, "1:E:Division by zero"},
                      MessageCase{"10 % 0", 2, true, "1:E:Modulo by zero"},
                      MessageCase{"10 MOD 0", 2, true, "1:E:Modulo by zero"},
                      MessageCase{"1 +", 1, false, "1:E:Expected expression"},
                      MessageCase{",", 2, false, "1:E:Expected expression"},
                      MessageCase{"(1+2", 1, true, "1:E:Expected ')'"},
                      MessageCase{"memory 5", 1, true, ""},
                      MessageCase{"memory 5", 2, true, "1:E:memory(): expected '('"},
                      MessageCase{"memory(5", 2, true, "1:E:memory(): expected ')' | 1:I:memory(): no memory backend; returning 0"},
                      MessageCase{"memory(&C000)", 1, true, ""},
                      MessageCase{"checksum(1,(2),3) + 1", 2, true, "1:I:checksum(): not implemented; returning 0"},
                      MessageCase{"relocate_count", 2, true, "1:I:relocate_count: not implemented; returning 0"},
                      MessageCase{"relocate_size", 1, true, ""}));

TEST(ExprMemory, ReadsWordThroughCallbackWithTarget) {
    int seenUpper = 0;
    // The address is cut to 16 bits, &1C001 to &C001. The low byte comes from there, &134 masked
    // to &34, and the high byte &12 from the next address, which makes &1234.
    const Eval e = eval("memory(&1C000 + 1)", 1, [&](int addr, int, int upper, int) {
        seenUpper = upper;
        return addr == 0xC001 ? 0x134 : addr == 0xC002 ? 0x12 : 0; // only the low byte counts
    });
    EXPECT_EQ(e.value, 0x1234);
    EXPECT_EQ(seenUpper, -1);
    // The word read wraps at the end of the address space.
    const Eval w = eval("memory(&FFFF)", 2, [](int addr, int, int, int) { return addr == 0 ? 0xAB : 0xCD; });
    EXPECT_EQ(w.value, 0xABCD);
}

TEST(ExprNesting, DeepNestingIsAnErrorNotACrash) {
    const std::string parens = std::string(5000, '(') + "1" + std::string(5000, ')');
    Eval e = eval(parens);
    // The limit must act before the call stack runs out. Exact equality also means that the
    // abandoned levels add no complaints of their own about missing parentheses.
    EXPECT_EQ(e.messages, "1:E:Expression too deeply nested");
    e = eval(std::string(100000, '-') + "1");
    EXPECT_EQ(e.messages, "1:E:Expression too deeply nested");
    // Moderate nesting is fine.
    e = eval(std::string(100, '(') + "7" + std::string(100, ')'));
    EXPECT_EQ(e.value, 7);
    EXPECT_EQ(e.messages, "");
}

TEST(ExprInProgram, CurrentAndOutputAddress) {
    const auto r = assemble("org &4000,&8000\n dw $, @\n dw $ + 1\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    // $ is &4000 for the first word; @ is read two bytes on, at &8002; the next line starts at
    // &4004, and + 1 gives &4005.
    EXPECT_EQ(asmtest::hex(bytesOf(r)), "00 40 02 80 05 40"); // each item sees the address of its own bytes
}

TEST(ExprInProgram, ForwardReferencesAndUndefinedSymbols) {
    // A forward reference is quiet; a name never defined is reported once per use in pass 2.
    auto r = assemble(" jp later\n ld a,count/2\nlater: nop\ncount equ 10\n");
    ASSERT_TRUE(r.ok) << messagesOf(r);
    EXPECT_EQ(asmtest::hex(bytesOf(r)), "C3 05 00 3E 05 00");
    r = assemble(" nop\n dw nowhere,1\n\n db nowhere\n");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(messagesOf(r), "2:E:Undefined symbol 'nowhere' | 4:E:Undefined symbol 'nowhere'");
    EXPECT_FALSE(r.segments.isEmpty()); // pass 2 ran: the error is a pass-2 one
}

} // namespace
