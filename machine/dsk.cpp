/*
 * Indexes a disc image that stays in the caller's buffer, and finds sectors either by ID or by
 * physical position. Attach reads the header and sizes the empty lists, then ParseSectors walks
 * the track blocks and files their sectors by slot. Attach also zeroes trackSize, so a standard
 * image needs it set between those two calls, or its blocks are skipped. The index holds pointers
 * into the buffer, so the buffer must outlive it.
 */
#include "dsk.h"

namespace {

u16 Le16(const u8* p) { return u16(p[0] | p[1] << 8); }

// R carries the reason: 255 for no image or no such track or side, 254 for a block or sector that
// the image does not hold.
SectorInfo Absent(u8 track, u8 side, u8 R) {
    SectorInfo s;
    s.C = track;
    s.H = side;
    s.R = R;
    return s;
}

// Sizes as large as 128 << 31 are legal codes; keep them in 64 bits.
u64 SizeOfCode(u8 code) { return u64(128) << (code & 31); }

}  // namespace

void DSK::Clear() {
    data = nullptr;
    size = 0;
    tracks = 0;
    sides = 0;
    trackSize = 0;
    extended = false;
    sectors.clear();
}

void DSK::Attach(u8* image, u64 imageSize) {
    Clear();
    data = image;
    size = imageSize;
    tracks = data[0x30];
    sides = data[0x31] ? data[0x31] : 1;
    sectors.assign(tracks, std::vector<SideList>(sides));
}

u64 DSK::BytesFrom(const u8* p) const {
    if (!data || p < data || p >= data + size) return 0;
    return size - u64(p - data);
}

u64 DSK::SectorRoom(int track, int side, const u8* entry, const u8* sectorData) const {
    u64 offset = 0, length = 0;
    if (!data || !entry || track < 0 || track >= tracks || side < 0 || side >= sides) return 0;
    // The offset test must come before the subtraction, which is unsigned and would wrap for a
    // block placed past the end.
    if (!BlockPlace(track * sides + side, &offset, &length) || offset > size || size - offset < kTrackInfoSize)
        return 0;
    const u64 blockEnd = length < size - offset ? offset + length : size;
    if (BytesFrom(sectorData) == 0 || BytesFrom(entry) < 8) return 0;
    const u64 at = u64(sectorData - data);
    if (at >= blockEnd) return 0;
    // With a trackSize of 4864, block 0 spans 256 to 5120; a sector starting at 4608 keeps at most
    // 512 bytes, even if its size code says 1024.
    const u64 stored = extended ? Le16(entry + 6) : SizeOfCode(data[offset + 0x14]);
    return stored < blockEnd - at ? stored : blockEnd - at;
}

bool DSK::BlockPlace(int block, u64* offset, u64* length) const {
    if (block < 0 || block >= int(tracks) * int(sides)) return false;
    if (!extended) {
        *offset = kHeaderSize + u64(block) * trackSize;
        *length = trackSize;
        return trackSize != 0;
    }
    // The table stops at the end of the disc header: later blocks are not stored.
    if (block >= kTableEntries) return false;
    u64 place = kHeaderSize;
    // Blocks lie back to back in units of 256 bytes and a zero entry takes no room: entries 19, 0,
    // 19 put block 2 at 256 + 19 * 256 = 5120.
    for (int i = 0; i < block; ++i) place += u64(data[kTableOffset + i]) * 256;
    *offset = place;
    *length = u64(data[kTableOffset + block]) * 256;
    return *length != 0;
}

