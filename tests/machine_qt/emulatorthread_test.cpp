#include "emulatorthread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <functional>
#include <string>
#include <vector>

#include "between_frames.h"
#include "bpexpr.h"
#include "cpc.h"
#include "firmware.h"
#include "soundthread.h"
#include "tick.h"

namespace {

// Processes queued signals until pred holds or the watchdog runs out.
bool WaitFor(const std::function<bool()>& pred, int watchdogMs = 20000) {
    // The predicate is tested before any events are processed, so a condition that already holds
    // returns at once. Callers get false on a timeout and must assert on it; nothing is thrown.
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > watchdogMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The machine's T-state count, read while no frame is being computed.
u32 TStates() {
    QMutexLocker lock(&EmulatorThread::frameMutex);
    return CPC::z80.tStates;
}

// Receives the thread's signals on the test thread, in the order sent.
struct Probe {
    std::vector<std::string> events;
    int pauses = 0, resumes = 0, frames = 0;
    bool stoppedAtPause = false;
    // When true, each frame notice is answered by taking and releasing the frame lock, which marks
    // the picture as consumed and lets the next notice be sent. Set it to false to act as a reader
    // that has stopped reading.
    bool consume = true;

    void Attach(EmulatorThread& t, QObject* context) {
        QObject::connect(&t, &EmulatorThread::OnPause, context, [this] {
            // The queued signal orders nothing for the thread checker; seeing the machine
            // stopped does, for the test's reads of it that follow.
            stoppedAtPause = EmulatorThread::Stopped();
            ++pauses;
            events.push_back("pause");
        });
        QObject::connect(&t, &EmulatorThread::OnResume, context, [this] {
            ++resumes;
            events.push_back("resume");
        });
        QObject::connect(&t, &EmulatorThread::OnFinishedFrame, context, [this] {
            ++frames;
            events.push_back("frame");
            if (consume) {
                EmulatorThread::LockFinishedFrame();
                EmulatorThread::UnlockFinishedFrame();
            }
        });
    }
};

class EmulatorThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELMORA_INIT_6128_ON_FIRMWARE();
        EmulatorThread::runMode = RunMode::Run;
        EmulatorThread::running = false;
        EmulatorThread::end = false;
        EmulatorThread::breakpointsEnabled = true;
        EmulatorThread::stopPoint = 0;
        SpeedController::Reset();
        SpeedController::unlocked = true;
        SoundThread::frames = 0;
        EmulatorThread::conditionEvaluator = &BpExpr::eval;
        for (int a : {0x0000, 0x0001, 0x0002, 0x0003}) {
            CPC::Breakpoint[a] = 0;
            CPC::BreakpointCondition[a].clear();
        }
        thread = new EmulatorThread;
        probe.Attach(*thread, &context);
    }
    void TearDown() override {
        Stop();
        delete thread;  // frees the machine
        SpeedController::unlocked = false;
        for (int a : {0x0000, 0x0001, 0x0002, 0x0003}) {
            CPC::Breakpoint[a] = 0;
            CPC::BreakpointCondition[a].clear();
        }
        CPC::RecountBreakpoints();
        EmulatorThread::conditionEvaluator = nullptr;
        CPC::frameSamples.Clear();
    }
    void Start() {
        EmulatorThread::end = false;
        thread->start(QThread::HighPriority);
    }
    void Stop() {
        EmulatorThread::end = true;
        ASSERT_TRUE(thread->wait(QDeadlineTimer(30000))) << "the emulator thread did not end";
        QCoreApplication::processEvents();
    }
    // The CPU advances its T-state counter only once the instruction set is in.
    // NOP, NOP, NOP, JP 0000 at the bottom of the lower ROM.
    static void LoadLoop() {
        const u8 program[] = {0x00, 0x00, 0x00, 0xC3, 0x00, 0x00};
        std::memcpy(CPC::LoROM, program, sizeof program);
    }

    QObject context;
    Probe probe;
    EmulatorThread* thread = nullptr;
};

TEST_F(EmulatorThreadTest, FinishedFramesArriveFrameAfterFrame) {
    Start();
    EXPECT_TRUE(WaitFor([&] { return probe.frames >= 30; })) << probe.frames;
    Stop();
    EXPECT_EQ(probe.pauses, 0);
    // Ending the thread is not a pause: the running flag keeps its value and no pause signal is
    // sent.
    EXPECT_TRUE(EmulatorThread::running.load());
}

