/*
 * Checks the assembler's lexer by running source text through it and comparing the outcome with
 * tables of expected results. Most tests go through one helper that returns the tokens together
 * with the error text and its line, and the token tests then flatten the list into a short string,
 * so that a whole case fits on one table row. Separate tests pin down line and column numbers and
 * the messages for malformed input. A final test feeds generated text and checks only how the
 * token list must end.
 */
#include <random>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "asm_lexer.h"

using vasm::Lexer;
using vasm::Tk;
using vasm::Token;

namespace {

// The outcome of one run. The error text decides success: the tests read an empty string as no
// error, and errorLine has a meaning only when it is not empty.
struct LexOut {
    QList<Token> tokens;
    QString error;
    int errorLine = 0;
};

LexOut lex(const QString& text, const QString& file = QString()) {
    Lexer lx;
    lx.source = text;
    lx.file = file;
    LexOut out;
    out.tokens = lx.all(&out.error, &out.errorLine);
    return out;
}

// Compact form of a token list: numbers as decimal, names as i:name, strings as s:"text".
std::string describe(const QList<Token>& tokens) {
    std::string s;
    for (const Token& t : tokens) {
        // The separator goes before a token, so the result has no trailing space and can be
        // compared with the table text exactly.
        if (!s.empty()) s += ' ';
        switch (t.type) {
        case Tk::End: s += "END"; break;
        case Tk::Newline: s += "NL"; break;
        case Tk::Ident: s += "i:" + t.text.toStdString(); break;
        // Printing the value and not the spelling is what lets &FF, 0FFH and 255 match the same
        // expected text.
        case Tk::Number: s += std::to_string(t.value); break;
        // The text is not escaped again, so a string holding q and a quote prints as s:"q"" and a
        // tab appears as a real tab.
        case Tk::String: s += "s:\"" + t.text.toStdString() + "\""; break;
        case Tk::Comma: s += ","; break;
        case Tk::Colon: s += ":"; break;
        case Tk::LParen: s += "("; break;
        case Tk::RParen: s += ")"; break;
        case Tk::Plus: s += "+"; break;
        case Tk::Minus: s += "-"; break;
        case Tk::Star: s += "*"; break;
        case Tk::Slash: s += "/"; break;
        case Tk::Percent: s += "%"; break;
        case Tk::Pipe: s += "|"; break;
        case Tk::Caret: s += "^"; break;
        case Tk::Tilde: s += "~"; break;
        case Tk::Bang: s += "!"; break;
        case Tk::Shl: s += "<<"; break;
        case Tk::Shr: s += ">>"; break;
        case Tk::Eq: s += "=="; break;
        case Tk::Ne: s += "!="; break;
        case Tk::Lt: s += "<"; break;
        case Tk::Gt: s += ">"; break;
        case Tk::Le: s += "<="; break;
        case Tk::Ge: s += ">="; break;
        case Tk::OrOr: s += "||"; break;
        case Tk::Dollar: s += "$"; break;
        case Tk::Apostrophe: s += "'"; break;
        }
    }
    return s;
}

struct TokenCase {
    const char* source;
    const char* tokens;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TokenCase. Without it a failing case would be shown as raw bytes.
inline void PrintTo(const TokenCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class LexerTokens : public ::testing::TestWithParam<TokenCase> {};

TEST_P(LexerTokens, ProducesTokens) {
    const LexOut out = lex(QString::fromUtf8(GetParam().source));
    EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    EXPECT_EQ(describe(out.tokens), GetParam().tokens);
}

// Some rows fix which reading wins. 0B1H is binary 1 followed by the name h, because the prefix
// beats the H suffix. 10%2 is a modulo, but in 10%10 the second part is the binary literal 2. $a
// is 10, while $g is a lone $ and a name. A single quoted character becomes its code, 'A' giving
// 65, and two make a string. The twenty nines wrap modulo 2^64: 10^20 - 1 less 5 * 2^64 leaves
// 7766279631452241919.
INSTANTIATE_TEST_SUITE_P(
    Cases, LexerTokens,
    ::testing::Values(
        TokenCase{"", "END"},
        // every base spelling of 255 and of 10
        TokenCase{"&FF #FF $FF 0xFF 0FFH 255 0ffh", "255 255 255 255 255 255 255 END"},
        TokenCase{"&X1010 %1010 0b1010 &x1010 0B1010", "10 10 10 10 10 END"},
        TokenCase{"12H 0C000H 0x1F 123", "18 49152 31 123 END"},
        TokenCase{"12AB", "12 i:ab END"},
        TokenCase{"0B1H", "1 i:h END"},
        // binary suffix: only a run of 0/1 ending in B with nothing name-like after it
        TokenCase{"1010b 10B,0b 1b", "10 2 , 0 1 END"},
        TokenCase{"10bit 10b1", "10 i:bit 10 i:b1 END"},
        TokenCase{"$ $+3 $a $g", "$ $ + 3 10 $ i:g END"},
        TokenCase{"10%2 10%10 %", "10 % 2 10 2 % END"},
        TokenCase{"ex af,af'", "i:ex i:af , i:af ' END"},
        TokenCase{"af '", "i:af ' END"},
        TokenCase{"'A' 'AB' '' '\\n' '\\''", "65 s:\"AB\" s:\"\" 10 39 END"},
        TokenCase{"\"a\\tb\" \"q\\\"\" \"\\\\\\x\" '\\0'", "s:\"a\tb\" s:\"q\"\" s:\"\\x\" 0 END"},
        TokenCase{"a<>b a!=b a=b a==b", "i:a != i:b i:a != i:b i:a == i:b i:a == i:b END"},
        TokenCase{"<< >> <= >= < > || | ^ ~ ! * / ( ) : ,", "<< >> <= >= < > || | ^ ~ ! * / ( ) : , END"},
        TokenCase{"LD A,B ; load\nNOP", "i:ld i:a , i:b NL i:nop END"},
        TokenCase{"Loop? .local @lbl _x a.b", "i:loop? i:.local i:@lbl i:_x i:a.b END"},
        TokenCase{"Größe Ärger ΣΑ", "i:größe i:ärger i:σα END"},
        TokenCase{"x<", "i:x < END"},
        TokenCase{"99999999999999999999", "7766279631452241919 END"},
        TokenCase{"a\r\n\tb", "i:a NL i:b END"}));

TEST(LexerPositions, LinesColumnsAndFile) {
    const LexOut out = lex(QString::fromUtf8("ld\ta,1\n  ÄÖ x\n"), QStringLiteral("/src/f.asm"));
    ASSERT_TRUE(out.error.isEmpty());
    struct P {
        int line, column;
    };
    // Both numbers start at 1 and a tab counts as one column, so a stands at 4 after ld and the
    // tab. Each newline token sits on the line it ends, and End comes at 3,1, after the last one.
    const P expected[] = {{1, 1}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 3}, {2, 6}, {2, 7}, {3, 1}};
    // Must stop the test on a mismatch, since the loop uses the same index for both lists.
    ASSERT_EQ(out.tokens.size(), qsizetype(std::size(expected)));
    for (int i = 0; i < out.tokens.size(); ++i) {
        EXPECT_EQ(out.tokens[i].line, expected[i].line) << i;
        EXPECT_EQ(out.tokens[i].column, expected[i].column) << i;
        EXPECT_EQ(out.tokens[i].file, QStringLiteral("/src/f.asm"));
    }
    // An empty text: End at 1,1.
    const LexOut empty = lex(QString());
    ASSERT_EQ(empty.tokens.size(), 1);
    EXPECT_EQ(empty.tokens[0].line, 1);
    EXPECT_EQ(empty.tokens[0].column, 1);
}

TEST(LexerPositions, ColumnsCountUtf16Units) {
    // U+1D49C is a letter outside the BMP: one name, two code units wide.
    const LexOut out = lex(QString::fromUtf8("\xF0\x9D\x92\x9C x"));
    ASSERT_TRUE(out.error.isEmpty()) << out.error.toStdString();
    ASSERT_EQ(out.tokens.size(), 3);
    EXPECT_EQ(out.tokens[0].type, Tk::Ident);
    // The letter fills columns 1 and 2 and the space column 3. Counting code points would give 3
    // here.
    EXPECT_EQ(out.tokens[1].column, 4);
}

struct ErrorCase {
    const char* source;
    const char* message;
    int line;
};

inline void PrintTo(const ErrorCase& c, std::ostream* os) { *os << asmtest::printable(c.source); }

class LexerErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(LexerErrors, ReportsMessageAndLine) {
    const LexOut out = lex(QString::fromUtf8(GetParam().source));
    EXPECT_EQ(out.error.toStdString(), GetParam().message);
    EXPECT_EQ(out.errorLine, GetParam().line);
    // Tokens read before the error may remain in the list, but End must not close it. The check
    // for an empty list is needed because last() requires an element.
    if (!out.tokens.isEmpty()) {
        EXPECT_NE(out.tokens.last().type, Tk::End);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LexerErrors,
    ::testing::Values(ErrorCase{"nop\n&X2", "Invalid binary literal", 2},
                      ErrorCase{"nop\n0BEH", "Invalid binary literal", 2},
                      ErrorCase{"nop\ndb 12b", "Invalid binary literal", 2},
                      ErrorCase{"nop\n& ", "Invalid hex literal", 2},
                      ErrorCase{"nop\n#", "Invalid hex literal", 2},
                      ErrorCase{"nop\n0x", "Invalid hex literal", 2},
                      ErrorCase{"a\nb\n\"open\nmore", "Unterminated string", 3},
                      ErrorCase{"nop\n\"open", "Unterminated string", 2},
                      ErrorCase{"nop\n'ab\n'", "Unterminated character literal", 2},
                      ErrorCase{"nop\n'\\", "Unterminated character literal", 2},
                      ErrorCase{"nop\n?x", "Unexpected character '?'", 2},
                      ErrorCase{"[", "Unexpected character '['", 1},
                      ErrorCase{"nop\n\x01", "Unexpected character '\x01'", 2},
                      ErrorCase{"x \xE2\x82\xAC", "Unexpected character '\xE2\x82\xAC'", 1}));

TEST(LexerFuzz, RandomInputEndsWithEndOrOneError) {
    // The fixed seed makes each run produce the same texts, so a failing round can be repeated.
    std::mt19937 rng(1234);
    const QString alphabet = QString::fromUtf8("abcxyzAFHBhb019$%&#'\"\\;:,()+-*/<>=!|^~?@._ \t\r\n[]{}äσ€\x01");
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int len = int(rng() % 80);
        for (int i = 0; i < len; ++i) {
            if (rng() % 50 == 0) text += QChar(char16_t(rng() % 0xFFFF)); // also lone surrogates
            else text += alphabet[int(rng() % alphabet.size())];
        }
        const LexOut out = lex(text);
        if (out.error.isEmpty()) {
            ASSERT_FALSE(out.tokens.isEmpty());
            EXPECT_EQ(out.tokens.last().type, Tk::End);
            // Stops one short of the last token: End may appear there and nowhere earlier.
            for (int i = 0; i + 1 < out.tokens.size(); ++i) EXPECT_NE(out.tokens[i].type, Tk::End);
        } else {
            EXPECT_GE(out.errorLine, 1);
            for (const Token& t : out.tokens) EXPECT_NE(t.type, Tk::End);
        }
    }
}

} // namespace
