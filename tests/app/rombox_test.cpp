// The ROM box: the slot texts of each model, loading and clearing on the running
// machine, and many swaps of slot 0 while the machine runs flat out.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "modal_support.h"
#include "romboxdialog.h"
#include "speedcontroller.h"
#include "ui_mainwindow.h"

namespace {

// Every byte but the first holds marker, so a test can recognise the image at any other offset.
// The file is closed when f goes out of scope, so its content is complete once the caller has the
// path.
QString RomFile(const QString& name, u8 marker) {
    const QString dir = TestFolder("roms");
    QByteArray bytes(16384, char(marker));
    bytes[0] = char(0x01);  // a background ROM's mark; the firmware initialises it
    QFile f(dir + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
}

// The row needs an item in column 1, since the pointer is used unchecked. The layout test
// establishes 16 rows, 0 to 15.
QString Column1(const ROMBoxDialog& box, int row) { return box.table->item(row, 1)->text(); }

}  // namespace

TEST(ROMBox, LayoutAndTextsOfEachModel) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    // The 464 is the only model here whose slot 7 is empty; the other two have AMSDOS there.
    const struct {
        QAction* action;
        const char* slot0;
        const char* slot7;
    } models[] = {{win->ui->actionAmstrad_CPC464, "(built-in) BASIC 464", "<empty>"},
                  {win->ui->actionAmstrad_CPC664, "(built-in) BASIC 664", "(built-in) AMSDOS"},
                  {win->ui->actionAmstrad_CPC6128, "(built-in) BASIC 6128", "(built-in) AMSDOS"}};
    for (const auto& m : models) {
        SCOPED_TRACE(m.slot0);
        m.action->trigger();
        // Built after the model change, so that each pass reads a table made for the model just
        // started.
        ROMBoxDialog box(&win->settings, win);
        EXPECT_EQ(box.windowTitle(), "ROM Box");
        EXPECT_EQ(box.size(), QSize(560, 480));
        // These two are assertions because the loop below dereferences the items and cell widgets
        // of 16 rows and 4 columns.
        ASSERT_EQ(box.table->rowCount(), 16);
        ASSERT_EQ(box.table->columnCount(), 4);
        EXPECT_TRUE(box.table->verticalHeader()->isHidden());
        EXPECT_EQ(box.table->horizontalHeaderItem(0)->text(), "Slot");
        EXPECT_EQ(box.table->horizontalHeaderItem(1)->text(), "ROM");
        EXPECT_EQ(box.table->horizontalHeaderItem(2)->text(), "");
        EXPECT_EQ(box.table->horizontalHeaderItem(3)->text(), "");
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(box.table->item(i, 0)->text(), QString::number(i));
            EXPECT_EQ(qobject_cast<QPushButton*>(box.table->cellWidget(i, 2))->text(), "Load...");
            EXPECT_EQ(qobject_cast<QPushButton*>(box.table->cellWidget(i, 3))->text(), "Clear");
        }
        EXPECT_EQ(Column1(box, 0), m.slot0);
        EXPECT_EQ(Column1(box, 7), m.slot7);
        EXPECT_EQ(Column1(box, 3), "<empty>");
        EXPECT_EQ(Column1(box, 15), "<empty>");
    }
}

