#pragma once
#include "types.h"

// CDT/TZX block state of the tape player.
struct CDT {
    u8 lastByteBits = 8;
};

enum class TapeMode : int { None = 0, WAV = 1, CDT = 3 };

// The tape player (CPC::tape); never touched by a machine reset.
struct Tape {
    u8 motor = 0;
    u8 level = 0;
    TapeMode mode = TapeMode::None;
    u8 soundEnabled = 1;
    int wavStepPeriod = 20;
    int wavFrameSize = 1;
    u32 wavDataStart = 44;
    CDT cdt;

    // Once per microsecond from the master tick.
    void Step();
};
