/*
 * Builds the patterns and formats once in the constructor, then runs them over each line Qt passes
 * to highlightBlock. Where matches overlap, the later setFormat call replaces the earlier format,
 * so the order of the rules and passes decides the result. No block state is kept, so a line's
 * colours depend on its own text alone.
 */
#include "highlighter.h"

#include <QColor>
#include <QFont>
#include <QStringList>

namespace {

QTextCharFormat Format(const char* colour, bool bold) {
    QTextCharFormat format;
    format.setForeground(QColor(colour));
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    return format;
}

// Matches whole words in either case. The closing \b makes the regex give up ldi and go on to
// ldir, so list order does not matter. Words go in unescaped and must hold no regex characters.
QRegularExpression WordPattern(const QStringList& words) {
    return QRegularExpression("\\b(?:" + words.join('|') + ")\\b", QRegularExpression::CaseInsensitiveOption);
}

}  // namespace

AsmHighlighter::AsmHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    static const QStringList mnemonics = {
        "nop",  "halt", "di",   "ei",   "rlca", "rrca", "rla",  "rra",  "daa",  "cpl",  "scf",  "ccf",
        "exx",  "neg",  "reti", "retn", "rld",  "rrd",  "ldi",  "ldir", "ldd",  "lddr", "cpi",  "cpir",
        "cpd",  "cpdr", "ini",  "inir", "ind",  "indr", "outi", "otir", "outd", "otdr", "ld",   "push",
        "pop",  "jp",   "jr",   "call", "ret",  "rst",  "inc",  "dec",  "add",  "adc",  "sub",  "sbc",
        "and",  "xor",  "or",   "cp",   "in",   "out",  "ex",   "im",   "djnz", "rlc",  "rrc",  "rl",
        "rr",   "sla",  "sra",  "sll",  "srl",  "bit",  "res",  "set"};
    static const QStringList directives = {"org",  "equ",  "db",    "dw",     "dm",    "ds",   "defb",  "defw",
                                           "defm", "defs", "align", "assert", "write", "read", "incbin"};
    static const QStringList registers = {"af",  "bc",  "de",  "hl", "ix", "iy", "sp", "ixh", "ixl", "iyh", "iyl",
                                          "a",   "b",   "c",   "d",  "e",  "h",  "l",  "f",   "i",   "r"};

    // The lookahead requires the colon but leaves it uncoloured: in "loop: ld a,5" this rule
    // paints only loop.
    rules.append({QRegularExpression("^\\s*[A-Za-z_.@][A-Za-z0-9_.?]*(?=\\s*:)"), Format("#7F5000", true)});
    rules.append({WordPattern(mnemonics), Format("#4080F0", true)});
    rules.append({WordPattern(directives), Format("#aB2056", true)});
    rules.append({WordPattern(registers), Format("#20A0A0", false)});
    // Must follow the registers: in #AF their pattern matches AF, and this rule then repaints all
    // three characters.
    rules.append({QRegularExpression(QStringLiteral("(?:&[xX][01]+|&[0-9A-Fa-f]+|#[0-9A-Fa-f]+|\\$[0-9A-Fa-f]+|") +
                                     QStringLiteral("%[01]+|0[xX][0-9A-Fa-f]+|0[bB][01]+|") +
                                     QStringLiteral("\\b\\d[0-9A-Fa-f]*[Hh]\\b|\\b[01]+[Bb]\\b|\\b\\d+\\b)")),
                  Format("#B87333", false)});

    commentFormat.setForeground(QColor("#008000"));
    commentFormat.setFontItalic(true);
    stringFormat.setForeground(QColor("#A31515"));
    commentExpression = QRegularExpression(";[^\\n]*");
    // A backslash and the character after it are consumed as a pair, so \" does not end the
    // literal. A lone quote matches nothing.
    stringExpression = QRegularExpression("\"(?:[^\"\\\\]|\\\\.)*\"");
    charExpression = QRegularExpression("'(?:[^'\\\\]|\\\\.)*'");
}

void AsmHighlighter::highlightBlock(const QString& text) {
    auto colourAll = [&](const QRegularExpression& pattern, const QTextCharFormat& format) {
        for (auto it = pattern.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
        }
    };
    for (const Rule& rule : rules) colourAll(rule.pattern, rule.format);
    colourAll(stringExpression, stringFormat);
    colourAll(charExpression, stringFormat);
    // One match is enough, since it runs to the end of the line. It comes last so that words and
    // numbers inside it lose their own colours.
    const QRegularExpressionMatch comment = commentExpression.match(text);
    if (comment.hasMatch()) setFormat(int(comment.capturedStart()), int(comment.capturedLength()), commentFormat);
}
