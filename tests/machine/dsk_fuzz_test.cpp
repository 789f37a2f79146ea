#include <gtest/gtest.h>

#include <random>

#include "dsk_exercise.h"
#include "dsk_fixtures.h"

using fixture::Bytes;

namespace {

// Small images so every truncation length stays quick: standard with 256-byte
// sectors, and extended with copies, an unstored track, odd lengths and two sides.
Bytes StandardFixture() {
    return fixture::Standard(2, 1, 256 + 3 * 256,
                             {fixture::NumberedTrack(0, 0, 0xC1, 3, 1), fixture::NumberedTrack(1, 0, 0xC1, 3, 1)});
}

Bytes ExtendedFixture() {
    fixture::Track a = fixture::NumberedTrack(0, 0, 0xC1, 3, 1);
    a.sectors.push_back(a.sectors[0]);
    a.sectors.back().R = 0x41;
    a.sectors[1].ST2 = 0x40;
    a.sectors[2].stored = 100;
    fixture::Track missing;
    missing.stored = false;
    fixture::Track b = fixture::NumberedTrack(1, 0, 0x01, 2, 0);
    b.sectors[1].N = 6;  // claims 8 KiB, stores 200 bytes
    b.sectors[1].stored = 200;
    return fixture::Extended(2, 2, {a, missing, b, fixture::NumberedTrack(1, 1, 0xC1, 1, 1)});
}

TEST(DskFuzz, EveryTruncationOfBothFixtures) {
    for (const Bytes& image : {StandardFixture(), ExtendedFixture()}) {
        ASSERT_GT(exercise::Run(image.data(), image.size()), 0u);
        for (size_t len = 0; len <= image.size(); ++len) exercise::Run(image.data(), len);
    }
}

TEST(DskFuzz, SeededByteFlips) {
    std::mt19937 rng(6);
    for (const Bytes& image : {StandardFixture(), ExtendedFixture()}) {
        for (int round = 0; round < 3000; ++round) {
            Bytes b = image;
            int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                // Half of the flips land in the headers, where the structure lives.
                size_t at = rng() % 2 ? rng() % 512 % b.size() : rng() % b.size();
                b[at] = static_cast<unsigned char>(rng());
            }
            exercise::Run(b.data(), b.size());
        }
    }
}

}  // namespace