TEST(ROMBox, LoadAndClearActOnTheRunningMachine) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString rom = RomFile("util.rom", 0x5A);

    // The menu command opens the box on the window's own settings.
    QString title;
    // Handlers are nested like the dialogs: this one runs inside the menu command's trigger, and
    // the one for the file dialog runs inside the click on Load.
    OnNextModal([&](QWidget* d) {
        title = d->windowTitle();
        auto* box = qobject_cast<ROMBoxDialog*>(d);
        ASSERT_NE(box, nullptr);
        // The row's Load button opens the file dialog in the data folder's ROM folder.
        QString fileTitle;
        // box is captured by value because it is a local pointer of this handler, and passed as
        // the exception because it is still the active modal widget when the timer starts.
        OnNextModal(
            [&, box](QWidget* f) {
                auto* dialog = qobject_cast<QFileDialog*>(f);
                ASSERT_NE(dialog, nullptr);
                fileTitle = dialog->windowTitle();
                // Both sides go through absolutePath, so the comparison does not depend on how
                // either path was written.
                EXPECT_EQ(QDir(dialog->directory()).absolutePath(), QDir(Startup::DataDirPath() + "/ROM").absolutePath());
                EXPECT_EQ(dialog->nameFilters(), QStringList({"ROM Files (*.bin *.rom *.BIN *.ROM)"}));
                AnswerFileDialog(dialog, rom);
            },
            box);
        // The row is the slot number; column 2 holds Load and column 3 holds Clear. The click
        // returns after the file dialog is answered, so the title and the new text can be checked
        // next.
        qobject_cast<QPushButton*>(box->table->cellWidget(3, 2))->click();
        EXPECT_EQ(fileTitle, "Load ROM into slot 3");
        EXPECT_EQ(Column1(*box, 3), "util.rom  [" + rom + "]");
        box->reject();
    });
    win->ui->actionROM_Box->trigger();
    EXPECT_EQ(title, "ROM Box");
    // The box was closed with reject, yet image and path both stay: here it works directly on the
    // window's settings, with no copy to throw away.
    ASSERT_NE(CPC::HiROMs[3], nullptr);
    EXPECT_EQ(CPC::HiROMs[3][100], 0x5A);
    EXPECT_EQ(win->settings.romSlots[3], rom);

    // Selecting slot 3 now pages the new image in.
    CPC::RunBetweenFrames([] {
        // The running program must find its paging unchanged afterwards, so the selected ROM and
        // the enable flag are saved first.
        const u8 keep = CPC::selectedROM;
        const bool upper = CPC::gateArray.upperROMEnabled;
        // The upper ROM has to be enabled for the selected image to appear in page 3.
        CPC::gateArray.upperROMEnabled = true;
        CPC::SelectROM(3);
        EXPECT_EQ(CPC::memPage[3], CPC::HiROMs[3]);
        // The flag goes back before the ROM is reselected, so that SelectROM maps page 3 under the
        // original state.
        CPC::gateArray.upperROMEnabled = upper;
        CPC::SelectROM(keep);
    });

    ROMBoxDialog box(&win->settings, win);
    qobject_cast<QPushButton*>(box.table->cellWidget(3, 3))->click();
    EXPECT_EQ(CPC::HiROMs[3], nullptr);
    EXPECT_TRUE(win->settings.romSlots[3].isEmpty());
    EXPECT_EQ(Column1(box, 3), "<empty>");

    // Clearing a built-in ROM removes it until the next machine build.
    box.clearSlot(7);
    // The live slot is empty while the text still names the built-in ROM, which the next model
    // start puts back.
    EXPECT_EQ(CPC::HiROMs[7], nullptr);
    EXPECT_EQ(Column1(box, 7), "(built-in) AMSDOS");
    win->ui->actionAmstrad_CPC6128->trigger();
    EXPECT_NE(CPC::HiROMs[7], nullptr);
}

TEST(ROMBox, ThousandSwapsOfSlotZeroWhileTheMachineRunsUnlocked) {
    ShownMainWindow w;
    MainWindow* win = w.window;
    const QString rom = RomFile("basic-like.rom", 0x00);
    win->ui->actionUnlock_speed->setChecked(true);
    int frames = 0;
    QObject::connect(win->emulatorThread, &EmulatorThread::OnFinishedFrame, win, [&] { ++frames; });
    // Waits until frames are being finished, so that the first swap already meets a running
    // machine.
    ASSERT_TRUE(WaitFor([&] { return frames > 5; }));
    ROMBoxDialog box(&win->settings, win);
    // Each pass loads and clears once. The slot is checked directly after each call, so a swap
    // must be complete when the call returns, not some frames later.
    for (int i = 0; i < 1000; ++i) {
        box.loadSlotFrom(0, rom);
        ASSERT_NE(CPC::HiROMs[0], nullptr);
        box.clearSlot(0);
        ASSERT_EQ(CPC::HiROMs[0], nullptr);
        // Runs at i = 0, 50, 100 and so on up to 950, 20 times in all, so that the frame signals
        // queued for this thread are handled during the loop.
        if (i % 50 == 0) QCoreApplication::processEvents();
    }
    EXPECT_TRUE(win->settings.romSlots[0].isEmpty());
    // The machine kept running throughout and still runs.
    const int before = frames;
    // Needs at least six more frames than were counted after the loop: with 40 before, it waits
    // for 46.
    EXPECT_TRUE(WaitFor([&] { return frames > before + 5; }));
    EXPECT_TRUE(win->emulatorThread->isRunning());
    win->ui->actionUnlock_speed->setChecked(false);
}
