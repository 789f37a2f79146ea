#pragma once
// Builders for tape images made by the tests, and a recorder of the player's output.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tape.h"

using Bytes = std::vector<u8>;

// A CDT/TZX image assembled block by block.
struct CdtBuilder {
    Bytes bytes{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};

    CdtBuilder& B(u32 v) {
        bytes.push_back(u8(v));
        return *this;
    }
    CdtBuilder& W(u32 v) { return B(v).B(v >> 8); }
    CdtBuilder& L3(u32 v) { return W(v).B(v >> 16); }
    CdtBuilder& L4(u32 v) { return W(v).W(v >> 16); }
    CdtBuilder& Raw(const Bytes& b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }

    CdtBuilder& Standard(u16 pauseMs, const Bytes& data) {
        return B(0x10).W(pauseMs).W(u32(data.size())).Raw(data);
    }
    CdtBuilder& Turbo(u16 pilot, u16 sync1, u16 sync2, u16 zero, u16 one, u16 pilotCount, u8 lastBits,
                      u16 pauseMs, const Bytes& data) {
        return B(0x11).W(pilot).W(sync1).W(sync2).W(zero).W(one).W(pilotCount).B(lastBits).W(pauseMs)
            .L3(u32(data.size())).Raw(data);
    }
    CdtBuilder& Tone(u16 pulse, u16 count) { return B(0x12).W(pulse).W(count); }
    CdtBuilder& Pulses(std::initializer_list<u16> pulses) {
        B(0x13).B(u32(pulses.size()));
        for (u16 p : pulses) W(p);
        return *this;
    }
    CdtBuilder& PureData(u16 zero, u16 one, u8 lastBits, u16 pauseMs, const Bytes& data) {
        return B(0x14).W(zero).W(one).B(lastBits).W(pauseMs).L3(u32(data.size())).Raw(data);
    }
    CdtBuilder& Pause(u16 ms) { return B(0x20).W(ms); }
    CdtBuilder& LoopStart(u16 n) { return B(0x24).W(n); }
    CdtBuilder& LoopEnd() { return B(0x25); }
};

