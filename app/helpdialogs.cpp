/*
 * Holds the texts of the four help dialogs and turns them into widgets. Two dialogs are built from
 * static tables of key and description, one grid row per entry, and two from HTML strings shown in
 * a text browser. The table texts and the titles passed to the helpers stay raw literals in the
 * "Help" translation context and are translated only when a dialog is built. The tables and HTML
 * are display text alone: nothing here binds a key or reads the real settings, so a changed
 * shortcut or directive has to be changed here by hand.
 */
#include "helpdialogs.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The context must be the same "Help" that the QT_TRANSLATE_NOOP marks name; with another one the
// lookup finds nothing and the English source text is returned. The marks only make a literal
// visible to the translation tools, so each marked text still has to pass through here, once,
// before it is shown.
QString Tr(const char* text) { return QCoreApplication::translate("Help", text); }

struct ShortcutRow {
    const char* key;
    const char* desc;
};

// rows is a bare pointer that does not know its length, so count has to travel with it.
struct ShortcutSection {
    const char* title;
    const ShortcutRow* rows;
    int count;
};

// The order here is the order on screen. The key column is shown as written and is not translated,
// while the description is marked for translation, so a new row needs the mark on its second text
// only.
const ShortcutRow kMain[] = {
    {"F1", QT_TRANSLATE_NOOP("Help", "Insert tape...")},
    {"Shift+F1", QT_TRANSLATE_NOOP("Help", "Rewind tape")},
    {"Ctrl+F1", QT_TRANSLATE_NOOP("Help", "Remove tape")},
    {"F2", QT_TRANSLATE_NOOP("Help", "Insert disc into Drive A...")},
    {"Ctrl+F2", QT_TRANSLATE_NOOP("Help", "Remove disc from Drive A")},
    {"F3", QT_TRANSLATE_NOOP("Help", "Insert cartridge...")},
    {"Ctrl+F3", QT_TRANSLATE_NOOP("Help", "Remove cartridge")},
    {"F5", QT_TRANSLATE_NOOP("Help", "Show Debugger")},
    {"F6", QT_TRANSLATE_NOOP("Help", "Show Assembler")},
    {"F9", QT_TRANSLATE_NOOP("Help", "Toggle Unlock speed")},
    {"F10", QT_TRANSLATE_NOOP("Help", "Toggle Joystick emulation")},
    {"F11", QT_TRANSLATE_NOOP("Help", "Toggle Full screen")},
    {"Ctrl+F11", QT_TRANSLATE_NOOP("Help", "Toggle Smooth scaling")},
    {"Shift+F11", QT_TRANSLATE_NOOP("Help", "Toggle Green monitor")},
    {"F12", QT_TRANSLATE_NOOP("Help", "Reset emulator")},
    {"Ctrl+0..5", QT_TRANSLATE_NOOP("Help", "Phosphor persistence (Off..5 frames)")},
    {"Alt+F4", QT_TRANSLATE_NOOP("Help", "Quit")},
};

// Separate from the main table because the same key may mean something else here: F3 inserts a
// cartridge in the main window but goes to an address in the debugger.
const ShortcutRow kDebugger[] = {
    {"F3", QT_TRANSLATE_NOOP("Help", "Go to address...")},
    {"F4", QT_TRANSLATE_NOOP("Help", "Run to cursor")},
    {"F5", QT_TRANSLATE_NOOP("Help", "Run")},
    {"F6", QT_TRANSLATE_NOOP("Help", "Step out")},
    {"F7", QT_TRANSLATE_NOOP("Help", "Step in")},
    {"F8", QT_TRANSLATE_NOOP("Help", "Step over")},
    {"F9", QT_TRANSLATE_NOOP("Help", "Toggle breakpoint at cursor")},
    {"F12", QT_TRANSLATE_NOOP("Help", "Reset NOPS counter")},
    {"Ctrl+F", QT_TRANSLATE_NOOP("Help", "Find bytes (in MEM view)")},
    {"Ctrl+G", QT_TRANSLATE_NOOP("Help", "Find next")},
    {"Esc", QT_TRANSLATE_NOOP("Help", "Cancel current edit")},
};

