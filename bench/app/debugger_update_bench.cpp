// GUI-thread cost of one debugger refresh (the whole 64 KiB listing, the memory grid,
// the panels and the stack) on a CPC6128 booted to its Ready prompt: alone, and with
// the repaint that follows it. Run under a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <unistd.h>

#include "cpc.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "tick.h"

namespace {
std::atomic<long> allocations{0};
std::atomic<long> allocatedBytes{0};

Debugger* BootedDebugger() {
    static Debugger* debugger = []() -> Debugger* {
        dataDir = VELMORA_FIRMWARE_DIR;
        CPC::cpcType = CPC6128;
        if (!CPC::Init()) return nullptr;
        CPC::Reset();
        for (int i = 0; i < 150; ++i) CPC::RunFrame(nullptr);
        EmulatorThread::running.exchange(false);  // stopped, as at a pause
        auto* d = new Debugger;
        d->show();
        if (!QTest::qWaitForWindowExposed(d)) std::fprintf(stderr, "the debugger did not show\n");
        d->Update();
        QApplication::processEvents();
        return d;
    }();
    return debugger;
}
}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(long(n), std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

static void BM_DebuggerUpdate(benchmark::State& state) {
    Debugger* d = BootedDebugger();
    if (!d) {
        state.SkipWithError("the CPC6128 firmware is missing");
        return;
    }
    const bool paint = state.range(0) != 0;
    const long before = allocations.load(), bytesBefore = allocatedBytes.load();
    for (auto _ : state) {
        d->Update();
        if (paint) QApplication::processEvents();
        benchmark::ClobberMemory();
    }
    const double n = double(state.iterations());
    state.counters["rows"] = double(d->lines.size());
    qsizetype chars = 0;
    for (const QString& line : d->lines) chars += line.size();
    state.counters["listing_KiB"] = double(chars * 2 + d->lines.size() * qsizetype(sizeof(QString))) / 1024.0;
    // Only operator new is counted (the strings of the decoder); Qt's own string data
    // is in listing_KiB, and the whole process in rss_MiB.
    state.counters["new_calls_per_update"] = double(allocations.load() - before) / n;
    state.counters["new_KiB_per_update"] = double(allocatedBytes.load() - bytesBefore) / n / 1024.0;
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    state.counters["rss_MiB"] = double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DebuggerUpdate)->ArgName("paint")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
