// The machine's threads: emulated speed with speed unlocked, the paced frame
// period, the frame wait's cost and precision at real speed, and the cost of a
// change made between frames.
#include <benchmark/benchmark.h>

#if __has_include("emulatorthread.h")
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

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

// The emulator thread at real speed (no sound: 19,900 us periods): the share of a core
// it takes, computing and waiting, and how far each frame period ends behind its
// target (the end of the previous wait plus the period). Both are read on the
// emulator thread itself, at each frame's OnFinishedFrame.
struct FrameWaitProbe {
    std::mutex mutex;
    std::vector<i64> late;     // us behind the target, per period
    std::vector<i64> compute;  // us from the period's start to the frame end
    i64 firstCpu = 0, lastCpu = 0, firstWall = 0, lastWall = 0;  // ns
    i64 previousEnd = 0;       // emulator thread only

    static i64 Clock(clockid_t id) {
        timespec ts;
        clock_gettime(id, &ts);
        return i64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    void OnFrame() {
        // The end of the previous wait; both values are the emulator thread's own.
        const i64 end = SpeedController::lastT;
        const i64 cpu = Clock(CLOCK_THREAD_CPUTIME_ID), wall = Clock(CLOCK_MONOTONIC);
        std::lock_guard lock(mutex);
        if (previousEnd != 0 && end != previousEnd) {
            late.push_back(end - (previousEnd + SpeedController::targetTime.load()));
            compute.push_back(SpeedController::lastElapsed.load());
        }
        previousEnd = end;
        if (firstWall == 0) firstCpu = cpu, firstWall = wall;
        lastCpu = cpu;
        lastWall = wall;
    }
};

void BM_RealSpeedFrameWait(benchmark::State& state) {
    RunningMachine machine(false);
    FrameWaitProbe probe;
    const QMetaObject::Connection connection = QObject::connect(
        machine.thread, &EmulatorThread::OnFinishedFrame, machine.thread, [&] { probe.OnFrame(); },
        Qt::DirectConnection);
    RunningMachine::WaitFrames(5);  // the probe has seen a few frames
    {
        std::lock_guard lock(probe.mutex);
        probe.late.clear();
        probe.compute.clear();
        probe.firstWall = 0;
    }
    for (auto _ : state) RunningMachine::WaitFrames(1);
    QObject::disconnect(connection);
    std::lock_guard lock(probe.mutex);
    std::vector<i64> late = probe.late;
    if (late.empty()) return;
    std::sort(late.begin(), late.end());
    double sum = 0, squares = 0, computeSum = 0;
    for (i64 v : late) sum += double(v);
    const double mean = sum / double(late.size());
    for (i64 v : late) squares += (double(v) - mean) * (double(v) - mean);
    for (i64 v : probe.compute) computeSum += double(v);
    const auto at = [&](double q) { return double(late[std::min(late.size() - 1, size_t(q * double(late.size())))]); };
    state.counters["cpu_percent"] = 100.0 * double(probe.lastCpu - probe.firstCpu) / double(probe.lastWall - probe.firstWall);
    state.counters["compute_us"] = computeSum / double(probe.compute.size());
    state.counters["late_mean_us"] = mean;
    state.counters["late_sd_us"] = std::sqrt(squares / double(late.size()));
    state.counters["late_p50_us"] = at(0.5);
    state.counters["late_p99_us"] = at(0.99);
    state.counters["late_max_us"] = double(late.back());
    state.counters["periods_late_over_20us"] =
        double(late.end() - std::upper_bound(late.begin(), late.end(), i64(20)));
}
BENCHMARK(BM_RealSpeedFrameWait)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1500);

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