TEST_F(EmulatorThreadTest, NoNewFrameNoticeWhileThePictureIsUnconsumed) {
    probe.consume = false;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= 1; }));
    // Ten more frames computed, their notices (if any) delivered.
    const u32 t0 = TStates();
    ASSERT_TRUE(WaitFor([&] { return TStates() - t0 >= 10 * 79872u; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.frames, 1);
    EmulatorThread::LockFinishedFrame();
    EmulatorThread::UnlockFinishedFrame();
    EXPECT_TRUE(WaitFor([&] { return probe.frames >= 2; }));
}

TEST_F(EmulatorThreadTest, LockedSpeedWithoutSoundSettlesAt19900) {
    SpeedController::unlocked = false;
    Start();
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= 10; }));
    qint64 ms = timer.elapsed();
    Stop();
    // With the sound frame count left at 0 the controller has no sound to follow and settles on
    // these values. The elapsed time is only printed, so a slow host does not fail the test.
    EXPECT_EQ(SpeedController::targetTime.load(), 19900);
    EXPECT_EQ(SpeedController::speedMode, 2);
    std::printf("10 paced frames in %lld ms\n", static_cast<long long>(ms));
}

TEST_F(EmulatorThreadTest, BreakpointTestAtReset) {
    struct Row {
        const char* what;
        RunMode mode;
        bool enabled;
        const char* condition;
        bool stops;
    };
    const Row rows[] = {
        {"unconditional", RunMode::Run, true, "", true},
        {"true condition", RunMode::Run, true, "PC == 0 && A == A", true},
        {"false condition", RunMode::Run, true, "PC == 1", false},
        {"broken condition stops", RunMode::Run, true, "PC ==", true},
        {"breakpoints disabled", RunMode::Run, false, "", false},
        {"run-to tests no breakpoints", RunMode::RunTo, true, "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        probe = Probe();
        CPC::Breakpoint[0] = 1;
        CPC::BreakpointCondition[0] = r.condition;
        EmulatorThread::breakpointsEnabled = r.enabled;
        EmulatorThread::runMode = r.mode;
        EmulatorThread::stopPoint = 0x8000;  // not reached
        Start();
        EXPECT_TRUE(WaitFor([&] { return probe.pauses > 0 || probe.frames >= 3; }));
        EXPECT_EQ(probe.pauses > 0, r.stops);
        if (r.stops) {
            EXPECT_FALSE(EmulatorThread::running.load());
            EXPECT_EQ(CPC::z80.PC, 0);
            // A frame notice would have come before the pause's.
            EXPECT_EQ(probe.frames, 0);  // stopped before any instruction ran
        }
        Stop();
    }
}

TEST_F(EmulatorThreadTest, EndWhilePausedReturnsAtOnce) {
    CPC::Breakpoint[0] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    // No Run call comes first: the end flag alone must wake a paused thread, or this wait would
    // time out.
    EmulatorThread::end = true;
    EXPECT_TRUE(thread->wait(QDeadlineTimer(5000)));
}

// A blank cartridge, for one, restarts the threads from inside its change.
TEST_F(EmulatorThreadTest, AChangeMayStopAndRestartTheThread) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= 2; }));
    bool ended = false;
    CPC::RunBetweenFrames([&] {
        // The thread being waited for must be able to finish while this change is still in
        // progress, otherwise the two would wait for each other. The flag is lowered again before
        // the restart, so that the new run does not end at once.
        EmulatorThread::end = true;
        ended = thread->wait(QDeadlineTimer(20000));
        EmulatorThread::end = false;
        thread->start();  // waits for this change before its reset
    });
    EXPECT_TRUE(ended);
    // A notice from the first run may still be queued, so one more frame would not show that the
    // restarted thread works; two are required.
    int before = probe.frames;
    EXPECT_TRUE(WaitFor([&] { return probe.frames >= before + 2; }));
}

TEST_F(EmulatorThreadTest, ResumeAfterAPauseSendsOnResume) {
    CPC::Breakpoint[0] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    CPC::SetBreakpoint(0, 0);
    thread->Run();
    EXPECT_TRUE(WaitFor([&] { return probe.resumes == 1 && probe.frames >= 2; }));
    // Stops the test here if too few events came, since the lines below index the vector. The
    // expected order puts the resume notice ahead of the first frame.
    ASSERT_GE(probe.events.size(), 3u);
    EXPECT_EQ(probe.events[0], "pause");
    EXPECT_EQ(probe.events[1], "resume");
    EXPECT_EQ(probe.events[2], "frame");
}