const ShortcutRow kAssembler[] = {
    {"Ctrl+N", QT_TRANSLATE_NOOP("Help", "New file")},
    {"Ctrl+O", QT_TRANSLATE_NOOP("Help", "Open file...")},
    {"Ctrl+S", QT_TRANSLATE_NOOP("Help", "Save")},
    {"Ctrl+Shift+S", QT_TRANSLATE_NOOP("Help", "Save as...")},
    {"Ctrl+W", QT_TRANSLATE_NOOP("Help", "Close tab")},
    {"Ctrl+Z", QT_TRANSLATE_NOOP("Help", "Undo")},
    {"Ctrl+Shift+Z", QT_TRANSLATE_NOOP("Help", "Redo")},
    {"Ctrl+X", QT_TRANSLATE_NOOP("Help", "Cut")},
    {"Ctrl+C", QT_TRANSLATE_NOOP("Help", "Copy")},
    {"Ctrl+V", QT_TRANSLATE_NOOP("Help", "Paste")},
    {"Ctrl+A", QT_TRANSLATE_NOOP("Help", "Select all")},
};

// One entry per column of the shortcuts dialog, from left to right. std::size counts the rows at
// compile time, so rows can be added to a table without touching this one.
const ShortcutSection kSections[] = {
    {QT_TRANSLATE_NOOP("Help", "Main window"), kMain, int(std::size(kMain))},
    {QT_TRANSLATE_NOOP("Help", "Debugger"), kDebugger, int(std::size(kDebugger))},
    {QT_TRANSLATE_NOOP("Help", "Assembler"), kAssembler, int(std::size(kAssembler))},
};

const Help::Row kIcons[] = {
    {"\u25CF", QT_TRANSLATE_NOOP("Help", "Unconditional \u2014 breaks on every visit."), false},
    {"\u25C6", QT_TRANSLATE_NOOP("Help", "Conditional \u2014 breaks only when the expression is true."), false},
};

const Help::Row kKeys[] = {
    {"F9", QT_TRANSLATE_NOOP("Help", "Toggle breakpoint at cursor (clears any condition)."), false},
    {"Shift+F9", QT_TRANSLATE_NOOP("Help", "Edit condition at cursor (empty input = unconditional)."), false},
};

// The left column names the kind of operand and stays in English; the right column lists the
// spellings and goes through translation like any other description.
const Help::Row kOperands[] = {
    {"8-bit registers", QT_TRANSLATE_NOOP("Help", "A B C D E F H L IXH IXL IYH IYL R I"), false},
    {"16-bit registers", QT_TRANSLATE_NOOP("Help", "AF BC DE HL IX IY PC SP"), false},
    {"Shadow registers", QT_TRANSLATE_NOOP("Help", "AF' BC' DE' HL'"), false},
    {"Flags (0/1)", QT_TRANSLATE_NOOP("Help", "FZ FC FS FN FH FP"), false},
    {"Memory byte read", QT_TRANSLATE_NOOP("Help", "[addr]   \u2014 e.g. [&4000]"), false},
    {"Number bases",
     QT_TRANSLATE_NOOP("Help", "decimal: 123 \u00B7 hex: &FF, $FF, #FF, 0xFF, 12H \u00B7 binary: &X1010"), false},
    {"Grouping", QT_TRANSLATE_NOOP("Help", "( ... )"), false},
};

// The row order carries meaning: the dialog heads this table as running from high to low
// precedence, so Shift above Relational says that the shift binds tighter. A new operator belongs
// in the row of its level, not at the end.
const Help::Row kOperators[] = {
    {"Unary", QT_TRANSLATE_NOOP("Help", "-x   ~x   !x"), false},
    {"Multiplicative", QT_TRANSLATE_NOOP("Help", "*   /   %"), false},
    {"Additive", QT_TRANSLATE_NOOP("Help", "+   -"), false},
    {"Shift", QT_TRANSLATE_NOOP("Help", "<<   >>"), false},
    {"Relational", QT_TRANSLATE_NOOP("Help", "<   <=   >   >="), false},
    {"Equality", QT_TRANSLATE_NOOP("Help", "==   !="), false},
    {"Bitwise", QT_TRANSLATE_NOOP("Help", "&   ^   |"), false},
    {"Logical", QT_TRANSLATE_NOOP("Help", "&&   ||"), false},
};

