/*
 * Connects the debugger window's panels to the running machine. Machine state is copied out
 * between frames, or through EmulatorThread::Inspect for the gate array panel, and only then
 * written into the widgets. Edits go the other way: a field's editingFinished signal leads to a
 * slot that parses the whole panel, writes it back if the machine is stopped, and refreshes the
 * panel from the machine. The event filter and reject decide when a half-typed field is committed
 * or dropped, so they depend on those slots running synchronously when focus is cleared.
 */
#include "debugger.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItem>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "enterbytesdialog.h"
#include "ui_debugger.h"

namespace {

// Installs the filter on every object below root, as they exist now.
void FilterAll(QObject* root, QObject* filter) {
    // children() lists direct children only, hence the recursion. The root itself gets no filter
    // from this function.
    for (QObject* child : root->children()) {
        child->installEventFilter(filter);
        FilterAll(child, filter);
    }
}

// The register snapshot, taken between frames: packing the flags writes F, which must
// not happen while the emulator thread is inside an instruction.
Z80DebugState Snapshot() {
    Z80DebugState s;
    CPC::RunBetweenFrames([&] { s = CPC::z80.GetDebugState(); });
    return s;
}

// The width is a minimum: 10 at width 4 gives "000A", while a larger value is printed whole rather
// than cut.
QString Hex(unsigned value, int width) { return QString::asprintf("%0*X", width, value); }

// Builds the style for a colour field, with text that stays readable on its own background. The
// mask keeps the palette index within 0 to 31, at three bytes per colour: colour 20 reads bytes 60
// to 62.
QString SwatchStyle(u8 colour) {
    const u8* rgb = &GateArray::Palette[(colour & 31) * 3];
    // Integer brightness, scaled by 1000 because the weights add up to 1000. The threshold below
    // is therefore half scale: a grey of 128 gives 128000 and black text, a grey of 127 gives
    // 127000 and white text.
    const int weight = 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2];
    return QString("background-color: rgb(%1, %2, %3); color: %4; border: 1px solid #808080; "
                   "font-family: \"Ubuntu Sans Mono\"; font-size: 9pt;")
        .arg(rgb[0])
        .arg(rgb[1])
        .arg(rgb[2])
        .arg(weight > 127999 ? "black" : "white");
}

}  // namespace

