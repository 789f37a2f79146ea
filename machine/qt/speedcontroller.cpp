#include "speedcontroller.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <thread>

std::atomic<int> SpeedController::targetTime{SpeedController::kNominal};
int SpeedController::speedMode = 0;
std::atomic<bool> SpeedController::unlocked{false};
i64 SpeedController::t = 0;
i64 SpeedController::lastT = 0;
i64 SpeedController::elapsed = 0;
std::atomic<i64> SpeedController::lastElapsed{0};

i64 SpeedController::Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return i64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

namespace {

// How late the sleep's wake-ups have been over the last five seconds or so, us: the
// sleep ends that much (and a guard) before the frame end, so a machine whose
// wake-ups are now and then slow yields longer, and a quiet one hardly at all.
class WakeLateness {
public:
    void Add(i64 us) {
        recent_[next_] = us;
        next_ = (next_ + 1) % kFrames;
    }
    i64 Max() const { return *std::max_element(recent_, recent_ + kFrames); }

private:
    static constexpr int kFrames = 256;
    i64 recent_[kFrames] = {1000};  // cautious until the first wake-ups are seen
    int next_ = 0;
};
WakeLateness wakeLateness;
constexpr i64 kWakeGuard = 200;   // us of yielding beyond what the wake-ups needed
constexpr i64 kMaxMargin = 2000;  // us

void SleepUntil(i64 us) {
    const timespec at{time_t(us / 1000000), long(us % 1000000) * 1000};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

}  // namespace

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
        lastT = t;
        return;
    }
    // The sleep aims at an absolute time on the clock the period is measured on, as
    // close to the end as its wake-ups allow; only the rest is spent yielding.
    const i64 wake = lastT + period - std::min(wakeLateness.Max() + kWakeGuard, kMaxMargin);
    if (wake > t) {
        SleepUntil(wake);
        wakeLateness.Add(Now() - wake);
    }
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
