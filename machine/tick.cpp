#include "tick.h"

#include "cpc.h"

namespace CPC {

// Placeholder until the video timing is in: a frame is 19,968 us of ticks.
void Tick() {
    ++tick;
    static u32 ticksInFrame = 0;
    if (++ticksInFrame >= 19968u * 16u) {
        ticksInFrame = 0;
        screen.frameComplete = 1;
    }
}

bool RunFrame(bool (*atBoundary)()) {
    screen.frameComplete = 0;
    while (!screen.frameComplete) {
        Tick();
        if (atBoundary && z80.instructionBoundary && (tick & 3) == 0 && atBoundary()) return false;
    }
    return true;
}

}  // namespace CPC
