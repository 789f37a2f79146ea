// The disassembler: the whole 64 KiB address space line by line, as the debugger's
// listing decodes it on every refresh.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "disassembler.h"

namespace {

struct Space {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
    const uint8_t* pages[4];
    explicit Space(unsigned seed) {
        std::mt19937 rng(seed);
        for (auto& b : bytes) b = uint8_t(rng());
        for (int i = 0; i < 4; ++i) pages[i] = bytes.data() + i * 0x4000;
    }
};

// Through the cursor, as the listing does: readNext, then decodeMain.
void BM_DisassembleWholeSpace(benchmark::State& state) {
    Space space(7);
    for (int a = 0xBB00; a < 0xBE00; a += 3) addLabel(uint16_t(a), "FirmwareEntry");
    long lines = 0;
    for (auto _ : state) {
        Disassembler::addr = 0;
        while (Disassembler::addr <= 0xFFFF) {
            State s;
            s.pages = space.pages;
            s.opcode = readNext(s);
            decodeMain(s);
            benchmark::DoNotOptimize(s.mnemonic.data());
            ++lines;
        }
    }
    state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    labels.clear();
}
BENCHMARK(BM_DisassembleWholeSpace)->Unit(benchmark::kMillisecond);

// The worst case for prefix chains: 64 KiB of DD.
void BM_DisassemblePrefixChains(benchmark::State& state) {
    Space space(7);
    std::fill(space.bytes.begin(), space.bytes.end(), 0xDD);
    for (auto _ : state) {
        for (int a = 0; a <= 0xFFFF;) {
            Instruction i = decodeAt(uint16_t(a), space.pages);
            benchmark::DoNotOptimize(i.mnemonic.data());
            a += i.length;
        }
    }
}
BENCHMARK(BM_DisassemblePrefixChains)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
