/*
 * Runs the machine frame by frame on its own thread and passes pictures to the GUI through one
 * shared buffer. Atomic flags steer the loop, frameMutex is held during the reset and each frame,
 * and handoffMutex guards the buffer. The sound thread only waits until it is told to stop.
 */
#include <chrono>
#include <cstring>
#include <thread>

#include "emulatorthread.h"
#include "soundthread.h"
#include "tick.h"

std::atomic<bool> SpeedController::unlocked{false};
// Microseconds, as run uses it: 19900 is 19.9 ms a frame, about 50.25 frames a second.
std::atomic<int> SpeedController::targetTime{19900};

std::atomic<RunMode> EmulatorThread::runMode{RunMode::Run};
std::atomic<bool> EmulatorThread::running{false};
std::atomic<int> EmulatorThread::stopPoint{0};
std::atomic<bool> EmulatorThread::end{false};
std::atomic<bool> EmulatorThread::breakpointsEnabled{true};
QMutex EmulatorThread::frameMutex;

namespace {
QMutex handoffMutex;
u8 handoff[sizeof(ScreenBuffer::pixels)];
std::atomic<bool> unconsumed{false};

bool AtBoundary() {
    if (EmulatorThread::end.load()) return true;
    return EmulatorThread::runMode.load() == RunMode::Step;
}
}  // namespace

EmulatorThread::EmulatorThread(QObject* parent) : QThread(parent) {}

EmulatorThread::~EmulatorThread() {
    // The loop must have ended before Finalize, since run uses the machine until then; a paused
    // loop notices the flag after its 5 ms sleep.
    end = true;
    wait();
    CPC::Finalize();
}

void EmulatorThread::Pause() {
    if (running.load()) runMode = RunMode::Step;
}

const u8* EmulatorThread::LockFinishedFrame() {
    // Returns with the mutex held: the pointer is good until UnlockFinishedFrame, which the same
    // thread must call.
    handoffMutex.lock();
    return handoff;
}

void EmulatorThread::UnlockFinishedFrame() {
    unconsumed = false;
    handoffMutex.unlock();
}

void EmulatorThread::run() {
    running = true;
    unconsumed = false;
    {
        QMutexLocker lock(&frameMutex);
        CPC::Reset();
    }
    auto next = std::chrono::steady_clock::now();
    while (!end.load()) {
        if (!running.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (running.load()) emit OnResume();
            continue;
        }
        {
            QMutexLocker lock(&frameMutex);
            CPC::RunFrame(AtBoundary);
        }
        if (end.load()) break;
        // Until the CPU reports instruction boundaries a Step stops at the frame end.
        if (runMode.load() == RunMode::Step) {
            running = false;
            emit OnPause();
            continue;
        }
        // While the GUI has not taken the last picture, new ones are dropped and the emulation
        // does not wait.
        if (!unconsumed.load()) {
            QMutexLocker lock(&handoffMutex);
            std::memcpy(handoff, CPC::screen.pixels, sizeof handoff);
            unconsumed = true;
            emit OnFinishedFrame();
        }
        next += std::chrono::microseconds(SpeedController::targetTime.load());
        auto now = std::chrono::steady_clock::now();
        // A late frame restarts the schedule from now, so a pause or a slow frame is not followed
        // by a burst of fast ones.
        if (SpeedController::unlocked.load() || next < now)
            next = now;
        else
            std::this_thread::sleep_until(next);
    }
}

std::atomic<bool> SoundThread::stop{false};
std::atomic<bool> SoundThread::enabled{true};
std::atomic<bool> SoundThread::sfxEnabled{true};
std::atomic<int> SoundThread::frames{0};
QWaitCondition SoundThread::waitCondition;
QMutex SoundThread::waitMutex;

SoundThread::SoundThread(QObject* parent) : QThread(parent) {}

SoundThread::~SoundThread() {
    stop = true;
    // The wake can fall between the loop's stop test and its wait; the 50 ms limit there then ends
    // the wait.
    waitCondition.wakeAll();
    wait();
}

void SoundThread::run() {
    QMutexLocker lock(&waitMutex);
    while (!stop.load()) waitCondition.wait(&waitMutex, 50);
}
