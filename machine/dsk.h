#pragma once
#include <optional>
#include <vector>

#include "floppy_sector.h"
#include "types.h"

// A parsed DSK image (standard "MV - CPC" or "EXTENDED"). Every pointer points into
// the drive's file buffer, which is never resized while it is held here.
struct DSK {
    using SideList = std::vector<std::optional<SectorInfo>>;  // indexed by slot

    u8* data = nullptr;
    u64 size = 0;
    u8 tracks = 0;
    u8 sides = 0;
    u16 trackSize = 0;
    bool extended = false;
    std::vector<std::vector<SideList>> sectors;  // [track][side][slot]

    static constexpr u64 kHeaderSize = 256;
    static constexpr u64 kTrackInfoSize = 256;
    static constexpr int kTableOffset = 0x34;
    // The extended track-size table ends with the disc header.
    static constexpr int kTableEntries = int(kHeaderSize) - kTableOffset;
    // The largest image the header can describe: every table entry at 255 x 256.
    static constexpr u64 kMaxImageSize = kHeaderSize + u64(kTableEntries) * 255 * 256;

    // Slot of a sector ID: ((R AND 0x3F) - 1) modulo 256.
    static int SlotOf(u8 R) { return u8((R & 0x3F) - 1); }

    // Reads the disc header of data/size (at least kHeaderSize bytes) and builds
    // the empty track and side lists.
    void Attach(u8* image, u64 imageSize);
    // Builds the sector lists from the track blocks.
    void ParseSectors(bool isExtended);
    // Files the sector into slot of (track, side); a slot takes up to three copies.
    std::optional<SectorInfo> AddSector(int track, int side, int slot, u8* entry, u8* sectorData);
    // The n-th sector of a track in physical order, read from the image itself.
    SectorInfo GetPhysicalSectorInfo(u8 track, u8 side, u8 n) const;

    // Place and length of track block b inside the image; false when the block is
    // not stored. The block may still run past the end of the image.
    bool BlockPlace(int block, u64* offset, u64* length) const;
    // The stored sector in (track, side)'s slot for R, or null.
    SectorInfo* FindSector(u8 track, u8 side, u8 R);
    // The bytes that the image really stores for the sector of (track, side) whose
    // sector-info entry and data are given: the extended image's stored length, or
    // the standard track's sector size, cut to the end of the track block and of
    // the image. A write keeps only these, whatever size the sector's ID claims.
    u64 SectorRoom(int track, int side, const u8* entry, const u8* sectorData) const;
    // Bytes of the image from p to its end (0 when p is outside the image).
    u64 BytesFrom(const u8* p) const;

    void Clear();
};
