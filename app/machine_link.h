#pragma once
// The few places where the window touches machine pieces whose shape may still
// change (keyboard statics, drive and tape progress, the finished-frame hand-off).
// Everything else uses the machine's records directly.
#include "cpc.h"

namespace MachineLink {

// One host key event for the emulated keyboard (keycode 9..136).
void KeyEvent(int keycode, bool released);
void SetJoystickEmulation(bool on);
// Right Shift as the CPC "\" key (true) or as SHIFT (false).
void SetRightShiftAsBackslash(bool on);
void SetTapeSound(bool on);
// True while a disc command executes, transfers or reports.
bool DriveBusy();
// Tape position in percent; false when the tape has no measurable length.
bool TapePercent(int* percent);

}  // namespace MachineLink
