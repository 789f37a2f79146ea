/*
 * Holds the emulation to a frame period and steers it by the audio ring's fill. FrameEnd first
 * picks the period from the fill, then waits until that much time has passed since lastT, so a new
 * period already applies to the frame just ending.
 */
#include "speedcontroller.h"

#include <chrono>
#include <thread>

std::atomic<int> SpeedController::targetTime{SpeedController::kNominal};
int SpeedController::speedMode = 0;
std::atomic<bool> SpeedController::unlocked{false};
i64 SpeedController::t = 0;
i64 SpeedController::lastT = 0;
i64 SpeedController::elapsed = 0;
std::atomic<i64> SpeedController::lastElapsed{0};

i64 SpeedController::Now() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The gap between the thresholds stops the period from flipping at every frame: a fill of 4001
// selects 20100 us, and 20000 returns only when a reading lands in 3401 to 3599.
void SpeedController::UpdateSpeedMode(long fill) {
    if (speedMode == 0) {
        if (fill > 4000) {
            speedMode = 1;
            targetTime.exchange(kSlow);
        } else if (fill <= 2999) {
            speedMode = 2;
            targetTime.exchange(kFast);
        }
    } else if (fill >= 3401 && fill <= 3599) {
        speedMode = 0;
        targetTime.exchange(kNominal);
    }
}

void SpeedController::WaitForFrameEnd() {
    t = Now();
    elapsed = t - lastT;
    lastElapsed.exchange(elapsed);
    const i64 period = targetTime.load();
    if (unlocked.load() || elapsed >= period) {
        // Timing restarts from now, so a late frame is not made up for by shorter ones.
        lastT = t;
        return;
    }
    // Sleeping is imprecise by up to about a millisecond; the rest is spent yielding.
    constexpr i64 kSpinMargin = 1500;
    i64 remaining = period - elapsed;
    // With 12000 of 20000 us elapsed, this sleeps 6500 us and leaves 1500 for the loop.
    if (remaining > kSpinMargin) std::this_thread::sleep_for(std::chrono::microseconds(remaining - kSpinMargin));
    for (;;) {
        t = Now();
        elapsed = t - lastT;
        if (elapsed >= period) break;
        std::this_thread::yield();
    }
    lastT = t;
}

void SpeedController::FrameEnd(long fill) {
    UpdateSpeedMode(fill);
    WaitForFrameEnd();
}

void SpeedController::Reset() {
    speedMode = 0;
    targetTime.exchange(kNominal);
    t = lastT = Now();
    elapsed = 0;
    lastElapsed.exchange(0);
}