Debugger::Debugger(QWidget* parent) : QDialog(parent), ui(new Ui_Debugger) {
    ui->setupUi(this);

    // The three models are created without a parent, so the destructor has to delete them.
    disassemblyModel = new DisassemblyModel();
    disassemblyModel->pcRow = -1;
    ui->listDisassembly->setModel(disassemblyModel);

    memoryModel = new QStandardItemModel();
    ui->listMemory->setModel(memoryModel);
    ui->listMemory->horizontalHeader()->hide();
    ui->listMemory->verticalHeader()->hide();
    ui->listMemory->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered before the default size is set, because Qt clamps the default to the minimum, and a
    // style's own minimum may be taller than 15 pixels.
    ui->listMemory->verticalHeader()->setMinimumSectionSize(1);
    ui->listMemory->verticalHeader()->setDefaultSectionSize(15);
    ui->listMemory->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->listMemory->horizontalHeader()->setMinimumSectionSize(20);
    ui->listMemory->horizontalHeader()->setDefaultSectionSize(20);
    // Two hex digits fill most of a 20-pixel cell: drawn whole, not cut to an ellipsis by the
    // style's text margins.
    ui->listMemory->setTextElideMode(Qt::ElideNone);
    ui->listMemory->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                    QAbstractItemView::AnyKeyPressed);
    // itemChanged reports every change to an item's data, whether typed by the user or made by
    // code.
    connect(memoryModel, &QStandardItemModel::itemChanged, this, &Debugger::onMemoryItemChanged);

    stackModel = new QStringListModel();
    ui->listStack->setModel(stackModel);
    connect(ui->listStack, &QListView::clicked, this, &Debugger::onStackClicked);

    // Refreshes while holding the listing's place by address rather than by row, since another
    // mapping can decode to different lines. If the old top address no longer starts a line,
    // indexOf returns -1 and no scrolling is done here. With no valid top row the address sought
    // is 0.
    refreshKeepingTop = [this] {
        const QModelIndex top = ui->listDisassembly->indexAt(QPoint(0, 0));
        u16 address = 0;
        if (top.isValid() && top.row() < lineAddresses.size()) address = lineAddresses[top.row()];
        Update();
        const int row = lineAddresses.indexOf(address);
        if (row >= 0)
            ui->listDisassembly->scrollTo(disassemblyModel->index(row), QAbstractItemView::PositionAtTop);
    };
    // Reads the state of rbDisCustom instead of a signal argument, so the toggled signal of either
    // radio button can share it. The ROM boxes are enabled only for the custom view.
    onDisassemblyViewToggled = [this] {
        const bool custom = ui->rbDisCustom->isChecked();
        ui->chkDisLoRom->setEnabled(custom);
        ui->chkDisHiRom->setEnabled(custom);
        refreshKeepingTop();
    };
    connect(ui->rbDisCpu, &QRadioButton::toggled, this, [this] { onDisassemblyViewToggled(); });
    connect(ui->rbDisCustom, &QRadioButton::toggled, this, [this] { onDisassemblyViewToggled(); });
    connect(ui->chkDisLoRom, &QCheckBox::toggled, this, [this] { refreshKeepingTop(); });
    connect(ui->chkDisHiRom, &QCheckBox::toggled, this, [this] { refreshKeepingTop(); });

    {
        const QSignalBlocker block(ui->cmbMemorySource);
        ui->cmbMemorySource->clear();
        const char* sources[] = {"CPU view",  "RAM (current map)", "RAM bank",
                                 "Lower ROM", "Upper ROM slot",    "Cartridge"};
        // Each entry's user data equals its index, 0 to 5, so the loop limit must follow the
        // length of the array above.
        for (int i = 0; i < 6; ++i) ui->cmbMemorySource->addItem(tr(sources[i]), i);
        ui->cmbMemorySource->setCurrentIndex(0);
    }
    // Called directly, because the source box's change slot is connected only on the next line and
    // has not run for the initial selection.
    PopulateMemoryDetail();
    connect(ui->cmbMemorySource, &QComboBox::currentIndexChanged, this, &Debugger::onMemorySourceChanged);
    connect(ui->cmbMemoryDetail, &QComboBox::currentIndexChanged, this, &Debugger::onMemoryDetailChanged);

    // editingFinished comes from Enter or loss of focus, not from setText, so refreshing the panel
    // does not trigger a write-back.
    for (QLineEdit* e : {ui->txtAF, ui->txtBC, ui->txtDE, ui->txtHL, ui->txtAF_, ui->txtBC_, ui->txtDE_, ui->txtHL_,
                         ui->txtIX, ui->txtIY, ui->txtPC, ui->txtSP, ui->txtI, ui->txtR, ui->txtIM, ui->txtIRQ,
                         ui->txtIFF1, ui->txtIFF2})
        connect(e, &QLineEdit::editingFinished, this, &Debugger::onZ80FieldEdited);
    for (QLineEdit* e : {ui->txtHT, ui->txtHCC, ui->txtHD, ui->txtHSP, ui->txtHSW, ui->txtHSC, ui->txtVSW, ui->txtVSC,
                         ui->txtVT, ui->txtVCC, ui->txtVD, ui->txtVSP, ui->txtMRA, ui->txtRA, ui->txtVTA, ui->txtVTAC,
                         ui->txtDSA, ui->txtMA})
        connect(e, &QLineEdit::editingFinished, this, &Debugger::onCRTCFieldEdited);

    // These show state only and have no write-back slot, so they are disabled for good.
    for (QWidget* w : std::initializer_list<QWidget*>{ui->txtPen, ui->txtMode, ui->txtVideoAddr, ui->chkLoR,
                                                       ui->chkHiR, ui->chkCartridge, ui->txtR52, ui->txtPPI})
        w->setEnabled(false);

    ui->makeMenus(this, [this] { enterBytesDialog = new EnterBytesDialog(this); });
    connect(ui->actionRun, &QAction::triggered, this, &Debugger::onRunClicked);
    connect(ui->actionStepIn, &QAction::triggered, this, &Debugger::onStepInClicked);
    connect(ui->actionStepOver, &QAction::triggered, this, &Debugger::onStepOverClicked);
    connect(ui->actionStepOut, &QAction::triggered, this, &Debugger::onStepOutClicked);
    connect(ui->actionRunTo, &QAction::triggered, this, &Debugger::onRunToClicked);
    connect(ui->actionToggleBreakpoint, &QAction::triggered, this, &Debugger::onToggleBreakpointClicked);
    connect(ui->actionEditCondition, &QAction::triggered, this, &Debugger::onEditBreakpointConditionClicked);
    connect(ui->actionGoTo, &QAction::triggered, this, &Debugger::onGoToClicked);
    connect(ui->actionResetNops, &QAction::triggered, this, &Debugger::onResetNopsClicked);
    connect(ui->actionEnterBytes, &QAction::triggered, this, &Debugger::onMenuMemoryEnterBytes);
    connect(ui->actionLoadBinary, &QAction::triggered, this, &Debugger::onMenuMemoryLoadBinaryFile);
    connect(ui->actionSaveBinary, &QAction::triggered, this, &Debugger::onMenuMemorySaveBinaryFile);
    connect(ui->actionMemoryGoTo, &QAction::triggered, this, &Debugger::onMenuMemoryGoTo);
    connect(ui->actionFindBytes, &QAction::triggered, this, &Debugger::onMenuMemoryFindBytes);
    connect(ui->actionFindNext, &QAction::triggered, this, &Debugger::onMenuMemoryFindNext);

    // Has to come after the form and the menus are built: objects created later would not be
    // filtered, and a shortcut or click on them would not commit a pending edit.
    FilterAll(this, this);
}

