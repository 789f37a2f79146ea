// Cut and damaged tape images: the loader and the players must stay inside the
// buffer (run under the sanitizers) and always come to an end.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tape_images.h"

namespace {

Bytes CdtSeed() {
    CdtBuilder b;
    b.Turbo(140, 70, 70, 70, 140, 3, 5, 1, {0x2C, 0x81, 0x42});
    b.Tone(100, 3).Pulses({70, 20, 140}).PureData(70, 140, 2, 1, {0xA5, 0xC0}).Pause(1);
    b.LoopStart(2).Tone(70, 2).LoopEnd();
    b.Raw({0x21, 2, 'g', '1', 0x22, 0x30, 3, 'a', 'b', 'c', 0x31, 1, 2, 'h', 'i', 0x32, 3, 0, 1, 2, 3});
    b.Raw({0x33, 1, 0, 1, 2, 0x35}).Raw(Bytes(16, 'i')).L4(2).Raw({9, 9});
    b.Raw({0x15, 79, 0, 0, 0, 8, 2, 0, 0, 0x55, 0x55, 0x2A, 0, 0, 0, 0, 0x2B, 1, 0, 0, 0, 1});
    b.Raw({0x18, 1, 0, 0, 0, 7, 0x19, 1, 0, 0, 0, 7, 0x23, 1, 0, 0x26, 1, 0, 5, 0, 0x27, 0x28, 1, 0, 3});
    b.Raw({0x34, 1, 2, 3, 4, 5, 6, 7, 8, 0x40, 0, 1, 0, 0, 6, 0x4B, 1, 0, 0, 0, 2});
    b.Raw({0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    b.Standard(1, {0xFF, 0x12, 0x34});
    return b.bytes;
}

Bytes WavSeed16() {
    std::vector<int> s;
    for (int i = 0; i < 40; ++i) s.push_back(i % 3 ? 20000 : -20000);
    Bytes w = MakeWav(44100, 16, 2, s);
    // A LIST chunk of odd length before the format chunk.
    const Bytes list{'L', 'I', 'S', 'T', 1, 0, 0, 0, 'x', 0};
    w.insert(w.begin() + 12, list.begin(), list.end());
    return w;
}

Bytes WavSeed8() {
    std::vector<int> s;
    for (int i = 0; i < 40; ++i) s.push_back(i % 2 ? 250 : 5);
    return MakeWav(22050, 8, 1, s);
}

// Loads and plays an image, skipping the long holds so every step runs the player's
// logic; false when it did not finish within the budget.
bool LoadAndPlay(const Bytes& image, bool wav, int budget) {
    Tape t;
    std::string error;
    const bool ok = t.LoadImage(image.data(), image.size(), wav, &error);
    EXPECT_EQ(ok, t.buffer != nullptr);
    EXPECT_EQ(ok, t.mode != TapeMode::None);
    if (!ok) {
        EXPECT_FALSE(error.empty());
        return true;
    }
    t.motor = 1;
    for (int i = 0; i < budget && t.mode != TapeMode::None; ++i) {
        if (t.mode == TapeMode::WAV) {
            t.tickCounter = u16(t.wavStepPeriod - 1);
            t.Step();
            EXPECT_LE(t.wavPosition, t.size + u64(t.wavFrameSize));
        } else {
            t.cdt.pulseCounter = 0;
            for (int k = 0; k < 20; ++k) t.Step();
            // A file of the bare signature starts past its end: it has no blocks.
            EXPECT_LE(t.cdt.position, std::max<u32>(t.cdt.size, 10));
        }
        EXPECT_LE(t.level, 1);
    }
    if (t.mode == TapeMode::None) return true;
    // A rewind must be safe at any point too.
    t.Rewind();
    for (int i = 0; i < 100; ++i) t.Step();
    return false;
}

struct Seed {
    const char* name;
    Bytes image;
    bool wav;
};

std::vector<Seed> Seeds() { return {{"cdt", CdtSeed(), false}, {"wav16", WavSeed16(), true}, {"wav8", WavSeed8(), true}}; }

TEST(TapeFuzz, SeedsPlayToTheirEnd) {
    for (const Seed& s : Seeds()) {
        SCOPED_TRACE(s.name);
        EXPECT_TRUE(LoadAndPlay(s.image, s.wav, 100000));
    }
}

TEST(TapeFuzz, EveryTruncationEndsCleanly) {
    for (const Seed& s : Seeds()) {
        for (size_t n = 0; n <= s.image.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << s.name << " cut to " << n);
            // Cut images hold no long loops: each must finish.
            EXPECT_TRUE(LoadAndPlay(Bytes(s.image.begin(), s.image.begin() + long(n)), s.wav, 100000));
            // The same bytes taken for the other format.
            LoadAndPlay(Bytes(s.image.begin(), s.image.begin() + long(n)), !s.wav, 2000);
        }
    }
}

TEST(TapeFuzz, FlippedBytesStayInBounds) {
    std::mt19937 rng(20261221);
    for (const Seed& s : Seeds()) {
        SCOPED_TRACE(s.name);
        for (int round = 0; round < 4000; ++round) {
            Bytes image = s.image;
            const int flips = 1 + int(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                // Mostly the structure (signature, headers) near the start, sometimes anywhere.
                const size_t at = rng() % 2 ? rng() % std::min<size_t>(image.size(), 64) : rng() % image.size();
                switch (rng() % 3) {
                    case 0: image[at] ^= u8(1u << (rng() % 8)); break;
                    case 1: image[at] = u8(rng()); break;
                    default: image[at] = rng() % 2 ? 0xFF : 0x00; break;
                }
            }
            if (rng() % 4 == 0) image.resize(rng() % image.size());
            LoadAndPlay(image, s.wav, 20000);
        }
    }
}

}  // namespace
