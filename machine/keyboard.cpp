#include "keyboard.h"

#include <cstring>

void Keyboard::Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    std::memset(matrix, 0xFF, sizeof matrix);
}