Debugger::~Debugger() {
    // Hiding the dialog later ends a pending field edit: its slot must not run on a
    // form that is gone.
    for (QObject* o : findChildren<QObject*>()) o->disconnect(this);
    // The models go before ui, which is only the holder of the widget pointers; the widgets
    // themselves are children of the dialog and are destroyed by its base class.
    delete disassemblyModel;
    delete stackModel;
    delete memoryModel;
    delete ui;
}

void Debugger::UpdateZ80Panel() {
    // One snapshot feeds all fields, so the registers and flags shown belong to the same moment.
    const Z80DebugState s = Snapshot();
    const struct {
        QLineEdit* edit;
        u16 value;
    } pairs[] = {{ui->txtAF, s.AF},   {ui->txtBC, s.BC},   {ui->txtDE, s.DE},   {ui->txtHL, s.HL},
                 {ui->txtAF_, s.AF_}, {ui->txtBC_, s.BC_}, {ui->txtDE_, s.DE_}, {ui->txtHL_, s.HL_},
                 {ui->txtIX, s.IX},   {ui->txtIY, s.IY},   {ui->txtPC, s.PC},   {ui->txtSP, s.SP}};
    for (const auto& p : pairs) p.edit->setText(Hex(p.value, 4));
    ui->txtI->setText(Hex(s.I, 2));
    ui->txtR->setText(Hex(s.R, 2));
    const struct {
        QCheckBox* box;
        u8 flag;
    } flags[] = {{ui->chkFlagS, s.flagS}, {ui->chkFlagZ, s.flagZ}, {ui->chkFlag5, s.flag5},
                 {ui->chkFlagH, s.flagH}, {ui->chkFlag3, s.flag3}, {ui->chkFlagP, s.flagPV},
                 {ui->chkFlagN, s.flagN}, {ui->chkFlagC, s.flagC}};
    for (const auto& f : flags) f.box->setChecked(f.flag != 0);
    ui->txtIM->setText(QString::number(s.IM));
    ui->txtIRQ->setText(s.INT ? "1" : "0");
    ui->txtIFF1->setText(s.IFF1 ? "1" : "0");
    ui->txtIFF2->setText(s.IFF2 ? "1" : "0");
    ui->txtNOPS->setText(QString::number(s.NOPS));
}

