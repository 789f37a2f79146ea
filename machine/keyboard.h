#pragma once
#include <mutex>

#include "types.h"

// The keyboard matrix (CPC::keyboard). A bit is 0 while its key is down.
struct Keyboard {
    u8 selectedLine = 0;
    u8 matrix[10] = {};
    std::mutex mutex;

    void Reset();
};
