#include "asm_lexer.h"

namespace vasm {
namespace {

bool isAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool isHexLetter(char16_t c) { return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// The -1 for other characters doubles as the stop sign in readHex and as the lookahead test after
// a dollar sign.
int hexValue(char16_t c) {
    if (isAsciiDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Code point at i (a surrogate pair counts as one), and its width in UTF-16 units.
char32_t codePointAt(const QString& s, int i, int* width) {
    // i must lie inside the text. A surrogate without its partner comes back as itself with width
    // 1, so scanning still moves on.
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        *width = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    *width = 1;
    return c;
}

// ASCII is left out so that the plain tests above decide it alone.
bool isUnicodeDigit(char32_t c) { return c >= 0x80 && QChar::isDigit(c); }
bool isUnicodeLetter(char32_t c) { return c >= 0x80 && QChar::isLetter(c); }

// '@' may open a name but not continue one, so "a@b" lexes as the names "a" and "@b". '?' is the
// reverse: it may follow but not open.
bool isNameStart(char32_t c) {
    return (c < 0x80 && (isAsciiLetter(char16_t(c)) || c == '.' || c == '@' || c == '_')) || isUnicodeLetter(c);
}
bool isNameChar(char32_t c) {
    if (c < 0x80) {
        const char16_t a = char16_t(c);
        return isAsciiLetter(a) || isAsciiDigit(a) || a == '.' || a == '?' || a == '_';
    }
    return QChar::isLetterOrNumber(c);
}

// Digits of a number: ASCII or any Unicode decimal digit.
bool isDecDigitAt(const QString& s, int i) {
    if (i >= s.size()) return false;
    const char16_t c = s[i].unicode();
    if (isAsciiDigit(c)) return true;
    if (c < 0x80) return false;
    int w;
    return isUnicodeDigit(codePointAt(s, i, &w));
}

} // namespace

// Counts UTF-16 units, so a surrogate pair takes two columns. The test for a line feed comes
// before pos moves, because it is the character being left that ends the line.
void Lexer::advance(int count) {
    for (int k = 0; k < count; ++k) {
        if (pos < source.size() && source[pos] == QLatin1Char('\n')) {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        ++pos;
    }
}

// Returns false and leaves value alone when no digit stands at pos. "1F" builds up as 1, then 1 *
// 16 + 15 = 31. Unsigned arithmetic makes an overlong number wrap to its low 64 bits instead of
// overflowing a signed type.
bool Lexer::readHex(long long& value) {
    bool any = false;
    quint64 v = quint64(value);
    while (pos < source.size()) {
        const int d = hexValue(source[pos].unicode());
        if (d < 0) break;
        v = v * 16 + quint64(d);
        advance(1);
        any = true;
    }
    value = qint64(v);
    return any;
}

// Stops at the first character other than 0 or 1: on "102" it yields 2 and leaves the "2" unread,
// so callers that must refuse such digits check beforehand.
bool Lexer::readBin(long long& value) {
    bool any = false;
    quint64 v = quint64(value);
    while (pos < source.size() && (source[pos] == QLatin1Char('0') || source[pos] == QLatin1Char('1'))) {
        v = v * 2 + quint64(source[pos].unicode() - '0');
        advance(1);
        any = true;
    }
    value = qint64(v);
    return any;
}

bool Lexer::readDecimal(long long& value) {
    bool any = false;
    quint64 v = quint64(value);
    while (pos < source.size() && isDecDigitAt(source, pos)) {
        int w;
        const char32_t c = codePointAt(source, pos, &w);
        // Digits of other scripts count by their numeric value, and may be two units wide, hence
        // advance(w).
        const int d = c < 0x80 ? int(c - '0') : QChar::digitValue(c);
        v = v * 10 + quint64(d < 0 ? 0 : d);
        advance(w);
        any = true;
    }
    value = qint64(v);
    return any;
}

// The start position is passed in because callers note it before anything is consumed.
Token Lexer::simple(Tk type, int startLine, int startColumn, int width) {
    advance(width);
    Token t;
    t.type = type;
    t.line = startLine;
    t.column = startColumn;
    return t;
}

// Collects a quoted text after its opening quote; false when a line feed or the end comes first.
bool Lexer::readQuoted(QChar quote, QString& out) {
    while (pos < source.size()) {
        const QChar c = source[pos];
        if (c == QLatin1Char('\n')) return false;
        if (c == quote) {
            advance(1);
            return true;
        }
        if (c == QLatin1Char('\\')) {
            // A backslash as the very last character has nothing to escape, so the text counts as
            // unterminated; so does one before a line feed, as quoted text cannot span lines.
            if (pos + 1 >= source.size()) return false;
            const QChar e = source[pos + 1];
            if (e == QLatin1Char('\n')) return false;
            switch (e.unicode()) {
            case '0': out += QChar(0); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            default: out += e; break; // quotes, backslash and anything else stand for themselves
            }
            // Skipping both units keeps an escaped quote from closing the text. If the second unit
            // is half of a surrogate pair, the other half is copied on the next round and the pair
            // stays whole.
            advance(2);
            continue;
        }
        out += c;
        advance(1);
    }
    return false;
}

// On success error and errorLine are left as they were, so the caller must pass an empty text to
// tell success from failure.
QList<Token> Lexer::all(QString* error, int* errorLine) {
    QList<Token> out;
    // A rough guess of six characters per token; a wrong guess costs memory or regrowth, not
    // correctness.
    out.reserve(source.size() / 6 + 1);
    // Both exits stamp the file name on the tokens, since the branches build them without it.
    // Branches pass the line where the token began.
    auto fail = [&](const QString& text, int atLine) {
        if (error) *error = text;
        if (errorLine) *errorLine = atLine;
        if (!file.isEmpty())
            for (Token& t : out) t.file = file;
        return out;
    };

    while (pos < source.size()) {
        const char16_t c = source[pos].unicode();
        const int tl = line, tc = column;
        // A carriage return counts as a blank, so a CR LF line end yields a single Newline token.
        if (c == ' ' || c == '\t' || c == '\r') {
            advance(1);
            continue;
        }
        if (c == '\n') {
            out.append(simple(Tk::Newline, tl, tc, 1));
            continue;
        }
        // The line feed is left unread, so a line with a comment still gets its Newline token.
        if (c == ';') {
            while (pos < source.size() && source[pos] != QLatin1Char('\n')) advance(1);
            continue;
        }
        Token num;
        num.type = Tk::Number;
        num.line = tl;
        num.column = tc;
        long long v = 0;
        // "&X101" is binary 5, while "&4000" is hex 16384. X is not a hex digit, so the two forms
        // cannot clash.
        if (c == '&') {
            const char16_t n = at(pos + 1).unicode();
            if (n == 'x' || n == 'X') {
                advance(2);
                if (!readBin(v)) return fail(QStringLiteral("Invalid binary literal"), tl);
            } else {
                advance(1);
                if (!readHex(v)) return fail(QStringLiteral("Invalid hex literal"), tl);
            }
            num.value = v;
            out.append(num);
            continue;
        }
        if (c == '#') {
            advance(1);
            if (!readHex(v)) return fail(QStringLiteral("Invalid hex literal"), tl);
            num.value = v;
            out.append(num);
            continue;
        }
        // A hex digit right after the sign makes a number, so "$A" is 10, while "$ A" gives a
        // Dollar token and a name. With one digit already seen, readHex cannot fail.
        if (c == '$') {
            if (hexValue(at(pos + 1).unicode()) >= 0) {
                advance(1);
                readHex(v);
                num.value = v;
                out.append(num);
            } else {
                out.append(simple(Tk::Dollar, tl, tc, 1));
            }
            continue;
        }
        // "%101" is binary 5. A space after the sign keeps it a Percent token before a number that
        // starts with 0 or 1.
        if (c == '%') {
            const char16_t n = at(pos + 1).unicode();
            if (n == '0' || n == '1') {
                advance(1);
                readBin(v);
                num.value = v;
                out.append(num);
            } else {
                out.append(simple(Tk::Percent, tl, tc, 1));
            }
            continue;
        }
        // True for a run such as "101b" or "102b": decimal digits, then one B, with nothing
        // name-like behind it. "1Ab" fails because of the A.
        auto suffixB = [&](int from, int to) {
            if (to - from < 2 || (source[to - 1] != QLatin1Char('b') && source[to - 1] != QLatin1Char('B'))) return false;
            if (to < source.size() && isNameChar(source[to].unicode())) return false;
            for (int k = from; k < to - 1; ++k)
                if (!isAsciiDigit(source[k].unicode())) return false;
            return true;
        };
        if (isDecDigitAt(source, pos)) {
            // The run of decimal digits and hex letters decides between the forms.
            int j = pos;
            // j is a lookahead; pos stays at the first digit until a form is chosen. B counts as a
            // hex letter, so a binary suffix lies inside the run, but H does not and is found just
            // after it.
            while (j < source.size() && (isDecDigitAt(source, j) || (source[j].unicode() < 0x80 && isHexLetter(source[j].unicode())))) {
                int w;
                codePointAt(source, j, &w);
                j += w;
            }
            const char16_t endc = at(j).unicode();
            const char16_t c1 = at(pos + 1).unicode();
            const bool zeroB = c == '0' && (c1 == 'b' || c1 == 'B');
            if (endc == 'h' || endc == 'H') {
                if (zeroB) {
                    advance(2);
                    if (!readBin(v)) return fail(QStringLiteral("Invalid binary literal"), tl);
                } else {
                    // "0FFh" reads as 255. A hex number of this form must start with a digit,
                    // since "FFh" is taken as a name.
                    readHex(v);
                    if (pos == j) advance(1); // the H suffix
                }
            } else if (c == '0' && (c1 == 'x' || c1 == 'X')) {
                advance(2);
                if (!readHex(v)) return fail(QStringLiteral("Invalid hex literal"), tl);
            } else if (suffixB(pos, j)) {
                // Digits then B with nothing name-like after it: a binary number with suffix.
                // Other digits there would otherwise silently leave a label b behind.
                for (int k = pos; k < j - 1; ++k)
                    if (source[k] != QLatin1Char('0') && source[k] != QLatin1Char('1'))
                        return fail(QStringLiteral("Invalid binary literal"), tl);
                readBin(v);
                // readBin has stopped at the suffix, which is skipped here: "101b" gives 5.
                advance(1);
            } else if (zeroB) {
                // The prefix form comes after the suffix test, so a bare "0b" is 0 with a suffix,
                // while "0b2" ends up here and is refused.
                advance(2);
                if (!readBin(v)) return fail(QStringLiteral("Invalid binary literal"), tl);
            } else {
                // Hex letters in the run are not consumed: "12ab" gives the number 12 and then the
                // name "ab".
                readDecimal(v);
            }
            num.value = v;
            out.append(num);
            continue;
        }
        if (c == '"') {
            advance(1);
            Token t;
            t.type = Tk::String;
            t.line = tl;
            t.column = tc;
            if (!readQuoted(QLatin1Char('"'), t.text)) return fail(QStringLiteral("Unterminated string"), tl);
            out.append(t);
            continue;
        }
        if (c == '\'') {
            // After the name af the quote is a token of its own, as in the register pair AF';
            // otherwise it would open a character literal.
            if (!out.isEmpty() && out.last().type == Tk::Ident && out.last().text == QLatin1String("af")) {
                out.append(simple(Tk::Apostrophe, tl, tc, 1));
                continue;
            }
            advance(1);
            QString text;
            if (!readQuoted(QLatin1Char('\''), text)) return fail(QStringLiteral("Unterminated character literal"), tl);
            Token t;
            t.line = tl;
            t.column = tc;
            // One UTF-16 unit becomes its code, so 'A' is the number 65. Empty text, longer text
            // or a surrogate pair stays a String.
            if (text.size() == 1) {
                t.type = Tk::Number;
                t.value = text[0].unicode();
            } else {
                t.type = Tk::String;
                t.text = text;
            }
            out.append(t);
            continue;
        }
        int w;
        const char32_t cp = codePointAt(source, pos, &w);
        if (isNameStart(cp)) {
            // Names never hold a line feed, so the column moves with the position.
            const int start = pos;
            bool ascii = cp < 0x80;
            pos += w;
            while (pos < source.size()) {
                const char16_t u = source[pos].unicode();
                if (u < 0x80) {
                    if (!isNameChar(u)) break;
                    ++pos;
                    continue;
                }
                int w2;
                const char32_t n = codePointAt(source, pos, &w2);
                if (!isNameChar(n)) break;
                ascii = false;
                pos += w2;
            }
            column += pos - start;
            Token t;
            t.type = Tk::Ident;
            t.line = tl;
            t.column = tc;
            // Names are stored in lower case, which lets the directives compare with lower-case
            // words. Plain ASCII is folded by hand, 'A' (65) to 'a' (97); one other letter sends
            // the whole name through toLower.
            if (ascii) {
                t.text.resize(pos - start);
                QChar* d = t.text.data();
                for (int k = start; k < pos; ++k) {
                    const char16_t u = source[k].unicode();
                    d[k - start] = QChar(char16_t(u >= 'A' && u <= 'Z' ? u + 32 : u));
                }
            } else {
                t.text = source.mid(start, pos - start).toLower();
            }
            out.append(std::move(t));
            continue;
        }
        const char16_t n = at(pos + 1).unicode();
        // End serves as the mark for no match. It cannot be mistaken for a real token, as the
        // closing End is added after the loop.
        Tk op = Tk::End;
        int width = 1;
        switch (c) {
        case ',': op = Tk::Comma; break;
        case ':': op = Tk::Colon; break;
        case '(': op = Tk::LParen; break;
        case ')': op = Tk::RParen; break;
        case '+': op = Tk::Plus; break;
        case '-': op = Tk::Minus; break;
        case '*': op = Tk::Star; break;
        case '/': op = Tk::Slash; break;
        case '^': op = Tk::Caret; break;
        case '~': op = Tk::Tilde; break;
        case '|':
            if (n == '|') { op = Tk::OrOr; width = 2; } else op = Tk::Pipe;
            break;
        case '!':
            if (n == '=') { op = Tk::Ne; width = 2; } else op = Tk::Bang;
            break;
        case '=':
            // "=" and "==" give the same token, just as "<>" and "!=" both give Ne.
            op = Tk::Eq;
            if (n == '=') width = 2;
            break;
        case '<':
            if (n == '<') { op = Tk::Shl; width = 2; }
            else if (n == '=') { op = Tk::Le; width = 2; }
            else if (n == '>') { op = Tk::Ne; width = 2; }
            else op = Tk::Lt;
            break;
        case '>':
            if (n == '>') { op = Tk::Shr; width = 2; }
            else if (n == '=') { op = Tk::Ge; width = 2; }
            else op = Tk::Gt;
            break;
        default: break;
        }
        if (op == Tk::End)
            return fail(QStringLiteral("Unexpected character '%1'").arg(source.mid(pos, w)), tl);
        out.append(simple(op, tl, tc, width));
    }
    // The closing End carries the final position, so an error at the end of the text still has a
    // line and column.
    Token end;
    end.type = Tk::End;
    end.line = line;
    end.column = column;
    out.append(end);
    if (!file.isEmpty())
        for (Token& t : out) t.file = file;
    return out;
}

QString decodeSource(const QByteArray& bytes, bool* latin1) {
    const bool utf8 = bytes.isValidUtf8();
    if (latin1) *latin1 = !utf8;
    return utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

} // namespace vasm