// Starts from a fresh snapshot and overlays each field that parses, so an empty or malformed field
// leaves its register at the current value. All fields are written, not just the one edited.
void Debugger::onZ80FieldEdited() {
    Z80DebugState s = Snapshot();
    // Leaves the target alone when the text is not a number. The cast keeps the low bits of a
    // value too wide for the target: 12345 hex becomes 2345 in a 16-bit register.
    auto parse = [](QLineEdit* e, int base, auto& target) {
        bool ok = false;
        const uint v = e->text().toUInt(&ok, base);
        if (ok) target = static_cast<std::remove_reference_t<decltype(target)>>(v);
        return ok;
    };
    struct Pair {
        QLineEdit* edit;
        u16* value;
    };
    const Pair pairs[] = {{ui->txtAF, &s.AF},   {ui->txtBC, &s.BC},   {ui->txtDE, &s.DE},   {ui->txtHL, &s.HL},
                          {ui->txtAF_, &s.AF_}, {ui->txtBC_, &s.BC_}, {ui->txtDE_, &s.DE_}, {ui->txtHL_, &s.HL_},
                          {ui->txtIX, &s.IX},   {ui->txtIY, &s.IY},   {ui->txtPC, &s.PC},   {ui->txtSP, &s.SP}};
    for (const Pair& p : pairs) parse(p.edit, 16, *p.value);
    parse(ui->txtI, 16, s.I);
    parse(ui->txtR, 16, s.R);
    // Parsed into a full uint so that the range test sees the number as typed. Narrowed to eight
    // bits first, 258 would turn into 2 and pass.
    uint im = s.IM;
    if (parse(ui->txtIM, 10, im) && im < 3) s.IM = u8(im);
    for (auto [edit, target] : {std::pair{ui->txtIRQ, &s.INT}, std::pair{ui->txtIFF1, &s.IFF1},
                                std::pair{ui->txtIFF2, &s.IFF2}}) {
        uint v = 0;
        // Any non-zero number counts as set, so typing 5 stores 1.
        if (parse(edit, 10, v)) *target = v != 0;
    }

    // Only a stopped machine takes the edit: while it runs, the fields would write
    // back values that are already stale.
    CPC::RunBetweenFrames([&] {
        // Tested inside the call, so the decision is made when the write is about to happen and
        // not when the field was left.
        if (EmulatorThread::running.load()) return;
        Z80& z = CPC::z80;
        z.AF.set(s.AF);
        z.BC.set(s.BC);
        z.DE.set(s.DE);
        z.HL.set(s.HL);
        z.AF_.set(s.AF_);
        z.BC_.set(s.BC_);
        z.DE_.set(s.DE_);
        z.HL_.set(s.HL_);
        z.IX.set(s.IX);
        z.IY.set(s.IY);
        z.PC = s.PC;
        z.SP = s.SP;
        // Must follow the write to AF. The flags are kept unpacked apart from F, and without this
        // step the next packing would overwrite the edited F with the old flags.
        z.DecodeF();
        z.IFF2 = s.IFF2;
        z.R = s.R;
        z.INT = s.INT;
        z.IFF1 = s.IFF1;
        z.I = s.I;
        z.IM = s.IM;
    });
    // Runs whether or not the edit was taken, so rejected text is replaced by the machine's real
    // values.
    UpdateZ80Panel();
}

