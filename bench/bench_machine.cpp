// The whole machine at speed: a CPC6128 sitting at its Ready prompt, one frame per
// iteration. The "speed" counter is emulated seconds per wall second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "cpc.h"
#include "tick.h"

namespace {

bool BootTo6128Ready() {
    dataDir = VELMORA_FIRMWARE_DIR;
    CPC::cpcType = CPC6128;
    if (!CPC::Init()) {
        for (const auto& e : CPC::initErrors) std::fprintf(stderr, "%s\n", e.c_str());
        return false;
    }
    CPC::Reset();
    for (int i = 0; i < 150; ++i) CPC::RunFrame(nullptr);
    return true;
}

void BM_Frame6128AtReady(benchmark::State& state) {
    if (!BootTo6128Ready()) {
        state.SkipWithError("the CPC6128 firmware is missing");
        return;
    }
    u64 tStates = 0;
    for (auto _ : state) {
        u32 before = CPC::z80.tStates;
        CPC::RunFrame(nullptr);
        CPC::psg.sampleCount = 0;  // as the sound thread does
        tStates += u32(CPC::z80.tStates - before);
    }
    state.counters["speed"] = benchmark::Counter(double(tStates) / 4e6, benchmark::Counter::kIsRate);
    CPC::Finalize();
}
BENCHMARK(BM_Frame6128AtReady)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
