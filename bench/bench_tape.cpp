// Tape player speed (one emulated second per iteration) and the memory a long WAV
// recording takes.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tape.h"

namespace {

std::vector<u8> ToneCdt() {
    // A long turbo block of mixed bits at the firmware's usual speed.
    std::vector<u8> b{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    auto w = [&](u32 v) {
        b.push_back(u8(v));
        b.push_back(u8(v >> 8));
    };
    const u32 length = 200000;
    b.push_back(0x11);
    // The order is fixed by the block layout: pilot pulse, two sync pulses, zero-bit pulse,
    // one-bit pulse, and last the number of pilot pulses.
    for (u32 v : {2333u, 1167u, 1167u, 1167u, 2333u, 4096u}) w(v);
    b.push_back(8);
    w(1000);
    // The length field has three bytes: w stores the lower 16 bits and the next push the rest, so
    // 200000 = 0x030D40 becomes 40 0D 03.
    w(length);
    b.push_back(u8(length >> 16));
    // Because 37 is odd, every run of 256 bytes holds each byte value once, which gives equally
    // many zero and one bits.
    for (u32 i = 0; i < length; ++i) b.push_back(u8(i * 37));
    return b;
}

// Builds a 44-byte header followed by 16-bit stereo frames. With seconds = 0 only the header
// remains, which BM_LoadOneHourWav uses as its template.
std::vector<u8> Wav(u32 seconds) {
    const u32 frames = seconds * 44100, dataSize = frames * 4;
    std::vector<u8> b;
    auto put = [&](u32 v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(u8(v >> (8 * i)));
    };
    for (char c : std::string("RIFF")) b.push_back(u8(c));
    // The RIFF size leaves out the first eight bytes of the file, hence 36 and not 44.
    put(36 + dataSize, 4);
    for (char c : std::string("WAVEfmt ")) b.push_back(u8(c));
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    for (char c : std::string("data")) b.push_back(u8(c));
    put(dataSize, 4);
    // Each 4-byte word is one frame: the left sample is 20000 or, as 0xB1E0, -20000, and the right
    // one is 0. A level lasts 15 frames, so the tone is 44100 / 30 = 1470 Hz.
    for (u32 i = 0; i < frames; ++i) put((i / 15) % 2 ? 0x4E20 : 0xB1E0, 4);
    return b;
}

void BM_CdtSecond(benchmark::State& state) {
    const std::vector<u8> image = ToneCdt();
    Tape t;
    t.LoadImage(image.data(), image.size(), false);
    t.motor = 1;
    for (auto _ : state) {
        // When no tape is active any more, the image is loaded again and the motor switched back
        // on, so the steps below keep measuring playback. This reload counts in the measured time.
        if (t.mode == TapeMode::None) t.LoadImage(image.data(), image.size(), false), t.motor = 1;
        for (int i = 0; i < 1000000; ++i) t.Step();
        benchmark::DoNotOptimize(t.level);
    }
}
BENCHMARK(BM_CdtSecond)->Unit(benchmark::kMillisecond);

void BM_WavSecond(benchmark::State& state) {
    // A minute of sound lasts for about sixty iterations, so longer runs depend on the reload in
    // the loop.
    const std::vector<u8> image = Wav(60);
    Tape t;
    t.LoadImage(image.data(), image.size(), true);
    t.motor = 1;
    for (auto _ : state) {
        if (t.mode == TapeMode::None) t.Rewind(), t.LoadImage(image.data(), image.size(), true), t.motor = 1;
        for (int i = 0; i < 1000000; ++i) t.Step();
        benchmark::DoNotOptimize(t.level);
    }
}
BENCHMARK(BM_WavSecond)->Unit(benchmark::kMillisecond);

// Loads a one-hour 44.1 kHz 16-bit stereo WAV file (sparse on disc) and reports the
// growth of the peak resident size, which is the whole file: it is held in memory.
void BM_LoadOneHourWav(benchmark::State& state) {
    // That is 635,040,000 bytes, about 606 MiB.
    const u64 dataSize = u64(3600) * 44100 * 4;
    const std::string path = "/tmp/velmora-bench-" + std::to_string(getpid()) + ".wav";
    std::vector<u8> header = Wav(0);
    const u32 riff = u32(36 + dataSize);
    // Wav(0) left both sizes describing an empty recording. The RIFF size at offset 4 and the data
    // size at offset 40 are overwritten, low byte first, to match the file's final length.
    for (int i = 0; i < 4; ++i) header[4 + i] = u8(riff >> (8 * i)), header[40 + i] = u8(dataSize >> (8 * i));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        state.SkipWithError("cannot write the temporary file");
        return;
    }
    std::fwrite(header.data(), 1, header.size(), f);
    std::fclose(f);
    // Growing the file after the header is written and closed adds a hole that reads as zeros,
    // that is, as silence, without writing the samples.
    if (truncate(path.c_str(), off_t(header.size() + dataSize)) != 0) {
        std::remove(path.c_str());
        state.SkipWithError("cannot size the temporary file");
        return;
    }
    // ru_maxrss is a high-water mark that never falls, so only growth beyond the peak of the
    // benchmarks run before shows up. Linux gives it in KiB, hence the division by 1024 below.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        Tape t;
        std::string error;
        if (!t.Load(path, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(t.buffer);
    }
    getrusage(RUSAGE_SELF, &after);
    std::remove(path.c_str());
    state.counters["fileMiB"] = double(header.size() + dataSize) / (1024.0 * 1024.0);
    state.counters["peakGrowthMiB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
// A single iteration is enough, as repeated loads of the same size need not raise the peak again.
BENCHMARK(BM_LoadOneHourWav)->Iterations(1)->Unit(benchmark::kMillisecond);

// Files that are no tape are refused from their first bytes: a sparse file of zeros
// of the given size is refused without being read, so time and peak growth stay small
// whatever the size.
void BM_RefuseHugeFile(benchmark::State& state, const char* extension, u64 size) {
    const std::string path = "/tmp/velmora-bench-refuse-" + std::to_string(getpid()) + extension;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        state.SkipWithError("cannot write the temporary file");
        return;
    }
    std::fclose(f);
    if (truncate(path.c_str(), off_t(size)) != 0) {
        std::remove(path.c_str());
        state.SkipWithError("cannot size the temporary file");
        return;
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        Tape t;
        std::string error;
        // Success is the error here: a file of zeros has neither the ZXTape! nor the RIFF
        // signature.
        if (t.Load(path, &error)) state.SkipWithError("a file of zeros was taken as a tape");
        benchmark::DoNotOptimize(t.buffer);
    }
    getrusage(RUSAGE_SELF, &after);
    std::remove(path.c_str());
    state.counters["fileMiB"] = double(size) / (1024.0 * 1024.0);
    state.counters["peakGrowthMiB"] = double(after.ru_maxrss - before.ru_maxrss) / 1024.0;
}
// 2 GiB is one byte more than a signed 32-bit size can hold.
BENCHMARK_CAPTURE(BM_RefuseHugeFile, cdt_2GiB, ".cdt", 2ull << 30)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RefuseHugeFile, wav_1GiB, ".wav", 1ull << 30)->Unit(benchmark::kMicrosecond);
// 5 GiB does not fit in an unsigned 32-bit size either.
BENCHMARK_CAPTURE(BM_RefuseHugeFile, wav_5GiB, ".wav", 5ull << 30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
