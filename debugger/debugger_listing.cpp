// The listing, the stack list, run control and the breakpoint commands.
#include <QAbstractItemView>
#include <QInputDialog>
#include <QMessageBox>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "between_frames.h"
#include "bpexpr.h"
#include "cpc.h"
#include "debugger.h"
#include "disassembler.h"
#include "emulatorthread.h"
#include "ui_debugger.h"

namespace {

// Decodes the 64 KiB address space into listing rows, shows the stack, and turns the window's
// commands into runs, steps and breakpoint changes. Update empties the row data, has buildListing
// refill it from a copied memory image, hands it to the model and then refreshes the other panels.
// Entry n of lines and of lineAddresses describe the same row, so commands turn the current row
// into an address through lineAddresses. Registers and memory are read inside
// EmulatorThread::Inspect or after EmulatorThread::Stopped has returned true. A run is started
// through RunTo or StartIn, which do nothing while running is set.
u8 ReadThrough(u8* const pages[4], int address) { return pages[(address >> 14) & 3][address & 0x3FFF]; }

// The instruction the CPU will run at pc: its length and its opcode after any index
// prefix (DD E9 is JP (IX), a jump like E9). Read through pages (null: the CPU's view).
void DecodeForStep(u16 pc, u8* length, u8* opcode, const uint8_t* const* pages = nullptr) {
    State s;
    s.pages = pages;
    // The decoding position is shared by every user of Disassembler and is not part of State, so
    // it is pointed at pc and put back afterwards. Without the restore, a decode for stepping
    // would move the position under other code.
    const int saved = Disassembler::addr;
    Disassembler::addr = pc;
    s.opcode = readNext(s);
    decodeMain(s);
    Disassembler::addr = saved;
    *length = s.length;
    *opcode = s.opcode;
}

u16 WordAt(u16 address) {
    // Low byte first, as the Z80 stores words: bytes 34 12 give 1234. The mask wraps the second
    // read, so a word at FFFF takes its high byte from 0000.
    return u16(ReadThrough(CPC::memPage, address) | ReadThrough(CPC::memPage, (address + 1) & 0xFFFF) << 8);
}

// Starts a run to address, only while the machine is stopped.
void RunTo(u16 address) {
    if (EmulatorThread::running.load()) return;
    // The stop point and the mode are stored before running is set, so a thread that sees running
    // as true finds both in place.
    EmulatorThread::stopPoint.exchange(address);
    EmulatorThread::runMode.exchange(RunMode::RunTo);
    EmulatorThread::running.exchange(true);
}

void StartIn(RunMode mode) {
    if (EmulatorThread::running.load()) return;
    // As in RunTo, running is set last; stopPoint keeps its former value.
    EmulatorThread::runMode.exchange(mode);
    EmulatorThread::running.exchange(true);
}

}  // namespace

QVariant DisassemblyModel::data(const QModelIndex& index, int role) const {
    if (index.isValid()) {
        // The PC row comes first, so a breakpoint on it shows black on the light background
        // instead of red. Roles not handled here go to the base class, which supplies the text.
        if (index.row() == pcRow) {
            if (role == Qt::BackgroundRole) return QColor(255, 240, 180);
            if (role == Qt::ForegroundRole) return QColor(Qt::black);
        } else if (role == Qt::ForegroundRole && breakpointRows.contains(index.row())) {
            return QColor(220, 50, 50);
        }
    }
    return QStringListModel::data(index, role);
}

