// The debugger driving the emulator thread on the firmware, through the window as a
// user does.
#include <QInputDialog>
#include <QMutexLocker>

#include "between_frames.h"
#include "bpexpr.h"
#include "cpc.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "modal.h"
#include "ui_debugger.h"
#include "ui_mainwindow.h"

namespace {

struct RunControl : ::testing::Test {
    std::unique_ptr<ShownMainWindow> w;
    Debugger* d = nullptr;
    int pauses = 0;
    int frames = 0;

    void SetUp() override {
        ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
        EmulatorThread::conditionEvaluator = &BpExpr::eval;  // as main() installs it
        w = std::make_unique<ShownMainWindow>();
        d = w->window->debugger;
        // Connected after the main window: runs once its pause handler has refreshed.
        QObject::connect(w->window->emulatorThread, &EmulatorThread::OnPause, w->window, [this] { ++pauses; });
        QObject::connect(w->window->emulatorThread, &EmulatorThread::OnFinishedFrame, w->window, [this] { ++frames; });
        ASSERT_TRUE(WaitFor([&] { return frames >= 20; }));
    }

    static void Activate(QWidget* window) { ASSERT_TRUE(ActivateWindow(window)); }
    ::testing::AssertionResult WaitForPause(int before) {
        if (!WaitFor([&] { return pauses > before && d->isEnabled(); }))
            return ::testing::AssertionFailure() << "the machine did not stop";
        return ::testing::AssertionSuccess();
    }
    // Pauses from the main window (F5) and waits for the debugger.
    void Pause() {
        Activate(w->window);
        const int before = pauses;
        QTest::keyClick(w->window, Qt::Key_F5);
        ASSERT_TRUE(WaitForPause(before));
        ASSERT_TRUE(d->isVisible());
        Activate(d);
    }
    void Type(QLineEdit* e, const QString& text) {
        e->setFocus();
        ASSERT_TRUE(WaitFor([&] { return e->hasFocus(); }));
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Tab);
    }
    // Paused with a program in RAM at 4000, PC there and interrupts off.
    void PausedIn(std::initializer_list<std::pair<u16, std::vector<u8>>> code) {
        Pause();
        for (const auto& [at, bytes] : code)
            for (size_t i = 0; i < bytes.size(); ++i) CPC::RAM[1][(at + i) & 0x3FFF] = bytes[i];
        Type(d->ui->txtPC, "4000");
        Type(d->ui->txtIFF1, "0");
        ASSERT_EQ(CPC::z80.PC, 0x4000);
        ASSERT_EQ(CPC::z80.IFF1, 0);
        d->Update();
    }
    // A debugger key, then the pause it leads to.
    ::testing::AssertionResult Press(Qt::Key key) {
        Activate(d);
        const int before = pauses;
        QTest::keyClick(d, key);
        return WaitForPause(before);
    }
    void Select(u16 address) {
        const int row = int(d->lineAddresses.indexOf(address));
        ASSERT_GE(row, 0);
        d->ui->listDisassembly->setCurrentIndex(d->disassemblyModel->index(row));
    }
};

}  // namespace

TEST_F(RunControl, AResetWhilePausedCanBeRunAgain) {
    Pause();
    // Reset from the main window while paused: the machine restarts and stops again.
    Activate(w->window);
    const int before = pauses;
    QTest::keyClick(w->window, Qt::Key_F12);
    ASSERT_TRUE(WaitForPause(before));
    EXPECT_FALSE(EmulatorThread::running.load());
    Activate(d);
    QTest::keyClick(d, Qt::Key_F5);
    EXPECT_TRUE(d->isHidden());
    EXPECT_TRUE(EmulatorThread::running.load());
    const int framesBefore = frames;
    ASSERT_TRUE(WaitFor([&] { return frames >= framesBefore + 10; }));
    EXPECT_TRUE(EmulatorThread::running.load());
    EXPECT_EQ(pauses, before + 1);
}