// A PCM WAV file; each frame's first channel carries the sample, the others its
// opposite, so a player that reads the wrong channel shows it.
inline Bytes MakeWav(u32 rate, u16 bits, u16 channels, const std::vector<int>& samples) {
    Bytes out;
    auto put16 = [&](u32 v) {
        out.push_back(u8(v));
        out.push_back(u8(v >> 8));
    };
    auto put32 = [&](u32 v) {
        put16(v);
        put16(v >> 16);
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(u8(t[i]));
    };
    const u32 frame = u32(bits / 8) * channels;
    const u32 dataSize = frame * u32(samples.size());
    tag("RIFF");
    put32(36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(channels);
    put32(rate);
    put32(rate * frame);
    put16(u16(frame));
    put16(bits);
    tag("data");
    put32(dataSize);
    for (int s : samples) {
        for (u16 ch = 0; ch < channels; ++ch) {
            if (bits == 16) {
                const int v = ch == 0 ? s : -s;
                put16(u32(u16(i16(v))));
            } else {
                out.push_back(u8(ch == 0 ? s : 255 - s));
            }
        }
    }
    return out;
}

// The CDT's output sampled at 44,100 Hz.
inline std::vector<u8> SampledLevels(const Bytes& cdt) {
    Tape t;
    if (!t.LoadImage(cdt.data(), cdt.size(), false)) return {};
    t.motor = 1;
    std::vector<u8> levels;
    u64 next = 0;
    for (u64 now = 1, n = 0; t.mode != TapeMode::None; ++now) {
        t.Step();
        while (next <= now) {
            levels.push_back(t.level);
            next = ++n * 1'000'000 / 44100;
        }
    }
    return levels;
}

// The same pulses recorded as a 44,100 Hz WAV of the given sample size and channels.
inline Bytes CdtAsWav(const Bytes& cdt, u16 bits, u16 channels) {
    std::vector<int> samples;
    for (u8 l : SampledLevels(cdt)) samples.push_back(bits == 16 ? (l ? 24000 : -24000) : (l ? 0xE8 : 0x18));
    return MakeWav(44100, bits, channels, samples);
}


// Plays a loaded tape with the motor on, one call of Step per microsecond, and keeps
// the time of every change of the output level.
struct Recorder {
    std::vector<u64> edges;  // microseconds since the start
    u64 now = 0;
    u64 stoppedAt = 0;  // when the player left its mode (0: still playing)

    void Play(Tape& t, u64 maxMicroseconds) {
        t.motor = 1;
        u8 last = t.level;
        for (u64 i = 0; i < maxMicroseconds; ++i) {
            t.Step();
            ++now;
            if (t.level != last) {
                last = t.level;
                edges.push_back(now);
            }
            if (t.mode == TapeMode::None) {
                stoppedAt = now;
                return;
            }
        }
    }
    // Time between successive edges.
    std::vector<u64> Durations() const {
        std::vector<u64> d;
        for (size_t i = 1; i < edges.size(); ++i) d.push_back(edges[i] - edges[i - 1]);
        return d;
    }
};

// The CPC firmware's cassette records: a sync byte, 256-byte segments each followed
// by its CRC (high byte first), and a trailer of four 0xFF bytes.
inline u16 CpcCrc(const u8* p, size_t n) {
    u16 crc = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= u16(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = u16(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return u16(~crc);
}

inline Bytes CpcRecord(u8 sync, const Bytes& payload) {
    Bytes r{sync};
    for (size_t off = 0; off == 0 || off < payload.size(); off += 256) {
        Bytes seg(256, 0);
        for (size_t i = 0; i < 256 && off + i < payload.size(); ++i) seg[i] = payload[off + i];
        const u16 crc = CpcCrc(seg.data(), seg.size());
        r.insert(r.end(), seg.begin(), seg.end());
        r.push_back(u8(crc >> 8));
        r.push_back(u8(crc));
    }
    r.insert(r.end(), 4, 0xFF);
    return r;
}

// The records of a whole file (header record, data record per block of 2 KiB).
inline std::vector<Bytes> CpcFileRecords(const std::string& name, u8 type, u16 load, const Bytes& data) {
    std::vector<Bytes> records;
    const size_t blocks = data.empty() ? 1 : (data.size() + 2047) / 2048;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t off = b * 2048;
        const size_t len = std::min<size_t>(2048, data.size() - off);
        Bytes h(64, 0);
        for (size_t i = 0; i < name.size() && i < 16; ++i) h[i] = u8(name[i]);
        h[16] = u8(b + 1);
        h[17] = b + 1 == blocks ? 0xFF : 0x00;
        h[18] = type;
        h[19] = u8(len);
        h[20] = u8(len >> 8);
        h[21] = u8(load + off);
        h[22] = u8((load + off) >> 8);
        h[23] = b == 0 ? 0xFF : 0x00;
        h[24] = u8(data.size());
        h[25] = u8(data.size() >> 8);
        records.push_back(CpcRecord(0x2C, h));
        records.push_back(CpcRecord(0x16, Bytes(data.begin() + long(off), data.begin() + long(off + len))));
    }
    return records;
}

// A CDT of the records as turbo blocks at the firmware's usual timings.
inline Bytes CpcCdt(const std::vector<Bytes>& records, u16 pauseMs = 1000) {
    CdtBuilder cdt;
    for (const Bytes& r : records) cdt.Turbo(2333, 1167, 1167, 1167, 2333, 4096, 8, pauseMs, r);
    return cdt.bytes;
}

// Reads records back from pulse lengths as the firmware does: it times the pilot,
// takes the first short pulse pair as the sync bit, then classifies each half-pulse
// against three quarters of the pilot's length. A pulse far longer than the pilot
// (a pause) ends the record.
inline std::vector<Bytes> DecodeCpcRecords(const std::vector<u64>& durations, std::string* problem) {
    std::vector<Bytes> records;
    size_t i = 0;
    while (i < durations.size()) {
        // Pilot: at least 256 pulses of similar length.
        size_t start = i;
        while (i + 1 < durations.size() && durations[i + 1] * 8 >= durations[start] * 7 &&
               durations[i + 1] * 7 <= durations[start] * 8)
            ++i;
        if (i - start < 256) {
            i = start + 1;
            continue;
        }
        u64 sum = 0;
        for (size_t k = start; k <= i; ++k) sum += durations[k];
        const u64 pilot = sum / (i - start + 1);
        const u64 threshold = pilot * 3 / 4;
        ++i;
        if (i + 1 >= durations.size() || durations[i] >= threshold || durations[i + 1] >= threshold) {
            if (problem) *problem = "no sync bit after the pilot";
            return records;
        }
        i += 2;
        Bytes record;
        u8 byte = 0;
        int bits = 0;
        while (i + 1 < durations.size() && durations[i] < pilot * 2) {
            const bool a = durations[i] >= threshold, b = durations[i + 1] >= threshold;
            if (a != b) {
                if (problem) *problem = "halves of a bit differ at pulse " + std::to_string(i);
                return records;
            }
            byte = u8(byte << 1 | a);
            if (++bits == 8) {
                record.push_back(byte);
                bits = 0;
            }
            i += 2;
        }
        records.push_back(record);
    }
    return records;
}

// The first edge of a CDT tape opens the 2-second lead-in pause; it lasts this long.
inline constexpr u64 kLeadIn = 2000020;
