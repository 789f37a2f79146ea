/*
 * Creates the debugger window's widgets and leaves pointers to them in public members for the
 * window to fill and read. setupUi comes first: it places the outer widgets and the three empty
 * panel frames, has one method per panel fill its frame, and sets the outer texts last. makeMenus
 * is a separate, later step that relies on the size setupUi gave the dialog. The small static
 * helpers at the end build each kind of panel widget in one uniform way.
 */
#pragma once
// The debugger window's form: listing, memory grid, stack and the Z80, CRTC and
// gate-array panels at fixed positions; only the panels' insides use layouts. The
// menu bar and its actions are made by the window's constructor (makeMenus).
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTableView>
#include <QVBoxLayout>

// Holds pointers but owns nothing: each widget has the dialog or a panel frame as its parent and
// is destroyed with it. The pointers without an initialiser are indeterminate until setupUi has
// run.
class Ui_Debugger {
public:
    // The number-named labels are headings: label_2 stands over the disassembly, label over the
    // memory grid, label_4 over the stack and label_3 over the Z80 panel.
    QLabel* label_2;
    QListView* listDisassembly;
    QRadioButton* rbDisCpu;
    QRadioButton* rbDisCustom;
    QCheckBox* chkDisLoRom;
    QCheckBox* chkDisHiRom;
    QLabel* lblDisHiRomSel;
    QLabel* label;
    QTableView* listMemory;
    QLabel* lblMemorySource;
    QComboBox* cmbMemorySource;
    QComboBox* cmbMemoryDetail;
    QLabel* label_4;
    QListView* listStack;
    QLabel* label_3;
    QFrame* pnlZ80;
    QLabel* lblCRTCHdr;
    QFrame* pnlCRTC;
    QLabel* lblGateArrayHdr;
    QFrame* pnlGateArray;

    // Z80 panel.
    QVBoxLayout* layZ80;
    QGridLayout* frmRegs;
    QGridLayout* gridFlags;
    QGridLayout* gridMisc;
    // A trailing underscore marks the alternate register set, shown with an apostrophe: lblAF_
    // reads AF'.
    QLabel *lblAF, *lblAF_, *lblBC, *lblBC_, *lblDE, *lblDE_, *lblHL, *lblHL_, *lblIX, *lblIY, *lblPC, *lblSP;
    QLineEdit *txtAF, *txtAF_, *txtBC, *txtBC_, *txtDE, *txtDE_, *txtHL, *txtHL_, *txtIX, *txtIY, *txtPC, *txtSP;
    QLabel *lblFlagS, *lblFlagZ, *lblFlag5, *lblFlagH, *lblFlag3, *lblFlagP, *lblFlagN, *lblFlagC;
    QCheckBox *chkFlagS, *chkFlagZ, *chkFlag5, *chkFlagH, *chkFlag3, *chkFlagP, *chkFlagN, *chkFlagC;
    QLabel *lblI, *lblR, *lblIM, *lblIRQ, *lblIFF1, *lblIFF2, *lblNOPS;
    QLineEdit *txtI, *txtR, *txtIM, *txtIRQ, *txtIFF1, *txtIFF2, *txtNOPS;

    // CRTC panel.
    QGridLayout* gridCRTC;
    // Two labels are named differently from their check boxes: lblHSY belongs to chkHSYNC and
    // lblVSY to chkVSYNC. Some names also differ from the text on screen, such as lblDSA, which
    // reads "SA", and lblHPos, which reads "sX".
    QLabel *lblHT, *lblHCC, *lblHD, *lblHDISP, *lblHSP, *lblHSY, *lblHSW, *lblHSC, *lblVSW, *lblVSC, *lblVT, *lblVCC;
    QLabel *lblVD, *lblVDISP, *lblVSP, *lblVSY, *lblMRA, *lblRA, *lblVTA, *lblVTAC, *lblDSA, *lblMA, *lblHPos, *lblVPos;
    QLineEdit *txtHT, *txtHCC, *txtHD, *txtHSP, *txtHSW, *txtHSC, *txtVSW, *txtVSC, *txtVT, *txtVCC, *txtVD, *txtVSP;
    QLineEdit *txtMRA, *txtRA, *txtVTA, *txtVTAC, *txtDSA, *txtMA, *txtHPos, *txtVPos;
    QCheckBox *chkHDISP, *chkHSYNC, *chkVDISP, *chkVSYNC;

    // Gate-array panel.
    QVBoxLayout* layGateArray;
    QHBoxLayout *layGARow1, *layGARow2, *layGARow3;
    QGridLayout* gridInks;
    QLabel *lblPenHdr, *lblBorderHdr, *lblModeHdr, *lblVideoAddrHdr, *lblLoRHdr, *lblHiRHdr, *lblCartHdr, *lblR52Hdr,
        *lblPPIHdr;
    QLineEdit *txtPen, *txtMode, *txtVideoAddr, *txtR52, *txtPPI;
    // Despite the txt prefix, this and the txtInk entries are labels used as colour swatches, not
    // edit fields.
    QLabel* txtBorder;
    // Index i is the ink number in both arrays: lblInk[i] shows the number, txtInk[i] the colour.
    QLabel* lblInk[16];
    QLabel* txtInk[16];
    QCheckBox *chkLoR, *chkHiR, *chkCartridge;

