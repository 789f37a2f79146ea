// The debugger's refresh and the headless screen text read the machine as the
// emulator thread left it. The pause reaches the window through Qt's event queue,
// which orders nothing that the thread checker can see: under it, a refresh that
// read the machine without first seeing it stopped (or between frames, once it runs
// again) is reported as a race and fails this test.
#include <gtest/gtest.h>

#include <QTest>
#include <string>

#include "between_frames.h"
#include "cpc.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "headless.h"
#include "ui_debugger.h"

namespace {

// The 6128 on its firmware in an emulator thread at full speed, with a debugger that
// is refreshed at every pause as the main window does it.
struct PausedMachine : ::testing::Test {
    EmulatorThread* thread = nullptr;
    Debugger* debugger = nullptr;
    int refreshes = 0;
    std::string textAtPause;

    void SetUp() override {
        VELMORA_INIT_6128_ON_FIRMWARE();
        EmulatorThread::runMode = RunMode::Run;
        EmulatorThread::end = false;
        EmulatorThread::breakpointsEnabled = true;
        SpeedController::Reset();
        SpeedController::unlocked = true;
        debugger = new Debugger;
        thread = new EmulatorThread;
        QObject::connect(thread, &EmulatorThread::OnPause, debugger, [this] {
            debugger->Update();
            textAtPause = Headless::ScreenText();
            ++refreshes;
        });
        thread->start();
    }
    void TearDown() override {
        EmulatorThread::end = true;
        if (thread) {
            EXPECT_TRUE(thread->wait(QDeadlineTimer(30000)));
        }
        delete thread;  // frees the machine
        delete debugger;
        SpeedController::unlocked = false;
    }
    ::testing::AssertionResult PauseAndWait() {
        const int before = refreshes;
        EmulatorThread::Pause();
        if (!WaitFor([&] { return refreshes > before; }, 20000)) return ::testing::AssertionFailure() << "no pause";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PausedMachine, TheRefreshAndTheScreenTextShowWhereTheMachineStopped) {
    // The screen text is read while the machine runs.
    ASSERT_TRUE(WaitFor([] { return Headless::ScreenText().find("Ready") != std::string::npos; }, 60000))
        << Headless::ScreenText();
    ASSERT_TRUE(PauseAndWait());
    ASSERT_TRUE(EmulatorThread::Stopped());
    const u16 pc = CPC::z80.PC;
    EXPECT_EQ(debugger->ui->txtPC->text(), QString::asprintf("%04X", pc));
    ASSERT_GE(debugger->disassemblyModel->pcRow, 0);
    EXPECT_EQ(debugger->lineAddresses[debugger->disassemblyModel->pcRow], pc);
    EXPECT_NE(textAtPause.find("Ready"), std::string::npos) << textAtPause;

    // A refresh that comes when the machine runs again (as the assembler's pause does,
    // queued behind its own resume) reads it between frames.
    thread->Run();
    ASSERT_TRUE(WaitFor([] { return EmulatorThread::running.load(); }));
    debugger->Update();
    EXPECT_GT(debugger->lines.size(), 1000);
    EXPECT_NE(Headless::ScreenText().find("Ready"), std::string::npos);

    // Stopped again for the end, so that freeing the machine follows what it did.
    ASSERT_TRUE(PauseAndWait());
    EXPECT_TRUE(EmulatorThread::Stopped());
}

}  // namespace
