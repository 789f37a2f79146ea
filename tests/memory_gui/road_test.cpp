// The memory view reached as a user reaches it: the machine paused from the main
// window, the grid edited by keyboard in the debugger that the pause shows.
#include <QComboBox>
#include <QTableView>
#include <QTest>

#include "cpc.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "memory_support.h"
#include "ui_debugger.h"
#include "ui_mainwindow.h"

TEST(MemoryRoad, PauseShowsTheGridAndKeysEditScreenMemory) {
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    ShownMainWindow w;
    Debugger* d = w.window->debugger;
    int pauses = 0, frames = 0;
    QObject::connect(w.window->emulatorThread, &EmulatorThread::OnPause, w.window, [&] { ++pauses; });
    QObject::connect(w.window->emulatorThread, &EmulatorThread::OnFinishedFrame, w.window, [&] { ++frames; });
    ASSERT_TRUE(WaitFor([&] { return frames >= 20; }));

    QTest::keyClick(w.window, Qt::Key_F5);
    ASSERT_TRUE(WaitFor([&] { return pauses > 0 && d->isVisible() && d->isEnabled(); }));
    EXPECT_EQ(d->memoryModel->rowCount(), 4096);
    EXPECT_EQ(d->ui->label->text(), "MEM   0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F");

    d->ui->cmbMemorySource->setCurrentIndex(2);
    EXPECT_EQ(d->ui->cmbMemoryDetail->count(), 8);
    EXPECT_EQ(d->ui->cmbMemoryDetail->itemText(7), "Bank 7");
    // The screen is the RAM at C000, whatever ROM the CPU reads there.
    d->ui->cmbMemorySource->setCurrentIndex(1);

    ASSERT_TRUE(ActivateWindow(d));
    AnswerText("C000");
    d->ui->actionMemoryGoTo->trigger();
    QTableView* grid = d->ui->listMemory;
    ASSERT_EQ(grid->currentIndex().row(), 0xC00);
    ASSERT_EQ(grid->currentIndex().column(), 1);
    ASSERT_TRUE(ActivateWindow(d));
    grid->setFocus();
    ASSERT_TRUE(WaitFor([&] { return grid->hasFocus(); }));
    QTest::keyClick(grid, 'f');  // any key starts the edit with that key
    ASSERT_NE(QApplication::focusWidget(), grid) << "no editor";
    QTest::keyClick(QApplication::focusWidget(), 'f');
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(WaitFor([&] { return CPC::RAM[3][0] == 0xFF; }));
    EXPECT_EQ(grid->currentIndex().data().toString(), "FF");
}