    // Menus (made by the window's constructor, see makeMenus).
    QMenuBar* menuBar = nullptr;
    // The menus and actions stay null until makeMenus reaches them, so they can be tested, unlike
    // the widget pointers above.
    QMenu* menuDebug = nullptr;
    QMenu* menuMemory = nullptr;
    QAction *actionRun = nullptr, *actionStepIn = nullptr, *actionStepOver = nullptr, *actionStepOut = nullptr,
            *actionRunTo = nullptr, *actionToggleBreakpoint = nullptr, *actionEditCondition = nullptr,
            *actionGoTo = nullptr, *actionResetNops = nullptr;
    QAction *actionEnterBytes = nullptr, *actionLoadBinary = nullptr, *actionSaveBinary = nullptr,
            *actionMemoryGoTo = nullptr, *actionFindBytes = nullptr, *actionFindNext = nullptr;

    // The families are tried in order, and the style hint asks for some other fixed-pitch font
    // when neither is installed. Fixed pitch matters: the memory heading lines up with its columns
    // by character count alone.
    static QFont monoFont(bool bold = false) {
        QFont f;
        f.setFamilies({"Ubuntu Sans Mono", "Monospace"});
        f.setStyleHint(QFont::Monospace);
        f.setPointSize(9);
        if (bold) f.setWeight(QFont::Bold);
        return f;
    }
    // Without a family the application's default one is kept and only the size changes.
    static QFont plainFont(const char* family = nullptr) {
        QFont f;
        if (family) f.setFamily(family);
        f.setPointSize(9);
        return f;
    }

