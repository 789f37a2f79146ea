#pragma once
#include <cstring>
#include <vector>

#include "cpc.h"
#include "temp_dir.h"
#include "tick.h"

// A CPC6128 whose ROMs are all zeros: the CPU runs NOPs with interrupts off, so the
// devices can be watched without firmware.
struct BlankMachine {
    BlankMachine() {
        std::vector<unsigned char> zeros(16384, 0);
        for (const char* name : {"ROM/BIOS_6128.bin", "ROM/BASIC_6128.bin", "ROM/AMSDOS_6128.bin"}) dir.write(name, zeros);
        CPC::cpcType = CPC6128;
        dataDir = dir.str();
        CPC::Init();
        CPC::Reset();
        // A reset keeps the CPU's registers; start every machine from the same ones.
        Z80& z = CPC::z80;
        for (u8* r : {&z.A, &z.F, &z.B, &z.C, &z.D, &z.E, &z.H, &z.L, &z.IXH, &z.IXL, &z.IYH, &z.IYL, &z.A_, &z.F_,
                      &z.B_, &z.C_, &z.D_, &z.E_, &z.H_, &z.L_, &z.W, &z.Z, &z.flagS, &z.flagZ, &z.flagH, &z.flagPV,
                      &z.flagN, &z.flagC, &z.flag3, &z.flag5})
            *r = 0;
        CPC::tape.motor = CPC::tape.level = 0;
        std::memset(CPC::screen.pixels, 0, sizeof CPC::screen.pixels);  // a reset keeps them
    }
    ~BlankMachine() {
        CPC::Finalize();
        CPC::crtc.type = 0;
    }
    void Ticks(long n) {
        for (long i = 0; i < n; ++i) CPC::Tick();
    }
    void Microseconds(long n) { Ticks(16 * n); }
    TempDir dir;
};
