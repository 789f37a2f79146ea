/*
 * Drives the debugger window on a halted machine and compares its listing, stack view and run
 * control with expected results. A test pokes bytes through the CPU's page table, sets registers,
 * breakpoints or labels, calls Update to rebuild the rows, and then reads lines, lineAddresses and
 * the model. Since those rows date from the last rebuild, pokes have to come before it. Commands
 * are sent as key presses or direct slot calls; with no emulator thread, a step or run shows up
 * just as values in EmulatorThread. Memory, breakpoints and labels live outside the window, so
 * some tests reset them by hand.
 */
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <cstring>

#include "debugger_fixture.h"
#include "disassembler.h"

namespace {

// Tests name rows by address, because a new start point or another view can shift row numbers;
// these helpers translate between the two.
struct Listing : StoppedDebugger {
    // Bytes as the CPU reads them (through its current map).
    static void Poke(u16 address, std::initializer_list<u8> bytes) {
        // The top two bits pick the 16K page and the low 14 the offset: FFFE is page 3, offset
        // 3FFE. The 16-bit address wraps, so a run past FFFF continues at 0000.
        for (u8 b : bytes) {
            CPC::memPage[address >> 14][address & 0x3FFF] = b;
            ++address;
        }
    }
    // The label fills columns 0 to 13 and the marker 15 and 16. The byte text is right-aligned and
    // keeps the blank after its last byte, so callers pass "3E " and not "3E".
    static QString Expected(const char* label, const char* marker, const char* address, const char* bytes,
                            const char* mnemonic) {
        return QString::asprintf("%14.14s %s %4s  %12s  %s", label, marker, address, bytes, mnemonic);
    }
    // The address must start a row; inside an instruction indexOf gives -1, which is no row.
    QVariant RowData(u16 address, int role) const {
        return d->disassemblyModel->data(d->disassemblyModel->index(int(d->lineAddresses.indexOf(address))), role);
    }
    // -1 means no current row and cannot be mistaken for an address, since those run from 0 to
    // FFFF.
    int CurrentAddress() const {
        const QModelIndex i = ui->listDisassembly->currentIndex();
        return i.isValid() ? d->lineAddresses[i.row()] : -1;
    }
};

}  // namespace

TEST_F(Listing, AStartPointInsideAnInstructionSplitsItIntoADataByte) {
    // Read from 0000, 3E 05 is a single LD A,5. With PC at 0001 a row has to start there, so 3E is
    // left as a data byte and 05 decodes alone as DEC B.
    Poke(0x0000, {0x3E, 0x05, 0x00});
    CPC::z80.PC = 0x0001;
    d->Update();
    ASSERT_GE(d->lines.size(), 3);
    EXPECT_EQ(d->lineAddresses[0], 0x0000);
    EXPECT_EQ(d->lines[0], Expected("", "  ", "0000", "3E ", "DB &3E"));
    EXPECT_EQ(d->lineAddresses[1], 0x0001);
    EXPECT_EQ(d->lines[1], Expected("", "  ", "0001", "05 ", "DEC B"));
    EXPECT_EQ(d->lines[2], Expected("", "  ", "0002", "00 ", "NOP"));
    EXPECT_EQ(d->disassemblyModel->pcRow, 1);
    EXPECT_EQ(RowData(0x0001, Qt::BackgroundRole).value<QColor>(), QColor(255, 240, 180));
    EXPECT_EQ(RowData(0x0001, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));
    // A row with neither PC nor breakpoint gives an invalid variant, which leaves the view its
    // default colours.
    EXPECT_FALSE(RowData(0x0000, Qt::BackgroundRole).isValid());
    // Addresses strictly increase and cover the whole space.
    for (qsizetype i = 1; i < d->lineAddresses.size(); ++i) ASSERT_LT(d->lineAddresses[i - 1], d->lineAddresses[i]);
    // Texts, addresses and model rows run in parallel: one row number indexes all three.
    EXPECT_EQ(d->lines.size(), d->lineAddresses.size());
    EXPECT_EQ(d->disassemblyModel->rowCount(), d->lines.size());
}