    // Creation order matters in two places: a panel's frame must exist before its setup method
    // runs, and every outer widget must exist before retranslateUi. Positions are absolute, so
    // moving or widening one widget means checking its neighbours by hand.
    void setupUi(QDialog* Debugger) {
        // A name the caller has already given the dialog is kept.
        if (Debugger->objectName().isEmpty()) Debugger->setObjectName("Debugger");
        // Leaves a small margin around the fixed positions: the gate array panel ends at x = 530 +
        // 301 = 831, and the bottom row at y = 527 + 25 = 552.
        Debugger->resize(841, 564);
        Debugger->setModal(false);
        Debugger->setWindowOpacity(1.0);
        // The rules select by object name, so renaming a panel or list below without changing them
        // here silently drops its font and border. For widgets they match, the style sheet's font
        // wins over one given with setFont.
        Debugger->setStyleSheet(
            "#pnlZ80 QLineEdit, #pnlCRTC QLineEdit, #pnlGateArray QLineEdit { padding: 0px 2px; "
            "font-family: \"Ubuntu Sans Mono\"; font-size: 9pt; }\n"
            "#pnlZ80 QLabel, #pnlCRTC QLabel, #pnlGateArray QLabel { font-family: \"Ubuntu Sans Mono\"; "
            "font-size: 9pt; }\n"
            "#listDisassembly, #listMemory, #listStack { font-family: \"Ubuntu Sans Mono\"; font-size: 9pt; }\n"
            "#listDisassembly, #listMemory, #listStack { border: 1px solid black; }\n"
            "#pnlZ80, #pnlCRTC, #pnlGateArray { border: 1px solid black; }");

        const QFont header = monoFont(true);
        // Makes a heading without text; retranslateUi supplies the words, so a new heading needs a
        // line there too.
        auto headerLabel = [&](const char* name, int x, int y, int w, int h) {
            auto* l = new QLabel(Debugger);
            l->setObjectName(name);
            l->setGeometry(x, y, w, h);
            l->setFont(header);
            return l;
        };

        label_2 = headerLabel("label_2", 10, 40, 470, 20);
        listDisassembly = new QListView(Debugger);
        listDisassembly->setObjectName("listDisassembly");
        listDisassembly->setGeometry(10, 60, 511, 241);
        listDisassembly->setFont(monoFont());
        listDisassembly->setFrameShape(QFrame::StyledPanel);
        listDisassembly->setLineWidth(1);
        // Neither a click nor the Tab key gives the list keyboard focus.
        listDisassembly->setFocusPolicy(Qt::NoFocus);
        listDisassembly->setSelectionBehavior(QAbstractItemView::SelectRows);
        listDisassembly->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        // Lets the view measure one row and use that height for all, which holds only while every
        // row is equally high.
        listDisassembly->setUniformItemSizes(true);
        listDisassembly->setBatchSize(12);

        rbDisCpu = new QRadioButton(Debugger);
        rbDisCpu->setObjectName("rbDisCpu");
        rbDisCpu->setGeometry(10, 310, 90, 21);
        rbDisCpu->setFont(plainFont());
        // The two radio buttons share the dialog as parent, which makes them exclusive without a
        // button group.
        rbDisCpu->setChecked(true);
        rbDisCustom = new QRadioButton(Debugger);
        rbDisCustom->setObjectName("rbDisCustom");
        rbDisCustom->setGeometry(100, 310, 80, 20);
        rbDisCustom->setFont(plainFont());
        chkDisLoRom = new QCheckBox(Debugger);
        chkDisLoRom->setObjectName("chkDisLoRom");
        chkDisLoRom->setGeometry(170, 310, 80, 20);
        chkDisLoRom->setFont(plainFont());
        // Both ROM boxes start disabled, matching the initial choice of the CPU view; whoever
        // switches to the custom view has to enable them.
        chkDisLoRom->setEnabled(false);
        chkDisHiRom = new QCheckBox(Debugger);
        chkDisHiRom->setObjectName("chkDisHiRom");
        chkDisHiRom->setGeometry(250, 310, 80, 20);
        chkDisHiRom->setFont(plainFont());
        chkDisHiRom->setEnabled(false);
        lblDisHiRomSel = new QLabel(Debugger);
        lblDisHiRomSel->setObjectName("lblDisHiRomSel");
        lblDisHiRomSel->setGeometry(335, 310, 91, 20);
        lblDisHiRomSel->setFont(plainFont());

        label = headerLabel("label", 12, 340, 470, 20);
        listMemory = new QTableView(Debugger);
        listMemory->setObjectName("listMemory");
        listMemory->setGeometry(10, 360, 411, 160);
        listMemory->setFont(monoFont());
        listMemory->setShowGrid(false);
        // With the bar off, the columns have to fit into the 411 pixels of the grid.
        listMemory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lblMemorySource = headerLabel("lblMemorySource", 10, 527, 60, 25);
        // Both selectors are created empty. Entries for the detail box come from
        // MemoryTools::DetailItems and depend on the source chosen here.
        cmbMemorySource = new QComboBox(Debugger);
        cmbMemorySource->setObjectName("cmbMemorySource");
        cmbMemorySource->setGeometry(70, 527, 150, 25);
        cmbMemorySource->setFont(plainFont("Ubuntu"));
        cmbMemorySource->setFocusPolicy(Qt::NoFocus);
        cmbMemoryDetail = new QComboBox(Debugger);
        cmbMemoryDetail->setObjectName("cmbMemoryDetail");
        cmbMemoryDetail->setGeometry(230, 527, 150, 25);
        cmbMemoryDetail->setFont(plainFont("Ubuntu"));
        cmbMemoryDetail->setFocusPolicy(Qt::NoFocus);

        label_4 = headerLabel("label_4", 430, 340, 70, 20);
        listStack = new QListView(Debugger);
        listStack->setObjectName("listStack");
        // Same top and height as the memory grid, so the two lists sit side by side.
        listStack->setGeometry(430, 360, 91, 160);
        listStack->setFont(monoFont());
        listStack->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

        label_3 = headerLabel("label_3", 530, 40, 200, 20);
        pnlZ80 = panel(Debugger, "pnlZ80", 530, 60, 141, 240);
        lblCRTCHdr = headerLabel("lblCRTCHdr", 680, 40, 150, 20);
        pnlCRTC = panel(Debugger, "pnlCRTC", 680, 60, 150, 240);
        lblGateArrayHdr = headerLabel("lblGateArrayHdr", 530, 340, 300, 20);
        pnlGateArray = panel(Debugger, "pnlGateArray", 530, 360, 301, 160);

        // Each of these takes its frame from the member set just above and uses it as the parent
        // of everything it makes.
        setupZ80Panel();
        setupCRTCPanel();
        setupGateArrayPanel();

        // Last, because it dereferences the headings, radio buttons and check boxes made above.
        retranslateUi(Debugger);
    }