// Conditions are written here exactly as a user would type them, with bare "<" and "&", because
// KeyLabel does the escaping. Escaping them in the table as well would show the entities on
// screen. In the mask example &80 is 128, which is bit 7 alone.
const Help::Row kExamples[] = {
    {"A == &7F", QT_TRANSLATE_NOOP("Help", "Break when A equals 0x7F."), false},
    {"HL >= &C000 && HL < &D000", QT_TRANSLATE_NOOP("Help", "Break when HL is in [&C000, &D000)."), false},
    {"[&4000] != 0", QT_TRANSLATE_NOOP("Help", "Break when the byte at &4000 is non-zero."), false},
    {"FZ", QT_TRANSLATE_NOOP("Help", "Break when the Zero flag is set."), false},
    {"BC > 100 && (A & &80)", QT_TRANSLATE_NOOP("Help", "Break when BC > 100 AND bit 7 of A is set."), false},
    {"PC == &1234 && B != 0", QT_TRANSLATE_NOOP("Help", "Break at &1234 only if B is non-zero."), false},
};

// The key as rich text: escaped, so that "<" and "&" are shown and not parsed.
QLabel* KeyLabel(const char* key, QWidget* parent) {
    auto* label = new QLabel(QString("<b>%1</b>").arg(QString::fromUtf8(key).toHtmlEscaped()), parent);
    // Set explicitly so that the label does not have to guess from the text whether it is rich
    // text; the bold tags and the escaped characters both depend on it.
    label->setTextFormat(Qt::RichText);
    // A common object name lets a style sheet or a findChildren call pick out the key labels among
    // the other labels of a grid.
    label->setObjectName("helpKey");
    return label;
}

// Translates the title and descriptions itself, so the section is passed with its raw literals.
// The box belongs to parent, and the labels belong to the box.
QGroupBox* ShortcutGroup(const ShortcutSection& section, QWidget* parent) {
    auto* box = new QGroupBox(Tr(section.title), parent);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);
    // Stretch 0 against 1 keeps the key column as narrow as its longest key and gives spare width
    // to the descriptions, which keeps these lined up from row to row.
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < section.count; ++i) {
        grid->addWidget(KeyLabel(section.rows[i].key, box), i, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(new QLabel(Tr(section.rows[i].desc), box), i, 1, Qt::AlignLeft | Qt::AlignTop);
    }
    return box;
}

QDialogButtonBox* CloseButton(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so a click on it arrives as rejected and not as
    // accepted. Without this connection the click would do nothing, since a button box does not
    // close its dialog by itself.
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    return buttons;
}

// Opens the style element but does not close it: the body text that HtmlDialog appends must begin
// with its own extra rules, if any, and then the closing tag. A body without that tag would be
// swallowed as style text. Class k is the line with the syntax or key, class d the indented
// explanation below it.
const char* const kStyle =
    "<style>"
    "body { font-family: sans-serif; }"
    "h2 { margin-top: 18px; margin-bottom: 4px; }"
    "p.k { font-family: monospace; font-weight: bold; margin: 8px 0 2px 0; }"
    "p.d { margin: 0 0 6px 24px; }"
    "code { font-family: monospace; }";

