#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "gatearray.h"
#include "psg.h"
#include "types.h"

// Keeping the GUI thread and the emulator thread apart.
//
// The emulator thread computes the machine one frame at a time. Anything that frees
// or replaces machine memory (ROM slots, the cartridge block, drive images), resets
// the machine or edits the breakpoint tables from another thread goes through
// RunBetweenFrames, which runs the change only while no frame is being computed.
namespace CPC {

// Runs `change` on the calling thread while the machine is between frames and
// returns once it has run (true; false only for an empty function). When no emulator
// thread runs a frame (none started, paused, stopped) the change runs at once. A
// waiting change has priority: the emulator thread does not start its next frame
// before it has run, so it never starves, also at unlocked speed. Changes from
// several threads run one after another. Calling it from inside a change, or from
// the emulator thread inside a frame, runs the change directly. A change must not
// wait for the emulator to run (it cannot start a frame meanwhile); it may stop the
// emulator thread and wait for its end.
// The change itself must keep the memory map valid: swap in the new block, remap
// (SelectROM/SelectRAM/UpdateMemoryMap), then free the old one.
bool RunBetweenFrames(const std::function<void()>& change);

// The frame side, for whatever thread computes frames (the emulator thread, a
// headless runner): every touch of the machine happens between BeginFrame and
// EndFrame. BeginFrame waits while changes are waiting or running; when `abandon`
// is given and becomes set during that wait, it gives up and returns false (no
// EndFrame then). That lets a change stop the emulator thread and wait for it.
bool BeginFrame(const std::atomic<bool>* abandon = nullptr);
void EndFrame();

struct FrameScope {
    explicit FrameScope(const std::atomic<bool>* abandon = nullptr) : entered(BeginFrame(abandon)) {}
    ~FrameScope() {
        if (entered) EndFrame();
    }
    FrameScope(const FrameScope&) = delete;
    FrameScope& operator=(const FrameScope&) = delete;
    const bool entered;
};

// Breakpoint edits from the GUI thread; the emulator tests breakpoints only inside
// frames, so these never race with the test.
void SetBreakpoint(u16 address, u8 flag);
void SetBreakpointCondition(u16 address, std::string condition);

// The number of set breakpoint flags, so that the frame loop can tell in O(1) whether
// a frame needs the per-instruction test. SetBreakpoint keeps it; code that writes
// CPC::Breakpoint directly (only while no emulator thread runs a frame: settings,
// a paused machine) leaves it to RecountBreakpoints, which the emulator thread calls
// whenever it starts or resumes.
int BreakpointCount();
void RecountBreakpoints();

// The finished picture. The emulator thread goes on drawing the next frame into
// CPC::screen at once, so readers take this copy instead.
class FrameHandoff {
public:
    // Emulator side, after a frame: copies the picture (skipped when a reader holds
    // it and `wait` is false). Returns true when the reader should be told: a new
    // picture was stored and the previous one has been taken.
    bool Publish(const ScreenBuffer& screen, bool wait);

    // Reader side: a locked view of the last finished picture, valid while the view
    // lives. Taking it marks the picture consumed, so the next Publish notifies again.
    class View {
    public:
        explicit View(FrameHandoff& h) : lock_(h.mutex_), screen_(h.screen_) { h.pending_.store(false); }
        const ScreenBuffer& screen() const { return screen_; }

    private:
        std::unique_lock<std::mutex> lock_;
        const ScreenBuffer& screen_;
    };
    View Read() { return View(*this); }
    // The same without a view object: Lock returns the picture and marks it
    // consumed; Unlock ends the read.
    const ScreenBuffer& Lock() {
        mutex_.lock();
        pending_.store(false);
        return screen_;
    }
    void Unlock() { mutex_.unlock(); }

    // Forgets an unconsumed notification (when a new thread run starts).
    void Clear() { pending_.store(false); }
    bool Pending() const { return pending_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> pending_{false};
    ScreenBuffer screen_;
};

// The frame's samples, moved out of CPC::psg at the frame end so that the sound
// thread can work on them while the emulator already computes the next frame.
class SampleHandoff {
public:
    static constexpr int kCapacity = 8192;

    // Emulator side: appends psg's samples and empties psg.samples, and records
    // whether the drive motor runs. What does not fit (no consumer for a long time)
    // is dropped.
    void Publish(PSG& psg, bool motorOn);
    bool MotorOn() { return motorOn_.load(); }
    // Consumer side: moves up to `max` samples, oldest first, into out; returns the count.
    int Take(u8* out, int max);
    int Size();
    void Clear();

private:
    std::mutex mutex_;
    int count_ = 0;
    std::atomic<bool> motorOn_{false};
    u8 buffer_[kCapacity] = {};
};

extern FrameHandoff finishedFrame;
extern SampleHandoff frameSamples;

}  // namespace CPC
