#include "emulatorthread.h"

#include "between_frames.h"
#include "cpc.h"
#include "soundthread.h"
#include "tick.h"

std::atomic<RunMode> EmulatorThread::runMode{RunMode::Run};
std::atomic<bool> EmulatorThread::running{true};
std::atomic<u16> EmulatorThread::stopPoint{0};
std::atomic<bool> EmulatorThread::end{false};
std::atomic<bool> EmulatorThread::breakpointsEnabled{true};
std::atomic<EmulatorThread::StopTest> EmulatorThread::stepUntil{nullptr};
QMutex EmulatorThread::frameMutex;
std::atomic<EmulatorThread::ConditionEvaluator> EmulatorThread::conditionEvaluator{nullptr};
// AtBoundary is passed as a plain function pointer and needs this to reach the object that emits
// the signals.
EmulatorThread* EmulatorThread::current = nullptr;

EmulatorThread::EmulatorThread(QObject* parent) : QThread(parent) {}

EmulatorThread::~EmulatorThread() {
    if (isRunning()) end.exchange(true);
    Join();
    CPC::Finalize();
}

void EmulatorThread::Join() {
    wait();
    std::lock_guard ended(runMutex);
}

void EmulatorThread::Pause() {
    // running stays true until the emulator thread has really stopped, so Run, RunStep and RunTo
    // do nothing in between.
    if (running.load()) runMode.exchange(RunMode::Step);
}

bool EmulatorThread::Stopped() { return !running.load(std::memory_order_acquire); }

void EmulatorThread::Inspect(const std::function<void()>& read) {
    if (Stopped())
        read();
    else
        CPC::RunBetweenFrames(read);
}

void EmulatorThread::Run() {
    if (running.load()) return;
    runMode.exchange(RunMode::Run);
    // Set last: the waiting emulator thread goes on as soon as it sees this, and must then find
    // the new mode.
    running.exchange(true);
}

void EmulatorThread::RunStep() {
    if (running.load()) return;
    runMode.exchange(RunMode::Step);
    running.exchange(true);
}

void EmulatorThread::RunTo(u16 address) {
    if (running.load()) return;
    stopPoint.exchange(address);
    runMode.exchange(RunMode::RunTo);
    running.exchange(true);
}

const u8* EmulatorThread::LockFinishedFrame() { return CPC::finishedFrame.Lock().pixels; }
const ScreenBuffer& EmulatorThread::LockFinishedScreen() { return CPC::finishedFrame.Lock(); }
void EmulatorThread::UnlockFinishedFrame() { CPC::finishedFrame.Unlock(); }

bool EmulatorThread::ShouldStop() {
    const u16 pc = CPC::z80.PC;
    switch (runMode.load()) {
        case RunMode::Step: {
            const StopTest until = stepUntil.load();
            return !until || until();
        }
        case RunMode::RunTo: return pc == stopPoint.load();
        case RunMode::Run:
            if (!breakpointsEnabled.load() || CPC::Breakpoint[pc] == 0) return false;
            if (const std::string& condition = CPC::BreakpointCondition[pc]; !condition.empty()) {
                if (ConditionEvaluator evaluate = conditionEvaluator.load()) return evaluate(condition);
            }
            return true;
    }
    return false;
}

bool EmulatorThread::BoundaryTestNeeded() {
    return runMode.load() != RunMode::Run || (breakpointsEnabled.load() && CPC::BreakpointCount() > 0);
}

void EmulatorThread::Stop() {
    CPC::z80.instructionBoundary = 0;
    stoppedAt = CPC::z80.PC;
    stepUntil.store(nullptr);
    stopping = true;
}

void EmulatorThread::AnnounceStop() {
    stopping = false;
    // Releases every write of the stopped frame to readers that see running clear.
    running.exchange(false);
    pauseNotified = true;
    emit OnPause();
}

bool EmulatorThread::AtBoundary() {
    if (!ShouldStop()) return false;
    current->Stop();
    return true;
}

void EmulatorThread::run() {
    // Also orders this run after the previous one, whose end the next start cannot see.
    std::lock_guard life(runMutex);
    current = this;
    // A restart after a stop: the GUI still shows the stop until it hears otherwise.
    const bool shownStopped = pauseNotified;
    pauseNotified = false;
    running.exchange(true);
    CPC::finishedFrame.Clear();
    {
        CPC::FrameScope frame(&end);
        if (!frame.entered) return;
        CPC::RecountBreakpoints();  // the table may have been written before the start
        CPC::Reset();
        if (runMode.load() == RunMode::Run && ShouldStop()) {
            Stop();
            AnnounceStop();
        } else if (shownStopped) {
            emit OnResume();
        }
    }
    for (;;) {
        if (end.load()) return;
        bool resumed = false;
        while (pauseNotified) {
            if (running.load()) {
                pauseNotified = false;
                resumed = true;
                emit OnResume();
                break;
            }
            QThread::msleep(5);
            if (end.load()) return;
        }

        bool tell;
        {
            QMutexLocker lock(&frameMutex);
            CPC::FrameScope frame(&end);
            if (!frame.entered) return;  // stopped by a change that waits for this thread
            // The debugger and the assembler write the table directly while the machine stands.
            if (resumed) CPC::RecountBreakpoints();
            // Going on from the stop runs the instruction there; a PC moved while the
            // machine stood (the debugger, the assembler's RUN) meets its breakpoint first.
            if (resumed && CPC::z80.PC != stoppedAt && runMode.load() == RunMode::Run && ShouldStop())
                Stop();
            else
                CPC::RunFrame(BoundaryTestNeeded() ? &EmulatorThread::AtBoundary : nullptr);
            CPC::screen.frameComplete = 0;
            CPC::frameSamples.Publish(CPC::psg, CPC::fdc.motor != 0);
            // A stopped machine's picture must not be skipped: it stays on screen.
            tell = CPC::finishedFrame.Publish(CPC::screen, stopping);
        }
        if (stopping) AnnounceStop();
        SoundThread::WakeForFrame();
        if (tell) emit OnFinishedFrame();
        SpeedController::FrameEnd(SoundThread::frames.load());
    }
}