// The thread is not started in this test, so the flags change only through the calls made here.
// Distinct values such as 0x1111 serve as markers: if a refused call had acted, the marker would
// be overwritten.
TEST_F(EmulatorThreadTest, StartingAndPausingActOnlyInTheRightState) {
    // Running: Run, RunStep and RunTo change nothing.
    EmulatorThread::running = true;
    EmulatorThread::runMode = RunMode::Run;
    EmulatorThread::stopPoint = 0x1111;
    thread->RunStep();
    thread->RunTo(0x2222);
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    EXPECT_EQ(EmulatorThread::stopPoint.load(), 0x1111);
    EmulatorThread::runMode = RunMode::RunTo;
    thread->Run();
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);
    // ... and Pause asks for a stop.
    EmulatorThread::Pause();
    // A pause request is a switch to step mode, and step mode stops at the next instruction
    // boundary whatever the address.
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Step);

    // Stopped: Pause changes nothing; each start sets its mode, then running.
    EmulatorThread::running = false;
    EmulatorThread::runMode = RunMode::Run;
    EmulatorThread::Pause();
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    thread->RunStep();
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Step);
    EXPECT_TRUE(EmulatorThread::running.load());
    // Each successful start sets the running flag, so it is lowered by hand here; otherwise the
    // next start would be refused as already running.
    EmulatorThread::running = false;
    thread->RunTo(0x4321);
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);
    EXPECT_EQ(EmulatorThread::stopPoint.load(), 0x4321);
    EXPECT_TRUE(EmulatorThread::running.load());
    EmulatorThread::running = false;
    thread->Run();
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    EXPECT_TRUE(EmulatorThread::running.load());
}

TEST_F(EmulatorThreadTest, RunControlTestTable) {
    struct Row {
        const char* what;
        RunMode mode;
        u16 pc;
        u16 stopPoint;
        bool enabled;
        u8 flag;
        const char* condition;
        bool stops;
    };
    // The conditions in the table refer to this register: "A == 5" holds and "A == 6" does not. No
    // thread runs, so the value stays put while ShouldStop is called directly.
    CPC::z80.A = 5;
    const Row rows[] = {
        {"step stops anywhere", RunMode::Step, 0x1234, 0, true, 0, "", true},
        {"run-to at the address", RunMode::RunTo, 0x1234, 0x1234, true, 0, "", true},
        {"run-to elsewhere", RunMode::RunTo, 0x1234, 0x1235, true, 0, "", false},
        {"run-to ignores a breakpoint", RunMode::RunTo, 0x1234, 0x9999, true, 1, "", false},
        {"run without breakpoint", RunMode::Run, 0x1234, 0x1234, true, 0, "", false},
        {"breakpoint", RunMode::Run, 0x1234, 0, true, 1, "", true},
        {"breakpoint, disabled", RunMode::Run, 0x1234, 0, false, 1, "", false},
        {"condition true", RunMode::Run, 0x1234, 0, true, 1, "A == 5", true},
        {"condition false", RunMode::Run, 0x1234, 0, true, 1, "A == 6", false},
        {"condition with an error", RunMode::Run, 0x1234, 0, true, 1, "A ==", true},
    };
    for (const Row& r : rows) {
        EmulatorThread::runMode = r.mode;
        CPC::z80.PC = r.pc;
        EmulatorThread::stopPoint = r.stopPoint;
        EmulatorThread::breakpointsEnabled = r.enabled;
        CPC::Breakpoint[r.pc] = r.flag;
        CPC::BreakpointCondition[r.pc] = r.condition;
        EXPECT_EQ(EmulatorThread::ShouldStop(), r.stops) << r.what;
        // Address 0x1234 lies outside the range the fixture clears, so each row removes its own
        // entry; a leftover would affect later rows and tests.
        CPC::Breakpoint[r.pc] = 0;
        CPC::BreakpointCondition[r.pc].clear();
    }
}

