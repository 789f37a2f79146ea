#pragma once
#include "types.h"

// One sector of a track as the image describes it. In look-up results R = 255 means
// no such sector (or no such track or side, or an empty drive) and R = 254 a track
// that is not stored or an index past its sector count.
struct SectorInfo {
    u8 C = 0;
    u8 H = 0;
    u8 R = 255;
    u8 N = 0;
    u8 ST1 = 0;
    u8 ST2 = 0;
    u8 copies = 0;                            // 1 to 3 stored copies; 0 when absent
    u8* data[3] = {nullptr, nullptr, nullptr};  // each copy's data inside the image
    u8* entry = nullptr;                      // the 8-byte sector-info entry inside the image

    // The sector described by an 8-byte entry of a track-info block, with one copy.
    static SectorInfo FromEntry(u8* entry, u8* sectorData) {
        SectorInfo s;
        s.C = entry[0];
        s.H = entry[1];
        s.R = entry[2];
        s.N = entry[3];
        s.ST1 = entry[4];
        s.ST2 = entry[5];
        s.copies = 1;
        s.data[0] = sectorData;
        s.entry = entry;
        return s;
    }
};