// Begins inside the style element left open by kStyle. The adjacent literals join into one string,
// and the empty lines between them are layout for the reader of the source. This is real HTML, so
// an ampersand in the text has to be written as an entity, unlike in the tables above; attributes
// use single quotes to avoid escaping inside the C string. The body is shown without a translation
// lookup.
const char* const kDirectivesHtml =
    "p.note { color: #888; }"
    "</style>"
    "<p>Directives are case-insensitive. Numbers may be written in decimal (<code>123</code>), hexadecimal "
    "(<code>&amp;FF</code>, <code>$FF</code>, <code>#FF</code>, <code>0xFF</code>, <code>0FFh</code>; a number "
    "with the <code>h</code> suffix must start with a digit, so <code>FFh</code> is a name) or binary "
    "(<code>&amp;X1010</code>).</p>"

    "<h2>Origin and program counter</h2>"
    "<p class='k'>ORG addr [, writeAddr]</p>"
    "<p class='d'>Sets the address that the following code is assembled for. With a second address the bytes are "
    "placed there instead, while labels keep the first.</p>"
    "<p class='k'>ALIGN n</p>"
    "<p class='d'>Emits zero bytes until the address is a multiple of n.</p>"
    "<p class='k'>LIMIT addr</p>"
    "<p class='d'>Reports an error when code is emitted beyond this address.</p>"

    "<h2>Symbol assignment</h2>"
    "<p class='k'>name EQU expr</p>"
    "<p class='d'>Defines a constant. Defining it again is an error.</p>"
    "<p class='k'>name = expr</p>"
    "<p class='d'>The same as EQU.</p>"
    "<p class='k'>LET name = expr</p>"
    "<p class='d'>Assigns a value that may be changed again later, for example in a loop.</p>"

    "<h2>Data emission</h2>"
    "<p class='k'>DB v1 [, v2, ...]</p>"
    "<p class='d'>Emits bytes; a string emits its characters. Aliases: DEFB, DM, DEFM, TEXT, BYTE.</p>"
    "<p class='k'>DW v1 [, v2, ...]</p>"
    "<p class='d'>Emits 16-bit words, low byte first. Aliases: DEFW, WORD.</p>"
    "<p class='k'>DS count [, fill]</p>"
    "<p class='d'>Emits count bytes of fill (default 0). Aliases: DEFS, RMEM.</p>"
    "<p class='k'>STR v1 [, v2, ...]</p>"
    "<p class='d'>Like DB, with bit 7 set on the last character of each string.</p>"
    "<p class='k'>BRK</p>"
    "<p class='d'>Emits the byte &amp;F7 (RST &amp;30). The emulator does not stop on it by itself: it runs the "
    "restart at &amp;0030, where a breakpoint can be set.</p>"

    "<h2>File I/O</h2>"
    "<p class='k'>READ \"file\"</p>"
    "<p class='d'>Assembles another source file at this point. Files may read further files, up to a depth of "
    "32.</p>"
    "<p class='k'>INCBIN \"file\" [, offset [, size [, offsetHigh]]]</p>"
    "<p class='d'>Emits the bytes of a binary file, from offset (plus offsetHigh &times; 65536) on, size bytes or "
    "up to the end.</p>"

    "<h2>Output targets</h2>"
    "<p>Emitted bytes go to the selected target until another WRITE, CLOSE or SAVE.</p>"
    "<p class='k'>WRITE \"file\"</p>"
    "<p class='d'>The following bytes go to a host file. A relative name is placed in the folder of the source "
    "file; for a source that has not been saved yet, in the BIN folder of Velmora's data folder.</p>"
    "<p class='k'>WRITE DIRECT \"file\" [, exec]</p>"
    "<p class='d'>The following bytes become an AMSDOS file on the disc in drive A, with an optional execution "
    "address.</p>"
    "<p class='k'>WRITE DIRECT SECTORS \"spec\"</p>"
    "<p class='d'>The following bytes overwrite raw sectors: tracks in decimal and sector numbers in hexadecimal "
    "without prefix, optionally after a drive, for example <code>0:C1-C9</code> or <code>B: 0:C1-C3 2:C1</code>.</p>"
    "<p class='k'>WRITE DIRECT [lower [, upper [, bank]]]</p>"
    "<p class='d'>The following bytes go into memory as the Z80 would see them with this configuration: lower -1 "
    "(RAM) or 0 (lower ROM); upper -1 (RAM), 0..15 (an upper ROM slot) or &amp;80..&amp;9F (a cartridge block); "
    "bank &amp;C0..&amp;C7. WRITE DIRECT alone restores plain RAM.</p>"
    "<p class='k'>CLOSE</p>"
    "<p class='d'>Sends the following bytes to memory again.</p>"
    "<p class='k'>SAVE [DIRECT] \"file\", addr, size [, addr, size ...] [, exec]</p>"
    "<p class='d'>After delivery, writes memory ranges to a host file, or with DIRECT to an AMSDOS file on the disc "
    "in drive A. Relative names are placed as for WRITE.</p>"
    "<p class='k'>RUN addr [, breakpoint]</p>"
    "<p class='d'>Tells Velmora where to start after a successful assembly. The optional breakpoint is an ordinary "
    "one: it stays set after it is hit and stops the machine only while breakpoints are enabled.</p>"

    "<h2>Conditional assembly</h2>"
    "<p class='k'>IF expr ... ENDIF</p>"
    "<p class='d'>Assembles the block only when the expression is not zero.</p>"
    "<p class='k'>IFNOT expr ... ENDIF</p>"
    "<p class='d'>Assembles the block only when the expression is zero.</p>"
    "<p class='k'>IFDEF name / IFNDEF name</p>"
    "<p class='d'>Assembles the block only when the symbol is (or is not) defined.</p>"
    "<p class='k'>ELSEIF expr / ELSE</p>"
    "<p class='d'>Alternatives inside an IF block.</p>"

    "<h2>Loops</h2>"
    "<p class='k'>REPEAT count ... REND</p>"
    "<p class='d'>Assembles the block count times. Labels starting with @ are made unique per iteration.</p>"
    "<p class='k'>WHILE expr ... WEND</p>"
    "<p class='d'>Assembles the block while the expression is not zero. Labels starting with @ are made unique per "
    "iteration.</p>"

    "<h2>Macros</h2>"
    "<p class='k'>MACRO name [p1, p2, ...] ... MEND</p>"
    "<p class='d'>Defines a macro with parameters; ENDM is accepted too. Labels starting with @ are made unique per "
    "invocation.</p>"

    "<h2>Diagnostics and control</h2>"
    "<p class='k'>ASSERT expr</p>"
    "<p class='d'>Reports an error when the expression is zero.</p>"
    "<p class='k'>PRINT v1 [, v2, ...]</p>"
    "<p class='d'>Prints strings and values in the log. In a string, <code>$name</code> is replaced by the symbol's "
    "value in hexadecimal (four digits) and <code>&amp;name</code> by its value in decimal.</p>"
    "<p class='k'>CODE / NOCODE</p>"
    "<p class='d'>Switches the emission of bytes on and off; addresses advance in both cases.</p>"
    "<p class='k'>END / STOP</p>"
    "<p class='d'>END ends the source here; STOP ends it with an error.</p>"
    "<p class='k'>LIST / NOLIST</p>"
    "<p class='d'>Accepted and ignored.</p>"

    "<p class='note'>CHARSET, CHECKSUM, RELOCATE_START, RELOCATE_END and RELOCATE_TABLE are accepted but ignored "
    "with an info message.</p>";

