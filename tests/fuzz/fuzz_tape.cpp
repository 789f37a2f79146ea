// Input: one byte choosing the format (bit 0 set: WAV), then the image.
#include <cstddef>
#include <cstdint>

#include "tape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool wav = data[0] & 1;
    const bool rewind = data[0] & 2;
    Tape t;
    if (!t.LoadImage(data + 1, size - 1, wav)) {
        if (t.buffer || t.mode != TapeMode::None) __builtin_trap();
        return 0;
    }
    t.motor = 1;
    // Long holds are skipped so that each step runs the player: 100,000 steps are
    // at least two seconds of tape.
    for (int i = 0; i < 100000 && t.mode != TapeMode::None; ++i) {
        if (t.mode == TapeMode::WAV) {
            t.tickCounter = uint16_t(t.wavStepPeriod - 1);
            t.Step();
            if (t.wavPosition > t.size + uint64_t(t.wavFrameSize)) __builtin_trap();
        } else {
            t.cdt.pulseCounter = 0;
            for (int k = 0; k < 20; ++k) t.Step();
        }
        if (t.level > 1) __builtin_trap();
        if (rewind && i == 5000) t.Rewind();
    }
    // And a stretch in real time.
    for (int i = 0; i < 20000; ++i) t.Step();
    return 0;
}