namespace {

// One row ties a line edit to a CRTC member; exactly one of byte and word is set, and that choice
// also selects the number format. Member pointers let the same row address the live CRTC and a
// local copy. The highlights are the register numbers that light the field up, with -1 for none.
struct CRTCField {
    QLineEdit* Ui_Debugger::*edit;
    u8 CRTC::*byte;
    u16 CRTC::*word;
    int highlight1, highlight2;
};

// The editable fields in write-back order, then the read-only counters.
const CRTCField kCRTCFields[] = {
    {&Ui_Debugger::txtHT, &CRTC::HT, nullptr, 0, -1},      {&Ui_Debugger::txtHCC, &CRTC::HCC, nullptr, -1, -1},
    {&Ui_Debugger::txtHD, &CRTC::HD, nullptr, 1, -1},      {&Ui_Debugger::txtHSP, &CRTC::HSP, nullptr, 2, -1},
    {&Ui_Debugger::txtHSW, &CRTC::HSW, nullptr, 3, -1},    {&Ui_Debugger::txtHSC, &CRTC::HSC, nullptr, -1, -1},
    {&Ui_Debugger::txtVSW, &CRTC::VSW, nullptr, 3, -1},    {&Ui_Debugger::txtVSC, &CRTC::VSC, nullptr, -1, -1},
    {&Ui_Debugger::txtVT, &CRTC::VT, nullptr, 4, -1},      {&Ui_Debugger::txtVCC, &CRTC::VCC, nullptr, -1, -1},
    {&Ui_Debugger::txtVD, &CRTC::VD, nullptr, 6, -1},      {&Ui_Debugger::txtVSP, &CRTC::VSP, nullptr, 7, -1},
    {&Ui_Debugger::txtMRA, &CRTC::MRA, nullptr, 9, -1},    {&Ui_Debugger::txtRA, &CRTC::RA, nullptr, -1, -1},
    {&Ui_Debugger::txtVTA, &CRTC::VTA, nullptr, 5, -1},    {&Ui_Debugger::txtVTAC, &CRTC::VTAC, nullptr, -1, -1},
    {&Ui_Debugger::txtDSA, nullptr, &CRTC::SA, 12, 13},    {&Ui_Debugger::txtMA, nullptr, &CRTC::MA, -1, -1},
};

}  // namespace

void Debugger::UpdateCRTCPanel() {
    // A scratch copy: only the members named in the table and selectedRegister are filled from the
    // machine.
    CRTC c;
    int beamX = 0, beamLine = 0;
    bool hdisp = false, hsync = false, vdisp = false, vsync = false;
    CPC::RunBetweenFrames([&] {
        const CRTC& m = CPC::crtc;
        for (const CRTCField& f : kCRTCFields) {
            if (f.byte) c.*f.byte = m.*f.byte;
            if (f.word) c.*f.word = m.*f.word;
        }
        c.selectedRegister = m.selectedRegister;
        hdisp = m.HDISP;
        hsync = m.HSYNC;
        vdisp = m.VDISP;
        vsync = m.VSYNC;
        beamX = CPC::screen.beamX;
        beamLine = CPC::screen.beamLine;
    });
    for (const CRTCField& f : kCRTCFields) {
        QLineEdit* e = ui->*f.edit;
        // Bytes are shown in decimal and words as four hex digits. onCRTCFieldEdited parses with
        // the same bases, so the two must change together.
        e->setText(f.byte ? QString::number(c.*f.byte) : Hex(c.*f.word, 4));
        if (f.highlight1 >= 0) {
            // Selecting register 12 or 13 lights the one DSA field, while register 3 lights both
            // HSW and VSW, which share it.
            const bool on = c.selectedRegister == f.highlight1 || c.selectedRegister == f.highlight2;
            e->setStyleSheet(on ? "background-color: #505010; color: white;" : "");
        }
    }
    ui->chkHDISP->setChecked(hdisp);
    ui->chkHSYNC->setChecked(hsync);
    ui->chkVDISP->setChecked(vdisp);
    ui->chkVSYNC->setChecked(vsync);
    ui->txtHPos->setText(QString::number(beamX));
    ui->txtVPos->setText(QString::number(beamLine));
}

