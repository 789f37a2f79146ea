// The machine's threads: emulated speed with speed unlocked, the paced frame
// period, and the cost of a change made between frames.
#include <benchmark/benchmark.h>

#if __has_include("emulatorthread.h")
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "soundthread.h"

namespace {

constexpr double kRealFramesPerSecond = 1e6 / 19968.0;

std::atomic<long> framesSeen{0};
std::atomic<i64> lastFrameAt{0};  // us, stored before framesSeen grows

// The emulator thread running on a fresh machine; frames are taken on the spot.
// `breakpoint` sets one where the machine never goes, so that every frame runs the
// test at each instruction boundary.
struct RunningMachine {
    explicit RunningMachine(bool unlocked, bool breakpoint = false) {
        dataDir = VELMORA_FIRMWARE_DIR;
        CPC::Init();
        CPC::Breakpoint[kUnusedAddress] = breakpoint;
        SpeedController::Reset();
        SpeedController::unlocked = unlocked;
        EmulatorThread::runMode = RunMode::Run;
        EmulatorThread::end = false;
        thread = new EmulatorThread;
        QObject::connect(
            thread, &EmulatorThread::OnFinishedFrame, thread,
            [] {
                EmulatorThread::LockFinishedFrame();
                EmulatorThread::UnlockFinishedFrame();
                lastFrameAt = SpeedController::Now();
                ++framesSeen;
            },
            Qt::DirectConnection);
        thread->start(QThread::HighPriority);
        WaitFrames(2);
    }
    ~RunningMachine() {
        EmulatorThread::end = true;
        thread->wait();
        delete thread;  // frees the machine
        SpeedController::unlocked = false;
        CPC::Breakpoint[kUnusedAddress] = 0;
    }
    static constexpr u16 kUnusedAddress = 0x7FFF;  // RAM that BASIC leaves alone at its prompt
    static void WaitFrames(long n) {
        long target = framesSeen.load() + n;
        while (framesSeen.load() < target) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    EmulatorThread* thread = nullptr;
};

// Plain Run; with state.range(0) = 1 a breakpoint is set (and never hit).
void BM_UnlockedFrames(benchmark::State& state) {
    RunningMachine machine(true, state.range(0) != 0);
    long frames = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        RunningMachine::WaitFrames(10);
        frames += 10;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["frames_per_s"] = frames / seconds;
    state.counters["times_real_speed"] = frames / seconds / kRealFramesPerSecond;
}
BENCHMARK(BM_UnlockedFrames)->ArgName("breakpoint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Without sound the period settles at 19,900 us; this shows how closely it holds.
void BM_PacedFramePeriod(benchmark::State& state) {
    RunningMachine machine(false);
    RunningMachine::WaitFrames(1);  // measure from one frame end to another
    i64 start = lastFrameAt.load();
    long frames = 0;
    for (auto _ : state) {
        RunningMachine::WaitFrames(1);
        ++frames;
    }
    double us = double(lastFrameAt.load() - start);
    state.counters["period_us"] = us / double(frames);
    state.counters["target_us"] = SpeedController::targetTime.load();
}
BENCHMARK(BM_PacedFramePeriod)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

// The direct path: no emulator thread runs.
void BM_ChangeWithoutEmulator(benchmark::State& state) {
    int x = 0;
    for (auto _ : state) CPC::RunBetweenFrames([&] { ++x; });
    benchmark::DoNotOptimize(x);
}
BENCHMARK(BM_ChangeWithoutEmulator);

// A change arriving while the machine runs flat out waits for the end of the frame
// in progress. (Back-to-back changes would all pass between two frames, so frames
// are let through before each one.)
void ChangeWhileRunning(benchmark::State& state, bool unlocked) {
    RunningMachine machine(unlocked);
    int x = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (unlocked) RunningMachine::WaitFrames(1);
        std::this_thread::sleep_for(std::chrono::microseconds(137));
        state.ResumeTiming();
        CPC::RunBetweenFrames([&] { ++x; });
    }
    benchmark::DoNotOptimize(x);
}
void BM_ChangeWhileRunningUnlocked(benchmark::State& state) { ChangeWhileRunning(state, true); }
BENCHMARK(BM_ChangeWhileRunningUnlocked)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500);

// A change while the machine runs at real speed: it waits for the frame in progress.
void BM_ChangeWhileRunningPaced(benchmark::State& state) { ChangeWhileRunning(state, false); }
BENCHMARK(BM_ChangeWhileRunningPaced)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
#else
// Built without the Qt part of the machine: nothing to measure.
int main() { return 0; }
#endif
