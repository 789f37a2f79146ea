// The About box and the four help dialogs: texts as they show, keys exactly as
// written, and the help saying what the program does.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocument>

#include "aboutdialog.h"
#include "gui_support.h"
#include "helpdialogs.h"
#include "modal_support.h"
#include "ui_mainwindow.h"

namespace {

// What a rich-text label shows.
QString Shown(const QLabel* label) {
    // A label's text() gives back the markup it was set with, so an entity such as &amp; would
    // compare as five characters. Parsing it as HTML and taking the plain text yields the single &
    // a reader sees.
    QTextDocument doc;
    doc.setHtml(label->text());
    return doc.toPlainText();
}

// The keys come in the order findChildren walks the dialog's object tree. The breakpoint test
// compares the whole list, so moving a key row in the dialog changes what it expects.
QStringList KeysShown(QWidget* dialog) {
    QStringList keys;
    for (QLabel* l : dialog->findChildren<QLabel*>("helpKey")) keys << Shown(l);
    return keys;
}

// The dialog must hold a text browser, as the search result is used directly; with several, the
// first one found counts.
QString BrowserText(QWidget* dialog) { return dialog->findChild<QTextBrowser*>()->toPlainText(); }

}  // namespace

TEST(Help, ShortcutKeysShowExactlyAsWritten) {
    ShortcutsDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Keyboard shortcuts");
    QStringList titles;
    for (auto* g : d.findChildren<QGroupBox*>()) titles << g->title();
    EXPECT_EQ(titles, QStringList({"Main window", "Debugger", "Assembler"}));
    const QStringList keys = KeysShown(&d);
    // Only the total of 39 is checked, over the whole dialog, so a key moved from one group to
    // another still passes here.
    EXPECT_EQ(keys.size(), 17 + 11 + 11);
    // contains() on a string list matches whole entries: "Esc" needs a label that shows just that,
    // not one that has it inside a longer text.
    for (const char* k : {"F1", "Shift+F1", "Ctrl+0..5", "Alt+F4", "Esc", "Ctrl+Shift+Z", "Ctrl+A"})
        EXPECT_TRUE(keys.contains(k)) << k;
    EXPECT_NE(d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close), nullptr);
}

TEST(Help, BreakpointKeysWithMarkupCharactersShowWhole) {
    BreakpointsHelpDialog d(nullptr);
    EXPECT_EQ(d.windowTitle(), "Breakpoints");
    // The dialog has not been shown yet, so this size must come from its constructor.
    EXPECT_EQ(d.size(), QSize(720, 720));
    // Several of these keys hold &, < or >, which rich text reads as markup. They compare equal
    // only if the dialog escapes them and Shown turns them back.
    const QStringList expected = {
        "\u25CF", "\u25C6", "F9", "Shift+F9", "8-bit registers", "16-bit registers", "Shadow registers",
        "Flags (0/1)", "Memory byte read", "Number bases", "Grouping", "Unary", "Multiplicative", "Additive", "Shift",
        "Relational", "Equality", "Bitwise", "Logical", "A == &7F", "HL >= &C000 && HL < &D000", "[&4000] != 0", "FZ",
        "BC > 100 && (A & &80)", "PC == &1234 && B != 0"};
    EXPECT_EQ(KeysShown(&d), expected);
    QStringList descriptions;
    // The remaining labels are compared by their raw text, without Shown, and by membership only,
    // so their order is free.
    for (QLabel* l : d.findChildren<QLabel*>())
        if (l->objectName() != "helpKey") descriptions << l->text();
    for (const char* t : {"&   ^   |", "&&   ||", "<   <=   >   >=", "Break when HL is in [&C000, &D000)."})
        EXPECT_TRUE(descriptions.contains(t)) << t;
}

