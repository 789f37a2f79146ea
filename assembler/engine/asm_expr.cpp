/*
 * Evaluates expressions directly from the token stream by recursive descent, with one method for
 * each precedence level from parseLogicOr, the loosest, down to parsePrimary. A level with
 * operators reads its left side from the next tighter level, then loops over its own operators,
 * which makes them group from the left. Values are 64-bit and wrap, and combine carries along
 * whether every symbol was defined. An undefined symbol counts as 0 and is reported only in pass
 * 2. The methods share index as their cursor and leave it on the first token they do not use.
 */
#include "asm_core.h"

namespace vasm {
namespace {

// Parentheses, prefix operators and memory() calls draw on the same allowance: -(-1) uses three
// levels.
constexpr int kMaxExprDepth = 256;

// Two's-complement arithmetic without signed overflow.
qint64 wrapAdd(qint64 a, qint64 b) { return qint64(quint64(a) + quint64(b)); }
qint64 wrapSub(qint64 a, qint64 b) { return qint64(quint64(a) - quint64(b)); }
qint64 wrapMul(qint64 a, qint64 b) { return qint64(quint64(a) * quint64(b)); }
// Only the low six bits of the count are used, since shifting by 64 or more is undefined in C++. A
// count of 64 therefore shifts by 0, and -1 shifts by 63.
qint64 shiftLeft(qint64 a, qint64 count) { return qint64(quint64(a) << (count & 63)); }
qint64 shiftRight(qint64 a, qint64 count) { return a >> (count & 63); } // arithmetic in C++20

// A zero divisor yields 0 so that evaluation can go on; parseMul does the reporting. Other
// quotients are cut toward zero: -7 / 2 is -3.
qint64 divide(qint64 a, qint64 b) {
    if (b == 0) return 0;
    if (b == -1) return qint64(0 - quint64(a)); // also covers the most negative value
    return a / b;
}
qint64 remainder(qint64 a, qint64 b) {
    // -1 is singled out because the most negative value % -1 overflows in C++, although the
    // remainder is 0 for every dividend. Otherwise the sign follows the dividend: -7 mod 2 is -1.
    if (b == 0 || b == -1) return 0;
    return a % b;
}

bool isKeyword(const Token& t, const char* word) { return t.type == Tk::Ident && t.text == QLatin1String(word); }

// Once one operand is unknown the result stays unknown through the rest of the expression,
// whatever its value.
ExprValue combine(ExprValue a, ExprValue b, qint64 v) { return {v, a.known && b.known}; }

// Held in one place because nestingReported recognises the error by comparing this very text.
const QString& tooDeep() {
    static const QString text = QStringLiteral("Expression too deeply nested");
    return text;
}

} // namespace

// Every recursion of the parser passes here (parentheses, prefixes, memory()), so no
// nesting can exhaust the stack. On success the caller lowers exprDepth when it returns.
bool Core::enterNested(const Token& at) {
    // On refusal exprDepth is not raised, so a caller that gets false must return without lowering
    // it. The rest of the statement is skipped, as the levels still open could make nothing of it.
    if (exprDepth >= kMaxExprDepth) {
        errorAt(at, tooDeep());
        skipToEndOfStatement();
        return false;
    }
    ++exprDepth;
    return true;
}

// Looks at the last message only. It keeps the up to 256 levels that unwind after the nesting
// error from each adding a complaint about a missing parenthesis.
bool Core::nestingReported() const { return !messages.isEmpty() && messages.last().text == tooDeep(); }

// Entry point for a whole expression, also used inside parentheses. Both sides are always parsed
// and evaluated, so an undefined symbol on the right makes the result unknown even if the left
// side is already true. The result is 1 or 0.
ExprValue Core::parseLogicOr() {
    ExprValue l = parseLogicAnd();
    while (cur().type == Tk::OrOr) {
        ++index;
        const ExprValue r = parseLogicAnd();
        l = combine(l, r, (l.value != 0 || r.value != 0) ? 1 : 0);
    }
    return l;
}

// No operator is lexed for this level ("&&" is not a token); kept as a level of its own.
ExprValue Core::parseLogicAnd() { return parseBitOr(); }

ExprValue Core::parseBitOr() {
    ExprValue l = parseBitXor();
    while (cur().type == Tk::Pipe) {
        ++index;
        const ExprValue r = parseBitXor();
        l = combine(l, r, l.value | r.value);
    }
    return l;
}

ExprValue Core::parseBitXor() {
    ExprValue l = parseBitAnd();
    while (cur().type == Tk::Caret) {
        ++index;
        const ExprValue r = parseBitAnd();
        l = combine(l, r, l.value ^ r.value);
    }
    return l;
}

// "&" always starts a hex number, so bitwise and is only the keyword AND of the product level.
ExprValue Core::parseBitAnd() { return parseEquality(); }

ExprValue Core::parseEquality() {
    ExprValue l = parseComparison();
    while (cur().type == Tk::Eq || cur().type == Tk::Ne) {
        const bool eq = cur().type == Tk::Eq;
        ++index;
        const ExprValue r = parseComparison();
        // One test serves both operators: for Ne, eq is false, so equal operands give 0 and
        // different ones 1.
        l = combine(l, r, ((l.value == r.value) == eq) ? 1 : 0);
    }
    return l;
}

ExprValue Core::parseComparison() {
    ExprValue l = parseShift();
    // A chain compares the previous 1 or 0, not the middle operand: 5 > 3 > 1 becomes 1 > 1, which
    // is 0.
    for (;;) {
        const Tk t = cur().type;
        if (t != Tk::Lt && t != Tk::Gt && t != Tk::Le && t != Tk::Ge) return l;
        ++index;
        const ExprValue r = parseShift();
        bool v = false;
        switch (t) {
        case Tk::Lt: v = l.value < r.value; break;
        case Tk::Gt: v = l.value > r.value; break;
        case Tk::Le: v = l.value <= r.value; break;
        default: v = l.value >= r.value; break;
        }
        l = combine(l, r, v ? 1 : 0);
    }
}

// These operator tokens bind looser than plus and minus, unlike the words shl and shr, which
// parseMul handles. Shifting 1 left by 2 + 1 gives 8 here, while 1 shl 2 + 1 gives 4 + 1 = 5.
ExprValue Core::parseShift() {
    ExprValue l = parseAdd();
    while (cur().type == Tk::Shl || cur().type == Tk::Shr) {
        const bool left = cur().type == Tk::Shl;
        ++index;
        const ExprValue r = parseAdd();
        l = combine(l, r, left ? shiftLeft(l.value, r.value) : shiftRight(l.value, r.value));
    }
    return l;
}

ExprValue Core::parseAdd() {
    ExprValue l = parseMul();
    while (cur().type == Tk::Plus || cur().type == Tk::Minus) {
        const bool plus = cur().type == Tk::Plus;
        ++index;
        const ExprValue r = parseMul();
        l = combine(l, r, plus ? wrapAdd(l.value, r.value) : wrapSub(l.value, r.value));
    }
    return l;
}

// The words and, or, xor, mod, shl and shr rank equal with * and / and are taken strictly from
// left to right. So 1 + 6 and 3 is 1 + 2 = 3, and 2 or 1 * 4 is 3 * 4 = 12.
ExprValue Core::parseMul() {
    ExprValue l = parseUnary();
    for (;;) {
        // Copied because parsing the right operand moves the cursor, while the zero-divisor
        // messages must point at the operator.
        const Token op = cur();
        enum { Mul, Div, Mod, And, Xor, Or, Shl, Shr, NoOp } kind = NoOp;
        if (op.type == Tk::Star) kind = Mul;
        else if (op.type == Tk::Slash) kind = Div;
        else if (op.type == Tk::Percent) kind = Mod;
        else if (op.type == Tk::Ident) {
            if (op.text == QLatin1String("and")) kind = And;
            else if (op.text == QLatin1String("xor")) kind = Xor;
            else if (op.text == QLatin1String("mod")) kind = Mod;
            else if (op.text == QLatin1String("shl")) kind = Shl;
            else if (op.text == QLatin1String("shr")) kind = Shr;
            else if (op.text == QLatin1String("or")) kind = Or;
        }
        if (kind == NoOp) return l;
        ++index;
        const ExprValue r = parseUnary();
        qint64 v = 0;
        switch (kind) {
        case Mul: v = wrapMul(l.value, r.value); break;
        case Div:
            // Silent in pass 1, where the divisor may be 0 only because its symbol is defined
            // further down.
            if (r.value == 0 && pass == 2) errorAt(op, QStringLiteral("Division by zero"));
            v = divide(l.value, r.value);
            break;
        case Mod:
            if (r.value == 0 && pass == 2) errorAt(op, QStringLiteral("Modulo by zero"));
            v = remainder(l.value, r.value);
            break;
        case And: v = l.value & r.value; break;
        case Xor: v = l.value ^ r.value; break;
        case Or: v = l.value | r.value; break;
        case Shl: v = shiftLeft(l.value, r.value); break;
        case Shr: v = shiftRight(l.value, r.value); break;
        case NoOp: break;
        }
        l = combine(l, r, v);
    }
}

// Prefixes are applied from the innermost outward and bind tighter than any binary operator: -~5
// is -(-6) = 6. The word not inverts bits like the tilde, so not 1 is -2, whereas the Bang token
// turns 1 into 0.
ExprValue Core::parseUnary() {
    const Tk t = cur().type;
    const bool notWord = isKeyword(cur(), "not");
    if (t != Tk::Minus && t != Tk::Plus && t != Tk::Tilde && t != Tk::Bang && !notWord) return parsePrimary();
    if (!enterNested(cur())) return {0, false};
    ++index;
    ExprValue v = parseUnary();
    --exprDepth;
    if (t == Tk::Minus) v.value = wrapSub(0, v.value);
    else if (t == Tk::Tilde || notWord) v.value = ~v.value;
    else if (t == Tk::Bang) v.value = v.value == 0 ? 1 : 0;
    return v;
}

ExprValue Core::parsePrimary() {
    const Token t = cur();
    switch (t.type) {
    case Tk::Number:
        ++index;
        return {t.value, true};
    case Tk::String:
        ++index;
        // A string counts as the code of its first character, so "AB" is 65; an empty one is 0.
        return {t.text.isEmpty() ? 0 : qint64(t.text[0].unicode()), true};
    case Tk::Dollar:
        ++index;
        // pc as it stands when the token is read. The @ below gives outputPc instead, which can
        // differ from it.
        return {pc, true};
    case Tk::LParen: {
        if (!enterNested(t)) return {0, false};
        ++index;
        const ExprValue v = parseLogicOr();
        --exprDepth;
        if (cur().type == Tk::RParen) ++index;
        else if (!nestingReported()) errorAt(cur(), QStringLiteral("Expected ')'")); // one message for a runaway nesting
        return v;
    }
    case Tk::Ident: {
        ++index;
        // The built-in names are tested before the symbol table, so a symbol with one of these
        // names cannot be read in an expression.
        if (t.text == QLatin1String("@")) return {outputPc, true};
        if (t.text == QLatin1String("memory")) {
            if (cur().type != Tk::LParen) {
                if (pass == 2) errorAt(t, QStringLiteral("memory(): expected '('"));
                return {0, true};
            }
            if (!enterNested(t)) return {0, false};
            ++index;
            const ExprValue e = parseLogicOr();
            --exprDepth;
            // The address is cut to 16 bits and the second byte wraps: memory(&FFFF) takes its low
            // byte from &FFFF and its high byte from 0. Bytes &34 and &12 give &1234. Both are
            // read through the ROM and RAM selection in force at this point.
            const int a = int(e.value & 0xFFFF);
            if (cur().type == Tk::RParen) ++index;
            else if (pass == 2 && !nestingReported()) errorAt(cur(), QStringLiteral("memory(): expected ')'"));
            if (readMemory) {
                const int lo = readMemory(a, lowerROM, upperROM, ramBank) & 0xFF;
                const int hi = readMemory((a + 1) & 0xFFFF, lowerROM, upperROM, ramBank) & 0xFF;
                return {lo | (hi << 8), true};
            }
            if (pass == 2) infoAt(t, QStringLiteral("memory(): no memory backend; returning 0"));
            return {0, true};
        }
        if (t.text == QLatin1String("checksum")) {
            if (cur().type == Tk::LParen) {
                // Counts parentheses so that nested ones in the argument do not end the call
                // early. The argument is passed over without being evaluated, so its symbols need
                // not exist.
                int depth = 0;
                // Stops at the line end too, so an unclosed call never swallows later lines.
                while (cur().type != Tk::End && cur().type != Tk::Newline) {
                    if (cur().type == Tk::LParen) ++depth;
                    else if (cur().type == Tk::RParen && --depth == 0) {
                        ++index;
                        break;
                    }
                    ++index;
                }
            }
            if (pass == 2) infoAt(t, QStringLiteral("%1(): not implemented; returning 0").arg(t.text));
            return {0, true};
        }
        if (t.text == QLatin1String("relocate_count") || t.text == QLatin1String("relocate_size")) {
            if (pass == 2) infoAt(t, QStringLiteral("%1: not implemented; returning 0").arg(t.text));
            return {0, true};
        }
        // In pass 1 a missing symbol may be a label further down, so it quietly yields 0 with
        // known false. Callers must check known to tell this 0 from a real one.
        const auto it = symbols.constFind(t.text);
        if (it != symbols.cend()) return {it.value(), true};
        if (pass == 2) errorAt(t, QStringLiteral("Undefined symbol '%1'").arg(t.text));
        return {0, false};
    }
    default:
        // Reported in both passes, since no later definition can mend a missing operand. The token
        // is not consumed; passLoop steps over it if the whole statement makes no progress.
        errorAt(t, QStringLiteral("Expected expression"));
        return {0, false};
    }
}

// Evaluates a stored token list by letting it stand in for the main stream. Tokens after the first
// complete expression are ignored.
ExprValue Core::evalCondTokens(const QList<Token>& condition) {
    QList<Token> list = condition;
    // Ends the list with an End token. peek repeats the last token past the end, so without it a
    // condition ending in an operator would meet that operator again and again.
    list.append(Token());
    TokenStream copy(list);
    const int savedIndex = index;
    // Swapping avoids copying the main stream, and the second swap must come before index is
    // restored for further parsing. If memory runs out in between, run discards tokens anyway, so
    // the exchange need not be undone.
    std::swap(tokens, copy);
    index = 0;
    const ExprValue v = parseLogicOr();
    std::swap(tokens, copy);
    index = savedIndex;
    return v;
}

} // namespace vasm
