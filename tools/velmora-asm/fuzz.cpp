// libFuzzer entry over the assembler engine (built only with Clang).
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velmoraAsmFuzzOne(data, size);
    return 0;
}
