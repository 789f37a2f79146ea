/*
 * Computes integer expressions over the Z80's registers, flags and memory: eval tells whether the
 * result is non-zero, validate returns an error text or an empty string. No syntax tree is built;
 * each precedence level is a function that calls the next tighter one, from parseOr down to
 * parsePrimary, and folds its 64-bit result at once. They share one Lexer, which carries the
 * position, the first error and the nesting depth. Its machine flag lets validate walk the same
 * grammar without reading the machine. The level functions stop at text they do not know, so the
 * entry points must check for leftovers after parseOr.
 */
#include "bpexpr.h"

#include <cstdint>
#include <limits>

#include "cpc.h"

namespace BpExpr {
namespace {

// A trailing underscore marks the alternate register set, written with an apostrophe in the text;
// the last row holds single flags, which read as 0 or 1.
enum class Reg {
    A, F, B, C, D, E, H, L, IXH, IXL, IYH, IYL, R, I,
    AF, BC, DE, HL, IX, IY, PC, SP, AF_, BC_, DE_, HL_,
    FZ, FC, FS, FN, FH, FPV,
};

struct Name {
    std::string_view text;
    Reg reg;
};

// readIdentifier compares these with the upper-cased input, so a new entry must be in capitals. FP
// and FPV name the same flag.
constexpr Name kNames[] = {
    {"A", Reg::A},     {"F", Reg::F},     {"B", Reg::B},       {"C", Reg::C},     {"D", Reg::D},
    {"E", Reg::E},     {"H", Reg::H},     {"L", Reg::L},       {"IXH", Reg::IXH}, {"IXL", Reg::IXL},
    {"IYH", Reg::IYH}, {"IYL", Reg::IYL}, {"R", Reg::R},       {"I", Reg::I},     {"AF", Reg::AF},
    {"BC", Reg::BC},   {"DE", Reg::DE},   {"HL", Reg::HL},     {"IX", Reg::IX},   {"IY", Reg::IY},
    {"PC", Reg::PC},   {"SP", Reg::SP},   {"AF'", Reg::AF_},   {"BC'", Reg::BC_}, {"DE'", Reg::DE_},
    {"HL'", Reg::HL_}, {"FZ", Reg::FZ},   {"FC", Reg::FC},     {"FS", Reg::FS},   {"FN", Reg::FN},
    {"FH", Reg::FH},   {"FP", Reg::FPV},  {"FPV", Reg::FPV},
};

// ---- The only code that reads the machine. ----

// A fresh snapshot for each name met; it packs F from the flag bytes.
u64 ReadRegister(Reg r) {
    const Z80DebugState z = CPC::z80.GetDebugState();
    // With AF = 0x12C5, hi gives A = 0x12 and lo gives F = 0xC5.
    auto hi = [](u16 v) -> u64 { return v >> 8; };
    auto lo = [](u16 v) -> u64 { return v & 0xFF; };
    switch (r) {
        case Reg::A: return hi(z.AF);
        case Reg::F: return lo(z.AF);
        case Reg::B: return hi(z.BC);
        case Reg::C: return lo(z.BC);
        case Reg::D: return hi(z.DE);
        case Reg::E: return lo(z.DE);
        case Reg::H: return hi(z.HL);
        case Reg::L: return lo(z.HL);
        case Reg::IXH: return hi(z.IX);
        case Reg::IXL: return lo(z.IX);
        case Reg::IYH: return hi(z.IY);
        case Reg::IYL: return lo(z.IY);
        case Reg::R: return z.R;
        case Reg::I: return z.I;
        case Reg::AF: return z.AF;
        case Reg::BC: return z.BC;
        case Reg::DE: return z.DE;
        case Reg::HL: return z.HL;
        case Reg::IX: return z.IX;
        case Reg::IY: return z.IY;
        case Reg::PC: return z.PC;
        case Reg::SP: return z.SP;
        case Reg::AF_: return z.AF_;
        case Reg::BC_: return z.BC_;
        case Reg::DE_: return z.DE_;
        case Reg::HL_: return z.HL_;
        case Reg::FZ: return z.flagZ ? 1 : 0;
        case Reg::FC: return z.flagC ? 1 : 0;
        case Reg::FS: return z.flagS ? 1 : 0;
        case Reg::FN: return z.flagN ? 1 : 0;
        case Reg::FH: return z.flagH ? 1 : 0;
        case Reg::FPV: return z.flagPV ? 1 : 0;
    }
    return 0;
}

u64 ReadMemory(u64 address) {
    // The masks wrap any address to 16 bits: 0x1C005 reads page 3, offset 5, just like 0xC005, and
    // -1 reads 0xFFFF. The result is one byte, or 0 where no page is mapped.
    const u8* page = CPC::memPage[(address >> 14) & 3];
    return page ? page[address & 0x3FFF] : 0;
}

// ---- The parser: computes while it parses, one function per level. ----

struct Lexer {
    // p and end border the caller's text, which is neither copied nor expected to end in a NUL, so
    // it must outlive the Lexer.
    const char* p = nullptr;
    const char* end = nullptr;
    bool err = false;
    std::string msg;
    bool machine = false;  // false while validating: registers and memory are never read
    int depth = 0;

