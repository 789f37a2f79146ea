#include "machine_link.h"

namespace MachineLink {

void KeyEvent(int keycode, bool released) {
    if (keycode < 9 || keycode > 136) return;
    CPC::keyboard.KeyEvent(keycode, released);
}

// The keyboard statics are read on the GUI thread only (by KeyEvent); plain stores.
void SetJoystickEmulation(bool on) { Keyboard::joystickEmulation = on; }
void SetRightShiftAsBackslash(bool on) { Keyboard::translation[53] = on ? 62 : 52; }

void SetTapeSound(bool on) { CPC::tape.soundEnabled = on; }

// Until the controller reports its phase, the execution phase lights the LED.
bool DriveBusy() { return CPC::fdc.executing != 0; }

// The tape player does not report its position yet.
bool TapePercent(int*) { return false; }

}  // namespace MachineLink
