// Fuzz target: any text as a breakpoint condition. The check and the evaluation
// must agree (a text the check refuses always stops), the check must depend on the
// text alone, and nothing may read outside the text or the memory pages.
//
// Long run (Clang build): build/tests/fuzz/fuzz_bpexpr -max_total_time=600 tests/fuzz/corpus/fuzz_bpexpr
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bpexpr.h"
#include "cpc.h"

namespace {

// Four memory pages of a known pattern and some register values, set up once.
void SetUpMachine() {
    static std::vector<u8> pages(4 * CPC::kBlockSize);
    for (size_t i = 0; i < pages.size(); ++i) pages[i] = u8(i * 7 + (i >> 8));
    for (int p = 0; p < 4; ++p) CPC::memPage[p] = pages.data() + size_t(p) * CPC::kBlockSize;
    Z80& z = CPC::z80;
    z.A = 0x7F, z.B = 1, z.C = 2, z.H = 0x40, z.L = 0x10;
    z.PC = 0x1234, z.SP = 0xBFF0;
    z.flagZ = 1, z.flagC = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (SetUpMachine(), true);
    (void)ready;
    if (size > 4096) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string error = BpExpr::validate(text);
    const bool stops = BpExpr::eval(text);
    if (!error.empty() && !stops) __builtin_trap();
    if (BpExpr::validate(text) != error) __builtin_trap();
    return 0;
}
