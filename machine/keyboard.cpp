/*
 * Turns host key events into bits of the CPC key matrix. KeyEvent finds a line and a bit, either
 * from the joystick cases or from the translation table, and then changes that single bit under
 * the mutex. Reset sets all bits, which means no key is down.
 */
#include "keyboard.h"

#include <cstring>

// US-layout X11 keycodes to the CPC matrix: line + 10 * bit, 255 for no key.
u8 Keyboard::translation[128] = {
     28,   8,  18,  17,   7,  16,   6,  15,   5,  14,   4,  13,   3,  79,  48,  38,  // keycodes 9-24
     37,  27,  26,  36,  35,  25,  34,  24,  33,  23,  12,  22,  72,  58,  47,  57,  // keycodes 25-40
     56,  46,  45,  55,  54,  44,  53,  43,  62,  52,  32,  78,  77,  67,  76,  66,  // keycodes 41-56
     65,  64,  74,  73,  63,  62, 255,  11,  75,  68, 255, 255, 255, 255, 255, 255,  // keycodes 57-72
    255, 255, 255, 255, 255, 255,  21,  31,  30, 255,  42,  41,  40, 255,  51,  61,  // keycodes 73-88
     50,  71,  70, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  60,  // keycodes 89-104
    255, 255, 255, 255, 255, 255,   0, 255,   1,  10, 255,  20, 255, 255,   2, 255,  // keycodes 105-120
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  // keycodes 121-136
};

std::atomic<bool> Keyboard::joystickEmulation{false};

void Keyboard::Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(matrix, 0xFF, sizeof matrix);
}

void Keyboard::KeyEvent(int keycode, bool released) {
    // Keeps keycode - 9 within the 128 table entries, 0 to 127.
    if (keycode < 9 || keycode > 136) return;
    int line, bit;
    int joystickBit = -1;
    if (joystickEmulation) {
        switch (keycode) {
            case 111: joystickBit = 0; break;  // Up
            case 116: joystickBit = 1; break;  // Down
            case 113: joystickBit = 2; break;  // Left
            case 114: joystickBit = 3; break;  // Right
            case 37: joystickBit = 4; break;   // Control_L: fire 1
            case 50: joystickBit = 5; break;   // Shift_L: fire 2
            default: break;
        }
    }
    if (joystickBit >= 0) {
        line = 9;
        bit = joystickBit;
    } else {
        u8 v = translation[keycode - 9];
        if (v > 79) return;
        line = v % 10;
        bit = v / 10;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (released)
        matrix[line] |= u8(1 << bit);
    else
        matrix[line] &= u8(~(1 << bit));
}