TEST_F(Listing, TheLastInstructionEndsAtFFFF) {
    Poke(0xFFFE, {0xCD, 0x34});  // a CALL would need FFFE to 0000
    Poke(0xFFF8, {0x21, 0x5A, 0xBB, 0xC3, 0x5A, 0xBB});
    // If decoding wrapped past FFFF, this byte would complete CD 34 12 as CALL &1234. Instead CD
    // becomes a data byte and 34 is decoded on its own.
    Poke(0x0000, {0x12});
    addLabel(0xBB5A, "TXTOutput");
    d->Update();
    ASSERT_GE(d->lines.size(), 2);
    EXPECT_EQ(d->lineAddresses.back(), 0xFFFF);
    EXPECT_EQ(Row(0xFFFE), Expected("", "  ", "FFFE", "CD ", "DB &CD"));
    EXPECT_EQ(Row(0xFFFF), Expected("", "  ", "FFFF", "34 ", "INC (HL)"));
    EXPECT_EQ(Row(0xFFF8), Expected("", "  ", "FFF8", "21 5A BB ", "LD HL,TXTOutput"));
    EXPECT_EQ(Row(0xFFFB), Expected("", "  ", "FFFB", "C3 5A BB ", "JP TXTOutput"));
}

TEST_F(Listing, LabelsAreCutAfterFourteenCharacters) {
    Poke(0x4000, {0x00});
    userLabels[0x4000] = "Ünïcödé_label_that_is_long";
    userLabels[0x4001] = "short";
    // Address 4001 has both kinds of label and the user's one must win; 4002 has just the firmware
    // label, which is then shown.
    labels[0x4001] = "firmware";
    labels[0x4002] = "firmware";
    d->Update();
    // The cut counts characters, not bytes: these 14 characters take 18 bytes in UTF-8, so a cut
    // at 14 bytes would lose four of them.
    EXPECT_EQ(Row(0x4000), QString("Ünïcödé_label_") + "    4000           00   NOP");
    EXPECT_EQ(Row(0x4001), Expected("short", "  ", "4001", "00 ", "NOP"));
    EXPECT_EQ(Row(0x4002), Expected("firmware", "  ", "4002", "00 ", "NOP"));
    // The map is global and outlives the window, so these names would otherwise remain for later
    // tests.
    userLabels.clear();
}

TEST_F(Listing, BreakpointMarkersColoursAndToggle) {
    Poke(0x4000, {0x00, 0x00, 0x00});
    // Keeps PC off the rows under test, because its colours would hide the breakpoint red.
    CPC::z80.PC = 0x0100;
    CPC::Breakpoint[0x4000] = 1;
    CPC::BreakpointCondition[0x4000] = "A == 0";
    CPC::Breakpoint[0x4001] = 1;
    d->Update();
    EXPECT_EQ(Row(0x4000), Expected("", "\u25C6 ", "4000", "00 ", "NOP"));
    EXPECT_EQ(Row(0x4001), Expected("", "\u25CF ", "4001", "00 ", "NOP"));
    EXPECT_EQ(Row(0x4002), Expected("", "  ", "4002", "00 ", "NOP"));
    EXPECT_EQ(RowData(0x4000, Qt::ForegroundRole).value<QColor>(), QColor(220, 50, 50));
    EXPECT_EQ(RowData(0x4001, Qt::ForegroundRole).value<QColor>(), QColor(220, 50, 50));
    EXPECT_FALSE(RowData(0x4002, Qt::ForegroundRole).isValid());
    // The PC colours win over the breakpoint colour.
    CPC::Breakpoint[0x0100] = 1;
    d->Update();
    EXPECT_EQ(RowData(0x0100, Qt::ForegroundRole).value<QColor>(), QColor(Qt::black));

    // Toggle on the conditional row clears flag and condition; again gives "●".
    Select(0x4000);
    // Toggling rebuilds the row text, so the selection must survive it; the second F9 acts on
    // whatever row is current.
    const int row = ui->listDisassembly->currentIndex().row();
    QTest::keyClick(d, Qt::Key_F9);
    EXPECT_EQ(CPC::Breakpoint[0x4000], 0);
    EXPECT_TRUE(CPC::BreakpointCondition[0x4000].empty());
    EXPECT_EQ(ui->listDisassembly->currentIndex().row(), row);
    EXPECT_EQ(Row(0x4000), Expected("", "  ", "4000", "00 ", "NOP"));
    QTest::keyClick(d, Qt::Key_F9);
    EXPECT_EQ(CPC::Breakpoint[0x4000], 1);
    EXPECT_EQ(Row(0x4000), Expected("", "\u25CF ", "4000", "00 ", "NOP"));
}

