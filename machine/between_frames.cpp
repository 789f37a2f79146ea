/*
 * Implements a gate of one mutex, one condition variable and a few state values that keeps frames
 * and changes to the machine apart. BeginFrame and RunBetweenFrames wait on it; EndFrame and a
 * finished change wake the waiters. The breakpoint setters go through the gate, while the picture
 * and sample handoffs have mutexes of their own.
 */
#include "between_frames.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "cpc.h"

namespace CPC {

FrameHandoff finishedFrame;
SampleHandoff frameSamples;

namespace {

std::mutex gateMutex;
std::condition_variable gateChanged;
int changesWaiting = 0;
bool frameRunning = false;
bool changeRunning = false;

// A thread inside a frame or inside a change may change the machine directly.
thread_local int insideFrame = 0;
thread_local int insideChange = 0;

}  // namespace

bool BeginFrame(const std::atomic<bool>* abandon) {
    std::unique_lock lock(gateMutex);
    while (changesWaiting != 0 || changeRunning) {
        if (!abandon) {
            gateChanged.wait(lock);
        } else {
            if (abandon->load()) return false;
            // Nobody signals the abandon flag: look at it now and then.
            gateChanged.wait_for(lock, std::chrono::milliseconds(2));
        }
    }
    frameRunning = true;
    ++insideFrame;
    return true;
}

void EndFrame() {
    {
        std::lock_guard lock(gateMutex);
        frameRunning = false;
        // The count is per thread, so EndFrame has to run on the thread that called BeginFrame.
        --insideFrame;
    }
    gateChanged.notify_all();
}

bool RunBetweenFrames(const std::function<void()>& change) {
    if (!change) return false;
    if (insideFrame > 0 || insideChange > 0) {
        change();
        return true;
    }
    {
        std::unique_lock lock(gateMutex);
        // Raised before the wait, so BeginFrame holds back the next frame; changeRunning takes
        // over under the same lock, leaving no gap in which a frame could start.
        ++changesWaiting;
        gateChanged.wait(lock, [] { return !frameRunning && !changeRunning; });
        --changesWaiting;
        changeRunning = true;
    }
    // The mutex is free while the change runs and changeRunning keeps others out. This count lets
    // a nested call run directly instead of waiting for itself.
    ++insideChange;
    change();
    --insideChange;
    {
        std::lock_guard lock(gateMutex);
        changeRunning = false;
    }
    gateChanged.notify_all();
    return true;
}

namespace {
std::atomic<int> breakpointCount{0};
}

int BreakpointCount() { return breakpointCount.load(std::memory_order_relaxed); }

void RecountBreakpoints() {
    int n = 0;
    for (u8 flag : Breakpoint) n += flag != 0;
    breakpointCount.store(n, std::memory_order_relaxed);
}

void SetBreakpoint(u16 address, u8 flag) {
    RunBetweenFrames([=] {
        // Counts set flags, not their values: 0 to 2 gives 1, 1 to 2 gives 0, 2 to 0 gives -1.
        const int delta = int(flag != 0) - int(Breakpoint[address] != 0);
        Breakpoint[address] = flag;
        // A direct write since the last count can make it fall short: count afresh.
        if (breakpointCount.fetch_add(delta, std::memory_order_relaxed) + delta < 0) RecountBreakpoints();
    });
}

void SetBreakpointCondition(u16 address, std::string condition) {
    RunBetweenFrames([&] { BreakpointCondition[address] = std::move(condition); });
}

bool FrameHandoff::Publish(const ScreenBuffer& screen, bool wait) {
    std::unique_lock lock(mutex_, std::defer_lock);
    if (wait)
        lock.lock();
    else if (!lock.try_lock())
        return false;  // the reader is busy with the last one; this picture is skipped
    screen_ = screen;
    lock.unlock();
    // True only if no notice was outstanding, so a slow reader gets one notice, not a pile of
    // them.
    return !pending_.exchange(true);
}

void SampleHandoff::Publish(PSG& psg, bool motorOn) {
    motorOn_.store(motorOn);
    int n = std::clamp(psg.sampleCount, 0, PSG::kMaxSamples);
    {
        std::lock_guard lock(mutex_);
        int room = kCapacity - count_;
        // With 8000 samples stored and 500 new ones, room is 192: the first 192 are kept and the
        // other 308 dropped.
        int k = std::min(n, room);
        std::memcpy(buffer_ + count_, psg.samples, size_t(k));
        count_ += k;
    }
    psg.sampleCount = 0;
}

int SampleHandoff::Take(u8* out, int max) {
    std::lock_guard lock(mutex_);
    int k = std::clamp(max, 0, count_);
    std::memcpy(out, buffer_, size_t(k));
    // The two ranges can overlap, which memcpy does not allow.
    std::memmove(buffer_, buffer_ + k, size_t(count_ - k));
    count_ -= k;
    return k;
}

int SampleHandoff::Size() {
    std::lock_guard lock(mutex_);
    return count_;
}

void SampleHandoff::Clear() {
    std::lock_guard lock(mutex_);
    count_ = 0;
}

}  // namespace CPC
