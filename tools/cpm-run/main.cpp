// cpm-run PROGRAM.COM: loads the program at 0100 into a flat 64 KiB, serves the console
// BDOS calls at 0005 (2: print E; 9: print the $-terminated string at DE; 0: end) and
// exits 0 when the program jumps to 0000.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cpc.h"
#include "safe_file.h"
#include "z80.h"

namespace {

constexpr u16 kLoad = 0x0100;
constexpr u16 kBdos = 0x0005;
constexpr u16 kBdosEntry = 0xFE00;  // top of the program area; a RET sits there
constexpr size_t kMaxSize = kBdosEntry - kLoad - 0x100;  // keep room for the stack

u8 block[4][16384];

u8& Mem(u16 a) { return block[a >> 14][a & 0x3FFF]; }

bool ReadProgram(const char* path, std::vector<u8>& out) {
    // Opened without blocking and checked before it is read: a FIFO or a device is refused.
    InputFile f(path);
    if (f.status() == InputFile::Status::CannotOpen) {
        std::fprintf(stderr, "cpm-run: cannot open %s: %s\n", path, std::strerror(f.error()));
        return false;
    }
    if (f.status() == InputFile::Status::NotRegular) {
        std::fprintf(stderr, "cpm-run: cannot read %s: not a regular file\n", path);
        return false;
    }
    if (f.size() > kMaxSize) {
        std::fprintf(stderr, "cpm-run: %s is too large (at most %zu bytes)\n", path, kMaxSize);
        return false;
    }
    out.resize(size_t(f.size()));
    const long long got = f.Read(out.data(), out.size());
    if (got < 0) {
        std::fprintf(stderr, "cpm-run: cannot read %s\n", path);
        return false;
    }
    out.resize(size_t(got));
    if (out.empty()) {
        std::fprintf(stderr, "cpm-run: %s is empty\n", path);
        return false;
    }
    return true;
}

// Returns false when the program asked to end (function 0).
bool Bdos(Z80& z) {
    switch (z.C) {
    case 0:
        return false;
    case 2:
        std::fputc(z.E, stdout);
        break;
    case 9: {
        u16 a = z.DE.get();
        for (int n = 0; n < 65536 && Mem(a) != '$'; ++n) std::fputc(Mem(a++), stdout);
        break;
    }
    default:
        break;  // other functions are not served
    }
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    if (argc != 2) {
        std::fprintf(stderr, "usage: cpm-run PROGRAM.COM\n");
        return 1;
    }
    std::vector<u8> program;
    if (!ReadProgram(argv[1], program)) return 1;

    for (int i = 0; i < 4; ++i) CPC::memPage[i] = CPC::RAM[i] = block[i];
    for (size_t i = 0; i < program.size(); ++i) Mem(u16(kLoad + i)) = program[i];
    Mem(0x0000) = 0x76;  // never run: a jump to 0000 ends the program first
    Mem(kBdos) = 0xC3;
    Mem(kBdos + 1) = u8(kBdosEntry);
    Mem(kBdos + 2) = u8(kBdosEntry >> 8);
    Mem(kBdosEntry) = 0xC9;
    // A RET from the program returns to 0000.
    Mem(kBdosEntry - 1) = 0;
    Mem(kBdosEntry - 2) = 0;

    Z80& z = CPC::z80;
    z.Reset();
    z.PC = kLoad;
    z.SP = kBdosEntry - 2;
    for (;;) {
        z.WAIT = 1;
        z.instructionBoundary = 0;
        z.RunTCycle();
        if (z.mCycleDone) z.RunMCycle();
        z.Clock2();
        if (!z.instructionBoundary) continue;
        if (z.PC == 0x0000) break;
        if (z.PC == kBdos && !Bdos(z)) break;
        if (z.halted && !z.IFF1) {
            std::fflush(stdout);
            std::fprintf(stderr, "cpm-run: the program halted at %04X with interrupts disabled\n", z.PC);
            return 3;
        }
    }
    std::fflush(stdout);
    return 0;
}