TEST_F(Listing, EditConditionValidatesStoresAndKeepsTheFlag) {
    Poke(0x4000, {0x00, 0x00});
    d->Update();
    Select(0x4000);
    QString title;
    // The handler is set up before the key press because the dialog is modal: it has to be
    // answered while the press is still being processed.
    OnModal([&](QWidget* modal) {
        title = modal->windowTitle();
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        EXPECT_EQ(dialog->labelText(), "Expression:");
        dialog->setTextValue("  HL > &4000 ");
        dialog->accept();
    });
    QTest::keyClick(d, Qt::Key_F9, Qt::ShiftModifier);
    EXPECT_EQ(title, "Breakpoint condition @ &4000");
    EXPECT_EQ(CPC::BreakpointCondition[0x4000], "HL > &4000");
    // No breakpoint was set here before, so accepting a condition also sets the flag.
    EXPECT_EQ(CPC::Breakpoint[0x4000], 1);
    EXPECT_EQ(Row(0x4000).mid(15, 2), "\u25C6 ");

    // An invalid condition is refused with the parser's message.
    QString warningTitle, warningText;
    OnModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->textValue(), "HL > &4000");  // pre-filled
        dialog->setTextValue("A = 5");
        // Accepting the bad text opens a warning on top, so its handler must be in place before
        // the accept below.
        OnModal([&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(message, nullptr);
            warningTitle = message->windowTitle();
            warningText = message->text();
            message->accept();
        });
        dialog->accept();
    });
    d->onEditBreakpointConditionClicked();
    EXPECT_EQ(warningTitle, "Invalid expression");
    // The parser takes A as a complete expression and stops at the single "=", which is not a
    // comparison here.
    EXPECT_EQ(warningText, "trailing garbage near '='");
    EXPECT_EQ(CPC::BreakpointCondition[0x4000], "HL > &4000");

    // Blanks remove the condition and keep the flag; Cancel changes nothing.
    OnModalInput("   ");
    d->onEditBreakpointConditionClicked();
    EXPECT_TRUE(CPC::BreakpointCondition[0x4000].empty());
    EXPECT_EQ(CPC::Breakpoint[0x4000], 1);
    Select(0x4001);
    OnModalInput(nullptr);
    d->onEditBreakpointConditionClicked();
    // This row had no breakpoint, so a Cancel treated like an accepted blank text could show up as
    // a flag of 1.
    EXPECT_EQ(CPC::Breakpoint[0x4001], 0);
}

TEST_F(Listing, SelectionStaysOnItsAddressAcrossAPause) {
    // One-byte NOPs make every address in the range start a row, so both 4010 and 4080 can be
    // looked up.
    for (u16 a = 0x4000; a < 0x4100; ++a) Poke(a, {0x00});
    Select(0x4010);
    CPC::z80.PC = 0x4080;
    d->Update();
    EXPECT_EQ(CurrentAddress(), 0x4010);
    EXPECT_EQ(d->lineAddresses[d->disassemblyModel->pcRow], 0x4080);
    // The PC row is in view (centred), though the selection is elsewhere.
    const QRect pcRect = ui->listDisassembly->visualRect(d->disassemblyModel->index(d->disassemblyModel->pcRow));
    EXPECT_TRUE(ui->listDisassembly->viewport()->rect().intersects(pcRect));
}

TEST_F(Listing, StackRowsWrapAroundTheAddressSpace) {
    Poke(0xFFFE, {0x34, 0x12});
    Poke(0x0000, {0x78, 0x56});
    CPC::z80.SP = 0xFFFE;
    d->Update();
    const QStringList rows = d->stackModel->stringList();
    ASSERT_EQ(rows.size(), 256);
    EXPECT_EQ(rows[0], "FFFE:1234");
    EXPECT_EQ(rows[1], "0000:5678");
    // The view holds 256 words, 512 bytes from SP. The last lies 510 bytes on: FFFE + 01FE =
    // 101FC, which wraps to 01FC.
    EXPECT_EQ(rows[255], "01FC:0000");
    CPC::z80.SP = 0xFFFF;
    d->Update();
    EXPECT_EQ(d->stackModel->stringList()[0], "FFFF:7812");  // low byte at FFFF, high byte at 0000
}

