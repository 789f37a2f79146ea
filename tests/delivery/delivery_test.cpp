/*
 * Drives the assembler window of a running emulated 6128 from source text to delivered bytes, and
 * checks both what the window says and what the machine then holds. The tests build a Workbench,
 * hand source to its assemble(), and compare the returned log and the status bar with the
 * emulator's memory, ROM slots, cartridge or disc. The emulator runs in its own thread, so
 * anything that depends on it, such as a stop at a break or the debugger appearing, is waited for
 * and not read at once. Breakpoints, labels and memory are global state outside the Workbench.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <thread>

#include "amsdos_writer.h"
#include "assemblerwindow.h"
#include "between_frames.h"
#include "cpc.h"
#include "debugger.h"
#include "dsk_fixtures.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "headless.h"
#include "disassembler.h"
#include "ui_debugger.h"
#include "ui_mainwindow.h"

namespace {

// The running 6128 at its prompt, with the workbench open.
struct Workbench {
    // Declared first, so the main window is fully built before the constructor body waits for the
    // prompt, and is destroyed only after the destructor body has deleted the assembler window.
    ShownMainWindow main;
    // Not owned through this pointer: the destructor deletes by way of the main window's own
    // pointer.
    AssemblerWindow* window = nullptr;
    // The checks here are EXPECT because GoogleTest's ASSERT macros return from the function,
    // which a constructor does not allow; a failed step is recorded and the body carries on.
    Workbench() {
        // Wait for the firmware's prompt: the machine runs from here on.
        EXPECT_TRUE(WaitFor([] { return Headless::ScreenText().find("Ready") != std::string::npos; }))
            << Headless::ScreenText();
        main.window->ui->actionAssembler->trigger();
        window = main.window->assemblerWindow;
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(ActivateWindow(window));
    }
    // The workbench goes first, while the main window still takes its destroyed signal.
    ~Workbench() { delete main.window->assemblerWindow; }
    // Null if the current tab is not a plain text editor; assemble() dereferences the result
    // unchecked, so an editor tab must be current.
    QPlainTextEdit* editor() { return qobject_cast<QPlainTextEdit*>(window->tabs->currentWidget()); }
    // Triggering the action runs the slots directly, so the output pane is complete when it is
    // read. Callers match with startsWith and endsWith even after an earlier assembly, so they
    // rely on the pane holding the latest run alone.
    QString assemble(const QString& source) {
        editor()->setPlainText(source);
        window->actionAssemble->trigger();
        // Clears the modified mark that setting new text may leave, so the document does not count
        // as unsaved afterwards.
        editor()->document()->setModified(false);
        return window->output->toPlainText();
    }
    QString status() { return window->statusBar()->currentMessage(); }
};

}  // namespace

TEST(Delivery, RunWithBreakLandsInRamAndStopsAtTheBreak) {
    Workbench w;
    const QString log = w.assemble(
        "org &4000\n"
        "start: ld a,0\n"
        "again: inc a\n"
        " ld (&4100),a\n"
        "stop_here: jr again\n"
        "run start,stop_here\n");
    // The sizes are 2 for ld a,0, 1 for inc a, 3 for ld (&4100),a and 2 for jr, together 8. That
    // puts again at &4002 and stop_here at &4006.
    EXPECT_NE(log.indexOf("poked 8 bytes at &4000 [RAM&C0]"), -1) << log.toStdString();
    EXPECT_NE(log.indexOf("Assembled 8 bytes into emulator memory."), -1);
    EXPECT_TRUE(log.endsWith("RUN from &4000, break at &4006")) << log.toStdString();
    EXPECT_EQ(w.status(), "Assembled");
    EXPECT_EQ(CPC::Breakpoint[0x4006], 1);

    // The program runs and stops at the break; the debugger comes up for it.
    ASSERT_TRUE(WaitFor([] { return !EmulatorThread::running.load() && CPC::z80.PC == 0x4006; }));
    // Block 1 starts at &4000, so &4100 is offset &100. A goes from 0 to 1 and is stored once,
    // because the break stops before the jr can loop back.
    EXPECT_EQ(CPC::RAMs[1][0x100], 1) << "one pass of the loop before the break";
    // The thread has stopped before the window hears of it, so the debugger's appearance needs a
    // wait of its own.
    ASSERT_TRUE(WaitFor([&] { return w.main.window->debugger->isVisible(); }));
    EXPECT_EQ(userLabels.at(0x4006), "stop_here");
    EXPECT_EQ(userLabels.at(0x4000), "start");
    // The debugger's listing names the break address (where the listing is built).
    if (auto* listing = w.main.window->debugger->findChild<QAbstractItemView*>("listDisassembly")) {
        bool named = false;
        for (int row = 0; row < listing->model()->rowCount() && !named; ++row)
            named = listing->model()->index(row, 0).data().toString().contains("stop_here");
        EXPECT_TRUE(named);
    }

    // Assembling again while stopped pokes at once and runs again: the break is still set.
    const QString again = w.assemble("org &4100\n db 0\n org &4000\nstart: ld a,0\nagain: inc a\n ld (&4100),a\n"
                                     "stop_here: jr again\nrun again,stop_here\n");
    // This run starts at again, past the two-byte ld a,0, hence &4002. The two org blocks also
    // make the program write its counter byte at &4100.
    EXPECT_NE(again.indexOf("RUN from &4002, break at &4006"), -1) << again.toStdString();
    ASSERT_TRUE(WaitFor([] { return !EmulatorThread::running.load() && CPC::z80.PC == 0x4006; }));
}

// A break at the run address stops before the program's first instruction, and the
// debugger comes up there.
TEST(Delivery, RunWithTheBreakAtTheStartStopsThere) {
    Workbench w;
    const QString log = w.assemble(
        "org &5000\n"
        "start: ld a,&55\n"
        " ld (&5100),a\n"
        "loop: jr loop\n"
        "run start,start\n");
    EXPECT_TRUE(log.endsWith("RUN from &5000, break at &5000")) << log.toStdString();
    Debugger* d = w.main.window->debugger;
    ASSERT_TRUE(WaitFor([&] { return !EmulatorThread::running.load() && CPC::z80.PC == 0x5000; }, 5000))
        << "the machine did not stop at the start";
    // &5100 is offset &1100 in the block at &4000. The byte becomes &55 only if the load and the
    // store after it have both run.
    EXPECT_NE(CPC::RAMs[1][0x1100], 0x55) << "the first instruction ran";
    // Visibility and text are awaited together, since the PC field shows 5000 only after the
    // debugger has refreshed for this stop.
    ASSERT_TRUE(WaitFor([&] { return d->isVisible() && d->ui->txtPC->text() == "5000"; }, 5000));
    // A negative row means the PC has no line in the listing; it must be ruled out before the
    // value is used as an index.
    ASSERT_GE(d->disassemblyModel->pcRow, 0);
    EXPECT_EQ(d->lineAddresses[d->disassemblyModel->pcRow], 0x5000);
    EXPECT_TRUE(d->isEnabled());
    EXPECT_TRUE(w.main.window->ui->hLine->isVisible()) << "the beam is marked while the machine stands";
}

TEST(Delivery, UpperRomSlotAndCartridgePage) {
    Workbench w;
    // A ROM in slot 3 and a blank cartridge, both put in the way the shell does it.
    const QString rom = WriteTestFile(TestFolder("media") + "/slot3.rom", QByteArray(16384, '\0'));
    // The machine is running, so the slot is filled between frames and not while a frame may be
    // reading it. The temporary byte array with the path lives until ReadROM has returned.
    CPC::RunBetweenFrames([&] { CPC::ReadROM(rom.toLocal8Bit().constData(), 3); });
    QString log = w.assemble("write direct -1,3\n org &c000\n db 1,2,3\n write direct\n org &4000\nloop: jr loop\n");
    EXPECT_NE(log.indexOf("poked 3 bytes at &C000 [UpROM#3]"), -1) << log.toStdString();
    // The upper ROM window begins at &C000, so org &c000 is offset 0 of the slot and the bytes
    // 1,2,3 land at offsets 0 to 2.
    EXPECT_EQ(CPC::HiROMs[3][0], 1);
    EXPECT_EQ(CPC::HiROMs[3][2], 3);

    const QString cart = WriteTestFile(TestFolder("media") + "/blank.cpr", QByteArray(CPC::kCartridgeSize, '\0'));
    ASSERT_TRUE(w.main.window->mediaController->LoadCartridge(cart))
        << w.main.window->mediaController->lastError.toStdString();
    // Loading a cartridge disturbs the running machine, so the next assembly waits until the
    // thread reports that it runs.
    ASSERT_TRUE(WaitFor([] { return EmulatorThread::running.load(); }));
    log = w.assemble("write direct -1,&82\n org &c010\n db &aa,&bb\n");
    EXPECT_NE(log.indexOf("poked 2 bytes at &C010 [CART#2]"), -1) << log.toStdString();
    // Slot number &82 is reported as cartridge page 2. Pages are 16384 bytes and &C010 is &10 into
    // the window, so the byte sits at 2 * 16384 + 16 = 32784.
    EXPECT_EQ(CPC::Cartridge[2 * 16384 + 0x10], 0xAA);
    EXPECT_TRUE(CPC::cartridgeDirty);
    // An empty slot takes nothing and says so.
    log = w.assemble("write direct -1,9\n org &c000\n db 1\n");
    EXPECT_NE(log.indexOf("  1 bytes skipped: target buffer not available"), -1) << log.toStdString();
    // Skipped bytes do not make the assembly fail; they get a status text apart from both
    // "Assembled" and "Assembly failed".
    EXPECT_EQ(w.status(), "Assembled with skipped bytes");
}

TEST(Delivery, RawSectorsAndAmsdosFileOnTheMountedDisc) {
    Workbench w;
    const auto blank = fixture::BlankData();
    const QString disc = WriteTestFile(TestFolder("media") + "/work.dsk",
                                    QByteArray(reinterpret_cast<const char*>(blank.data()), qsizetype(blank.size())));
    ASSERT_TRUE(w.main.window->mediaController->LoadDiskA(disc));
    const QString log = w.assemble(
        "write direct sectors \"A:39:C1-C2\"\n ds 600,&5a\n"
        "write direct \"prog.bin\"\n org &4000\n db 1,2,3\n");
    // With 512-byte sectors, 600 bytes fill C1 and leave 88 for C2. Offsets 0 to 87 of C2
    // therefore hold &5A, and offset 88 is the first one past the data.
    EXPECT_NE(log.indexOf("wrote 600 bytes to 2 sector(s) on drive A"), -1) << log.toStdString();
    EXPECT_NE(log.indexOf("wrote 131 bytes (3 + 128 header) as PROG.BIN to drive A (non-persistent)"), -1);
    FloppyDrive& a = CPC::fdc.drive[0];
    EXPECT_TRUE(a.dirty.load());
    // The data is looked up in the drive's in-memory image, not in the host file; a null result
    // means the sector was not found.
    const u8* c2 = findDiscSector(&a, 39, 0xC2, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(c2[87], 0x5A);
    EXPECT_EQ(c2[88], 0);
    // The image on the host is untouched until the drive writes it back.
    QFile f(disc);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().size(), qsizetype(blank.size()));
    f.close();
    // Output files never replace the mounted image.
    const QString refused = w.assemble(QString("write \"%1\"\n db 1\n").arg(disc));
    EXPECT_NE(refused.indexOf("it is a mounted disc or cartridge image"), -1) << refused.toStdString();
}

TEST(Delivery, OutsideOutputsNeedTheUsersYesAndDefaultToNo) {
    Workbench w;
    const QString target = TestFolder("elsewhere") + "/out.bin";
    QString question;
    bool defaultIsDont = false;
    // Must be armed before assemble(), which blocks in the modal question; the timer then fires
    // inside the dialog's own event loop. If no message box is up, question stays empty and the
    // checks below fail.
    QTimer::singleShot(200, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        question = box->text();
        defaultIsDont = box->defaultButton() && box->defaultButton()->text() == "Don't Write";
        // Return presses the default button, so the missing file at the end shows that the default
        // answer really refuses.
        QTest::keyClick(box, Qt::Key_Return);
    });
    const QString log = w.assemble(QString("write \"%1\"\n db 1\n").arg(target));
    EXPECT_NE(question.indexOf(target), -1) << question.toStdString();
    EXPECT_TRUE(defaultIsDont);
    EXPECT_NE(log.indexOf("it is outside the source folder"), -1) << log.toStdString();
    EXPECT_FALSE(QFile::exists(target));
}

TEST(Delivery, PauseTimeOutDeliversNothingAndKeepsTheDebuggerHidden) {
    Workbench w;
    ASSERT_TRUE(EmulatorThread::running.load());
    // Hold the machine between frames until the assembly is over: the pause request
    // cannot be met in time.
    std::atomic<bool> holding{false}, release{false};
    std::thread holder([&] {
        CPC::RunBetweenFrames([&] {
            holding = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    // Assembling before the lambda holds the machine would let the pause succeed, and the timeout
    // would never be reached.
    ASSERT_TRUE(WaitFor([&] { return holding.load(); }));
    const u8 before = CPC::RAMs[1][0x200];
    const QString log = w.assemble("org &4200\n db &77\n run &4200\n");
    // Released only after assemble() has given up. The thread uses locals by reference, so it is
    // joined before they go out of scope.
    release = true;
    holder.join();
    EXPECT_NE(log.indexOf("Failed to pause emulator \u2014 RAM not updated."), -1) << log.toStdString();
    EXPECT_EQ(w.status(), "Assemble: pause timeout");
    EXPECT_EQ(CPC::RAMs[1][0x200], before);
    // The Step request stays: the machine stops on its own, without the debugger.
    ASSERT_TRUE(WaitFor([] { return !EmulatorThread::running.load(); }));
    // The main window clears this flag when it handles the pause. Waiting for that keeps the
    // visibility check below from passing merely because the pause had not arrived yet.
    ASSERT_TRUE(WaitFor([&] { return !w.main.window->suppressDebuggerOnPause; })) << "the pause consumed the flag";
    EXPECT_FALSE(w.main.window->debugger->isVisible());
}

TEST(Delivery, FailedAssemblyTouchesNothingAndPointsAtItsLines) {
    Workbench w;
    w.assemble("org &4000\nfirst: nop\nrun first\n");
    ASSERT_EQ(userLabels.count(0x4000), 1u);
    // The assembler's pause reaches the main window (and takes its flag) later.
    ASSERT_TRUE(WaitFor([&] { return !w.main.window->suppressDebuggerOnPause; }));
    ASSERT_TRUE(EmulatorThread::running.load());
    const QString source = TestFolder("src") + "/bad.asm";
    // Gives the editor a path, which the jump table reports and whose folder the read of part.inc
    // below is resolved against.
    w.window->setEditorFile(w.editor(), source);
    const QString log = w.assemble("org &4000\n nop\n ld a,(bc\n");
    EXPECT_TRUE(log.startsWith("(3) error: ")) << log.toStdString();
    EXPECT_EQ(w.status(), "Assembly failed");
    ASSERT_EQ(w.window->outputJumpTable.size(), 1);
    EXPECT_EQ(w.window->outputJumpTable.value(0), qMakePair(source, 3));
    EXPECT_EQ(userLabels.at(0x4000), "first") << "the labels of the last good assembly stay";

    // A message of a READ file: the bare name in the log, the full path to jump to.
    const QString part = WriteTestFile(TestFolder("src") + "/part.inc", " nop\n ld a,(hl\n");
    const QString read = w.assemble("org &4000\n read \"part.inc\"\n");
    EXPECT_TRUE(read.startsWith("(part.inc:2) error: ")) << read.toStdString();
    EXPECT_EQ(w.window->outputJumpTable.value(0), qMakePair(part, 2));
    EXPECT_TRUE(EmulatorThread::running.load()) << "the machine was not paused";
    // The flag was seen cleared before the failing runs, so finding it still clear shows that they
    // did not set it.
    EXPECT_FALSE(w.main.window->suppressDebuggerOnPause);
}

TEST(Delivery, ProgressShowsWhileTheEngineRunsAndTheWindowStays) {
    Workbench w;
    QString source = "org &4000\n";
    // One line in ten is a nop, which gives 40000 / 10 = 4000 bytes; the other 36000 only define
    // labels, which adds work without adding output.
    for (int i = 0; i < 40000; ++i)
        source += i % 10 ? QString("l%1 equ $+%2\n").arg(i).arg(i % 100) : QString(" nop\n");
    QStringList formats;
    int width = 0;
    bool disabled = false, closeRefused = false;
    QTimer probe;
    probe.setInterval(1);
    // assemble() blocks this thread, so the probe fires only when the assembler lets events
    // through while it works. The bar exists only during a run, and the results are latched
    // because later ticks may see another state.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        QProgressBar* bar = w.window->progressBar;
        if (!bar) return;
        width = bar->width();
        if (!formats.contains(bar->format())) formats << bar->format();
        disabled = disabled || !w.window->actionAssemble->isEnabled();
        // close() returns false when the window refuses. After the first refusal it is not tried
        // again.
        if (!closeRefused) closeRefused = !w.window->close();
    });
    probe.start();
    const QString log = w.assemble(source);
    probe.stop();
    ASSERT_FALSE(formats.isEmpty()) << "the window took events while the engine ran";
    EXPECT_EQ(width, 540);
    EXPECT_TRUE(std::any_of(formats.begin(), formats.end(), [](const QString& f) { return f.startsWith("Pass "); }))
        << formats.join(", ").toStdString();
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(closeRefused);
    // Deferred deletions are flushed by hand because processEvents() alone may not carry them out
    // here. A window that had accepted a close would thus be gone before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_NE(w.main.window->assemblerWindow, nullptr) << "the window stays";
    EXPECT_EQ(w.window->progressBar, nullptr);
    EXPECT_TRUE(w.window->actionAssemble->isEnabled());
    EXPECT_NE(log.indexOf("Assembled 4000 bytes into emulator memory."), -1) << log.left(300).toStdString();
}
