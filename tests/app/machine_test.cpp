/*
 * Drives a complete main window with its emulator thread running and checks that model changes,
 * resets, pauses and options reach the machine. Actions are triggered on the GUI thread; the tests
 * then wait for thread signals or for new frames before they read the global CPC state. Most tests
 * end by asking for more frames, which shows that the emulation survived the change.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstring>

#include "cpc.h"
#include "between_frames.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "soundthread.h"
#include "ui_mainwindow.h"

namespace {

struct Machine : ::testing::Test {
    ShownMainWindow w;
    // Counted on the GUI thread, since the connection names the window as context; it therefore
    // moves only while a test processes events.
    int frames = 0;
    void SetUp() override {
        QObject::connect(w.window->emulatorThread, &EmulatorThread::OnFinishedFrame, w.window, [this] { ++frames; });
    }
    // Both threads run and frames keep arriving.
    void ExpectRunning() {
        EXPECT_TRUE(w.window->emulatorThread->isRunning());
        // The counter is never reset, so progress is measured from here. A frame signal queued
        // before the change may still arrive late, which is why one more frame would prove little.
        const int before = frames;
        EXPECT_TRUE(WaitFor([&] { return frames >= before + 3; })) << "no frames after the change";
    }
};

}  // namespace

TEST_F(Machine, ModelSwitchRebuildsAndKeepsTheCartridge) {
    ExpectRunning();
    // A cartridge stays inserted (with its unsaved changes) across rebuilds.
    ASSERT_EQ(CPC::Cartridge, nullptr);
    // The emulator thread is running, so the cartridge is put in place between two frames. The
    // trailing () zeroes the block.
    CPC::RunBetweenFrames([] {
        CPC::Cartridge = new u8[CPC::kCartridgeSize]();
        CPC::Cartridge[12345] = 0x5A;
        CPC::cartridgeDirty = true;
    });
    // The address is kept as well as the content, to show that a rebuild leaves the same block in
    // place and does not make a copy.
    u8* cartridge = CPC::Cartridge;
    const struct {
        QAction* action;
        int model;
        const char* system;
        // Blocks of 16 KB: 4 make the 64 KB of the 464 and 664, 8 the 128 KB of the 6128.
        int blocks;
    } cases[] = {{w.window->ui->actionAmstrad_CPC464, CPC464, "CPC464", 4},
                 {w.window->ui->actionAmstrad_CPC6128, CPC6128, "CPC6128", 8},
                 {w.window->ui->actionAmstrad_CPC6128, CPC6128, "CPC6128", 8},  // the current model rebuilds too
                 {w.window->ui->actionAmstrad_CPC664, CPC664, "CPC664", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        // Made anew for each row and before the trigger, so a count of 1 means this rebuild's
        // restart.
        QSignalSpy started(w.window->emulatorThread, &QThread::started);
        c.action->trigger();
        EXPECT_TRUE(WaitFor([&] { return started.count() == 1; }));
        EXPECT_EQ(CPC::cpcType, c.model);
        EXPECT_EQ(w.window->settings.system, c.system);
        EXPECT_EQ(CPC::RAMBlockCount(), c.blocks);
        EXPECT_TRUE(c.action->isChecked());
        EXPECT_EQ(CPC::Cartridge, cartridge);
        EXPECT_EQ(CPC::Cartridge[12345], 0x5A);
        EXPECT_TRUE(CPC::cartridgeDirty);
        ExpectRunning();
    }
}

TEST_F(Machine, ExpansionSwitchRebuildsOnlyOnAChange) {
    QAction* expansion = w.window->ui->action512kExpansion;
    QSignalSpy started(w.window->emulatorThread, &QThread::started);
    QSignalSpy finished(w.window->emulatorThread, &QThread::finished);
    expansion->setChecked(true);
    EXPECT_TRUE(WaitFor([&] { return started.count() == 1; }));
    EXPECT_TRUE(CPC::has512kExpansion);
    // 36 blocks of 16 KB are 576 KB, that is 64 KB plus the 512 KB of the expansion.
    EXPECT_EQ(CPC::RAMBlockCount(), 36);
    EXPECT_TRUE(w.window->settings.ram512kExpansion);
    ExpectRunning();
    // Asking for the state it already has does nothing: a rebuild would have stopped
    // the thread, and stopping waits for its end.
    finished.clear();
    // The slot is called directly because setChecked(true) on a checked action emits nothing. On
    // the same thread the call has finished when it returns, so a stop would already be counted.
    QMetaObject::invokeMethod(w.window, "onToggle512kExpansion", Q_ARG(bool, true));
    EXPECT_EQ(finished.count(), 0);
    started.clear();
    expansion->setChecked(false);
    EXPECT_TRUE(WaitFor([&] { return started.count() == 1; }));
    EXPECT_FALSE(CPC::has512kExpansion);
    EXPECT_EQ(CPC::RAMBlockCount(), 8);
    ExpectRunning();
}

TEST_F(Machine, TwoHundredResetsInARowNeverHang) {
    ExpectRunning();
    for (int i = 0; i < 200; ++i) {
        w.window->ui->actionReset->trigger();
        ASSERT_TRUE(w.window->emulatorThread->isRunning()) << "after reset " << i;
        // Events are processed only at resets 0, 50, 100 and 150, so signals from the threads pile
        // up in between and the resets have to cope with that.
        if (i % 50 == 0) QApplication::processEvents();
    }
    ExpectRunning();
}

TEST_F(Machine, PauseMarksTheBeamAndRefreshesTheDebugger) {
    ExpectRunning();
    QSignalSpy paused(w.window->emulatorThread, &EmulatorThread::OnPause);
    w.window->ui->actionPause->trigger();
    // A refresh lists the memory and marks the PC row.
    ASSERT_TRUE(WaitFor([&] { return paused.count() >= 1 && w.window->debugger->disassemblyModel->pcRow >= 0; }));
    EXPECT_FALSE(EmulatorThread::running.load());
    EXPECT_FALSE(w.window->ui->hLine->isHidden());
    EXPECT_EQ(w.window->ui->hLine->pos(), QPoint(0, 2 * CPC::screen.beamLine - 56));
    EXPECT_EQ(w.window->ui->vLine->pos(), QPoint(CPC::screen.beamX - 240, 0));
    EXPECT_TRUE(w.window->debugger->isVisible());
    // A pause the assembler asked for leaves the debugger closed but refreshes it.
    w.window->debugger->hide();
    w.window->suppressDebuggerOnPause = true;
    // The first pause left a valid row here. Setting -1 makes the wait below end only on a fresh
    // refresh.
    w.window->debugger->disassemblyModel->pcRow = -1;
    w.window->ui->actionReset->trigger();  // restarts in Step mode: stops again at once
    ASSERT_TRUE(WaitFor([&] { return w.window->debugger->disassemblyModel->pcRow >= 0; }));
    EXPECT_TRUE(w.window->debugger->isHidden());
    // The request holds for one pause only; the next one opens the debugger again.
    EXPECT_FALSE(w.window->suppressDebuggerOnPause);
    // Resuming hides the markers.
    w.window->emulatorThread->Run();
    EXPECT_TRUE(WaitFor([&] { return w.window->ui->hLine->isHidden() && w.window->ui->vLine->isHidden(); }));
    ExpectRunning();
}

TEST_F(Machine, ClosingStopsCleanlyAndOptionsReachTheMachine) {
    w.window->ui->actionGreen_monitor->setChecked(true);
    // Read straight after the switch with no wait: the option takes effect within the call,
    // without a restart of the machine.
    EXPECT_EQ(CPC::gateArray.activePalette, GateArray::GreenPalette);
    w.window->ui->actionGreen_monitor->setChecked(false);
    EXPECT_EQ(CPC::gateArray.activePalette, GateArray::Palette);
    w.window->ui->actionCRTC_3->trigger();
    EXPECT_EQ(CPC::crtc.type, 3);
    w.window->ui->actionUnlock_speed->setChecked(true);
    EXPECT_TRUE(SpeedController::unlocked.load());
    w.window->ui->actionEnable_breakpoints->setChecked(false);
    EXPECT_FALSE(EmulatorThread::breakpointsEnabled.load());
    w.window->ui->actionAudio_enabled->setChecked(false);
    EXPECT_FALSE(SoundThread::enabled.load());
    w.window->ui->actionPersistence_4->trigger();
    EXPECT_EQ(w.window->ui->openGLWidget->retention, 80);
    EXPECT_EQ(w.window->settings.phosphorPersistence, 4);
    ExpectRunning();
    // The fixture deletes the window later, so closing must be accepted but must not destroy the
    // object.
    EXPECT_TRUE(w.window->close());
}
