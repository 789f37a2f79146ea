#include "machine_link.h"

namespace MachineLink {

void KeyEvent(int keycode, bool released) {
    if (keycode < 9 || keycode > 136) return;
    CPC::keyboard.KeyEvent(keycode, released);
}

// Read by KeyEvent; atomic, so that it may be changed from any thread.
void SetJoystickEmulation(bool on) { Keyboard::joystickEmulation.exchange(on); }
// The key table is read on the GUI thread only (by KeyEvent); a plain store.
void SetRightShiftAsBackslash(bool on) { Keyboard::translation[53] = on ? 62 : 52; }

// Read by the emulator thread for every sound sample.
void SetTapeSound(bool on) { CPC::tape.soundEnabled.exchange(on ? 1 : 0); }

bool DriveBusy() { return CPC::fdc.phase.load() != FDCPhase::Command; }

// Plain reads while the emulator runs: a value one step old shifts the figure by a frame.
bool TapePercent(int* percent) {
    const Tape& t = CPC::tape;
    if (t.mode == TapeMode::WAV && t.wavDataStart < t.size) {
        const u64 played = t.wavPosition > t.wavDataStart ? t.wavPosition - t.wavDataStart : 0;
        *percent = int(played * 100 / (t.size - t.wavDataStart));
        return true;
    }
    if (t.mode == TapeMode::CDT && t.size != 0) {
        *percent = int(u64(t.cdt.position) * 100 / t.size);
        return true;
    }
    return false;
}

}  // namespace MachineLink