// Stopped at a breakpoint, then a new model or a reset: the machine starts afresh and
// runs on. The open debugger shows it as it starts, not the stop it left, and the beam
// marks go with the stop.
TEST_F(RunControl, AModelSwitchOrResetWhileStoppedShowsTheNewMachine) {
    const struct {
        const char* what;
        QAction* Ui_MainWindow::*action;
    } rows[] = {
        {"the same model", &Ui_MainWindow::actionAmstrad_CPC6128},
        {"another model", &Ui_MainWindow::actionAmstrad_CPC464},
        {"reset", &Ui_MainWindow::actionReset},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PausedIn({{0x4000, {0x00,            // 4000: NOP
                            0x18, 0xFD}}});  // JR 4000
        Select(0x4000);
        Activate(d);
        QTest::keyClick(d, Qt::Key_F9);
        ASSERT_EQ(CPC::Breakpoint[0x4000], 1);
        ASSERT_TRUE(Press(Qt::Key_F5));
        ASSERT_EQ(CPC::z80.PC, 0x4000);
        ASSERT_TRUE(d->isVisible());
        ASSERT_EQ(d->ui->txtPC->text(), "4000");
        ASSERT_TRUE(w->window->ui->hLine->isVisible());

        (w->window->ui->*row.action)->trigger();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->ui->txtPC->text(), "0000");
        EXPECT_EQ(d->ui->txtNOPS->text(), "0");
        ASSERT_GE(d->disassemblyModel->pcRow, 0);
        EXPECT_EQ(d->lineAddresses[d->disassemblyModel->pcRow], 0);
        EXPECT_TRUE(d->isEnabled());
        const int framesBefore = frames;
        EXPECT_TRUE(WaitFor([&] { return w->window->ui->hLine->isHidden() && frames >= framesBefore + 10; }));
        EXPECT_TRUE(w->window->ui->vLine->isHidden());
        EXPECT_TRUE(EmulatorThread::running.load()) << "the new machine runs on";
        CPC::SetBreakpoint(0x4000, 0);
    }
}

TEST_F(RunControl, AConditionalBreakpointStopsInADjnzLoop) {
    PausedIn({{0x4000, {0x06, 0x0A,      // LD B,10
                        0x00,            // 4002: NOP (breakpoint)
                        0x10, 0xFD,      // DJNZ 4002
                        0x18, 0xFE}}});  // JR $
    Select(0x4002);
    OnModalInput("B == 3");
    QTest::keyClick(d, Qt::Key_F9, Qt::ShiftModifier);
    ASSERT_EQ(CPC::BreakpointCondition[0x4002], "B == 3");
    ASSERT_EQ(CPC::Breakpoint[0x4002], 1);
    ASSERT_TRUE(Press(Qt::Key_F5));
    EXPECT_EQ(CPC::z80.PC, 0x4002);
    EXPECT_EQ(CPC::z80.B, 3);
    EXPECT_EQ(d->ui->txtBC->text().left(2), "03");
    EXPECT_EQ(d->lineAddresses[d->disassemblyModel->pcRow], 0x4002);
}

TEST_F(RunControl, StepOverStepOutAndRunTo) {
    PausedIn({{0x4000, {0xCD, 0x10, 0x40,  // CALL 4010
                        0x00,              // 4003: NOP
                        0x00,              // 4004: NOP
                        0x18, 0xFE}},      // JR $
              {0x4010, {0x3E, 0x07,        // LD A,7
                        0x00,              // NOP
                        0xC9}}});          // RET
    CPC::z80.A = 0;
    // Step Over runs the whole call and stops after it.
    ASSERT_TRUE(Press(Qt::Key_F8));
    EXPECT_EQ(CPC::z80.PC, 0x4003);
    EXPECT_EQ(CPC::z80.A, 7);

    // Step In enters the call; Step Out returns to the caller.
    Type(d->ui->txtPC, "4000");
    CPC::z80.A = 0;
    d->Update();
    ASSERT_TRUE(Press(Qt::Key_F7));
    EXPECT_EQ(CPC::z80.PC, 0x4010);
    ASSERT_TRUE(Press(Qt::Key_F7));
    EXPECT_EQ(CPC::z80.PC, 0x4012);
    ASSERT_TRUE(Press(Qt::Key_F6));
    EXPECT_EQ(CPC::z80.PC, 0x4003);
    EXPECT_EQ(CPC::z80.A, 7);

    // Run To the selected row.
    Select(0x4005);
    ASSERT_TRUE(Press(Qt::Key_F4));
    EXPECT_EQ(CPC::z80.PC, 0x4005);
    EXPECT_EQ(d->ui->txtPC->text(), "4005");
}

TEST_F(RunControl, ABreakpointToggledWhileRunningStopsTheMachine) {
    PausedIn({{0x4000, {0x00,               // 4000: NOP
                        0x18, 0xFD}}});     // JR 4000
    Activate(d);
    QTest::keyClick(d, Qt::Key_F5);
    const int framesBefore = frames;
    ASSERT_TRUE(WaitFor([&] { return frames >= framesBefore + 5; }));
    ASSERT_TRUE(EmulatorThread::running.load());
    // The window can be open while the machine runs; a breakpoint set there is seen.
    d->show();
    Activate(d);
    d->Update();
    EXPECT_TRUE(EmulatorThread::running.load());
    Select(0x4000);
    const int before = pauses;
    QTest::keyClick(d, Qt::Key_F9);
    ASSERT_TRUE(WaitForPause(before));
    EXPECT_EQ(CPC::z80.PC, 0x4000);
    EXPECT_EQ(CPC::Breakpoint[0x4000], 1);
}
