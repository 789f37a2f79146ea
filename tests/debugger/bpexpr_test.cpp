/*
 * Tests the breakpoint expression language through its two entry points: eval, which says whether
 * execution stops, and validate, which returns an error message or an empty string. A nonzero
 * value stops, and so do an empty text and a faulty one. The fixture replaces the global memory
 * pages and registers with known values before each test and puts the pages back afterwards. The
 * tests move from values and operators to error texts, nesting depth and random input.
 */
#include "bpexpr.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cpc.h"

namespace {

// A machine with four private memory pages and known registers.
class BpExprTest : public ::testing::Test {
protected:
    // The page pointers are saved before they are overwritten, because TearDown needs the old
    // ones. The registers get distinct values, so an expression that reads the wrong one gives a
    // wrong result.
    void SetUp() override {
        std::memcpy(savedPages, CPC::memPage, sizeof savedPages);
        for (int i = 0; i < 4; ++i) {
            pages[i].assign(CPC::kBlockSize, 0);
            CPC::memPage[i] = pages[i].data();
        }
        Z80& z = CPC::z80;
        z.A = 0x7F;
        z.B = 0x01, z.C = 0x02, z.D = 0x03, z.E = 0x04, z.H = 0x05, z.L = 0x06;
        z.IXH = 0x11, z.IXL = 0x22, z.IYH = 0x33, z.IYL = 0x44;
        z.A_ = 0xA1, z.F_ = 0xF1, z.B_ = 0xB1, z.C_ = 0xC1, z.D_ = 0xD1, z.E_ = 0xE1, z.H_ = 0x81, z.L_ = 0x91;
        z.R = 0x55, z.I = 0x66;
        z.PC = 0x1234, z.SP = 0xBFF0;
        // S, H, PV and C are set, which packs to 80 + 10 + 04 + 01 = 95 hex, the value the F and
        // AF cases expect.
        z.flagS = 1, z.flagZ = 0, z.flag5 = 0, z.flagH = 1, z.flag3 = 0, z.flagPV = 1, z.flagN = 0, z.flagC = 1;
    }
    // The pages vectors die with the fixture, so the global table must stop pointing into them
    // here.
    void TearDown() override {
        std::memcpy(CPC::memPage, savedPages, sizeof savedPages);
        Z80& z = CPC::z80;
        z.A = z.B = z.C = z.D = z.E = z.H = z.L = 0;
        z.flagS = z.flagZ = z.flag5 = z.flagH = z.flag3 = z.flagPV = z.flagN = z.flagC = 0;
    }
    std::vector<u8> pages[4];
    u8* savedPages[4] = {};
};

struct Case {
    const char* text;
    bool stops;
};

// Addresses are reduced to 16 bits: [-1] and [&1FFFF] both read FFFF, which is offset 3FFF of page
// 3. A bare value counts as a condition, so "A - 127" is 0 with A at 7F and does not stop.
TEST_F(BpExprTest, EvaluatesRegistersFlagsAndMemory) {
    pages[1][0] = 0x9C;          // 4000
    pages[3][0x3FFF] = 0x42;     // FFFF
    const Case cases[] = {
        {"", true}, {"   \t\n", true},
        {"A == &7F", true}, {"A == $7F", true}, {"A == #7F", true}, {"A == 0x7F", true}, {"A == 0X7f", true},
        {"A == &7E", false}, {"a == 127", true}, {"A", true}, {"A - 127", false},
        {"F == &95", true}, {"AF == &7F95", true},
        {"BC == &0102 && DE == &0304 && HL == &0506", true},
        {"IX == &1122 && IY == &3344 && IXH == &11 && IXL == &22 && IYH == &33 && IYL == &44", true},
        {"B == 1 && C == 2 && D == 3 && E == 4 && H == 5 && L == 6", true},
        {"AF' == &A1F1 && BC' == &B1C1 && DE' == &D1E1 && HL' == &8191", true},
        {"R == &55 && I == &66 && PC == &1234 && SP == &BFF0", true},
        {"FS == 1 && FZ == 0 && FH == 1 && FN == 0 && FC == 1", true},
        {"FP && fpv && FPV == 1", true},
        {"PC == &1234 && B != 0", true},
        {"BC > 100 && (A & &80)", false},
        {"[&4000] == &9C", true}, {"[&4000] != 0", true}, {"[-1] == &42", true}, {"[&1FFFF] == &42", true},
        {"--A == A", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BpExpr::eval(c.text), c.stops) << c.text;
        EXPECT_EQ(BpExpr::validate(c.text), "") << c.text;
    }
}

// Pure arithmetic, checked as "expr == expected" so the value itself is tested.
TEST_F(BpExprTest, ComputesOperatorsPrecedenceAndNumbers) {
    struct Arith {
        const char* expr;
        const char* expected;
    };
    // Division and remainder by zero give 0, and shift counts wrap at 64, so 1 << 65 is 2. Values
    // wrap in 64 bits: 18446744073709551617 is 2^64 + 1 and reads as 1. Unlike in C, "1 | 2 ^ 3"
    // is (1 | 2) ^ 3 = 0, where C would give 1 | (2 ^ 3) = 1.
    const Arith cases[] = {
        {"10 / 0", "0"}, {"10 % 0", "0"}, {"-7 / 2", "-3"}, {"-7 % 2", "-1"}, {"7 % -2", "1"},
        {"1 << 64", "1"}, {"1 << 65", "2"}, {"-8 >> 1", "-4"}, {"1 << 63 >> 63", "-1"},
        {"!5", "0"}, {"!0", "1"}, {"-!0", "-1"}, {"~0", "-1"}, {"-~0", "1"}, {"--5", "5"}, {"-(1+2)", "-3"},
        {"+-+5", "-5"}, {"1 + 2 * 3", "7"}, {"(1 + 2) * 3", "9"}, {"1 - 2 - 3", "-4"}, {"100 / 10 / 5", "2"},
        {"1 | 2 ^ 3", "0"}, {"(1 | 2) ^ 3", "0"}, {"6 & 3 | 8", "10"}, {"1 | 6 & 3", "3"},
        {"2 == 2 == 1", "1"}, {"1 < 2 == 1", "1"}, {"3 > 2 > 1", "0"}, {"2 <= 2", "1"}, {"2 >= 3", "0"},
        {"1 << 2 + 1", "8"}, {"1 + 1 < 3", "1"}, {"5 && 7", "1"}, {"0 || 9", "1"}, {"0 || 0", "0"},
        {"1 || 0 && 0", "1"}, {"(1 || 0) && 0", "0"}, {"-1 < 0", "1"}, {"&FFFFFFFFFFFFFFFF", "-1"},
        {"12H", "18"}, {"12h", "18"}, {"&X1010", "10"}, {"&x11", "3"}, {"0", "0"}, {"007", "7"},
        {"$ff", "255"}, {"#Ab", "171"}, {"0x10", "16"}, {"&1FFFFFFFFFFFFFFFF", "-1"},
        {"9223372036854775807 + 1", "-9223372036854775807 - 1"},
        {"(-9223372036854775807 - 1) / -1", "-9223372036854775807 - 1"},
        {"(-9223372036854775807 - 1) % -1", "0"}, {"(-9223372036854775807 - 1) * -1", "-9223372036854775807 - 1"},
        {"-(-9223372036854775807 - 1)", "-9223372036854775807 - 1"},
        {"18446744073709551617", "1"},
    };
    for (const Arith& c : cases) {
        // Both sides are bracketed so that the comparison cannot bind to a part of the tested
        // expression.
        std::string text = std::string("(") + c.expr + ") == (" + c.expected + ")";
        EXPECT_EQ(BpExpr::validate(text), "") << text;
        EXPECT_TRUE(BpExpr::eval(text)) << text;
        // An error also makes eval return true, so the equality alone could pass for the wrong
        // reason. The opposite comparison must come out false.
        std::string other = std::string("(") + c.expr + ") != (" + c.expected + ")";
        EXPECT_FALSE(BpExpr::eval(other)) << other;
    }
}

// After an operand "&" is bitwise and, so "A&80" masks with decimal 80, while a second "&" set
// apart by a space starts a hex number. "A&&80" is the logical operator and gives 1; read as A &
// &80 it would give 128.
TEST_F(BpExprTest, AmpersandAfterOperandIsTheOperator) {
    CPC::z80.A = 0xFF;
    EXPECT_TRUE(BpExpr::eval("(A&80) == 80"));      // decimal 80
    EXPECT_TRUE(BpExpr::eval("(A & &80) == &80"));  // hex 80
    EXPECT_TRUE(BpExpr::eval("(A&&80) == 1"));      // logical and
    CPC::z80.A = 0;
    EXPECT_FALSE(BpExpr::eval("A&&80"));
}

TEST_F(BpExprTest, ReportsEachErrorAndStopsOnIt) {
    struct Bad {
        const char* text;
        const char* error;
    };
    // A number ends at the first character that does not fit it: "7FH" is read as 7 and the F is
    // left over. The suffix form works with decimal digits in front, as in 12H.
    const Bad cases[] = {
        {"(1 + 2", "expected ')'"},
        {"[&4000", "expected ']'"},
        {"Q", "unknown identifier"},
        {"IM == 1", "unknown identifier"},
        {"IFF1", "unknown identifier"},
        {"NOPS", "unknown identifier"},
        {"A'", "unknown identifier"},
        {"A ==", "unexpected token"},
        {")", "unexpected token"},
        {"* 2", "unexpected token"},
        {"-", "unexpected token"},
        {"&X2", "expected binary digit"},
        {"&x", "expected binary digit"},
        {"$G", "expected hex digit"},
        {"&", "expected hex digit"},
        {"#", "expected hex digit"},
        {"0xZ", "expected hex digit"},
        {"A == 7FH", "trailing garbage near 'F'"},
        {"0FFH", "trailing garbage near 'F'"},
        {"A = 5", "trailing garbage near '='"},
        {"1 2", "trailing garbage near '2'"},
        {"1 < < 2", "unexpected token"},
        {"(Q", "unknown identifier"},  // the first error wins
        {"Q)", "unknown identifier"},  // an error wins over trailing text
    };
    for (const Bad& c : cases) {
        EXPECT_EQ(BpExpr::validate(c.text), c.error) << c.text;
        EXPECT_TRUE(BpExpr::eval(c.text)) << c.text;
    }
}

TEST_F(BpExprTest, ValidateDoesNotDependOnTheMachine) {
    const char* texts[] = {"A == &7F", "[&4000] == 1", "10 / A", "F", "A == 7FH"};
    for (const char* t : texts) {
        // The first verdict is taken on the fixture's readable pages and serves as the reference
        // for the second.
        std::string withMachine = BpExpr::validate(t);
        // Pages that cannot be read at all (a read crashes) and other registers: the
        // same verdict.
        u8* saved[4];
        std::memcpy(saved, CPC::memPage, sizeof saved);
        // A page without access rights turns a stray memory read inside validate into a fault
        // instead of an unnoticed success.
        void* block = mmap(nullptr, CPC::kBlockSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(block, MAP_FAILED);
        for (auto& p : CPC::memPage) p = static_cast<u8*>(block);
        CPC::z80.A = 0;
        CPC::z80.F = 0x5A;  // not what the flag bytes pack to: validate must leave it
        EXPECT_EQ(BpExpr::validate(t), withMachine) << t;
        EXPECT_EQ(CPC::z80.F, 0x5A) << t;
        // The table is restored before the block is unmapped, so it does not point at memory that
        // is gone.
        std::memcpy(CPC::memPage, saved, sizeof saved);
        munmap(block, CPC::kBlockSize);
    }
}

TEST_F(BpExprTest, DeepNestingIsAnErrorNotACrash) {
    // Each opener repeats a nesting construct 100000 times. Unbounded recursion would exhaust the
    // stack here, so the parser has to give up with an error, and eval then stops.
    for (const char* open : {"(", "[", "!", "~", "-("}) {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += open;
        EXPECT_NE(BpExpr::validate(text), "") << open;
        EXPECT_TRUE(BpExpr::eval(text)) << open;
    }
    // Exactly kMaxDepth brackets are accepted; one more pair around the same text is refused.
    std::string ok(BpExpr::kMaxDepth, '(');
    ok += "1";
    ok += std::string(BpExpr::kMaxDepth, ')');
    EXPECT_EQ(BpExpr::validate(ok), "");
    std::string deep = "(" + ok + ")";
    EXPECT_EQ(BpExpr::validate(deep), "expression nested too deeply");
    // A long flat chain of signs needs no depth.
    EXPECT_EQ(BpExpr::validate(std::string(100000, '-') + "1"), "");
}

// The explicit lengths keep the NUL in the string; built from the literal alone it would end
// before it. The error message must carry the NUL too, so it is appended as a char.
TEST_F(BpExprTest, EmbeddedNulAndNonAsciiAreRejected) {
    EXPECT_EQ(BpExpr::validate(std::string("1\0", 2)), std::string("trailing garbage near '") + '\0' + "'");
    EXPECT_EQ(BpExpr::validate(std::string("\0", 1)), "unexpected token");
    EXPECT_EQ(BpExpr::validate("\xC3\xA9"), "unexpected token");
    EXPECT_TRUE(BpExpr::eval(std::string("A\0", 2)));
}

// Random texts from the language's own alphabet: no crash, no sanitizer report, and
// eval agrees with validate on whether the text is an error.
TEST_F(BpExprTest, FuzzedTextsNeverCrash) {
    const std::string alphabet = "()[]&|^!~<>=+-*/%#$xXhH0123456789abcdefAFBCHLPSZ' \t_'";
    // The fixed seed makes a failing text come back on the next run. Lengths go from 0 to 23, so
    // the empty text is covered too.
    std::mt19937 rng(12345);
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        int len = int(rng() % 24);
        for (int i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        std::string verdict = BpExpr::validate(text);
        bool stops = BpExpr::eval(text);
        // The check runs one way: a faulty text must stop, but a valid one may evaluate to either
        // result.
        if (!verdict.empty()) {
            EXPECT_TRUE(stops) << text;
        }
    }
}

}  // namespace