void Debugger::buildListing() {
    // The PC and the 64 KiB that the listing decodes, copied from a machine that stands
    // still; the custom view reads through its own page table, the CPU's map stays.
    int pc = 0;
    // The vector starts out zeroed, so a page whose pointer is null is listed as 00 bytes.
    std::vector<u8> bytes(0x10000);
    EmulatorThread::Inspect([&] {
        pc = CPC::z80.PC;
        u8* pages[4] = {CPC::memPage[0], CPC::memPage[1], CPC::memPage[2], CPC::memPage[3]};
        if (ui->rbDisCustom->isChecked()) {
            // A ROM replaces the RAM bank only when its box is ticked and its pointer is not null.
            // Slots 1 and 2 keep the CPU's mapping in the custom view too.
            pages[0] = ui->chkDisLoRom->isChecked() && CPC::LoROM ? CPC::LoROM : CPC::RAM[0];
            pages[3] = ui->chkDisHiRom->isChecked() && CPC::HiROM ? CPC::HiROM : CPC::RAM[3];
        }
        for (int p = 0; p < 4; ++p)
            if (pages[p]) std::memcpy(&bytes[size_t(p) * 0x4000], pages[p], 0x4000);
    });
    // Addresses at which a row has to begin, whatever the bytes before them decode to: anchors,
    // the PC and the breakpoints.
    std::vector<int> starts(anchors.begin(), anchors.end());
    starts.push_back(pc);
    for (int a = 0; a < 0x10000; ++a)
        if (CPC::Breakpoint[a]) starts.push_back(a);
    // End marker: it stops the search for the next start point, since d never reaches it inside
    // the loop. It also splits an instruction that would run past FFFF.
    starts.push_back(0x10000);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    const uint8_t* const view[4] = {&bytes[0], &bytes[0x4000], &bytes[0x8000], &bytes[0xC000]};
    int pcRow = -1;
    size_t s = 0;
    // d is an int because it must reach 10000 to end the loop; a u16 would wrap to 0.
    for (int d = 0; d <= 0xFFFF;) {
        while (starts[s] <= d) ++s;
        // The first start point beyond d. With a three-byte instruction at 4000 and an anchor at
        // 4001, 4001 is below 4003, so 4000 becomes a one-byte DB row and the next row begins at
        // 4001.
        const int next = starts[s];
        const u16 at = u16(d);
        const std::string* name = labelAt(at);
        Instruction line = decodeAt(at, view);
        if (next < d + line.length) {
            // The instruction would run over a start point: one data byte instead.
            char text[16];
            std::snprintf(text, sizeof text, "%02hhX ", line.firstByte);
            line.bytes = text;
            std::snprintf(text, sizeof text, "DB &%02hhX", line.firstByte);
            line.mnemonic = text;
            line.length = 1;
        }
        const bool breakpoint = CPC::Breakpoint[at] != 0;
        // Blank for no breakpoint, a disc for an unconditional one, a diamond for one with a
        // condition.
        const char* marker = !breakpoint                             ? "  "
                             : CPC::BreakpointCondition[at].empty() ? "\u25CF "
                                                                    : "\u25C6 ";
        if (breakpoint) disassemblyModel->breakpointRows.insert(int(lines.size()));
        // Must run before the append, while lines.size() is still this row's number. As the PC is
        // a start point, the first row at or after it begins exactly there.
        if (pcRow < 0 && d >= pc) pcRow = int(lines.size());
        lines.append(QString::fromStdString(
            Disassembler::formatRow(name ? *name : std::string_view(), marker, at, line.bytes, line.mnemonic)));
        lineAddresses.append(at);
        d += line.length;
    }
    disassemblyModel->pcRow = pcRow;
    DecodeForStep(u16(pc), &pcLength, &pcOpcode, view);
}

void Debugger::fillStack() {
    u16 sp = 0;
    u16 words[256];
    // SP and the words are copied in one Inspect so that they belong together; the text is made
    // afterwards. Row i stands for SP + 2 * i, which onStackClicked relies on, and the u16 cast
    // wraps past FFFF.
    EmulatorThread::Inspect([&] {
        sp = CPC::z80.SP;
        for (int i = 0; i < 256; ++i) words[i] = WordAt(u16(sp + 2 * i));
    });
    QStringList rows;
    rows.reserve(256);
    for (int i = 0; i < 256; ++i) rows.append(QString::asprintf("%04X:%04X", u16(sp + 2 * i), words[i]));
    stackModel->setStringList(rows);
}

void Debugger::Update() {
    const QModelIndex current = ui->listDisassembly->currentIndex();
    // The address is remembered, not the row number, because a new start point can split an
    // instruction and move the rows below it.
    const bool remembered = current.isValid() && current.row() < lineAddresses.size();
    const u16 rememberedAddress = remembered ? lineAddresses[current.row()] : 0;

    // buildListing appends and uses lines.size() as the row number, so old rows and breakpoint
    // marks must go first.
    lines.clear();
    lineAddresses.clear();
    disassemblyModel->breakpointRows.clear();
    buildListing();
    disassemblyModel->setStringList(lines);

    // An address that no longer begins a row gives -1, and the selection then falls back to the PC
    // row.
    int row = remembered ? int(lineAddresses.indexOf(rememberedAddress)) : -1;
    if (row < 0) row = disassemblyModel->pcRow;
    listingIndex = disassemblyModel->index(row);
    ui->listDisassembly->setCurrentIndex(listingIndex);
    // The view is centred on the PC even when another row is current. Callers that want a
    // different row in view select it after Update.
    if (disassemblyModel->pcRow >= 0)
        ui->listDisassembly->scrollTo(disassemblyModel->index(disassemblyModel->pcRow),
                                      QAbstractItemView::PositionAtCenter);

    refillMemoryGrid();
    UpdateZ80Panel();
    UpdateCRTCPanel();
    fillGateArrayPanel();
    fillStack();
    u8 selected = 0;
    EmulatorThread::Inspect([&] { selected = CPC::selectedROM; });
    ui->lblDisHiRomSel->setText(tr("Selected: #%1").arg(QString::asprintf("%02X", selected)));
    // Ends the disabled state that step over, step out and run to leave the window in.
    setEnabled(true);
}