    // The menu bar at the top of the dialog with "&Debug" and "&Memory"; `between`
    // runs after the first menu is made (the window creates its Enter-bytes dialog there).
    template <typename Between>
    void makeMenus(QDialog* Debugger, Between between) {
        // Uses the same translation context as retranslateUi. Menu texts are translated only here,
        // when they are made; retranslateUi does not touch them.
        auto tr = [](const char* text) { return QCoreApplication::translate("Debugger", text, nullptr); };
        menuBar = new QMenuBar(Debugger);
        menuBar->setObjectName("menuBar");
        // The width is read once, so setupUi must already have resized the dialog. The 24 pixels
        // of height end above the headings, which start at y = 40.
        menuBar->setGeometry(0, 0, Debugger->width(), 24);
        // The dialog is the action's parent, because adding an action to a menu does not transfer
        // ownership. An empty key sequence leaves the action without a shortcut.
        auto add = [&](QMenu* menu, const char* name, const char* text, const QKeySequence& key) {
            auto* a = new QAction(tr(text), Debugger);
            a->setObjectName(name);
            if (!key.isEmpty()) a->setShortcut(key);
            menu->addAction(a);
            return a;
        };
        menuDebug = menuBar->addMenu(tr("&Debug"));
        menuDebug->setObjectName("menuDebug");
        actionRun = add(menuDebug, "actionRun", "Run", QKeySequence(Qt::Key_F5));
        actionStepIn = add(menuDebug, "actionStepIn", "Step In", QKeySequence(Qt::Key_F7));
        actionStepOver = add(menuDebug, "actionStepOver", "Step Over", QKeySequence(Qt::Key_F8));
        actionStepOut = add(menuDebug, "actionStepOut", "Step Out", QKeySequence(Qt::Key_F6));
        actionRunTo = add(menuDebug, "actionRunTo", "Run To", QKeySequence(Qt::Key_F4));
        actionToggleBreakpoint = add(menuDebug, "actionToggleBreakpoint", "Toggle Breakpoint", QKeySequence(Qt::Key_F9));
        actionEditCondition =
            add(menuDebug, "actionEditCondition", "Edit Condition...", QKeySequence(Qt::SHIFT | Qt::Key_F9));
        actionGoTo = add(menuDebug, "actionGoTo", "Go To...", QKeySequence(Qt::Key_F3));
        actionResetNops = add(menuDebug, "actionResetNops", "Reset NOPS", QKeySequence(Qt::Key_F12));
        // At this point the Debug actions exist while menuMemory and its actions are still null,
        // so the callback must not use those.
        between();
        menuMemory = menuBar->addMenu(tr("&Memory"));
        menuMemory->setObjectName("menuMemory");
        actionEnterBytes = add(menuMemory, "actionEnterBytes", "Enter bytes...", QKeySequence());
        actionLoadBinary = add(menuMemory, "actionLoadBinary", "Load binary...", QKeySequence());
        actionSaveBinary = add(menuMemory, "actionSaveBinary", "Save binary...", QKeySequence());
        menuMemory->addSeparator();
        actionMemoryGoTo = add(menuMemory, "actionMemoryGoTo", "Go to...", QKeySequence());
        // Find is a standard key that Qt maps to the platform's own shortcut, unlike the fixed
        // combinations used elsewhere in these menus.
        actionFindBytes = add(menuMemory, "actionFindBytes", "Find bytes...", QKeySequence(QKeySequence::Find));
        actionFindNext = add(menuMemory, "actionFindNext", "Find next", QKeySequence(Qt::CTRL | Qt::Key_G));
    }

