#include "machine_link.h"

#include <atomic>

namespace {

template <class T>
void StoreFlag(T& field, bool value) {
    if constexpr (requires { field.exchange(value); })
        field.exchange(value);
    else
        field = value;
}

template <class K>
void KeyEventOf(K& keyboard, int keycode, bool released) {
    if constexpr (requires { keyboard.KeyEvent(keycode, released); }) keyboard.KeyEvent(keycode, released);
}

template <class K>
void JoystickOf(K& keyboard, bool on) {
    if constexpr (requires { keyboard.joystickEmulation; }) StoreFlag(keyboard.joystickEmulation, on);
}

template <class K>
void RightShiftOf(K& keyboard, bool on) {
    if constexpr (requires { keyboard.translation[53]; }) keyboard.translation[53] = on ? 62 : 52;
}

template <class T>
void TapeSoundOf(T& tape, bool on) {
    if constexpr (requires { tape.soundEnabled; }) StoreFlag(tape.soundEnabled, on);
}

}  // namespace

namespace MachineLink {

void KeyEvent(int keycode, bool released) {
    if (keycode < 9 || keycode > 136) return;
    KeyEventOf(CPC::keyboard, keycode, released);
}

void SetJoystickEmulation(bool on) { JoystickOf(CPC::keyboard, on); }
void SetRightShiftAsBackslash(bool on) { RightShiftOf(CPC::keyboard, on); }
void SetTapeSound(bool on) { TapeSoundOf(CPC::tape, on); }

bool DriveBusy() { return CPC::fdc.executing != 0; }

bool TapePercent(int*) { return false; }

}  // namespace MachineLink