// Begins with two list rules and the closing style tag, for the same reason as the directives
// text. Its function keys repeat entries of kMain in prose, for example F9 for unlocked speed and
// Ctrl+0 to Ctrl+5 for the phosphor, so the two have to be kept in step.
const char* const kQuickStartHtml =
    "ul { margin-top: 4px; } li { margin-bottom: 4px; }"
    "</style>"
    "<h2>Loading media</h2>"
    "<p>Drop a file on the window, or use the Media menu or the function keys.</p>"
    "<p class='k'>F1 \u2014 Insert tape</p>"
    "<p class='d'>A .cdt or .wav file. Then run the program from the emulated CPC.</p>"
    "<p class='k'>F2 \u2014 Insert disc into Drive A</p>"
    "<p class='d'>A .dsk file. The drive light shows while the floppy controller is busy.</p>"
    "<p class='k'>F3 \u2014 Insert cartridge</p>"
    "<p class='d'>A .cpr file. The machine resets and starts the cartridge.</p>"

    "<h2>Booting a program</h2>"
    "<p class='k'>Tape</p>"
    "<p class='d'>Type <code>RUN\"</code> (optionally followed by the file name), press Enter, then press any key "
    "at the PLAY prompt.</p>"
    "<p class='k'>Disc</p>"
    "<p class='d'>Type <code>RUN\"DISC</code> for the usual loader, <code>CAT</code> to list the files, or "
    "<code>|CPM</code> for a CP/M disc.</p>"
    "<p class='k'>Cartridge</p>"
    "<p class='d'>Runs by itself; F12 resets back into it.</p>"

    "<h2>Playing</h2>"
    "<p class='k'>F10 \u2014 Joystick emulation</p>"
    "<p class='d'>The cursor keys move the joystick; the left Ctrl and left Shift keys are its two fire "
    "buttons.</p>"
    "<p class='k'>Keyboard layout</p>"
    "<p class='d'>Keys are mapped by position. The right Shift key can be sent as \\ instead (Settings..., "
    "Input).</p>"
    "<p class='k'>F12 \u2014 Reset emulator</p>"
    "<p class='d'>A hard reset; the inserted media stay.</p>"

    "<h2>Display and speed</h2>"
    "<p class='k'>F11 \u2014 Full screen</p>"
    "<p class='d'>Ctrl+F11 switches smoothing, Shift+F11 the green monitor.</p>"
    "<p class='k'>Phosphor persistence</p>"
    "<p class='d'>Ctrl+0 to Ctrl+5: off to 5 frames.</p>"
    "<p class='k'>F9 \u2014 Unlock speed</p>"
    "<p class='d'>Runs as fast as the host allows, without the 50 Hz cap. The sound is not muted: what the audio "
    "output cannot keep up with is dropped.</p>"

    "<h2>Settings and tools</h2>"
    "<ul>"
    "<li><b>Settings\u2026</b> (System menu): screen, audio, keyboard and joystick, CRTC type, memory expansion, "
    "speed and the ROM slots. The model is chosen in the System menu itself.</li>"
    "<li><b>F5 \u2014 Debugger</b>: registers, disassembly, memory, stack and breakpoints; see Help, "
    "Breakpoints.</li>"
    "<li><b>F6 \u2014 Assembler</b>: assembles into the running machine, onto the disc in drive A or into files "
    "(relative names next to the source file, or in the BIN folder of the data folder for an unsaved source); see "
    "Help, Assembler directives.</li>"
    "</ul>"
    "<p>All keyboard shortcuts: Help, Shortcuts.</p>";

