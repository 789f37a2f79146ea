#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace vasm {

// Token kinds; the numbers are fixed (5, 15 and 28 are reserved).
enum class Tk : int {
    End = 0,
    Newline = 1,
    Ident = 2,
    Number = 3,
    String = 4,
    Comma = 6,
    Colon = 7,
    LParen = 8,
    RParen = 9,
    Plus = 10,
    Minus = 11,
    Star = 12,
    Slash = 13,
    Percent = 14,
    Pipe = 16,
    Caret = 17,
    Tilde = 18,
    Bang = 19,
    Shl = 20,
    Shr = 21,
    Eq = 22,
    Ne = 23,
    Lt = 24,
    Gt = 25,
    Le = 26,
    Ge = 27,
    OrOr = 29,
    Dollar = 30,
    Apostrophe = 31,
};

// Expansions hold millions of these: the fields are ordered so that no padding is wasted.
struct Token {
    QString text;     // lower-cased name, or string contents
    QString file;     // empty for the editor text
    qint64 value = 0; // value of a Number
    int line = 1;
    int column = 1;   // UTF-16 code units, 1-based
    int readLevel = 0; // READ nesting of the file it came from (0: the edited text)
    Tk type = Tk::End;
};

// The assembler's tokenizer (the breakpoint language has an unrelated Lexer of its own).
struct Lexer {
    QString source;
    QString file;
    int pos = 0;
    int line = 1;
    int column = 1;

    // Tokens of the whole text ending with one End; on error *error is set, *errorLine
    // is the line of the failing token and the tokens read so far come back without End.
    QList<Token> all(QString* error, int* errorLine);

    void advance(int count);
    bool readHex(long long& value);
    bool readBin(long long& value);

private:
    QChar at(int i) const { return i >= 0 && i < source.size() ? source[i] : QChar(); }
    Token simple(Tk type, int startLine, int startColumn, int width);
    bool readDecimal(long long& value);
    bool readQuoted(QChar quote, QString& out);
};

// The text of a source file's bytes: UTF-8 when they are valid UTF-8 (a leading BOM
// dropped), else Latin-1, one character per byte, so that a file in an 8-bit encoding
// reads and assembles as it shows instead of turning into replacement characters.
// *latin1 (when given) says which.
QString decodeSource(const QByteArray& bytes, bool* latin1 = nullptr);

} // namespace vasm

Q_DECLARE_TYPEINFO(vasm::Token, Q_RELOCATABLE_TYPE);
