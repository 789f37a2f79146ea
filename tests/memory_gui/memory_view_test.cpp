/*
 * Drives the debugger's memory grid on a machine whose ROM files are all zeros, and checks both
 * what the cells show and which emulator block an edit reaches. The fixture builds the machine and
 * then the debugger; a test pokes the CPC arrays directly, has the grid refilled and reads the
 * cells back. Edits go the other way, by typing into a cell or by setting an item's text, and are
 * checked in the arrays. The CPC state is global, so two machines must not overlap. The answer to
 * a modal dialog has to be armed before the command that opens it.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <string>

#include "between_frames.h"
#include "cpc.h"
#include "debugger.h"
#include "enterbytesdialog.h"
#include "gui_support.h"
#include "memory_support.h"
#include "ui_debugger.h"

namespace {

// Holds only a reference, so a Grid must not be used after its debugger is gone; a test that
// rebuilds the fixture takes a new one.
struct Grid {
    Debugger& d;
    QStandardItemModel* model() const { return d.memoryModel; }
    QString text(int row, int column) const { return model()->index(row, column).data().toString(); }
    QStandardItem* item(int row, int column) const { return model()->item(row, column); }
    // The current cell as "row address + column", e.g. C010+1.
    QString current() const {
        // Column 0 is the address, so the byte at offset n of a row sits in column n + 1: C010+1
        // is the byte at C010, FFF0+15 the one at FFFE.
        const QModelIndex i = d.ui->listMemory->currentIndex();
        if (!i.isValid()) return "none";
        return text(i.row(), 0) + "+" + QString::number(i.column());
    }
    QStringList details() const {
        QStringList items;
        for (int i = 0; i < d.ui->cmbMemoryDetail->count(); ++i) items << d.ui->cmbMemoryDetail->itemText(i);
        return items;
    }
    // Chooses source and detail as the user does, through the two boxes.
    void choose(int source, int detail = 0) const {
        // The source goes first because the list of details depends on it; a detail set earlier
        // would apply to the old source's list.
        d.ui->cmbMemorySource->setCurrentIndex(source);
        // Detail 0 is not set here but left to the change of source. If the source is already
        // current, the box reports no change and the old detail stays: choose(4) after choose(4,
        // 7) still shows slot 7.
        if (detail) d.ui->cmbMemoryDetail->setCurrentIndex(detail);
    }
};

// The debugger is declared after the machine, so it is destroyed first even without TearDown.
struct MemoryView : ::testing::Test {
    std::unique_ptr<ZeroRomMachine> machine;
    std::unique_ptr<Debugger> debugger;
    // Call TearDown before a second Build. The assignment constructs the new machine before it
    // destroys the old one, whose destructor would then run CPC::Finalize on the state just
    // initialised.
    void Build(int model) {
        machine = std::make_unique<ZeroRomMachine>(model);
        debugger = std::make_unique<Debugger>();
        debugger->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(debugger.get()));
        debugger->Update();
    }
    void SetUp() override { Build(CPC6128); }
    void TearDown() override {
        // The debugger goes while the machine's memory still exists; the machine's destructor
        // finalizes the CPC.
        debugger.reset();
        machine.reset();
    }
    Grid grid() { return Grid{*debugger}; }
    // Opens the cell's editor, replaces its text by typing and presses Return.
    void TypeInto(int row, int column, const QString& text) {
        QTableView* view = debugger->ui->listMemory;
        // Key events and focus need an active window; without one, focusWidget below would not
        // give the cell's editor.
        ASSERT_TRUE(ActivateWindow(debugger.get()));
        view->setFocus();
        view->setCurrentIndex(debugger->memoryModel->index(row, column));
        QTest::keyClick(view, Qt::Key_F2);
        // A QPointer turns null when the view deletes the editor, so the wait below can test it
        // without touching a dead widget.
        QPointer<QWidget> editor = QApplication::focusWidget();
        ASSERT_NE(editor, view) << "no editor opened";
        // The old text is deleted explicitly, so that an empty text really commits an empty cell
        // and not the byte that was there.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        for (QChar ch : text) QTest::keyClick(editor, ch.toLatin1());
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the edit from the event loop.
        ASSERT_TRUE(WaitFor([&] { return !editor || !editor->isVisible() || QApplication::focusWidget() == view; }));
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(MemoryView, SourcesShowTheirRowsDetailsAndMissingBlocks) {
    Grid g = grid();
    EXPECT_EQ(debugger->ui->label->text(), "MEM   0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F");
    const struct {
        int source, detail;
        QString firstRow, lastRow;
        // Sixteen bytes make a row: 64K gives 4096 rows, a 16K block 1024. A source without memory
        // shows one row with a message instead.
        int rows;
        QString message;
    } cases[] = {
        {0, 0, "0000", "FFF0", 4096, {}},
        {1, 0, "0000", "FFF0", 4096, {}},
        {2, 7, "0000", "3FF0", 1024, {}},
        {3, 0, "0000", "3FF0", 1024, {}},
        {4, 7, "C000", "FFF0", 1024, {}},
        {4, 3, {}, {}, 1, "(Upper ROM slot empty)"},
        {5, 0, {}, {}, 1, "(no cartridge inserted)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source) + " detail " + std::to_string(c.detail));
        g.choose(c.source, c.detail);
        EXPECT_EQ(debugger->memorySource, c.source);
        EXPECT_EQ(debugger->memoryDetail, c.detail);
        // Fatal, because the cells read below do not exist when the row count is wrong.
        ASSERT_EQ(g.model()->rowCount(), c.rows);
        if (c.message.isEmpty()) {
            ASSERT_EQ(g.model()->columnCount(), 17);
            EXPECT_EQ(g.text(0, 0), c.firstRow);
            EXPECT_EQ(g.text(c.rows - 1, 0), c.lastRow);
            QStandardItem* address = g.item(1, 0);
            EXPECT_EQ(address->flags(), Qt::ItemIsEnabled);
            EXPECT_EQ(address->foreground().color(), QColor(150, 150, 150));
            // Row 1, column 16 is offset 10 + F = 1F, so the address stored with the item is 001F
            // for a source that starts at 0000 and C01F for one that starts at C000.
            QStandardItem* cell = g.item(1, 16);
            EXPECT_EQ(cell->text(), "00");
            EXPECT_EQ(cell->data(Qt::UserRole + 1).toUInt(), c.firstRow.toUInt(nullptr, 16) + 0x1F);
            EXPECT_TRUE(cell->isEditable());
            EXPECT_EQ(debugger->ui->listMemory->columnWidth(0), 40);
        } else {
            EXPECT_EQ(g.model()->columnCount(), 1);
            EXPECT_EQ(g.text(0, 0), c.message);
            EXPECT_EQ(g.item(0, 0)->flags(), Qt::ItemIsEnabled);
            // The message has to fit the column, which is only 40 pixels wide when it holds
            // addresses.
            EXPECT_GE(debugger->ui->listMemory->columnWidth(0),
                      debugger->ui->listMemory->fontMetrics().horizontalAdvance(c.message));
        }
    }
}

TEST_F(MemoryView, DetailListsFollowTheModelAndTheSlots) {
    for (int model : {CPC464, CPC6128}) {
        SCOPED_TRACE(model);
        // SetUp has already built a 6128; it must be gone before the next machine is initialised.
        TearDown();
        Build(model);
        Grid g = grid();
        EXPECT_TRUE(g.details().isEmpty());
        EXPECT_FALSE(debugger->ui->cmbMemoryDetail->isEnabled());
        g.choose(2);
        QStringList banks;
        // The 464 has 64K, four blocks of 16K; the 6128 has 128K and so eight.
        for (int i = 0; i < (model == CPC6128 ? 8 : 4); ++i) banks << QString("Bank %1").arg(i);
        EXPECT_EQ(g.details(), banks);
        EXPECT_TRUE(debugger->ui->cmbMemoryDetail->isEnabled());
        g.choose(4);
        const QStringList slotNames = g.details();
        ASSERT_EQ(slotNames.size(), 16);
        EXPECT_EQ(slotNames[0], "Slot 0");
        EXPECT_EQ(slotNames[3], "Slot 3 (empty)");
        // Slot 7 is filled on the 6128 only, while slot 3 is empty on both models.
        EXPECT_EQ(slotNames[7], model == CPC6128 ? "Slot 7" : "Slot 7 (empty)");
        g.choose(3);
        EXPECT_TRUE(g.details().isEmpty());
        EXPECT_FALSE(debugger->ui->cmbMemoryDetail->isEnabled());
    }
}

TEST_F(MemoryView, CartridgeBanksShowTheirPages) {
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    // Offset 12 in bank 5 is row 1, column 2 + 1 = 3, which is where AB is expected below.
    CPC::Cartridge[5 * CPC::kBlockSize + 0x12] = 0xAB;
    Grid g = grid();
    g.choose(5);
    const QStringList banks = g.details();
    ASSERT_EQ(banks.size(), 32);
    EXPECT_EQ(banks[0], "Bank #80");
    // The names count in hex from 80, so the last of 32 banks is 80 + 1F = 9F.
    EXPECT_EQ(banks[31], "Bank #9F");
    g.choose(5, 5);
    EXPECT_EQ(g.text(1, 0), "C010");
    EXPECT_EQ(g.text(1, 3), "AB");
    EXPECT_EQ(g.text(1023, 0), "FFF0");
    // A detail the box never offers, as a stale value would be, says so.
    debugger->memoryDetail = 40;
    // The value is set behind the box's back, so only Update can bring it to the grid. Bank 40
    // would start beyond the 32 banks; the message shows that the range is checked before the
    // block is read.
    debugger->Update();
    EXPECT_EQ(g.text(0, 0), "(invalid cartridge bank)");
}

TEST_F(MemoryView, CellEditsWriteValidBytesAndRevertTheRest) {
    Grid g = grid();
    g.choose(1);  // RAM (current map)
    // Block 2 is mapped at 8000, so offset 0123 is address 8123: row 8120 / 16, column 3 + 1 = 4.
    CPC::RAM[2][0x0123] = 0x5C;
    debugger->Update();
    const int row = 0x8120 / 16, column = 4;
    ASSERT_EQ(g.text(row, column), "5C");
    // The cases build on each other. "f" stores 0F; the next three are no byte (a bad digit, a
    // value above FF, nothing) and must leave that 0F in RAM and in the cell; "a7" then shows that
    // a valid edit still works after rejected ones.
    const struct {
        const char* typed;
        u8 stored;
        const char* shown;
    } cases[] = {{"f", 0x0F, "0F"}, {"1G", 0x0F, "0F"}, {"100", 0x0F, "0F"}, {"", 0x0F, "0F"}, {"a7", 0xA7, "A7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypeInto(row, column, c.typed);
        EXPECT_EQ(CPC::RAM[2][0x0123], c.stored);
        EXPECT_EQ(g.text(row, column), c.shown);
    }
    // The address column and neighbouring bytes are untouched.
    EXPECT_EQ(g.text(row, 0), "8120");
    // A write one byte off, for instance from counting the address column as a byte, would show up
    // here.
    EXPECT_EQ(CPC::RAM[2][0x0122], 0);
    EXPECT_EQ(CPC::RAM[2][0x0124], 0);
}

TEST_F(MemoryView, EditsReachTheSourcesBlock) {
    Grid g = grid();
    // The cartridge has to exist before the table below, which takes an address inside it.
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    // The target is the byte at row * 16 + column - 1 of the source. Row 0200 / 16 with column 2
    // is 0201, and the last row with column 16 is 3FFF.
    const struct {
        int source, detail, row, column;
        u8* target;
    } cases[] = {
        {0, 0, 0x0010 / 16, 1, &CPC::LoROM[0x0010]},        // the CPU reads the lower ROM there
        {1, 0, 0x0010 / 16, 1, &CPC::RAM[0][0x0010]},       // and writes the RAM
        {2, 6, 0x0200 / 16, 2, &CPC::RAMs[6][0x0201]},
        {3, 0, 0x3FF0 / 16, 16, &CPC::LoROM[0x3FFF]},
        {4, 7, 0x0020 / 16, 1, &CPC::HiROMs[7][0x0020]},
        {5, 2, 0x0030 / 16, 1, &CPC::Cartridge[2 * CPC::kBlockSize + 0x0030]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("source " + std::to_string(c.source));
        // Cleared for each case, so that the flag tells about this edit alone.
        CPC::cartridgeDirty = false;
        g.choose(c.source, c.detail);
        // Setting the text makes the model report a changed item, which exercises the write
        // without opening an editor.
        g.item(c.row, c.column)->setText("E7");
        EXPECT_EQ(*c.target, 0xE7);
        EXPECT_EQ(CPC::cartridgeDirty, c.source == 5);
    }
}

TEST_F(MemoryView, CpuViewEditsOfACartridgePageLeaveItUnmodified) {
    Grid g = grid();
    CPC::Cartridge = new u8[CPC::kCartridgeSize]();
    CPC::cartridgeEnabled = true;
    CPC::SelectROM(0);
    CPC::UpdateMemoryMap();
    // The test means something only if the CPU view at 0000 really is the cartridge's first page.
    ASSERT_EQ(CPC::memPage[0], CPC::Cartridge);
    debugger->Update();
    g.item(0, 2)->setText("42");
    EXPECT_EQ(CPC::Cartridge[1], 0x42);
    // The byte is the cartridge's own, yet the flag stays false: it is set by edits made through
    // the cartridge source, not by those through the CPU view.
    EXPECT_FALSE(CPC::cartridgeDirty);
}

TEST_F(MemoryView, AnEditAfterTheBlockWasFreedWritesNothing) {
    Grid g = grid();
    // Slot 3 starts empty, so a ROM is loaded there first to give the grid a block that can be
    // freed.
    ASSERT_TRUE(CPC::ReadROM((machine->dir.str() + "/ROM/BASIC_6128.bin").c_str(), 3));
    debugger->ui->cmbMemorySource->setCurrentIndex(4);
    debugger->ui->cmbMemoryDetail->setCurrentIndex(3);
    ASSERT_EQ(g.model()->rowCount(), 1024);
    // The slot is cleared as the ROM box does, after the grid was filled.
    CPC::RunBetweenFrames([] {
        // The slot is cleared and the current ROM selected again before the delete, so that the
        // selection is made with the slot already empty.
        u8* old = CPC::HiROMs[3];
        CPC::HiROMs[3] = nullptr;
        CPC::SelectROM(CPC::selectedROM);
        delete[] old;
    });
    g.item(0, 1)->setText("99");  // a write would land in freed memory
    // The refused edit also has to refresh the grid. The wait allows that refresh to come later
    // from the event loop.
    EXPECT_TRUE(WaitFor([&] { return g.model()->rowCount() == 1; }));
    EXPECT_EQ(g.text(0, 0), "(Upper ROM slot empty)");
}

TEST_F(MemoryView, RefreshKeepsTheScrollPosition) {
    QScrollBar* bar = debugger->ui->listMemory->verticalScrollBar();
    bar->setValue(2000);
    debugger->Update();
    EXPECT_EQ(bar->value(), 2000);
}

TEST_F(MemoryView, GoToMovesToAByteOfTheSource) {
    Grid g = grid();
    g.choose(4);
    QString title, label;
    // Armed first, because trigger returns only after the dialog has closed. By then the answer
    // has filled both strings.
    AnswerText("C010", true, &title, &label);
    debugger->ui->actionMemoryGoTo->trigger();
    EXPECT_EQ(title, "Go to address");
    EXPECT_EQ(label, "Address (hex):");
    EXPECT_EQ(g.current(), "C010+1");
    EXPECT_EQ(debugger->ui->listMemory->horizontalScrollBar()->value(), 0);

    // 4000 is a valid address but lies outside the upper ROM's C000-FFFF; 10000 and ffff1 exceed
    // 16 bits; the other two are no numbers. None may move the current cell.
    for (const char* outside : {"4000", "10000", "zz", "", "ffff1"}) {
        SCOPED_TRACE(outside);
        AnswerText(outside);
        debugger->ui->actionMemoryGoTo->trigger();
        EXPECT_EQ(g.current(), "C010+1");
    }
    // Blanks around the number and lower case are accepted.
    AnswerText(" fffe ");
    debugger->ui->actionMemoryGoTo->trigger();
    EXPECT_EQ(g.current(), "FFF0+15");
    AnswerText("C020", false);
    debugger->ui->actionMemoryGoTo->trigger();
    EXPECT_EQ(g.current(), "FFF0+15");
}

TEST_F(MemoryView, FindBytesAndFindNextWrapAround) {
    Grid g = grid();
    const u8 call[] = {0xCD, 0x5A, 0xBB};
    // The address splits into block and offset: 9000 is block 2, offset 1000, and 4001 is block 1,
    // offset 1.
    for (int at : {0x9000, 0x4001}) std::memcpy(&CPC::RAM[at >> 14][at & 0x3FFF], call, 3);
    debugger->Update();
    ASSERT_TRUE(ActivateWindow(debugger.get()));

    QString title;
    AnswerNext<QDialog>([&](QDialog* w) {
        title = w->windowTitle();
        auto* edit = w->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // The blanks at both ends are dropped before the pattern is kept; those inside stay as
        // typed.
        edit->setText("  cd 5A   bb ");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::keyClick(debugger.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(title, "Find bytes");
    EXPECT_EQ(debugger->lastFindText, "cd 5A   bb");
    // The first search starts low, so 4001 is found before 9000. Find next then goes on to 9000
    // and from there round to 4001 again.
    EXPECT_EQ(g.current(), "4000+2");
    // The shortcut needs the debugger active again once the dialog has gone.
    ASSERT_TRUE(ActivateWindow(debugger.get()));
    QTest::keyClick(debugger.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(g.current(), "9000+1");
    QTest::keyClick(debugger.get(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(g.current(), "4000+2");

    // The dialog offers the last pattern; a bad one finds nothing and keeps the place.
    QString offered;
    AnswerNext<QDialog>([&](QDialog* w) {
        auto* edit = w->findChild<QLineEdit*>();
        offered = edit->text();
        edit->setText("1 ZZ");
        QTest::keyClick(edit, Qt::Key_Return);
    });
    debugger->ui->actionFindBytes->trigger();
    EXPECT_EQ(offered, "cd 5A   bb");
    EXPECT_EQ(g.current(), "4000+2");
    // Cancel changes nothing.
    AnswerNext<QDialog>([](QDialog* w) { w->reject(); });
    debugger->ui->actionFindBytes->trigger();
    // The bad pattern was remembered although it found nothing, and the cancelled dialog has not
    // replaced it.
    EXPECT_EQ(debugger->lastFindText, "1 ZZ");
}

TEST_F(MemoryView, APatternDoesNotRunPastTheEndOfTheSource) {
    Grid g = grid();
    g.choose(2, 4);  // RAM bank 4: 0000-3FFF
    // The last byte and the first one would form AA BB only if a match could run across the end.
    // The real match lies at 2345.
    CPC::RAMs[4][0x3FFF] = 0xAA;
    CPC::RAMs[4][0x0000] = 0xBB;
    CPC::RAMs[4][0x2345] = 0xAA;
    CPC::RAMs[4][0x2346] = 0xBB;
    debugger->Update();
    debugger->lastFindText = "AA BB";
    // Starting above the match makes the search pass 3FFF, where the false match would be met
    // first, before it wraps to 2345.
    debugger->findPos = 0x3000;
    debugger->onMenuMemoryFindNext();
    EXPECT_EQ(g.current(), "2340+6");
    // The search resumes one byte after the start of the match, not after its end.
    EXPECT_EQ(debugger->findPos, 0x2346);
    // Nothing to find: the place and the resume point stay.
    debugger->lastFindText = "AA BB CC";
    debugger->onMenuMemoryFindNext();
    EXPECT_EQ(g.current(), "2340+6");
    EXPECT_EQ(debugger->findPos, 0x2346);
}

TEST_F(MemoryView, EnterBytesPokesTheListIntoRam) {
    EnterBytesDialog* dialog = debugger->enterBytesDialog;
    ASSERT_NE(dialog, nullptr);
    debugger->ui->actionEnterBytes->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    EXPECT_EQ(dialog->windowTitle(), "Dialog");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("inputAddress"), "C000");
    auto* bytes = dialog->findChild<QTextEdit*>("inputBytes");
    bytes->setFocus();
    QTest::keyClicks(bytes, "3E 01");
    // Return adds a line break to the text, so this also checks that the list may span lines.
    QTest::keyClick(bytes, Qt::Key_Return);
    QTest::keyClicks(bytes, "C9");
    QTest::keyClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::Key_Space);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CPC::RAM[3][0], 0x3E);
    EXPECT_EQ(CPC::RAM[3][1], 0x01);
    EXPECT_EQ(CPC::RAM[3][2], 0xC9);
    EXPECT_EQ(CPC::RAM[3][3], 0x00);
    // The texts stay for the next use.
    debugger->onMenuMemoryEnterBytes();
    EXPECT_EQ(bytes->toPlainText(), "3E 01\nC9");

    // Parts above FF keep their low byte, parts that are no 16-bit number write 0,
    // and the list wraps at FFFF into the RAM below the lower ROM.
    dialog->findChild<QLineEdit*>("inputAddress")->setText("FFFE");
    // From FFFE on: 1FF writes FF, 10000 writes 00 at FFFF, xy writes 00 at 0000 and 7 writes 07
    // at 0001. A tab and a double blank separate parts as a single blank does.
    bytes->setPlainText("1FF\t10000 xy  7");
    // Preset to a value that is not zero, so that the 00 written for xy can be told from a byte
    // never written.
    CPC::RAM[0][0] = CPC::RAM[0][1] = 0x55;
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(CPC::RAM[3][0x3FFE], 0xFF);
    EXPECT_EQ(CPC::RAM[3][0x3FFF], 0x00);
    EXPECT_EQ(CPC::RAM[0][0], 0x00);
    EXPECT_EQ(CPC::RAM[0][1], 0x07);
    EXPECT_EQ(CPC::LoROM[1], 0x00);

    // An empty list, a cancel, and a bad address.
    debugger->onMenuMemoryEnterBytes();
    bytes->setPlainText("  \n ");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // The address is still FFFE, so a list of blanks taken for a part would have overwritten this
    // FF.
    EXPECT_EQ(CPC::RAM[3][0x3FFE], 0xFF);
    debugger->onMenuMemoryEnterBytes();
    bytes->setPlainText("11");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(CPC::RAM[3][0x3FFE], 0xFF);
    debugger->onMenuMemoryEnterBytes();
    dialog->findChild<QLineEdit*>("inputAddress")->setText("xyz");
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    // A bad address counts as 0000. The 11 typed before the cancel is still in the field and
    // replaces the 00 written there earlier.
    EXPECT_EQ(CPC::RAM[0][0], 0x11);
}

TEST_F(MemoryView, TheMemoryMenuAsTheUserSeesIt) {
    QMenu* menu = debugger->ui->menuMemory;
    EXPECT_EQ(menu->title(), "&Memory");
    QStringList entries;
    for (QAction* a : menu->actions())
        entries << (a->isSeparator() ? QString("-") : a->text() + " " + a->shortcut().toString());
    // An action without a shortcut leaves the joining blank at the end of its entry.
    EXPECT_EQ(entries, QStringList({"Enter bytes... ", "Load binary... ", "Save binary... ", "-", "Go to... ",
                                    "Find bytes... Ctrl+F", "Find next Ctrl+G"}));
    EXPECT_EQ(debugger->ui->cmbMemorySource->itemText(debugger->ui->cmbMemorySource->currentIndex()), "CPU view");
}

// Two hex digits fill most of a 20-pixel cell; they must be drawn whole, not replaced by
// an ellipsis because of the style's text margins.
TEST_F(MemoryView, BytesAreDrawnWholeInTheirCells) {
    Grid g = grid();
    // The RAM source is needed: at 0010 the CPU view shows the lower ROM, not the byte poked
    // below.
    g.choose(1);
    CPC::RAM[0][0x10] = 0x88;  // row 0010, column 1: the widest digits
    debugger->Update();
    ASSERT_EQ(g.text(1, 1), "88");
    QTableView* view = debugger->ui->listMemory;
    const QRect cell = view->visualRect(g.model()->index(1, 1));
    const QImage image = view->viewport()->grab(cell).toImage();
    // The corner is taken as background, so the digits must not reach it.
    const QRgb background = image.pixel(0, 0);
    // The bounds start inside out; if no pixel differs from the background, right stays -1 and the
    // assertion below catches it.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "nothing drawn in the cell";
    EXPECT_GE(right - left + 1, 10) << "narrower than two digits";
    EXPECT_GE(bottom - top + 1, 6) << "as flat as an ellipsis";
}