    // Past the end this gives '\0', which a NUL inside the text would give too; atEnd tells the
    // two apart.
    char peek(int ahead = 0) const { return end - p > ahead ? p[ahead] : '\0'; }
    bool atEnd() const { return p >= end; }
    void skipBlanks() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')) ++p;
    }
    // Parsing goes on after an error, so only the first message is kept; later ones may be mere
    // consequences.
    void error(const char* text) {
        if (!err) {
            err = true;
            msg = text;
        }
    }
};

i64 parseOr(Lexer& lx);

// Arithmetic goes through u64 and back so that overflow wraps modulo 2^64, where signed overflow
// would be undefined.
i64 FromU(u64 v) { return static_cast<i64>(v); }
u64 ToU(i64 v) { return static_cast<u64>(v); }
i64 Bool(bool b) { return b ? 1 : 0; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

i64 readHexDigits(Lexer& lx) {
    if (!IsHex(lx.peek())) {
        lx.error("expected hex digit");
        return 0;
    }
    // Digits beyond the sixteenth push the top ones out without an error; sixteen Fs give -1.
    u64 v = 0;
    while (IsHex(lx.peek())) v = v << 4 | u64(HexValue(*lx.p++));
    return FromU(v);
}

i64 readNumber(Lexer& lx) {
    char c = lx.peek();
    if (c == '&') {
        ++lx.p;
        // X is no hex digit, so &X101 (binary, 5) cannot be confused with a hex number such as
        // &101 (257).
        if (lx.peek() == 'X' || lx.peek() == 'x') {
            ++lx.p;
            if (lx.peek() != '0' && lx.peek() != '1') {
                lx.error("expected binary digit");
                return 0;
            }
            u64 v = 0;
            while (lx.peek() == '0' || lx.peek() == '1') v = v << 1 | u64(*lx.p++ - '0');
            return FromU(v);
        }
        return readHexDigits(lx);
    }
    if (c == '$' || c == '#') {
        ++lx.p;
        return readHexDigits(lx);
    }
    if (c == '0' && (lx.peek(1) == 'x' || lx.peek(1) == 'X')) {
        lx.p += 2;
        return readHexDigits(lx);
    }
    // The base is known only after the last digit, so the digits are read as decimal first and, if
    // an H follows, gone through again as hex: 10 is ten, 10h is 16.
    const char* start = lx.p;
    u64 dec = 0;
    while (IsDigit(lx.peek())) dec = dec * 10 + u64(*lx.p++ - '0');
    if (lx.peek() == 'H' || lx.peek() == 'h') {
        u64 hex = 0;
        for (const char* q = start; q < lx.p; ++q) hex = hex << 4 | u64(*q - '0');
        ++lx.p;
        return FromU(hex);
    }
    return FromU(dec);
}

i64 readIdentifier(Lexer& lx) {
    std::string name;
    // The apostrophe belongs to the name so that AF' is read whole and does not match AF.
    while (!lx.atEnd() && (IsLetter(*lx.p) || IsDigit(*lx.p) || *lx.p == '_' || *lx.p == '\'')) {
        char c = *lx.p++;
        name += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    // An unknown name is an error in both modes; a known one counts as 0 while validating.
    for (const Name& n : kNames)
        if (n.text == name) return lx.machine ? FromU(ReadRegister(n.reg)) : 0;
    lx.error("unknown identifier");
    return 0;
}

// Subtracting as unsigned also covers the smallest i64, which has no positive counterpart and
// stays as it is.
i64 Signed(i64 v, bool negative) { return negative ? FromU(0 - ToU(v)) : v; }

// Prefix chains, parentheses and brackets recurse; the depth guard keeps a hostile
// text from exhausting the stack.
struct DepthGuard {
    Lexer& lx;
    bool ok;
    // The depth grows even when the guard refuses, and the destructor lowers it in both cases, so
    // the count stays balanced on each return path.
    explicit DepthGuard(Lexer& l) : lx(l), ok(++l.depth <= kMaxDepth) {
        if (!ok) lx.error("expression nested too deeply");
    }
    ~DepthGuard() { --lx.depth; }
};

i64 parsePrimary(Lexer& lx) {
    bool negative = false;
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        if (lx.atEnd()) break;
        // Signs are gathered in this loop without recursion, so a long run of them uses no depth;
        // two minus signs cancel out.
        if (c == '-') {
            negative = !negative;
            ++lx.p;
            continue;
        }
        if (c == '+') {
            ++lx.p;
            continue;
        }
        if (c == '!' || c == '~' || c == '(' || c == '[') {
            DepthGuard guard(lx);
            if (!guard.ok) return 0;
            ++lx.p;
            // The operators ! and ~ take just the next primary, so !A+1 is (!A)+1. A minus before
            // them applies to their result: -!0 is -1.
            if (c == '!') {
                i64 v = parsePrimary(lx);
                return v != 0 ? 0 : Signed(1, negative);
            }
            if (c == '~') return Signed(FromU(~ToU(parsePrimary(lx))), negative);
            i64 v = parseOr(lx);
            lx.skipBlanks();
            // The closing character must match the opening one, so (A] is an error.
            if (lx.peek() == (c == '(' ? ')' : ']') && !lx.atEnd())
                ++lx.p;
            else
                lx.error(c == '(' ? "expected ')'" : "expected ']'");
            // Square brackets read the byte at the computed address: [HL+1] is the byte after the
            // one HL points to.
            if (c == '[') v = lx.machine ? FromU(ReadMemory(ToU(v))) : 0;
            return Signed(v, negative);
        }
        // Where an operand is expected, & starts a hex number; the bitwise operator is recognised
        // only after a complete operand, in parseBitAnd.
        if (c == '#' || c == '$' || c == '&' || IsDigit(c)) return Signed(readNumber(lx), negative);
        if (IsLetter(c) || c == '_') return Signed(readIdentifier(lx), negative);
        break;
    }
    lx.error("unexpected token");
    return 0;
}

i64 parseMul(Lexer& lx) {
    i64 a = parsePrimary(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        if (lx.atEnd() || (c != '*' && c != '/' && c != '%')) return a;
        ++lx.p;
        i64 b = parsePrimary(lx);
        if (c == '*') {
            a = FromU(ToU(a) * ToU(b));
        } else if (b == 0) {
            // Division and remainder by zero give 0 and no error. Validation depends on this,
            // since it sees each register as 0 and would otherwise reject 10/B.
            a = 0;
        } else if (a == std::numeric_limits<i64>::min() && b == -1) {
            // The quotient of the smallest i64 and -1 does not fit and would be undefined in C++,
            // for % as well; it wraps to the same value, with remainder 0.
            a = c == '/' ? a : 0;
        } else {
            a = c == '/' ? a / b : a % b;
        }
    }
}

i64 parseAdd(Lexer& lx) {
    i64 a = parseMul(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        if (lx.atEnd() || (c != '+' && c != '-')) return a;
        ++lx.p;
        i64 b = parseMul(lx);
        a = FromU(c == '+' ? ToU(a) + ToU(b) : ToU(a) - ToU(b));
    }
}

i64 parseShift(Lexer& lx) {
    i64 a = parseAdd(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        if (!((c == '<' || c == '>') && lx.peek(1) == c)) return a;
        lx.p += 2;
        i64 b = parseAdd(lx);
        // Only the low six bits of the count are used, since shifting by 64 or more is undefined:
        // 1<<64 is 1, and a count of -1 means 63. A right shift keeps the sign, so -8>>1 is -4.
        unsigned n = unsigned(ToU(b) & 63);
        a = c == '<' ? FromU(ToU(a) << n) : a >> n;
    }
}

i64 parseRel(Lexer& lx) {
    i64 a = parseShift(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        // Comparisons are signed and chain from the left: 5>3>2 becomes 1>2, which is 0.
        if ((c != '<' && c != '>') || lx.peek(1) == c) return a;
        bool orEqual = lx.peek(1) == '=';
        lx.p += orEqual ? 2 : 1;
        i64 b = parseShift(lx);
        if (c == '<')
            a = Bool(orEqual ? a <= b : a < b);
        else
            a = Bool(orEqual ? a >= b : a > b);
    }
}

i64 parseEq(Lexer& lx) {
    i64 a = parseRel(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        // A single = is no operator. In A=1 parsing stops there, and validate reports trailing
        // garbage near '='.
        if ((c != '=' && c != '!') || lx.peek(1) != '=') return a;
        lx.p += 2;
        i64 b = parseRel(lx);
        a = Bool(c == '=' ? a == b : a != b);
    }
}

// As in C, this binds more loosely than the comparisons: F & 1 == 1 means F & (1 == 1).
i64 parseBitAnd(Lexer& lx) {
    i64 a = parseEq(lx);
    for (;;) {
        lx.skipBlanks();
        // Two ampersands in a row are left to parseAnd, so a mask in & notation needs a blank: A &
        // &0F.
        if (lx.peek() != '&' || lx.peek(1) == '&') return a;
        ++lx.p;
        a = FromU(ToU(a) & ToU(parseEq(lx)));
    }
}

// Unlike in C, ^ and | share one level and go from left to right: 1|1^1 is (1|1)^1 = 0, where C
// gives 1.
i64 parseBitOr(Lexer& lx) {
    i64 a = parseBitAnd(lx);
    for (;;) {
        lx.skipBlanks();
        char c = lx.peek();
        if (c == '^') {
            ++lx.p;
            a = FromU(ToU(a) ^ ToU(parseBitAnd(lx)));
        } else if (c == '|' && lx.peek(1) != '|') {
            ++lx.p;
            a = FromU(ToU(a) | ToU(parseBitAnd(lx)));
        } else {
            return a;
        }
    }
}

i64 parseAnd(Lexer& lx) {
    i64 a = parseBitOr(lx);
    for (;;) {
        lx.skipBlanks();
        if (lx.peek() != '&' || lx.peek(1) != '&') return a;
        lx.p += 2;
        // The right side is parsed even if a is already 0, because parsing it is what moves the
        // position on. So there is no short circuit, and memory reads on the right still take
        // place.
        i64 b = parseBitOr(lx);
        a = Bool(a != 0 && b != 0);
    }
}

i64 parseOr(Lexer& lx) {
    i64 a = parseAnd(lx);
    for (;;) {
        lx.skipBlanks();
        if (lx.peek() != '|' || lx.peek(1) != '|') return a;
        lx.p += 2;
        i64 b = parseAnd(lx);
        a = Bool(a != 0 || b != 0);
    }
}

Lexer Start(std::string_view text, bool machine) {
    Lexer lx;
    lx.p = text.data();
    lx.end = text.data() + text.size();
    lx.machine = machine;
    return lx;
}

bool Blank(std::string_view text) {
    Lexer lx = Start(text, false);
    lx.skipBlanks();
    return lx.atEnd();
}

}  // namespace

// Blank text, a syntax error and leftover text all count as a condition that is met; only a
// complete expression with the value 0 gives false.
bool eval(std::string_view text) {
    if (Blank(text)) return true;
    Lexer lx = Start(text, true);
    i64 v = parseOr(lx);
    lx.skipBlanks();
    if (!lx.atEnd() || lx.err) return true;
    return v != 0;
}

std::string validate(std::string_view text) {
    if (Blank(text)) return {};
    Lexer lx = Start(text, false);
    // The value is dropped. Both sides of each operator are parsed whatever their values, so the
    // zeros standing in for registers and memory do not affect which errors are found.
    parseOr(lx);
    lx.skipBlanks();
    // The parser's own error comes first, since after one the position may be left in the middle
    // of the text and the leftover message would mislead.
    if (lx.err) return lx.msg;
    if (!lx.atEnd()) return std::string("trailing garbage near '") + *lx.p + "'";
    return {};
}

}  // namespace BpExpr