// Fills a dialog that is still being constructed, which lets both HTML dialogs share one layout.
// title is a raw "Help" literal and is translated here; body must continue kStyle as described
// there.
void HtmlDialog(QDialog* dialog, const char* title, const char* body) {
    dialog->setWindowTitle(Tr(title));
    dialog->resize(720, 720);
    auto* layout = new QVBoxLayout(dialog);
    // Without margins the text area reaches the edges of the window; the button box below it
    // shares that.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* browser = new QTextBrowser(dialog);
    // A click on an external link is not handed to the desktop's browser.
    browser->setOpenExternalLinks(false);
    // Both parts are joined before parsing, because the style element starts in the first and ends
    // in the second; neither is complete alone.
    browser->setHtml(QString::fromUtf8(kStyle) + QString::fromUtf8(body));
    layout->addWidget(browser);
    layout->addWidget(CloseButton(dialog));
}

}  // namespace

namespace Help {

// title and the descriptions must be untranslated "Help" literals, since they are looked up here;
// text that is already translated would be looked up a second time. count must not exceed the
// length of rows. The returned box is owned by parent, but the caller still has to put it into a
// layout.
QGroupBox* buildGrid(const char* title, const Row* rows, int count, QWidget* parent) {
    auto* box = new QGroupBox(Tr(title), parent);
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(0, 0);
    grid->setColumnStretch(1, 1);
    for (int i = 0; i < count; ++i) {
        grid->addWidget(KeyLabel(rows[i].key, box), i, 0, Qt::AlignLeft | Qt::AlignTop);
        auto* desc = new QLabel(Tr(rows[i].desc), box);
        // Lets the user mark a description with the mouse and copy it, which the key labels are
        // not set up for.
        desc->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (rows[i].wrap) {
            desc->setWordWrap(true);
            // A wrapping label can be squeezed into a very narrow column, so a lower limit of 360
            // pixels keeps the lines readable.
            desc->setMinimumWidth(360);
        }
        grid->addWidget(desc, i, 1, Qt::AlignLeft | Qt::AlignTop);
    }
    return box;
}

}  // namespace Help