TEST_F(Listing, StackClickFollowsAReturnAddressIntoAnInstruction) {
    Poke(0x4000, {0x21, 0x34, 0x12});  // LD HL,&1234 covers 4001
    // Two little-endian words: 4001, inside the LD, and 4000, its first byte.
    Poke(0x8000, {0x01, 0x40, 0x00, 0x40});
    CPC::z80.SP = 0x8000;
    d->Update();
    ASSERT_LT(d->lineAddresses.indexOf(0x4001), 0);
    ui->listStack->setCurrentIndex(d->stackModel->index(0));
    d->onStackClicked(d->stackModel->index(0));
    EXPECT_EQ(CurrentAddress(), 0x4001);
    EXPECT_EQ(Row(0x4000), Expected("", "  ", "4000", "21 ", "DB &21"));
    // The followed address is kept as a forced row start, which is what splits the LD into DB &21
    // and the bytes after it.
    EXPECT_TRUE(d->anchors.count(0x4001));
    // A word that starts a row already is selected without a new start point.
    d->onStackClicked(d->stackModel->index(1));
    EXPECT_EQ(CurrentAddress(), 0x4000);
    EXPECT_EQ(d->anchors.size(), 1u);
}

TEST_F(Listing, GoToTakesTrimmedHexBelow10000) {
    Poke(0xC000, {0x00});
    const struct {
        const char* text;
        int selected;  // -1: nothing changes
    } cases[] = {{"  c000 ", 0xC000}, {"10000", -1}, {"xyz", -1}, {"", -1}, {nullptr, -1}, {"12", 0x0012}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(cancel)");
        // Puts the selection back on 0000, so a refused entry can be told from one that moved it.
        Select(0x0000);
        const size_t anchorsBefore = d->anchors.size();
        OnModalInput(c.text);
        d->onGoToClicked();
        EXPECT_EQ(CurrentAddress(), c.selected < 0 ? 0x0000 : c.selected);
        // An accepted entry adds a start point. The two accepted addresses differ, so the count
        // grows by one both times.
        EXPECT_EQ(d->anchors.size(), anchorsBefore + (c.selected < 0 ? 0 : 1));
    }
}

TEST_F(Listing, CustomViewDecodesItsOwnPagesAndLeavesTheCPUMapAlone) {
    ASSERT_NE(CPC::LoROM, nullptr);
    // Three different opcodes reveal which memory a row was decoded from.
    CPC::RAM[0][0] = 0x05;   // DEC B in RAM
    CPC::LoROM[0] = 0x04;    // INC B in the lower ROM
    CPC::RAM[3][0] = 0x0C;   // INC C in RAM
    u8* before[4];
    std::memcpy(before, CPC::memPage, sizeof before);
    const struct {
        bool custom, lo, hi;
        // In the CPU view the lower ROM is mapped, giving INC B whatever the boxes say. The custom
        // view shows RAM block 0 until its lower ROM box is checked.
        const char* at0000;
    } cases[] = {{false, false, false, "INC B"}, {true, false, false, "DEC B"}, {true, true, false, "INC B"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at0000);
        ui->rbDisCustom->setChecked(c.custom);
        ui->rbDisCpu->setChecked(!c.custom);
        ui->chkDisLoRom->setChecked(c.lo);
        ui->chkDisHiRom->setChecked(c.hi);
        d->Update();
        EXPECT_EQ(ui->chkDisLoRom->isEnabled(), c.custom);
        EXPECT_TRUE(Row(0x0000).endsWith(c.at0000)) << Row(0x0000).toStdString();
        // Compares the four page pointers, not the memory behind them: a custom view must not
        // remap what the CPU sees.
        EXPECT_EQ(std::memcmp(before, CPC::memPage, sizeof before), 0);
    }
    // Hi ROM checked without a selected upper ROM block: RAM block 3.
    u8* hi = CPC::HiROM;
    CPC::HiROM = nullptr;
    // The last case left this box unchecked, so this is a real change, and it must refresh the
    // listing without a call to Update.
    ui->chkDisHiRom->setChecked(true);
    EXPECT_TRUE(Row(0xC000).endsWith("INC C")) << Row(0xC000).toStdString();
    CPC::HiROM = hi;
}

