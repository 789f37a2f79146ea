#include <gtest/gtest.h>

#include <QFont>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTest>

#include "assemblerwindow.h"
#include "highlighter.h"

namespace {

enum class Kind { None, Label, Mnemonic, Directive, Register, Number, String, Comment };

const char* Name(Kind k) {
    static const char* names[] = {"none", "label", "mnemonic", "directive", "register", "number", "string", "comment"};
    return names[int(k)];
}

// The token class that a character's format stands for, from its colour and style.
Kind KindOf(const QTextCharFormat& f) {
    if (!f.hasProperty(QTextFormat::ForegroundBrush)) return Kind::None;
    const QString colour = f.foreground().color().name();
    const bool bold = f.fontWeight() == QFont::Bold;
    if (colour == "#7f5000" && bold) return Kind::Label;
    if (colour == "#4080f0" && bold) return Kind::Mnemonic;
    if (colour == "#ab2056" && bold) return Kind::Directive;
    if (colour == "#20a0a0" && !bold) return Kind::Register;
    if (colour == "#b87333" && !bold) return Kind::Number;
    if (colour == "#a31515" && !bold && !f.fontItalic()) return Kind::String;
    if (colour == "#008000" && f.fontItalic()) return Kind::Comment;
    return Kind::None;
}

// The class of every character of one highlighted line.
std::vector<Kind> Highlight(const QString& line) {
    QTextDocument doc;
    AsmHighlighter highlighter(&doc);
    doc.setPlainText(line);
    highlighter.rehighlight();  // the first colouring is otherwise left to the event loop
    std::vector<Kind> kinds(size_t(line.size()), Kind::None);
    for (const QTextLayout::FormatRange& r : doc.firstBlock().layout()->formats())
        for (int i = r.start; i < r.start + r.length && i < line.size(); ++i) kinds[size_t(i)] = KindOf(r.format);
    return kinds;
}

struct Case {
    const char* line;
    const char* part;  // first occurrence in the line
    Kind kind;
};

const Case kCases[] = {
    // Labels: up to, not including, the colon; none without a colon.
    {"loop: ld a,1", "loop", Kind::Label},
    {"loop: ld a,1", ":", Kind::None},
    {"  .inner_1?  : nop", ".inner_1?", Kind::Label},
    {"@far:", "@far", Kind::Label},
    {"loop ld a,1", "loop", Kind::None},
    {"ret: nop", "ret", Kind::Mnemonic},
    // Mnemonics in any case, whole words only.
    {"LD ld Ld", "LD", Kind::Mnemonic},
    {"LD ld Ld", "Ld", Kind::Mnemonic},
    {"ldir", "ldir", Kind::Mnemonic},
    {"djnz loop", "loop", Kind::None},
    {"loader", "loader", Kind::None},
    // Directives of the highlighter's list; others stay plain.
    {"  ORG &8000", "ORG", Kind::Directive},
    {"x equ 5", "equ", Kind::Directive},
    {"  incbin \"f.bin\"", "incbin", Kind::Directive},
    {"  macro m", "macro", Kind::None},
    // Registers.
    {"push ix", "ix", Kind::Register},
    {"ld ixh,a", "ixh", Kind::Register},
    {"ld r,a", "r", Kind::Register},
    {"ld (hl),b", "hl", Kind::Register},
    // Numbers in every notation; a hex word without a leading digit is not one.
    {"db #FF", "#FF", Kind::Number},
    {"db #af", "#af", Kind::Number},
    {"db 1010b", "1010b", Kind::Number},
    {"db 0FFh", "0FFh", Kind::Number},
    {"db &x101", "&x101", Kind::Number},
    {"db %101", "%101", Kind::Number},
    {"jp $C000", "$C000", Kind::Number},
    {"db 0x1F", "0x1F", Kind::Number},
    {"db 0b11", "0b11", Kind::Number},
    {"db 42", "42", Kind::Number},
    {"db &c0", "&c0", Kind::Number},
    {"db FFh", "FFh", Kind::None},
    // Strings win over words and numbers; escapes stay inside.
    {"db \"ld a 12\"", "\"ld a 12\"", Kind::String},
    {"ld a,'x'", "'x'", Kind::String},
    {"db \"it\\\"s\", 1", "\"it\\\"s\"", Kind::String},
    {"db \"it\\\"s\", 1", "1", Kind::Number},
    // The comment wins from its semicolon to the line end, also inside a string.
    {"  nop ; ld a,1 \"x\"", "; ld a,1 \"x\"", Kind::Comment},
    {"db \"a;b\" ; c", "\"a", Kind::String},
    {"db \"a;b\" ; c", ";b\" ; c", Kind::Comment},
    {"; ret: 12", "; ret: 12", Kind::Comment},
};

}  // namespace