void DSK::ParseSectors(bool isExtended) {
    extended = isExtended;
    int blocks = int(tracks) * int(sides);
    u64 cursor = kHeaderSize;
    for (int b = 0; b < blocks; ++b) {
        if (cursor >= size) break;
        u64 blockSize;
        if (extended)
            blockSize = b < kTableEntries ? u64(data[kTableOffset + b]) * 256 : 0;
        else
            blockSize = trackSize;
        // A zero length means no bytes in the file, so the cursor stays and the next block is
        // expected at the same place.
        if (blockSize == 0) continue;
        // A track-info block cut off by the end of the file ends the index like a bad one.
        if (size - cursor < kTrackInfoSize || data[cursor] != 'T') break;

        const u8* info = data + cursor;
        int track = b / sides, side = b % sides;
        int count = info[0x15];
        u64 dataOffset = cursor + 0x100;
        u64 fixedSize = SizeOfCode(info[0x14]);
        for (int k = 0; k < count; ++k) {
            u64 entryOffset = cursor + 0x18 + 8 * u64(k);
            if (entryOffset + 8 > size) break;
            u8* entry = data + entryOffset;
            // Only sectors whose data start inside the image are indexed, so every
            // data pointer the controller gets points into the buffer.
            if (dataOffset < size) AddSector(track, side, SlotOf(entry[2]), entry, data + dataOffset);
            dataOffset += extended ? Le16(entry + 6) : fixedSize;
        }
        // The step uses the block length alone, so odd sector lengths inside one track cannot
        // shift the tracks after it.
        cursor += blockSize;
    }
}

std::optional<SectorInfo> DSK::AddSector(int track, int side, int slot, u8* entry, u8* sectorData) {
    if (track < 0 || size_t(track) >= sectors.size()) return std::nullopt;
    auto& sideLists = sectors[size_t(track)];
    if (side < 0 || size_t(side) >= sideLists.size()) return std::nullopt;
    if (slot < 0 || slot > 255) return std::nullopt;
    SideList& list = sideLists[size_t(side)];
    if (list.size() < size_t(slot) + 1) list.resize(size_t(slot) + 1);
    auto& cell = list[size_t(slot)];
    // IDs that share a slot, such as 0x41 and 0xC1 (both slot 0), become copies of one sector. The
    // first one's entry describes the cell; later ones add just a data pointer, and once three are
    // held they are dropped.
    if (!cell) {
        cell = SectorInfo::FromEntry(entry, sectorData);
    } else if (cell->copies < 3) {
        cell->data[cell->copies++] = sectorData;
    }
    return cell;
}

// The match is by slot, not by the full R. The pointer aims into the list, so it must not be kept
// across a call that resizes or clears that list.
SectorInfo* DSK::FindSector(u8 track, u8 side, u8 R) {
    if (track >= sectors.size() || side >= sectors[track].size()) return nullptr;
    SideList& list = sectors[track][side];
    size_t slot = size_t(SlotOf(R));
    if (slot >= list.size() || !list[slot]) return nullptr;
    return &*list[slot];
}

// Bypasses the slot lists, where duplicates merge and the physical order is lost; n counts from 0.
SectorInfo DSK::GetPhysicalSectorInfo(u8 track, u8 side, u8 n) const {
    if (!data || track >= tracks || side >= sides) return Absent(track, side, 255);
    u64 offset, length;
    if (!BlockPlace(track * sides + side, &offset, &length)) return Absent(track, side, 254);
    if (offset > size || size - offset < kTrackInfoSize) return Absent(track, side, 254);
    const u8* info = data + offset;
    if (info[0] != 'T' || n >= info[0x15]) return Absent(track, side, 254);
    u64 entryOffset = offset + 0x18 + 8 * u64(n);
    if (entryOffset + 8 > size) return Absent(track, side, 254);

    u64 dataOffset = offset + 0x100;
    // Entry n was just found to lie inside the image, so the entries before it, whose lengths are
    // summed here, do too.
    if (extended)
        for (int k = 0; k < n; ++k) dataOffset += Le16(data + offset + 0x18 + 8 * k + 6);
    else
        dataOffset += u64(n) * SizeOfCode(info[0x14]);
    if (dataOffset >= size) return Absent(track, side, 254);

    return SectorInfo::FromEntry(data + entryOffset, data + dataOffset);
}