// Log of the conditions passed to StopOnYes. It sits outside the function because a plain function
// pointer carries no state of its own; tests clear it before each row.
std::vector<std::string> evaluated;
bool StopOnYes(std::string_view condition) {
    // Stores a copy, since the view refers to text owned by the caller.
    evaluated.emplace_back(condition);
    return condition == "yes";
}

TEST_F(EmulatorThreadTest, ConditionsGoThroughTheInstalledEvaluator) {
    struct Row {
        const char* what;
        bool installed;
        bool enabled;
        u8 flag;
        const char* condition;
        bool stops;
        bool asked;
    };
    // Separates the decision from the question of who made it. An empty condition stops without a
    // call to the evaluator, and a disabled or absent breakpoint must not cause a call either,
    // even when its condition text is "yes".
    const Row rows[] = {
        {"true", true, true, 1, "yes", true, true},
        {"false", true, true, 1, "no", false, true},
        {"unconditional: not asked", true, true, 1, "", true, false},
        {"no breakpoint: not asked", true, true, 0, "yes", false, false},
        {"disabled: not asked", true, false, 1, "yes", false, false},
        // Without an evaluator a condition stops, as one that does not parse does.
        {"none installed, condition", false, true, 1, "no", true, false},
        {"none installed, broken condition", false, true, 1, "A ==", true, false},
        {"none installed, unconditional", false, true, 1, "", true, false},
        {"none installed, disabled", false, false, 1, "no", false, false},
    };
    EmulatorThread::runMode = RunMode::Run;
    CPC::z80.PC = 0x0003;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        evaluated.clear();
        EmulatorThread::conditionEvaluator = r.installed ? &StopOnYes : nullptr;
        EmulatorThread::breakpointsEnabled = r.enabled;
        CPC::Breakpoint[3] = r.flag;
        CPC::BreakpointCondition[3] = r.condition;
        EXPECT_EQ(EmulatorThread::ShouldStop(), r.stops);
        EXPECT_EQ(evaluated.size(), r.asked ? 1u : 0u);
        // The size check above does not end the test when it fails, so the log is tested for being
        // empty before its first entry is read.
        if (r.asked && !evaluated.empty()) {
            EXPECT_EQ(evaluated[0], r.condition);
        }
    }
}

// The machine calls the breakpoint language only through the installed hook.
TEST(MachineDependencies, MachineIncludesNothingFromTheToolsAbove) {
    namespace fs = std::filesystem;
    const fs::path root = VELMORA_SOURCE_DIR;
    // Bare file names of the headers in the higher-level directories. Directory parts are dropped,
    // so an include is recognised however its path is spelled.
    std::set<std::string> above;
    for (const char* dir : {"debugger", "app", "assembler"})
        for (const auto& e : fs::recursive_directory_iterator(root / dir))
            if (e.path().extension() == ".h") above.insert(e.path().filename().string());
    // Guards against a scan that found nothing useful: with an empty set the name check below
    // could not fail.
    ASSERT_TRUE(above.count("bpexpr.h"));
    // Accepts quotes or angle brackets and spaces around the hash. From an include of
    // "debugger/bpexpr.h" the group captures that whole path, and the name compared is bpexpr.h.
    const std::regex include(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "machine")) {
        if (e.path().extension() != ".h" && e.path().extension() != ".cpp") continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string name = fs::path(m[1].str()).filename().string();
            // A header of the same name beside the including file is allowed, because a quoted
            // include finds that one first. The check after it still rejects a path that names the
            // debugger directory.
            EXPECT_FALSE(above.count(name) && !fs::exists(e.path().parent_path() / name))
                << e.path() << " includes " << m[1];
            EXPECT_EQ(m[1].str().find("debugger/"), std::string::npos) << e.path();
        }
    }
    // The scan must have visited a plausible number of sources, or the test would pass without
    // having checked anything.
    EXPECT_GT(files, 20);
}