TEST(Highlighter, TokenClassesGetTheirFormats) {
    for (const Case& c : kCases) {
        const QString line = QString::fromUtf8(c.line);
        const qsizetype at = line.indexOf(QString::fromUtf8(c.part));
        ASSERT_GE(at, 0) << c.line;
        const std::vector<Kind> kinds = Highlight(line);
        for (qsizetype i = at; i < at + qsizetype(strlen(c.part)); ++i)
            EXPECT_EQ(Name(kinds[size_t(i)]), std::string(Name(c.kind)))
                << "line \"" << c.line << "\", part \"" << c.part << "\", character " << i;
    }
}

TEST(Highlighter, ExactFormatsAndWordLists) {
    QTextDocument doc;
    AsmHighlighter h(&doc);
    ASSERT_EQ(h.rules.size(), 5);
    EXPECT_EQ(h.commentFormat.foreground().color(), QColor("#008000"));
    EXPECT_TRUE(h.commentFormat.fontItalic());
    EXPECT_EQ(h.stringFormat.foreground().color(), QColor("#A31515"));
    EXPECT_EQ(h.rules[0].format.fontWeight(), 700);
    EXPECT_EQ(h.rules[3].format.fontWeight(), QFont::Normal);
    // Word lists: 68 mnemonics, 15 directives, 21 registers, all case-insensitive.
    const int words[] = {0, 68, 15, 21};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(h.rules[i].pattern.pattern().count('|') + 1, words[i]) << i;
        EXPECT_TRUE(h.rules[i].pattern.patternOptions() & QRegularExpression::CaseInsensitiveOption);
        EXPECT_TRUE(h.rules[i].pattern.isValid());
    }
    EXPECT_TRUE(h.rules[4].pattern.isValid());

    // Lines are coloured alone: an open string does not run into the next line.
    doc.setPlainText("db \"open\nld a,1");
    h.rehighlight();
    const QTextBlock second = doc.firstBlock().next();
    bool mnemonic = false;
    for (const QTextLayout::FormatRange& r : second.layout()->formats())
        if (r.start == 0 && r.length == 2) mnemonic = KindOf(r.format) == Kind::Mnemonic;
    EXPECT_TRUE(mnemonic);
}

TEST(Highlighter, EveryEditorTabHasOne) {
    AssemblerWindow w;
    w.onNew();
    for (int i = 0; i < w.tabs->count(); ++i) {
        auto* editor = qobject_cast<QPlainTextEdit*>(w.tabs->widget(i));
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(editor->document()->findChild<AsmHighlighter*>(), nullptr);
    }
    // Typed text is coloured as it goes.
    auto* editor = qobject_cast<QPlainTextEdit*>(w.tabs->currentWidget());
    QTest::keyClicks(editor, "ld a,1");
    const QList<QTextLayout::FormatRange> formats = editor->document()->firstBlock().layout()->formats();
    ASSERT_FALSE(formats.isEmpty());
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(KindOf(formats[0].format), Kind::Mnemonic);
}
