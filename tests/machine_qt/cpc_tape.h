#pragma once
// Tapes the firmware can load, made by the tests: the CPC's cassette records (a sync
// byte, 256-byte segments each followed by its CRC, a trailer) in CDT turbo blocks,
// and a WAV recording of the same pulses.
#include <algorithm>
#include <string>
#include <vector>

#include "tape.h"

namespace cpctape {

using Bytes = std::vector<unsigned char>;

// CRC-16 (1021, seed FFFF, MSB first) of a segment, stored complemented.
inline u16 Crc(const u8* p, size_t n) {
    u16 crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= u16(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = u16(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return u16(~crc);
}

inline Bytes Record(u8 sync, const Bytes& payload) {
    Bytes r{sync};
    for (size_t off = 0; off == 0 || off < payload.size(); off += 256) {
        Bytes seg(256, 0);
        for (size_t i = 0; i < 256 && off + i < payload.size(); ++i) seg[i] = payload[off + i];
        const u16 crc = Crc(seg.data(), seg.size());
        r.insert(r.end(), seg.begin(), seg.end());
        r.push_back(u8(crc >> 8));
        r.push_back(u8(crc));
    }
    r.insert(r.end(), 4, 0xFF);
    return r;
}

// A file of one block (at most 2 KiB): its header record and its data record.
inline std::vector<Bytes> FileRecords(const std::string& name, u8 type, u16 load, const Bytes& data) {
    Bytes h(64, 0);
    std::copy_n(name.begin(), std::min<size_t>(name.size(), 16), h.begin());
    h[16] = 1;     // block 1
    h[17] = 0xFF;  // the last
    h[18] = type;
    h[19] = u8(data.size());
    h[20] = u8(data.size() >> 8);
    h[21] = u8(load);
    h[22] = u8(load >> 8);
    h[23] = 0xFF;  // the first
    h[24] = u8(data.size());
    h[25] = u8(data.size() >> 8);
    return {Record(0x2C, h), Record(0x16, data)};
}

inline void Put(Bytes& b, u32 v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(u8(v >> (8 * i)));
}

// The records as turbo blocks at the firmware's default speed, a short gap between.
inline Bytes Cdt(const std::vector<Bytes>& records) {
    Bytes b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const Bytes& r : records) {
        b.push_back(0x11);
        for (u32 v : {2333u, 1167u, 1167u, 1167u, 2333u, 4096u}) Put(b, v, 2);  // pilot, syncs, 0, 1, count
        b.push_back(8);
        Put(b, 100, 2);  // pause ms
        Put(b, u32(r.size()), 3);
        b.insert(b.end(), r.begin(), r.end());
    }
    return b;
}

// The CDT as the player plays it, sampled at 44,100 Hz into an 8-bit mono WAV.
inline Bytes WavOf(const Bytes& cdt) {
    Tape t;
    Bytes samples;
    if (!t.LoadImage(cdt.data(), cdt.size(), false)) return {};
    t.motor = 1;
    u64 next = 0;
    for (u64 now = 1, n = 0; t.mode != TapeMode::None; ++now) {
        t.Step();
        while (next <= now) {
            samples.push_back(t.level ? 0xE8 : 0x18);
            next = ++n * 1'000'000 / 44100;
        }
    }
    Bytes w = {'R', 'I', 'F', 'F'};
    Put(w, u32(36 + samples.size()), 4);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(w, 16, 4);
    Put(w, 1, 2);  // PCM
    Put(w, 1, 2);  // mono
    Put(w, 44100, 4);
    Put(w, 44100, 4);
    Put(w, 1, 2);
    Put(w, 8, 2);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put(w, u32(samples.size()), 4);
    w.insert(w.end(), samples.begin(), samples.end());
    return w;
}

}  // namespace cpctape