TEST_F(EmulatorThreadTest, TheBoundaryTestRunsOnlyWhenSomethingCanStop) {
    struct Row {
        const char* what;
        RunMode mode;
        bool enabled;
        bool breakpoint;
        bool tested;
    };
    // Step and run-to can stop without a breakpoint, so they need the test even with none set or
    // with breakpoints disabled. A plain run needs it only when breakpoints are enabled and at
    // least one is set.
    const Row rows[] = {
        {"plain run", RunMode::Run, true, false, false},
        {"run with a breakpoint", RunMode::Run, true, true, true},
        {"run, breakpoints disabled", RunMode::Run, false, true, false},
        {"step", RunMode::Step, true, false, true},
        {"run to", RunMode::RunTo, false, false, true},
    };
    for (const Row& r : rows) {
        EmulatorThread::runMode = r.mode;
        EmulatorThread::breakpointsEnabled = r.enabled;
        // Goes through the setter, not the table, so the change is seen without a recount. Each
        // row sets or clears the same address, so nothing carries over from the row before.
        CPC::SetBreakpoint(0x0001, r.breakpoint);
        EXPECT_EQ(EmulatorThread::BoundaryTestNeeded(), r.tested) << r.what;
    }
    CPC::SetBreakpoint(0x0001, 0);
}

// Frames without the test still honour what is asked while they run: a breakpoint set
// between frames, one written into the table while the machine stood, and a pause.
TEST_F(EmulatorThreadTest, UntestedFramesHonourLaterBreakpointsAndPause) {
    LoadLoop();
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= 3; }));
    EXPECT_EQ(probe.pauses, 0);

    CPC::SetBreakpoint(2, 1);
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    EXPECT_EQ(CPC::z80.PC, 2);

    // The debugger and the assembler write the table directly while the machine stands.
    CPC::SetBreakpoint(2, 0);
    CPC::Breakpoint[1] = 1;
    thread->Run();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 2; }));
    EXPECT_EQ(CPC::z80.PC, 1);

    CPC::Breakpoint[1] = 0;
    thread->Run();
    const int framesBefore = probe.frames;
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= framesBefore + 3; }));
    EXPECT_EQ(probe.pauses, 2);
    EmulatorThread::Pause();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 3; }));
    EXPECT_FALSE(EmulatorThread::running.load());
}

// The breakpoint language through the hook, on the running machine.
TEST_F(EmulatorThreadTest, ConditionalBreakpointInADjnzLoop) {
    const u8 program[] = {0x06, 0x0A,   // LD B,10
                          0x10, 0xFE,   // DJNZ 0002
                          0x18, 0xFA};  // JR 0000
    std::memcpy(CPC::LoROM, program, sizeof program);
    CPC::Breakpoint[2] = 1;
    CPC::BreakpointCondition[2] = "B == 3";
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    EXPECT_EQ(CPC::z80.PC, 2);
    EXPECT_EQ(CPC::z80.B, 3);
    thread->Run();  // round the outer loop to the next B = 3
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 2; }));
    EXPECT_EQ(CPC::z80.PC, 2);
    EXPECT_EQ(CPC::z80.B, 3);
}

TEST_F(EmulatorThreadTest, FramesAre79872TStatesApart) {
    std::vector<u32> stamps;
    QObject::connect(
        thread, &EmulatorThread::OnFinishedFrame, thread, [&] { stamps.push_back(CPC::z80.tStates); },
        Qt::DirectConnection);
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= 120; }, 120000));
    Stop();
    ASSERT_GE(stamps.size(), 100u);
    // A frame whose picture the reader has not taken yet sends no signal, so under
    // load a gap may span several frames: it is still a whole number of them.
    int single = 0;
    for (size_t i = stamps.size() - 20; i < stamps.size(); ++i) {
        u32 gap = stamps[i] - stamps[i - 1];
        EXPECT_GT(gap, 0u) << i;
        EXPECT_EQ(gap % 79872u, 0u) << i << ": " << gap;
        single += gap == 79872u;
    }
    EXPECT_GT(single, 0);
}

