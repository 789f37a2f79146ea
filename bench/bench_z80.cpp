// CPU-only speed: T-states per second through the per-T-state calls of the master tick,
// for a run of NOPs and for a loop of mixed instructions, with /WAIT always released
// (a plain Z80) and on the CPC's one-in-four pattern.
#include <benchmark/benchmark.h>

#include <cstring>

#include "cpc.h"
#include "z80.h"

namespace {

u8 block[4][16384];

const u8 kMixed[] = {
    0x31, 0x00, 0x80,        // 0000 LD SP,8000
    0x21, 0x00, 0x40,        // 0003 LD HL,4000
    0x11, 0x00, 0x50,        // 0006 LD DE,5000
    0x01, 0x10, 0x00,        // 0009 LD BC,0010
    0xED, 0xB0,              // 000C LDIR
    0x3E, 0x12,              // 000E LD A,12
    0x06, 0x08,              // 0010 LD B,8
    0x80,                    // 0012 ADD A,B
    0xCB, 0x27,              // 0013 SLA A
    0xDD, 0x21, 0x00, 0x60,  // 0015 LD IX,6000
    0xDD, 0x77, 0x05,        // 0019 LD (IX+5),A
    0xDD, 0x34, 0x05,        // 001C INC (IX+5)
    0xC5,                    // 001F PUSH BC
    0xC1,                    // 0020 POP BC
    0xCD, 0x30, 0x00,        // 0021 CALL 0030
    0x10, 0xEC,              // 0024 DJNZ 0012
    0xC3, 0x03, 0x00,        // 0026 JP 0003
    0, 0, 0, 0, 0, 0, 0,     // 0029
    0x23,                    // 0030 INC HL
    0x2B,                    // 0031 DEC HL
    0xED, 0x52,              // 0032 SBC HL,DE
    0xC9,                    // 0034 RET
};

void Prepare(bool mixed) {
    std::memset(block, 0, sizeof block);
    for (int i = 0; i < 4; ++i) CPC::memPage[i] = CPC::RAM[i] = block[i];
    if (mixed) std::memcpy(block[0], kMixed, sizeof kMixed);
    CPC::z80.Reset();
}

void RunCpu(benchmark::State& state, bool mixed, bool cpcPattern) {
    Prepare(mixed);
    Z80& z = CPC::z80;
    constexpr u32 kTStates = 4000000;  // one emulated second
    u64 total = 0;
    for (auto _ : state) {
        for (u32 t = 0; t < kTStates; ++t) {
            z.WAIT = cpcPattern ? ((t & 3) == 1) : 1;
            z.instructionBoundary = 0;
            z.RunTCycle();
            if (z.mCycleDone) z.RunMCycle();
            z.Clock2();
        }
        total += kTStates;
        benchmark::DoNotOptimize(z.PC);
    }
    state.SetItemsProcessed(i64(total));
    state.counters["TStatesPerSec"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(double(total) / 4e6, benchmark::Counter::kIsRate);
}

void BM_NopLoopPlain(benchmark::State& s) { RunCpu(s, false, false); }
void BM_NopLoopCpcPattern(benchmark::State& s) { RunCpu(s, false, true); }
void BM_MixedLoopPlain(benchmark::State& s) { RunCpu(s, true, false); }
void BM_MixedLoopCpcPattern(benchmark::State& s) { RunCpu(s, true, true); }

BENCHMARK(BM_NopLoopPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NopLoopCpcPattern)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedLoopPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedLoopCpcPattern)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
