/*
 * Builds disc images in memory, byte for byte, so that a test can choose each sector's ID, status
 * bits, length and fill. A list of tracks goes to the standard or the extended builder, which
 * writes a 256-byte header and then has the shared track writer fill one block per stored track. A
 * track's place in the list gives the cylinder and side in its block header, while sector IDs are
 * written as given, so the two may disagree on purpose.
 */
#pragma once
// Small builders of standard and extended DSK images for the disc tests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<unsigned char>;

struct Sector {
    uint8_t C = 0, H = 0, R = 0xC1, N = 2, ST1 = 0, ST2 = 0;
    int stored = -1;     // extended images: bytes stored; -1 = 128 << N
    uint8_t fill = 0xE5; // every data byte
};

struct Track {
    bool stored = true;  // extended images: false gives a 0 table entry
    uint8_t sizeCode = 2;
    std::vector<Sector> sectors;
    uint8_t marker = 'T';
};

// The mask keeps the shift count below 32. With N = 31 the size does not fit an int, so such a
// sector needs an explicit stored length.
inline int StoredLength(const Sector& s) { return s.stored >= 0 ? s.stored : 128 << (s.N & 31); }

inline Track NumberedTrack(uint8_t c, uint8_t h, uint8_t first = 0xC1, int count = 9, uint8_t n = 2) {
    Track t;
    t.sizeCode = n;
    for (int i = 0; i < count; ++i) {
        Sector s;
        s.C = c;
        s.H = h;
        s.R = uint8_t(first + i);
        s.N = n;
        s.fill = uint8_t(first + i);
        t.sectors.push_back(s);
    }
    return t;
}

// The whole block must already exist in out, zero-filled. Data starts at 0x100 and entries of 8
// bytes at 0x18, so 29 sectors fit before the entries would run into the data.
inline void PutTrackInfo(Bytes& out, size_t at, const Track& t, uint8_t c, uint8_t h, bool extended) {
    std::memcpy(&out[at], "Track-Info\r\n", 12);
    out[at] = t.marker;
    out[at + 0x10] = c;
    out[at + 0x11] = h;
    out[at + 0x14] = t.sizeCode;
    out[at + 0x15] = uint8_t(t.sectors.size());
    out[at + 0x16] = 0x4E;
    out[at + 0x17] = 0xE5;
    size_t data = at + 0x100;
    for (size_t k = 0; k < t.sectors.size(); ++k) {
        const Sector& s = t.sectors[k];
        unsigned char* e = &out[at + 0x18 + 8 * k];
        e[0] = s.C; e[1] = s.H; e[2] = s.R; e[3] = s.N; e[4] = s.ST1; e[5] = s.ST2;
        // In a standard image the track's size code spaces the data, whatever N a sector claims.
        int len = extended ? StoredLength(s) : 128 << (t.sizeCode & 31);
        if (extended) { e[6] = uint8_t(len); e[7] = uint8_t(len >> 8); }
        std::memset(&out[data], s.fill, size_t(len));
        data += size_t(len);
    }
}

// blocks in file order: track 0 side 0, track 0 side 1, track 1 side 0, ...
inline Bytes Extended(uint8_t tracks, uint8_t sides, const std::vector<Track>& blocks) {
    Bytes out(256, 0);
    std::memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    out[0x30] = tracks;
    out[0x31] = sides;
    int perSide = sides ? sides : 1;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Track& t = blocks[b];
        // Adds no bytes and leaves the table entry 0, but b still advances, so later tracks keep
        // their numbers.
        if (!t.stored) continue;
        size_t len = 256;
        for (const Sector& s : t.sectors) len += size_t(StoredLength(s));
        // Rounded up because the table counts units of 256: 356 bytes become 512, entry 2.
        len = (len + 255) / 256 * 256;
        out[0x34 + b] = uint8_t(len / 256);
        size_t at = out.size();
        out.resize(at + len, 0);
        PutTrackInfo(out, at, t, uint8_t(b / size_t(perSide)), uint8_t(b % size_t(perSide)), true);
    }
    return out;
}

inline Bytes Standard(uint8_t tracks, uint8_t sides, uint16_t trackSize, const std::vector<Track>& blocks) {
    // trackSize includes the 256-byte track header: 0x1300 is 256 + 9 * 512.
    Bytes out(256 + blocks.size() * trackSize, 0);
    std::memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    out[0x30] = tracks;
    out[0x31] = sides;
    out[0x32] = uint8_t(trackSize);
    out[0x33] = uint8_t(trackSize >> 8);
    int perSide = sides ? sides : 1;
    for (size_t b = 0; b < blocks.size(); ++b)
        PutTrackInfo(out, 256 + b * trackSize, blocks[b], uint8_t(b / size_t(perSide)), uint8_t(b % size_t(perSide)), false);
    return out;
}

// A formatted DATA disc: 9 sectors of 512 bytes, IDs C1..C9, all bytes E5.
inline Bytes BlankData(uint8_t tracks = 40, uint8_t sides = 1) {
    std::vector<Track> blocks;
    for (int t = 0; t < tracks; ++t)
        for (int h = 0; h < sides; ++h) {
            Track tr = NumberedTrack(uint8_t(t), uint8_t(h));
            for (auto& s : tr.sectors) s.fill = 0xE5;
            blocks.push_back(tr);
        }
    return Standard(tracks, sides, 0x1300, blocks);
}

}  // namespace fixture
