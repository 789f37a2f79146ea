#pragma once
#include <QMutex>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>
#include <string_view>

#include "speedcontroller.h"
#include "types.h"

struct ScreenBuffer;

enum class RunMode : int { Run = 0, Step = 1, RunTo = 2 };

// The thread that runs the machine frame by frame, stops it at instruction
// boundaries for the debugger and paces it to real time.
//
// Run control: the GUI thread sets stopPoint and runMode, then running last, only
// while running is false (Run, RunStep, RunTo), and sets runMode to Step while
// running is true (Pause); the emulator thread clears running when it stops.
//
// Clearing running is the stop's last write: it comes after the frame's last tick
// and the frame-end bookkeeping, and releases all of it. A reader that sees running
// clear with an acquire (Stopped, Inspect) reads the machine as the stop left it;
// OnPause alone orders nothing that the thread checker can see.
//
// A frame runs without the per-instruction test when nothing can stop the machine in
// it: run mode Run with no breakpoint set (or breakpoints disabled). A breakpoint set
// through CPC::SetBreakpoint is written between frames anyway, so it is honoured from
// the next frame, as before; a Pause that arrives during such a frame stops the
// machine at the first instruction boundary of the next one (at most one frame
// period later), since nothing is tested inside the frame.
class EmulatorThread : public QThread {
    Q_OBJECT
public:
    explicit EmulatorThread(QObject* parent = nullptr);
    // Ends the thread if it still runs, then frees the machine's memory.
    ~EmulatorThread() override;

    // QThread::wait, after which everything the run did is ordered before the caller's
    // next step also for the thread checker (it cannot see QThread's own end signal
    // when the thread had ended before the wait began).
    void Join();

    static std::atomic<RunMode> runMode;
    static std::atomic<bool> running;
    static std::atomic<u16> stopPoint;
    static std::atomic<bool> end;
    static std::atomic<bool> breakpointsEnabled;
    // Set with a Step request: the step ends only at an instruction boundary where this
    // test holds (null: at the next one). Called on the emulator thread; the stop
    // clears it.
    using StopTest = bool (*)();
    static std::atomic<StopTest> stepUntil;
    static QMutex frameMutex;  // held by the emulator thread while it computes a frame

    // Evaluates a breakpoint condition (true: stop); read only when a breakpoint is
    // hit. The program installs the expression evaluator at start. Without one, a
    // non-empty condition stops the machine as an unconditional breakpoint does, the
    // way a condition that does not parse does.
    using ConditionEvaluator = bool (*)(std::string_view condition);
    static std::atomic<ConditionEvaluator> conditionEvaluator;

    // Stop at the next instruction boundary; does nothing while stopped. Returns at once.
    static void Pause();

    // Whether the machine stands, read with the acquire that pairs with the stop's
    // release: true orders what follows after everything the stop wrote.
    static bool Stopped();
    // Runs read (on the calling thread) on a machine that does not move meanwhile: at
    // once when it is stopped, else between two frames.
    static void Inspect(const std::function<void()>& read);

    // Whether the run-control test stops the machine at the current PC (called at
    // instruction boundaries, inside a frame).
    static bool ShouldStop();
    // Whether anything can stop the machine inside the next frame (a step, a run-to,
    // a breakpoint to test); otherwise the frame runs without the boundary test.
    static bool BoundaryTestNeeded();

    // The last finished picture, for the OnFinishedFrame handler. Taking it allows
    // the next OnFinishedFrame; no new one is sent while a picture is unconsumed.
    static const u8* LockFinishedFrame();
    static const ScreenBuffer& LockFinishedScreen();
    static void UnlockFinishedFrame();

    bool pauseNotified = false;  // OnPause sent and OnResume not yet
    u16 stoppedAt = 0;           // PC at the last stop

signals:
    void OnPause();
    void OnResume();
    void OnFinishedFrame();

public slots:
    void Run();
    void RunStep();
    void RunTo(u16 address);

protected:
    void run() override;

private:
    static bool AtBoundary();
    // Ends the frame at this boundary; AnnounceStop clears running once the frame's
    // end is done.
    void Stop();
    void AnnounceStop();
    bool stopping = false;
    std::mutex runMutex;  // held by run() from its start to its end
    static EmulatorThread* current;
};
