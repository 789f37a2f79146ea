/*
 * Checks how the frame period follows the audio fill level and when the wait at a frame's end
 * returns. UpdateSpeedMode turns a fill into one of three periods and keeps it until the fill
 * reaches a middle band. WaitForFrameEnd measures from lastT and leaves the next frame's start
 * there. All of this state is static and outlives a test, so each test begins with Reset.
 */
#include "speedcontroller.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SpeedController, FrameLengthFollowsTheAudioFill) {
    struct Row {
        std::vector<long> fills;
        int period;
        int mode;
    };
    // The fills of a row are fed in order, since the result depends on the mode before. {4001,
    // 3600} stays in mode 1, while {4001, 3599} falls inside 3401 to 3599 and returns to 20000.
    const Row rows[] = {
        {{4001}, 20100, 1},
        {{4001, 3800}, 20100, 1},
        {{4001, 3600}, 20100, 1},
        {{4001, 3599}, 20000, 0},
        {{4001, 3500}, 20000, 0},
        {{4001, 3401}, 20000, 0},
        {{4001, 3400}, 20100, 1},
        {{4001, 2000}, 20100, 1},  // no jump from slow to fast
        {{2999}, 19900, 2},
        {{0}, 19900, 2},
        {{2999, 3000}, 19900, 2},
        {{2999, 5000}, 19900, 2},
        {{2999, 3401}, 20000, 0},
        {{2999, 3599}, 20000, 0},
        {{3000}, 20000, 0},
        {{4000}, 20000, 0},
        {{3000, 3500, 4000}, 20000, 0},
        {{4001, 3500, 2999}, 19900, 2},
    };
    for (const Row& r : rows) {
        SpeedController::Reset();
        for (long fill : r.fills) SpeedController::UpdateSpeedMode(fill);
        std::string what;
        for (long f : r.fills) what += std::to_string(f) + " ";
        EXPECT_EQ(SpeedController::targetTime.load(), r.period) << what;
        EXPECT_EQ(SpeedController::speedMode, r.mode) << what;
    }
    SpeedController::Reset();
}

TEST(SpeedController, UnlockedOrLateFramesDoNotWait) {
    SpeedController::Reset();
    SpeedController::unlocked = true;
    SpeedController::lastT = SpeedController::Now();
    SpeedController::WaitForFrameEnd();
    EXPECT_EQ(SpeedController::lastT, SpeedController::t);
    SpeedController::unlocked = false;

    // A frame that took longer than the period starts the next one at once.
    SpeedController::lastT = SpeedController::Now() - 50000;
    // The 50000 set above exceeds even the longest period, 20100, so no waiting time is left.
    SpeedController::WaitForFrameEnd();
    EXPECT_GE(SpeedController::lastElapsed.load(), 50000);
    EXPECT_EQ(SpeedController::lastT, SpeedController::t);
}

TEST(SpeedController, PacedWaitEndsAfterThePeriod) {
    SpeedController::Reset();
    SpeedController::unlocked = false;
    const i64 start = SpeedController::Now();
    SpeedController::lastT = start;
    SpeedController::WaitForFrameEnd();
    // Never early; how late it ends is the benchmark's business.
    EXPECT_GE(SpeedController::lastT - start, SpeedController::targetTime.load());
    EXPECT_GE(SpeedController::Now(), SpeedController::lastT);
}

}  // namespace