void Debugger::onCRTCFieldEdited() {
    CPC::RunBetweenFrames([&] {
        if (EmulatorThread::running.load()) return;
        CRTC& m = CPC::crtc;
        for (const CRTCField& f : kCRTCFields) {
            bool ok = false;
            const uint v = (ui->*f.edit)->text().toUInt(&ok, f.byte ? 10 : 16);
            // Text that does not parse leaves that member as it is and does not stop the remaining
            // fields.
            if (!ok) continue;
            if (f.byte)
                m.*f.byte = u8(v);
            else
                m.*f.word = u16(v);
        }
    });
    UpdateCRTCPanel();
}

void Debugger::fillGateArrayPanel() {
    GateArray g;
    bool cartridge = false;
    u8 ppiControl = 0;
    EmulatorThread::Inspect([&] {
        g = CPC::gateArray;
        cartridge = CPC::cartridgeEnabled;
        ppiControl = CPC::ppi.control;
    });
    ui->txtPen->setText(QString::number(g.pen));
    // The colour is shown with 40 hex added, so colour 20 appears as 54. The swatch style takes
    // the plain number.
    ui->txtBorder->setText(Hex(g.border + 0x40u, 2));
    ui->txtBorder->setStyleSheet(SwatchStyle(g.border));
    ui->txtMode->setText(QString::number(g.mode));
    ui->txtVideoAddr->setText(Hex(g.videoAddress, 4));
    for (int i = 0; i < 16; ++i) {
        ui->txtInk[i]->setText(Hex(g.inks[i] + 0x40u, 2));
        ui->txtInk[i]->setStyleSheet(SwatchStyle(g.inks[i]));
    }
    ui->chkLoR->setChecked(g.lowerROMEnabled != 0);
    ui->chkHiR->setChecked(g.upperROMEnabled != 0);
    ui->chkCartridge->setChecked(cartridge);
    ui->txtR52->setText(QString::number(g.R52));
    QString bits;
    // Highest bit first: a control byte of 82 hex reads 10000010.
    for (int b = 7; b >= 0; --b) bits += (ppiControl >> b) & 1 ? '1' : '0';
    ui->txtPPI->setText(bits);
}

void Debugger::onResetNopsClicked() {
    CPC::RunBetweenFrames([] { CPC::z80.tStates = 0; });
    Update();
}

bool Debugger::eventFilter(QObject* watched, QEvent* event) {
    // A pending field edit is committed before a shortcut's command or a click acts.
    QWidget* focus = focusWidget();
    // Clearing focus emits editingFinished at once, so the write-back is finished before the event
    // reaches its target. A click inside the focused field is left out, as it only moves the
    // cursor there. The event itself is passed on, not consumed.
    if (focus && (event->type() == QEvent::Shortcut ||
                  (event->type() == QEvent::MouseButtonPress && watched != focus)))
        focus->clearFocus();
    return QDialog::eventFilter(watched, event);
}

// QDialog calls this for Escape. The base version is not called, so Escape abandons an edit but
// does not close the window.
void Debugger::reject() {
    auto* edit = qobject_cast<QLineEdit*>(focusWidget());
    if (!edit) return;
    // Has to precede clearFocus: the commit that losing focus can cause then finds the register
    // fields holding current values instead of the typed text.
    UpdateZ80Panel();
    edit->clearFocus();
}

void Debugger::closeEvent(QCloseEvent* event) {
    if (!EmulatorThread::running.load()) {
        // The mode is set before the running flag, so whoever sees the flag turn true finds Run
        // and not a leftover step mode.
        EmulatorThread::runMode.exchange(RunMode::Run);
        EmulatorThread::running.exchange(true);
    }
    hide();
    // The close is refused after hiding, so the dialog and its models survive and can be shown
    // again.
    event->ignore();
}