// The window title goes through tr() and so has this class as its translation context, while the
// sections keep "Help". Moving a text from one to the other also moves it to another context in
// the translation files.
ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Keyboard shortcuts"));
    auto* layout = new QVBoxLayout(this);
    // Created without a parent; addLayout below hands it to the main layout. The group boxes do
    // not depend on that, as they get the dialog as their parent directly.
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // AlignTop keeps each box at its own height. The main section has 17 rows and the other two 11
    // each, and without it the shorter boxes would be stretched to match.
    for (const ShortcutSection& section : kSections) row->addWidget(ShortcutGroup(section, this), 0, Qt::AlignTop);
    layout->addLayout(row);
    layout->addWidget(CloseButton(this));
    // Ties the window to the size its content asks for, so the user cannot resize it and no
    // resize() call is needed, even when translations make the columns wider.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Stacks five grids and a note in one column inside a scroll area, since together they can be
// taller than the window.
BreakpointsHelpDialog::BreakpointsHelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Breakpoints"));
    resize(720, 720);
    auto* layout = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Makes the content follow the width of the visible area; otherwise it would keep its
    // preferred size when the window is enlarged.
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    // The macro yields the plain literal and just marks it for extraction; buildGrid does the
    // actual translation. Using tr() here would translate the title twice.
    column->addWidget(Help::buildGrid(QT_TRANSLATE_NOOP("Help", "Icons in the disassembly view"), kIcons,
                                      int(std::size(kIcons)), content));
    column->addWidget(Help::buildGrid(QT_TRANSLATE_NOOP("Help", "Keyboard"), kKeys, int(std::size(kKeys)), content));
    column->addWidget(
        Help::buildGrid(QT_TRANSLATE_NOOP("Help", "Operands"), kOperands, int(std::size(kOperands)), content));
    column->addWidget(Help::buildGrid(QT_TRANSLATE_NOOP("Help", "Operators (high to low precedence)"), kOperators,
                                      int(std::size(kOperators)), content));
    column->addWidget(
        Help::buildGrid(QT_TRANSLATE_NOOP("Help", "Examples"), kExamples, int(std::size(kExamples)), content));
    auto* note = new QLabel(tr("Conditions are evaluated only when execution reaches the address, so they have no "
                               "impact on emulation speed when not hit. Identifiers are case-insensitive."),
                            content);
    // The note is one long paragraph; unwrapped it would force the whole column to its width.
    note->setWordWrap(true);
    column->addWidget(note);
    // Collects spare height at the bottom, so that the grids keep their spacing when the window is
    // taller than the content.
    column->addStretch();
    // Comes after the column is set up, because QScrollArea requires the widget to have its layout
    // by then. The scroll area owns content from here on.
    scroll->setWidget(content);
    layout->addWidget(scroll);
    // Placed outside the scroll area, so the button stays visible at any scroll position.
    layout->addWidget(CloseButton(this));
}

AssemblerDirectivesDialog::AssemblerDirectivesDialog(QWidget* parent) : QDialog(parent) {
    // The title is marked for the "Help" context but passed on raw, as HtmlDialog translates it.
    HtmlDialog(this, QT_TRANSLATE_NOOP("Help", "Assembler directives"), kDirectivesHtml);
}

QuickStartDialog::QuickStartDialog(QWidget* parent) : QDialog(parent) {
    // Same path as the directives dialog, with just the title and body exchanged; layout changes
    // for both belong in HtmlDialog.
    HtmlDialog(this, QT_TRANSLATE_NOOP("Help", "Quick start"), kQuickStartHtml);
}
