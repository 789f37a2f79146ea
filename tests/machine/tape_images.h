#pragma once
// Builders for tape images made by the tests, and a recorder of the player's output.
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
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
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

// The first edge of a CDT tape opens the 2-second lead-in pause; it lasts this long.
inline constexpr u64 kLeadIn = 2000020;