    // Covers the window title and the widgets placed directly on the dialog. Panel labels are not
    // included: text() translates them once, as they are created.
    void retranslateUi(QDialog* Debugger) {
        auto tr = [](const char* text) { return QCoreApplication::translate("Debugger", text, nullptr); };
        Debugger->setWindowTitle(tr("Velmora debugger"));
        label_2->setText(tr("Disassembly"));
        rbDisCpu->setText(tr("CPU view"));
        rbDisCustom->setText(tr("Custom"));
        chkDisLoRom->setText(tr("Lo ROM"));
        chkDisHiRom->setText(tr("Hi ROM"));
        lblDisHiRomSel->setText(tr("Selected: 0"));
        // "Address" and a space take eight characters, then every column takes three: a digit and
        // two spaces, the room of a two-digit byte and a gap. Changing the spacing shifts the
        // heading against the grid.
        label->setText(tr("Address 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F"));
        lblMemorySource->setText(tr("Source:"));
        label_4->setText(tr("Stack"));
        label_3->setText(tr("Z80"));
        lblCRTCHdr->setText(tr("CRTC"));
        lblGateArrayHdr->setText(tr("Gate Array"));
    }

private:
    // Makes an empty frame; the matching setup method gives it its layout. The name has to be one
    // of those listed in the dialog's style sheet to get the black border.
    static QFrame* panel(QDialog* parent, const char* name, int x, int y, int w, int h) {
        auto* f = new QFrame(parent);
        f->setObjectName(name);
        f->setGeometry(x, y, w, h);
        f->setFrameShape(QFrame::Box);
        f->setFont(monoFont());
        return f;
    }
    // The words are translated here, so callers pass the plain English literal. The label gets its
    // parent at once but no position; the caller must still add it to a layout.
    static QLabel* text(QWidget* parent, const char* name, const char* text, bool centred = false) {
        auto* l = new QLabel(parent);
        l->setObjectName(name);
        l->setText(QCoreApplication::translate("Debugger", text, nullptr));
        l->setFont(monoFont());
        if (centred) l->setAlignment(Qt::AlignCenter);
        return l;
    }
    // Expects the label to carry its text already, since the accessible name is copied from it
    // once. That is why callers create the label first. A null buddy is allowed and leaves the
    // field without an accessible name.
    static QLineEdit* field(QWidget* parent, const char* name, int maxLength, QLabel* buddy, bool readOnly = false) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(name);
        e->setFont(monoFont());
        e->setFixedHeight(17);
        e->setAlignment(Qt::AlignCenter);
        // The limit applies to text set by code as well as typed text: anything longer is cut.
        e->setMaxLength(maxLength);
        e->setReadOnly(readOnly);
        if (buddy) {
            buddy->setBuddy(e);
            e->setAccessibleName(buddy->text());
        }
        return e;
    }
    // A check box without text of its own: the label beside it names it.
    static QCheckBox* box(QWidget* parent, const char* name, QLabel* buddy) {
        auto* c = new QCheckBox(parent);
        c->setObjectName(name);
        // Keeps the Tab key moving between the edit fields only.
        c->setFocusPolicy(Qt::NoFocus);
        if (buddy) {
            buddy->setBuddy(c);
            c->setAccessibleName(buddy->text());
        }
        return c;
    }
    // A colour swatch: a label whose style sheet the window sets at each refresh. Its
    // text is the colour number; the description says what it is the colour of.
    static QLabel* swatch(QWidget* parent, const char* name, const QString& description) {
        // Fixed to the same 17 pixels as field(), so swatches and edit fields line up within a
        // row.
        auto* l = new QLabel(parent);
        l->setObjectName(name);
        l->setFont(monoFont());
        l->setFixedHeight(17);
        l->setAlignment(Qt::AlignCenter);
        l->setAccessibleDescription(description);
        return l;
    }

    void setupZ80Panel() {
        // Passing the frame installs this as its layout. The grids below are made without a parent
        // and get one when addLayout hands them to this layout.
        layZ80 = new QVBoxLayout(pnlZ80);
        layZ80->setObjectName("layZ80");
        layZ80->setSpacing(1);
        layZ80->setContentsMargins(4, 2, 4, 2);

        frmRegs = new QGridLayout();
        frmRegs->setObjectName("frmRegs");
        frmRegs->setHorizontalSpacing(4);
        frmRegs->setVerticalSpacing(1);
        // Holds the addresses of the member pointers, so the loop can create a widget and store it
        // in the right member from a table row.
        struct Pair {
            QLabel** label;
            QLineEdit** edit;
            const char* labelName;
            const char* editName;
            const char* text;
        };
        // The table's shape is the panel's shape: six rows of two registers. Reordering entries
        // moves them on screen.
        const Pair pairs[6][2] = {
            {{&lblAF, &txtAF, "lblAF", "txtAF", "AF"}, {&lblAF_, &txtAF_, "lblAF_", "txtAF_", "AF'"}},
            {{&lblBC, &txtBC, "lblBC", "txtBC", "BC"}, {&lblBC_, &txtBC_, "lblBC_", "txtBC_", "BC'"}},
            {{&lblDE, &txtDE, "lblDE", "txtDE", "DE"}, {&lblDE_, &txtDE_, "lblDE_", "txtDE_", "DE'"}},
            {{&lblHL, &txtHL, "lblHL", "txtHL", "HL"}, {&lblHL_, &txtHL_, "lblHL_", "txtHL_", "HL'"}},
            {{&lblIX, &txtIX, "lblIX", "txtIX", "IX"}, {&lblIY, &txtIY, "lblIY", "txtIY", "IY"}},
            {{&lblPC, &txtPC, "lblPC", "txtPC", "PC"}, {&lblSP, &txtSP, "lblSP", "txtSP", "SP"}},
        };
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 2; ++col) {
                // The label is created before the field, which takes its accessible name from it.
                // Four characters hold a 16-bit value in hex.
                const Pair& p = pairs[row][col];
                *p.label = text(pnlZ80, p.labelName, p.text);
                *p.edit = field(pnlZ80, p.editName, 4, *p.label);
                // Each register uses two grid columns: the left one 0 and 1, the right one 2 and
                // 3.
                frmRegs->addWidget(*p.label, row, col * 2);
                frmRegs->addWidget(*p.edit, row, col * 2 + 1);
            }
        layZ80->addLayout(frmRegs);

        gridFlags = new QGridLayout();
        gridFlags->setObjectName("gridFlags");
        gridFlags->setHorizontalSpacing(2);
        gridFlags->setVerticalSpacing(1);
        // Same scheme as Pair, with a check box in place of the edit field.
        struct Flag {
            QLabel** label;
            QCheckBox** check;
            const char* labelName;
            const char* checkName;
            const char* text;
        };
        // Listed in the order of the Z80's F register, from bit 7 (S) down to bit 0 (C), so the
        // row reads like the byte written in binary.
        const Flag flags[8] = {
            {&lblFlagS, &chkFlagS, "lblFlagS", "chkFlagS", "S"}, {&lblFlagZ, &chkFlagZ, "lblFlagZ", "chkFlagZ", "Z"},
            {&lblFlag5, &chkFlag5, "lblFlag5", "chkFlag5", "5"}, {&lblFlagH, &chkFlagH, "lblFlagH", "chkFlagH", "H"},
            {&lblFlag3, &chkFlag3, "lblFlag3", "chkFlag3", "3"}, {&lblFlagP, &chkFlagP, "lblFlagP", "chkFlagP", "P"},
            {&lblFlagN, &chkFlagN, "lblFlagN", "chkFlagN", "N"}, {&lblFlagC, &chkFlagC, "lblFlagC", "chkFlagC", "C"},
        };
        // The letter sits in row 0 with its box below it in row 1. The accessible name is set
        // again after box(), turning a bare "S" into "Flag S".
        for (int i = 0; i < 8; ++i) {
            *flags[i].label = text(pnlZ80, flags[i].labelName, flags[i].text, true);
            *flags[i].check = box(pnlZ80, flags[i].checkName, *flags[i].label);
            (*flags[i].check)->setAccessibleName(QStringLiteral("Flag %1").arg(flags[i].text));
            gridFlags->addWidget(*flags[i].label, 0, i, Qt::AlignCenter);
            gridFlags->addWidget(*flags[i].check, 1, i, Qt::AlignCenter);
        }
        layZ80->addLayout(gridFlags);

        gridMisc = new QGridLayout();
        gridMisc->setObjectName("gridMisc");
        gridMisc->setHorizontalSpacing(2);
        gridMisc->setVerticalSpacing(1);
        lblI = text(pnlZ80, "lblI", "I");
        txtI = field(pnlZ80, "txtI", 2, lblI);
        lblR = text(pnlZ80, "lblR", "R");
        txtR = field(pnlZ80, "txtR", 2, lblR);
        lblIM = text(pnlZ80, "lblIM", "IM");
        txtIM = field(pnlZ80, "txtIM", 1, lblIM);
        lblIRQ = text(pnlZ80, "lblIRQ", "IRQ");
        txtIRQ = field(pnlZ80, "txtIRQ", 1, lblIRQ);
        lblIFF1 = text(pnlZ80, "lblIFF1", "IFF1");
        txtIFF1 = field(pnlZ80, "txtIFF1", 1, lblIFF1);
        lblIFF2 = text(pnlZ80, "lblIFF2", "IFF2");
        txtIFF2 = field(pnlZ80, "txtIFF2", 1, lblIFF2);
        lblNOPS = text(pnlZ80, "lblNOPS", "NOPS");
        // Read-only, and 32767 is QLineEdit's own default limit, so a long count is not cut short.
        txtNOPS = field(pnlZ80, "txtNOPS", 32767, lblNOPS, true);
        gridMisc->addWidget(lblI, 0, 0);
        gridMisc->addWidget(txtI, 0, 1);
        gridMisc->addWidget(lblR, 0, 2);
        gridMisc->addWidget(txtR, 0, 3);
        gridMisc->addWidget(lblIM, 1, 0);
        gridMisc->addWidget(txtIM, 1, 1);
        gridMisc->addWidget(lblIRQ, 1, 2);
        gridMisc->addWidget(txtIRQ, 1, 3);
        gridMisc->addWidget(lblIFF1, 2, 0);
        gridMisc->addWidget(txtIFF1, 2, 1);
        gridMisc->addWidget(lblIFF2, 2, 2);
        gridMisc->addWidget(txtIFF2, 2, 3);
        gridMisc->addWidget(lblNOPS, 3, 0);
        // Spans the three columns after its label, giving the count the width of the whole row.
        gridMisc->addWidget(txtNOPS, 3, 1, 1, 3);
        layZ80->addLayout(gridMisc);
        // Takes up the spare height, so the three grids stay packed at the top of the frame.
        layZ80->addStretch();
    }

    void setupCRTCPanel() {
        gridCRTC = new QGridLayout(pnlCRTC);
        gridCRTC->setObjectName("gridCRTC");
        gridCRTC->setHorizontalSpacing(2);
        gridCRTC->setVerticalSpacing(1);
        gridCRTC->setContentsMargins(4, 2, 4, 2);
        // Takes the member pointers by reference, creates label and field into them and places
        // both: the label at col, the field at col + 1. Only columns 0 and 2 therefore make sense
        // as col.
        auto edit = [&](QLineEdit*& e, QLabel*& l, const char* editName, const char* labelName, const char* t,
                        int maxLength, int row, int col, bool readOnly = false) {
            l = text(pnlCRTC, labelName, t);
            e = field(pnlCRTC, editName, maxLength, l, readOnly);
            // Two fields of 44 fit into the 150 pixel panel: margins take 8 and the three gaps 6,
            // leaving about 48 for both labels.
            e->setMaximumWidth(44);
            gridCRTC->addWidget(l, row, col);
            gridCRTC->addWidget(e, row, col + 1);
        };
        // Always fills columns 2 and 3, the right half of the row, so a row with a check box can
        // take only one edit(), in column 0.
        auto check = [&](QCheckBox*& c, QLabel*& l, const char* checkName, const char* labelName, const char* t,
                         int row) {
            l = text(pnlCRTC, labelName, t);
            c = box(pnlCRTC, checkName, l);
            // Right-to-left puts the indicator at the right edge of its cell; the style below
            // removes the spacing that would push it inwards.
            c->setLayoutDirection(Qt::RightToLeft);
            c->setMaximumWidth(44);
            c->setStyleSheet("QCheckBox { margin: 0; padding: 0; spacing: 0; } QCheckBox::indicator { margin: 0; }");
            gridCRTC->addWidget(l, row, 2);
            gridCRTC->addWidget(c, row, 3);
        };
        // The last two numbers are the row and the column, the one before them the maximum length.
        // Nothing guards against two entries sharing a cell, so check the row's other half when
        // adding one.
        edit(txtHT, lblHT, "txtHT", "lblHT", "HT", 3, 0, 0);
        edit(txtHCC, lblHCC, "txtHCC", "lblHCC", "HCC", 3, 0, 2);
        edit(txtHD, lblHD, "txtHD", "lblHD", "HD", 3, 1, 0);
        check(chkHDISP, lblHDISP, "chkHDISP", "lblHDISP", "HDISP", 1);
        edit(txtHSP, lblHSP, "txtHSP", "lblHSP", "HSP", 3, 2, 0);
        check(chkHSYNC, lblHSY, "chkHSYNC", "lblHSY", "HSYNC", 2);
        edit(txtHSW, lblHSW, "txtHSW", "lblHSW", "HSW", 2, 3, 0);
        edit(txtHSC, lblHSC, "txtHSC", "lblHSC", "HSC", 2, 3, 2);
        edit(txtVSW, lblVSW, "txtVSW", "lblVSW", "VSW", 2, 4, 0);
        edit(txtVSC, lblVSC, "txtVSC", "lblVSC", "VSC", 2, 4, 2);
        edit(txtVT, lblVT, "txtVT", "lblVT", "VT", 3, 5, 0);
        edit(txtVCC, lblVCC, "txtVCC", "lblVCC", "VCC", 3, 5, 2);
        edit(txtVD, lblVD, "txtVD", "lblVD", "VD", 3, 6, 0);
        check(chkVDISP, lblVDISP, "chkVDISP", "lblVDISP", "VDISP", 6);
        edit(txtVSP, lblVSP, "txtVSP", "lblVSP", "VSP", 3, 7, 0);
        check(chkVSYNC, lblVSY, "chkVSYNC", "lblVSY", "VSYNC", 7);
        edit(txtMRA, lblMRA, "txtMRA", "lblMRA", "MRA", 3, 8, 0);
        edit(txtRA, lblRA, "txtRA", "lblRA", "RA", 3, 8, 2);
        edit(txtVTA, lblVTA, "txtVTA", "lblVTA", "VTA", 3, 9, 0);
        edit(txtVTAC, lblVTAC, "txtVTAC", "lblVTAC", "VTc", 2, 9, 2);
        edit(txtDSA, lblDSA, "txtDSA", "lblDSA", "SA", 4, 10, 0);
        edit(txtMA, lblMA, "txtMA", "lblMA", "MA", 4, 10, 2);
        // These two are for display only; the other edit fields in this panel accept typing.
        edit(txtHPos, lblHPos, "txtHPos", "lblHPos", "sX", 5, 11, 0, true);
        edit(txtVPos, lblVPos, "txtVPos", "lblVPos", "sY", 5, 11, 2, true);
        // An empty row 12 across all four columns absorbs the spare height, keeping rows 0 to 11
        // together. Another row of fields would have to move it down, along with the stretch set
        // next.
        gridCRTC->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 12, 0, 1, 4);
        gridCRTC->setRowStretch(12, 1);
    }

    void setupGateArrayPanel() {
        layGateArray = new QVBoxLayout(pnlGateArray);
        layGateArray->setObjectName("layGateArray");
        layGateArray->setSpacing(1);
        layGateArray->setContentsMargins(4, 2, 4, 2);
        // The row has no parent yet; it and its widgets take part in the panel's layout only once
        // added to layGateArray.
        auto row = [&](const char* name) {
            auto* r = new QHBoxLayout();
            r->setObjectName(name);
            r->setSpacing(2);
            return r;
        };
        // Returns a new spacer at each call, because a layout owns its items and one spacer can't
        // be added twice. Each is at least 10 pixels wide and shares the spare width with the
        // others in its row.
        auto gap = [] { return new QSpacerItem(10, 0, QSizePolicy::Expanding, QSizePolicy::Minimum); };
        // Unlike edit() in the CRTC panel, this only creates the pair; the caller adds both to a
        // row. Forgetting that leaves them unplaced at the frame's corner.
        auto readOnly = [&](QLineEdit*& e, QLabel*& l, const char* editName, const char* labelName, const char* t,
                            int maxLength, int maxWidth) {
            l = text(pnlGateArray, labelName, t);
            e = field(pnlGateArray, editName, maxLength, l, true);
            e->setMaximumWidth(maxWidth);
        };

        layGARow1 = row("layGARow1");
        readOnly(txtPen, lblPenHdr, "txtPen", "lblPenHdr", "Pen", 2, 28);
        lblBorderHdr = text(pnlGateArray, "lblBorderHdr", "Border");
        // A swatch is no buddy of its label, so the description passed here says what the colour
        // belongs to.
        txtBorder = swatch(pnlGateArray, "txtBorder", "Border");
        txtBorder->setMaximumWidth(32);
        readOnly(txtMode, lblModeHdr, "txtMode", "lblModeHdr", "Mode", 1, 22);
        readOnly(txtVideoAddr, lblVideoAddrHdr, "txtVideoAddr", "lblVideoAddrHdr", "Video", 4, 44);
        // The order of these calls is the order on screen, regardless of the order of creation
        // above.
        layGARow1->addWidget(lblPenHdr);
        layGARow1->addWidget(txtPen);
        layGARow1->addItem(gap());
        layGARow1->addWidget(lblBorderHdr);
        layGARow1->addWidget(txtBorder);
        layGARow1->addItem(gap());
        layGARow1->addWidget(lblModeHdr);
        layGARow1->addWidget(txtMode);
        layGARow1->addItem(gap());
        layGARow1->addWidget(lblVideoAddrHdr);
        layGARow1->addWidget(txtVideoAddr);
        layGateArray->addLayout(layGARow1);

        layGARow2 = row("layGARow2");
        gridInks = new QGridLayout();
        gridInks->setObjectName("gridInks");
        gridInks->setHorizontalSpacing(2);
        gridInks->setVerticalSpacing(1);
        for (int i = 0; i < 16; ++i) {
            const QString n = QString::number(i);
            lblInk[i] = new QLabel(pnlGateArray);
            lblInk[i]->setObjectName("lblInk" + n);
            lblInk[i]->setText(n);
            lblInk[i]->setFont(monoFont());
            lblInk[i]->setAlignment(Qt::AlignCenter);
            lblInk[i]->setFixedHeight(13);
            // The temporary byte array lives until the call ends, and swatch() copies the name
            // into a QString, so no pointer to it is kept.
            txtInk[i] = swatch(pnlGateArray, ("txtInk" + n).toLatin1().constData(), "Ink " + n);
            // Two bands of eight, each a number row above a swatch row. Ink 11 is in band 11 / 8 =
            // 1, so its number is in row 2 and its swatch in row 3, both in column 3.
            gridInks->addWidget(lblInk[i], (i / 8) * 2, i % 8);
            gridInks->addWidget(txtInk[i], (i / 8) * 2 + 1, i % 8);
        }
        // The stretch factor lets the ink grid use the full width of the row.
        layGARow2->addLayout(gridInks, 1);
        layGateArray->addLayout(layGARow2);

        layGARow3 = row("layGARow3");
        // Creates and places in one go, ending with a gap. The gap after the last flag therefore
        // already separates it from R52, and none is added there.
        auto flag = [&](QCheckBox*& c, QLabel*& l, const char* checkName, const char* labelName, const char* t) {
            l = text(pnlGateArray, labelName, t);
            c = box(pnlGateArray, checkName, l);
            layGARow3->addWidget(l);
            layGARow3->addWidget(c);
            layGARow3->addItem(gap());
        };
        flag(chkLoR, lblLoRHdr, "chkLoR", "lblLoRHdr", "LoR");
        flag(chkHiR, lblHiRHdr, "chkHiR", "lblHiRHdr", "HiR");
        flag(chkCartridge, lblCartHdr, "chkCartridge", "lblCartHdr", "Cart");
        readOnly(txtR52, lblR52Hdr, "txtR52", "lblR52Hdr", "R52", 3, 30);
        readOnly(txtPPI, lblPPIHdr, "txtPPI", "lblPPIHdr", "PPI", 8, 70);
        layGARow3->addWidget(lblR52Hdr);
        layGARow3->addWidget(txtR52);
        layGARow3->addItem(gap());
        layGARow3->addWidget(lblPPIHdr);
        layGARow3->addWidget(txtPPI);
        layGateArray->addLayout(layGARow3);
        // Keeps the three rows at the top when the frame is taller than they need.
        layGateArray->addStretch();
    }
};

namespace Ui {
// Adds no members; it only makes the form available under the customary Qt name Ui::Debugger as
// well.
class Debugger : public Ui_Debugger {};
}  // namespace Ui
