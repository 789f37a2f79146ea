#pragma once
#include <atomic>

#include "types.h"

// Frame pacing: waits out the frame period and nudges it so that the audio ring
// stays about half full.
class SpeedController {
public:
    static constexpr int kNominal = 20000;
    static constexpr int kSlow = 20100;
    static constexpr int kFast = 19900;

    static std::atomic<int> targetTime;  // frame period, us
    static int speedMode;                // 0 nominal, 1 slowing down, 2 speeding up
    static std::atomic<bool> unlocked;   // no pacing at all
    static i64 t;                        // clock at the frame end, then while waiting, us
    static i64 lastT;                    // when the previous frame period ended, us
    static i64 elapsed;
    static std::atomic<i64> lastElapsed;  // elapsed at the frame end before any wait

    // Monotonic time in microseconds: a step of the wall clock must not stall frames.
    static i64 Now();

    // Picks the frame period from the audio ring's fill (samples).
    static void UpdateSpeedMode(long fill);

    // Waits until the period that began at lastT is over (not when unlocked or
    // already late). Sleeps to just before the end, then yields for the last stretch.
    static void WaitForFrameEnd();

    // The frame end: UpdateSpeedMode, then WaitForFrameEnd.
    static void FrameEnd(long fill);

    // Start values (speed mode, period, clock readings); unlocked stays as it is.
    static void Reset();
};