TEST_F(Listing, StepCommandsSetTheRunControl) {
    Z80& z = CPC::z80;
    auto reset = [] {
        EmulatorThread::running.exchange(false);
        // Run is not an expected mode in the table, so a key press that did nothing cannot pass on
        // a leftover value.
        EmulatorThread::runMode.exchange(RunMode::Run);
        EmulatorThread::stopPoint.exchange(0);
    };
    const struct {
        const char* what;
        std::vector<u8> code;
        bool splitRow;  // a breakpoint inside the instruction at PC
        RunMode mode;
        u16 stop;
    } cases[] = {
        {"CALL", {0xCD, 0x00, 0x50}, false, RunMode::RunTo, 0x4003},
        {"CALL split by a breakpoint", {0xCD, 0x00, 0x50}, true, RunMode::RunTo, 0x4003},
        {"DJNZ", {0x10, 0xFE}, false, RunMode::RunTo, 0x4002},
        {"LDIR", {0xED, 0xB0}, false, RunMode::RunTo, 0x4002},
        {"RET", {0xC9}, false, RunMode::Step, 0},
        {"JP nn", {0xC3, 0x00, 0x50}, false, RunMode::Step, 0},
        {"JR", {0x18, 0x10}, false, RunMode::Step, 0},
        {"JP (HL)", {0xE9}, false, RunMode::Step, 0},
        {"JP (IX)", {0xDD, 0xE9}, false, RunMode::Step, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        // Removes the breakpoint at 4001 left by the split case, which would split later
        // instructions too.
        std::memset(CPC::Breakpoint, 0, sizeof CPC::Breakpoint);
        for (size_t i = 0; i < c.code.size(); ++i) Poke(u16(0x4000 + i), {c.code[i]});
        z.PC = 0x4000;
        if (c.splitRow) CPC::Breakpoint[0x4001] = 1;
        d->Update();
        QTest::keyClick(d, Qt::Key_F8);
        EXPECT_TRUE(EmulatorThread::running.load());
        EXPECT_EQ(EmulatorThread::runMode.load(), c.mode);
        if (c.mode == RunMode::RunTo) {
            EXPECT_EQ(EmulatorThread::stopPoint.load(), c.stop);
            EXPECT_FALSE(d->isEnabled());
        }
        d->Update();
        EXPECT_TRUE(d->isEnabled());
    }

    // Step Out with SP = FFFF: low byte at FFFF, high byte at 0000.
    reset();
    Poke(0xFFFF, {0x21});
    Poke(0x0000, {0x43});
    z.SP = 0xFFFF;
    // The word at SP is taken as the return address: 21 + 43 * 100 in hex gives 4321.
    QTest::keyClick(d, Qt::Key_F6);
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);
    EXPECT_EQ(EmulatorThread::stopPoint.load(), 0x4321);

    // Run To the current row; a running machine is never redirected.
    reset();
    Poke(0x4000, {0x00, 0x00, 0x00});
    d->Update();
    Select(0x4001);
    QTest::keyClick(d, Qt::Key_F4);
    EXPECT_EQ(EmulatorThread::stopPoint.load(), 0x4001);
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);
    // Update enables the window again so the keys can reach it, but the run begun above has not
    // been reset; F4 and F7 must therefore leave stop point and mode alone.
    d->Update();
    Select(0x4002);
    QTest::keyClick(d, Qt::Key_F4);
    EXPECT_EQ(EmulatorThread::stopPoint.load(), 0x4001);
    QTest::keyClick(d, Qt::Key_F7);
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);

    // Run hides the window and runs with breakpoints.
    reset();
    // Run is the value expected below, so the mode starts as Step to prove that F5 changes it.
    EmulatorThread::runMode.exchange(RunMode::Step);
    d->Update();
    QTest::keyClick(d, Qt::Key_F5);
    EXPECT_TRUE(d->isHidden());
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    EXPECT_TRUE(EmulatorThread::running.load());
}

TEST_F(Listing, ChangingTheViewKeepsTheTopRow) {
    CPC::z80.PC = 0x0000;
    d->Update();
    const int row = int(d->lineAddresses.indexOf(0x8000));
    ASSERT_GE(row, 0);
    ui->listDisassembly->scrollTo(d->disassemblyModel->index(row), QAbstractItemView::PositionAtTop);
    // Looks up the address at the top edge afresh at each call, since a change of view may rebuild
    // the rows and move 8000 to another row number.
    auto top = [&] { return d->lineAddresses[ui->listDisassembly->indexAt(QPoint(0, 0)).row()]; };
    ASSERT_EQ(top(), 0x8000);
    ui->rbDisCustom->setChecked(true);
    EXPECT_EQ(top(), 0x8000);
    ui->chkDisHiRom->setChecked(true);
    EXPECT_EQ(top(), 0x8000);
    // A plain refresh centres the PC row again.
    d->Update();
    // PC is at 0000, far above 8000, so bringing its row into view has to move the top.
    EXPECT_NE(top(), 0x8000);
}