TEST(Help, DirectivesAndQuickStartSayWhatTheProgramDoes) {
    AssemblerDirectivesDialog directives(nullptr);
    QuickStartDialog quick(nullptr);
    EXPECT_EQ(directives.windowTitle(), "Assembler directives");
    EXPECT_EQ(quick.windowTitle(), "Quick start");
    const QString dt = BrowserText(&directives);
    const QString qt = BrowserText(&quick);
    // Each row pairs a wording the help must have with one it must not have, both sought as
    // substrings of the same text. In the first row ", 0FFh)" satisfies both: it contains "0FFh",
    // and its zero keeps ", FFh)" from matching.
    const struct {
        const QString* text;
        const char* present;
        const char* absent;
    } checks[] = {
        {&dt, "0FFh", ", FFh)"},
        {&dt, "WRITE DIRECT [lower [, upper [, bank]]]", "WRITE [lo"},
        {&dt, "0:C1-C9", "&C1-&C9"},
        {&dt, "$name", "{symbol}"},
        {&dt, "folder of the source file", "~/.velmora"},
        {&dt, "does not stop on it", "debugger break"},
        {&dt, "stays set after it is hit", "one-shot"},
        {&qt, "Media menu", "Devices menu"},
        {&qt, "left Ctrl and left Shift", "Space"},
        {&qt, "not muted", "muting"},
        {&qt, "The model is chosen in the System menu", "~/.velmora"},
    };
    for (const auto& c : checks) {
        EXPECT_TRUE(c.text->contains(c.present)) << c.present;
        EXPECT_FALSE(c.text->contains(c.absent)) << c.absent;
    }
    for (const char* heading : {"Origin and program counter", "Symbol assignment", "Data emission", "File I/O",
                                "Output targets", "Conditional assembly", "Loops", "Macros",
                                "Diagnostics and control"})
        EXPECT_TRUE(dt.contains(heading)) << heading;
    for (const char* heading :
         {"Loading media", "Booting a program", "Playing", "Display and speed", "Settings and tools"})
        EXPECT_TRUE(qt.contains(heading)) << heading;
}

TEST(Help, MenuCommandsOpenTheirDialogs) {
    ShownMainWindow w;
    Ui_MainWindow* ui = w.window->ui;
    const struct {
        QAction* action;
        const char* title;
    } commands[] = {{ui->actionShortcuts, "Keyboard shortcuts"},
                    {ui->actionBreakpoints_help, "Breakpoints"},
                    {ui->actionAssembler_directives_help, "Assembler directives"},
                    {ui->actionQuick_start, "Quick start"}};
    for (const auto& c : commands) {
        QString title;
        // The handler has to be set up before the trigger, which comes back only when the dialog's
        // own event loop ends. For the same reason it can capture title by reference.
        OnNextModal([&](QWidget* d) {
            title = d->windowTitle();
            d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        });
        c.action->trigger();
        EXPECT_EQ(title, c.title);
    }
}

TEST(Help, AboutIsFramelessAndClosesWithOkAndEscape) {
    ShownMainWindow w;
    // The first pass closes the box with its button, the second with the Escape key.
    for (bool escape : {false, true}) {
        bool frameless = false;
        QString name;
        OnNextModal([&](QWidget* d) {
            frameless = d->windowFlags().testFlag(Qt::FramelessWindowHint);
            name = d->findChild<QLabel*>("aboutName")->text();
            if (escape) {
                QTest::keyClick(d, Qt::Key_Escape);
            } else {
                auto* ok = d->findChild<QPushButton*>();
                EXPECT_EQ(ok->text(), "OK");
                EXPECT_TRUE(ok->isDefault());
                QTest::mouseClick(ok, Qt::LeftButton);
            }
        });
        // The clock covers opening the box, the handler's key or click, and the closing, since
        // these happen inside trigger().
        QElapsedTimer t;
        t.start();
        w.window->ui->actionAbout->trigger();
        EXPECT_LT(t.elapsed(), 5000) << "the dialog closed";
        EXPECT_TRUE(frameless);
        // The text is the application name and version as gui_main.cpp sets them, joined by a
        // space.
        EXPECT_EQ(name, "Velmora 0.2a");
    }
}