TEST_F(EmulatorThreadTest, StepRunToBreakpointAndPauseOnTheCpu) {
    LoadLoop();
    CPC::Breakpoint[2] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    EXPECT_EQ(CPC::z80.PC, 2);  // stopped before the instruction at the breakpoint

    thread->RunStep();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 2; }));
    EXPECT_EQ(CPC::z80.PC, 3);  // exactly one instruction

    thread->RunTo(1);  // through the jump, no breakpoint test on the way past 2
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 3; }));
    EXPECT_EQ(CPC::z80.PC, 1);

    u32 before = CPC::z80.tStates;
    thread->RunTo(1);  // to the current PC: once round the loop
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 4; }));
    EXPECT_EQ(CPC::z80.PC, 1);
    EXPECT_GT(CPC::z80.tStates, before);

    // A false condition lets the machine run; Pause stops it, then the partial frame comes.
    CPC::SetBreakpointCondition(2, "B == 77 && PC == 2");
    CPC::z80.B = 0;
    probe.events.clear();
    thread->Run();
    int framesBefore = probe.frames;
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= framesBefore + 3; }));
    EXPECT_EQ(probe.pauses, 4);
    EmulatorThread::Pause();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 5; }));
    ASSERT_TRUE(WaitFor([&] { return !probe.events.empty() && probe.events.back() == "frame"; }));
    auto it = std::find(probe.events.begin(), probe.events.end(), "pause");
    ASSERT_NE(it, probe.events.end());
    EXPECT_NE(std::find(it, probe.events.end(), "frame"), probe.events.end());
    EXPECT_FALSE(EmulatorThread::running.load());

    // Once the condition holds, the breakpoint stops the machine before address 2.
    CPC::z80.B = 77;
    thread->Run();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 6; }));
    EXPECT_EQ(CPC::z80.PC, 2);
    EXPECT_EQ(CPC::z80.B, 77);
}

// Going on from a stop runs the instruction there; a PC moved while the machine stood
// (the debugger's edit, the assembler's RUN) meets its breakpoint before it runs.
TEST_F(EmulatorThreadTest, AMovedPcMeetsItsBreakpointFirst) {
    LoadLoop();
    CPC::Breakpoint[0] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    ASSERT_EQ(CPC::z80.PC, 0);

    CPC::Breakpoint[2] = 1;  // written directly, as RUN's break is while the machine stands
    CPC::z80.PC = 2;
    u32 before = CPC::z80.tStates;
    thread->Run();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 2; }));
    EXPECT_EQ(CPC::z80.PC, 2);
    EXPECT_EQ(CPC::z80.tStates, before) << "no instruction ran";

    // From where it stopped it goes on: round the loop to the breakpoint at 0.
    thread->Run();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 3; }));
    EXPECT_EQ(CPC::z80.PC, 0);
    EXPECT_GT(CPC::z80.tStates, before);

    // A step from a moved PC still runs one instruction.
    CPC::z80.PC = 2;
    thread->RunStep();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 4; }));
    EXPECT_EQ(CPC::z80.PC, 3);
    CPC::Breakpoint[2] = 0;
}

// The assembler's pause: a step that ends only where a test holds (here: interrupts on).
TEST_F(EmulatorThreadTest, AStepUntilATestHoldsRunsOnToIt) {
    const u8 program[] = {0xF3,         // 0000: DI
                          0x00, 0x00,   // NOP, NOP
                          0xFB,         // 0003: EI
                          0x00,         // 0004: NOP
                          0x18, 0xFD};  // JR 0004
    std::memcpy(CPC::LoROM, program, sizeof program);
    CPC::Breakpoint[0] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    CPC::Breakpoint[0] = 0;

    EmulatorThread::stepUntil = [] { return CPC::z80.IFF1 != 0; };
    thread->RunStep();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 2; }));
    EXPECT_EQ(CPC::z80.PC, 4);
    EXPECT_EQ(CPC::z80.IFF1, 1);
    EXPECT_EQ(EmulatorThread::stepUntil.load(), nullptr) << "the stop takes the request";

    // An ordinary step stops with interrupts off as well.
    CPC::z80.PC = 0;
    thread->RunStep();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 3; }));
    EXPECT_EQ(CPC::z80.PC, 1);
    EXPECT_EQ(CPC::z80.IFF1, 0);
}

// A thread restarted (a reset, a new model) after a stop tells that the machine runs
// again, after whatever the stop had sent; one restarted while running sends nothing.
TEST_F(EmulatorThreadTest, ARestartAfterAStopSendsOnResume) {
    CPC::Breakpoint[0] = 1;
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.pauses == 1; }));
    CPC::Breakpoint[0] = 0;
    Stop();
    Start();
    ASSERT_TRUE(WaitFor([&] { return probe.resumes == 1 && probe.frames >= 2; }));
    EXPECT_EQ(probe.events[0], "pause");
    EXPECT_EQ(probe.events[1], "resume");
    EXPECT_TRUE(EmulatorThread::running.load());

    Stop();
    Start();
    const int framesBefore = probe.frames;
    ASSERT_TRUE(WaitFor([&] { return probe.frames >= framesBefore + 3; }));
    EXPECT_EQ(probe.resumes, 1);
}

}  // namespace
