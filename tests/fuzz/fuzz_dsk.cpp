// libFuzzer target: any bytes as a disc image, through the look-ups and a script
// of controller commands on every track.
#include <cstddef>
#include <cstdint>

#include "dsk_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise::Run(data, size);
    return 0;
}
