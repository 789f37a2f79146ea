// The floppy controller's cost per emulated T-state: idle against transferring
// sectors without a pause. The CPU side is modelled as a polling loop that talks
// to the ports every 32 T-states, as the firmware's sector loop roughly does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fdc.h"

namespace {

constexpr int kTStatesPerPoll = 32;

std::vector<u8> DataDisc() {
    const int tracks = 40, sectors = 9, trackSize = 256 + sectors * 512;
    // The whole image starts as 0xE5 filler; only the disc header and the track headers are then
    // cleared and filled in, which leaves the sector data as on a freshly formatted disc.
    std::vector<u8> image(256 + size_t(tracks) * trackSize, 0xE5);
    std::memset(image.data(), 0, 256);
    std::memcpy(image.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    image[0x30] = tracks;
    image[0x31] = 1;
    // The track size goes in low byte first: 256 + 9 * 512 = 4864 = 0x1300 gives 0x00, then 0x13.
    image[0x32] = u8(trackSize);
    image[0x33] = u8(trackSize >> 8);
    for (int t = 0; t < tracks; ++t) {
        u8* info = &image[256 + size_t(t) * trackSize];
        std::memset(info, 0, 256);
        std::memcpy(info, "Track-Info\r\n", 12);
        info[0x10] = u8(t);
        info[0x14] = 2;
        info[0x15] = sectors;
        for (int s = 0; s < sectors; ++s) {
            u8* e = info + 0x18 + 8 * s;
            e[0] = u8(t);
            e[2] = u8(0xC1 + s);
            e[3] = 2;
        }
    }
    return image;
}

// One CPU visit to the ports: keep a multi-sector read going forever.
void Poll(FDC& fdc, u8& track, u64& bytes) {
    u8 status = fdc.ReadStatus();
    // Bit 7 of the status says that the controller is ready to exchange a byte. Without it this
    // visit does nothing, and the next one comes 32 T-states later.
    if (!(status & 0x80)) return;
    // At most one data byte is taken per visit, while the result bytes below are drained in one
    // go, so that the next visit can start a new command.
    if (fdc.phase == FDCPhase::Transfer) {
        benchmark::DoNotOptimize(fdc.ReadData());
        ++bytes;
    } else if (fdc.phase == FDCPhase::Result) {
        while (fdc.phase == FDCPhase::Result) benchmark::DoNotOptimize(fdc.ReadData());
    } else {
        // C1 and C9 are the first and last sector IDs that DataDisc writes, and 2 is the size code
        // of its entries; they have to change together.
        for (u8 b : {u8(0x46), u8(0), track, u8(0), u8(0xC1), u8(2), u8(0xC9), u8(0x2A), u8(0xFF)}) fdc.WriteData(b);
        track = u8((track + 1) % 40);
    }
}

void BM_ControllerIdle(benchmark::State& state) {
    FDC fdc;
    fdc.Reset();
    u64 tStates = 0;
    for (auto _ : state) {
        // One iteration is 4000 T-states, a millisecond at 4 MHz, with 4000 / 32 = 125 status
        // reads. With no command sent, the rest of the loop is the test of the executing flag.
        for (int i = 0; i < 4000; ++i) {
            if (fdc.executing) fdc.ProcessExecution();
            if (i % kTStatesPerPoll == 0) benchmark::DoNotOptimize(fdc.ReadStatus());
        }
        tStates += 4000;
    }
    state.counters["T-states"] = benchmark::Counter(double(tStates), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ControllerIdle);

void BM_ControllerReadingSectors(benchmark::State& state) {
    FDC fdc;
    fdc.Reset();
    std::vector<u8> image = DataDisc();
    fdc.drive[0].InsertImage(image.data(), image.size(), "");
    // Track, controller and disc live outside the timed loop, so a transfer cut off at the end of
    // one iteration goes on in the next.
    u8 track = 0;
    u64 tStates = 0, bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < 4000; ++i) {
            if (fdc.executing) fdc.ProcessExecution();
            if (i % kTStatesPerPoll == 0) Poll(fdc, track, bytes);
        }
        tStates += 4000;
    }
    state.counters["T-states"] = benchmark::Counter(double(tStates), benchmark::Counter::kIsRate);
    state.counters["sector_bytes"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ControllerReadingSectors);

}  // namespace

BENCHMARK_MAIN();
