#pragma once
#include "types.h"

namespace CPC {

// One 16 MHz master tick: the CPU every fourth tick, the CRTC, video fetch, tape and
// sound generator once per microsecond, one pixel per tick.
void Tick();

// Runs master ticks until the frame's picture is complete (returns true, with
// screen.frameComplete set) or until atBoundary, called at every instruction boundary
// just before the next T-state when it is non-null, returns true (returns false).
// Clears screen.frameComplete when it starts.
bool RunFrame(bool (*atBoundary)());

// Draws the pixels that the frame loop still owes for the current microsecond; the
// gate array's colour writes call it before they change a colour.
void FlushPixels();

}  // namespace CPC
