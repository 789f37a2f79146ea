#pragma once
// Puts an image of any content into a drive and drives every look-up and a script
// of controller commands over it; used by the fuzz-style test and the fuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fdc.h"

namespace exercise {

// Runs the controller until it wants the CPU again; bounded, seeks excepted.
inline void Settle(FDC& fdc) {
    for (int n = 0; fdc.executing && n < 300; ++n) fdc.ProcessExecution();
}

inline void Send(FDC& fdc, std::initializer_list<u8> bytes) {
    for (u8 b : bytes) {
        if (fdc.phase != FDCPhase::Command) return;
        fdc.WriteData(b);
        Settle(fdc);
    }
}

// Reads or writes the transfer phase out, then the results.
inline unsigned Drain(FDC& fdc, bool write, u8 fill) {
    unsigned sum = 0;
    for (int n = 0; n < 20000 && fdc.phase != FDCPhase::Command; ++n) {
        if (fdc.phase == FDCPhase::Transfer && write && fdc.DIO == 0)
            fdc.WriteData(fill);
        else
            sum += fdc.ReadData();
        Settle(fdc);
    }
    if (fdc.phase != FDCPhase::Command) fdc.Reset();
    return sum;
}

inline unsigned Run(const u8* bytes, size_t size) {
    FDC fdc;
    fdc.Reset();
    FloppyDrive& d = fdc.drive[0];
    if (!d.InsertImage(bytes, size, "")) return 0;
    unsigned sum = 0;
    int tracks = std::min<int>(d.dsk.tracks + 1, 42), sides = std::min<int>(d.dsk.sides + 1, 3);
    for (int t = 0; t < tracks; ++t)
        for (int h = 0; h < sides; ++h) {
            for (int r : {0x00, 0x01, 0x02, 0x41, 0xC1, 0xC2, 0xC9, 0xFE, 0xFF}) {
                SectorInfo s = d.GetSectorInfo(u8(t), u8(h), u8(r));
                if (s.copies) sum += s.data[s.copies - 1][0] + s.entry[7];
            }
            for (int r : {0x01, 0x41, 0xC2}) {
                int n = 0;
                if (u8* p = d.GetSectorDataById(u8(t), u8(h), u8(r), &n)) sum += p[n - 1];
            }
            for (int n = 0; n < 12; ++n) {
                SectorInfo s = d.dsk.GetPhysicalSectorInfo(u8(t), u8(h), u8(n));
                if (s.R < 254) sum += s.data[0][0] + s.entry[7];
            }
        }

    // A scripted read of every track, then a write and a format of each.
    int scripted = std::min<int>(d.dsk.tracks, 6), scriptedSides = std::min<int>(d.dsk.sides, 2);
    for (int t = 0; t < scripted; ++t)
        for (int h = 0; h < scriptedSides; ++h) {
            u8 uh = u8(h << 2);
            SectorInfo first = d.dsk.GetPhysicalSectorInfo(u8(t), u8(h), 0);
            u8 r = first.R < 254 ? first.R : 0xC1;
            Send(fdc, {0x42, uh, u8(t), u8(h), r, 1, 9, 0x2A, 0xFF});
            sum += Drain(fdc, false, 0);
            Send(fdc, {0x46, uh, u8(t), u8(h), r, 1, u8(r + 3), 0x2A, 0xFF});
            sum += Drain(fdc, false, 0);
            Send(fdc, {0x0A, uh});
            sum += Drain(fdc, false, 0);
            Send(fdc, {0x11, uh, u8(t), u8(h), r, 1, u8(r + 1), 0x2A, 1});
            sum += Drain(fdc, true, 0xFF);
            Send(fdc, {0x45, uh, u8(t), u8(h), r, 1, r, 0x2A, 0xFF});
            sum += Drain(fdc, true, 0x5A);
            for (u8 n : {u8(1), u8(2)}) {
                fdc.C = u8(t);
                Send(fdc, {0x4D, uh, n, 2, 0x52, 0xE5});
                for (u8 id : {u8(t), u8(h), u8(0xC1), n, u8(t), u8(h), u8(0xC2), n}) {
                    if (fdc.phase != FDCPhase::Transfer) break;
                    fdc.WriteData(id);
                    Settle(fdc);
                }
                sum += Drain(fdc, false, 0);
            }
            Send(fdc, {0x46, uh, u8(t), u8(h), 0xC1, 2, 0xC2, 0x2A, 0xFF});
            sum += Drain(fdc, false, 0);
        }
    d.dirty = 0;
    return sum;
}

}  // namespace exercise