void Debugger::selectRow(int row) {
    // A row number kept from before a rebuild may lie past the new end.
    if (row < 0 || row >= disassemblyModel->rowCount()) return;
    const QModelIndex index = disassemblyModel->index(row);
    ui->listDisassembly->setCurrentIndex(index);
    ui->listDisassembly->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

bool Debugger::selectAddress(u16 address) {
    // An address inside a longer instruction has no row of its own; callers add it to anchors and
    // call Update to get one.
    const int row = int(lineAddresses.indexOf(address));
    if (row < 0) return false;
    selectRow(row);
    return true;
}

void Debugger::onRunClicked() {
    hide();
    StartIn(RunMode::Run);
}

void Debugger::onStepInClicked() { StartIn(RunMode::Step); }

void Debugger::onStepOverClicked() {
    setEnabled(false);
    if (!EmulatorThread::Stopped()) return;
    // The instruction that will run, decoded afresh at PC: a start point inside it may
    // have split its listing row, and the PC may have been edited since the refresh.
    const u16 pc = CPC::z80.PC;
    DecodeForStep(pc, &pcLength, &pcOpcode);
    // JR, JP, RET and JP (HL) do not carry on at the following address, so a stop point there
    // might never be reached; they are single-stepped. Other instructions run to the next address:
    // a three-byte CALL at 4000 stops at 4003, after the routine has returned.
    if (pcOpcode == 0x18 || pcOpcode == 0xC3 || pcOpcode == 0xC9 || pcOpcode == 0xE9)
        StartIn(RunMode::Step);
    else
        RunTo(u16(pc + pcLength));
}

void Debugger::onStepOutClicked() {
    setEnabled(false);
    if (!EmulatorThread::Stopped()) return;  // a running machine is never redirected
    // The word at SP is taken as the return address, which holds while the routine has nothing of
    // its own on top of it. Bytes 03 40 there stop the run at 4003.
    RunTo(WordAt(CPC::z80.SP));
}

void Debugger::onRunToClicked() {
    const QModelIndex current = ui->listDisassembly->currentIndex();
    if (!current.isValid() || current.row() >= lineAddresses.size()) return;
    setEnabled(false);
    RunTo(lineAddresses[current.row()]);
}

void Debugger::onToggleBreakpointClicked() {
    const QModelIndex current = ui->listDisassembly->currentIndex();
    if (!current.isValid() || current.row() >= lineAddresses.size()) return;
    const int row = current.row();
    const u16 a = lineAddresses[row];
    if (CPC::Breakpoint[a]) {
        CPC::SetBreakpoint(a, 0);
        // The condition goes with the breakpoint, so setting one here again later gives an
        // unconditional one.
        CPC::SetBreakpointCondition(a, std::string());
    } else {
        CPC::SetBreakpoint(a, 1);
    }
    Update();
    // Update has centred the view on the PC; this brings the toggled row back.
    selectRow(row);
}

void Debugger::onEditBreakpointConditionClicked() {
    const QModelIndex current = ui->listDisassembly->currentIndex();
    if (!current.isValid() || current.row() >= lineAddresses.size()) return;
    const int row = current.row();
    const u16 a = lineAddresses[row];

    QInputDialog dialog(this);
    dialog.setWindowTitle(tr("Breakpoint condition @ &%1").arg(QString::asprintf("%04X", a)));
    dialog.setLabelText(tr("Expression:"));
    dialog.setTextValue(QString::fromStdString(CPC::BreakpointCondition[a]));
    const QSize hint = dialog.sizeHint();
    dialog.resize(hint.width() * 2, hint.height());
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string text = dialog.textValue().trimmed().toStdString();
    // Empty text skips validation and clears the condition, but leaves the breakpoint itself as it
    // was.
    if (!text.empty()) {
        const std::string error = BpExpr::validate(text);
        if (!error.empty()) {
            QMessageBox::warning(this, tr("Invalid expression"), QString::fromStdString(error), QMessageBox::Ok);
            return;
        }
    }
    CPC::SetBreakpointCondition(a, text);
    // A condition entered on a row without a breakpoint also sets one.
    if (!text.empty()) CPC::SetBreakpoint(a, 1);
    Update();
    selectRow(row);
}

void Debugger::onGoToClicked() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, tr("Go to address"), tr("Address (hex):"), QLineEdit::Normal, QString(), &ok)
            .trimmed();
    if (!ok || text.isEmpty()) return;
    const uint address = text.toUInt(&ok, 16);
    // Larger values are refused because the u16 cast would wrap them: 14000 would become 4000.
    if (!ok || address >= 0x10000) return;
    // The anchor makes a row begin at this address, so selectAddress can find it after the
    // rebuild. It stays in the set for later refreshes.
    anchors.insert(u16(address));
    Update();
    selectAddress(u16(address));
}

void Debugger::onStackClicked(const QModelIndex& index) {
    if (!index.isValid()) return;
    u16 w = 0;
    EmulatorThread::Inspect([&] { w = WordAt(u16(CPC::z80.SP + 2 * index.row())); });
    // When a row already begins at the word, selecting it is enough; an anchor and a full rebuild
    // are needed only otherwise.
    if (selectAddress(w)) return;
    anchors.insert(w);
    Update();
    selectAddress(w);
}
