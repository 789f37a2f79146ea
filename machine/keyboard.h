#pragma once
#include <atomic>
#include <mutex>

#include "types.h"

// The keyboard matrix (CPC::keyboard). A bit is 0 while its key is down.
struct Keyboard {
    u8 selectedLine = 0;
    u8 matrix[10] = {};
    std::mutex mutex;  // between KeyEvent (GUI thread) and the PPI's read

    // Host keycode - 9 (X11 keycodes 9 to 136) to line + 10 * bit; above 79: no key.
    static u8 translation[128];
    static std::atomic<bool> joystickEmulation;

    void Reset();
    // One host key press or release; keycodes outside 9..136 are ignored.
    void KeyEvent(int keycode, bool released);
};
