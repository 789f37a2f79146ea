// Tapes in the CPC firmware's own record format, played as CDT and as WAV files made
// from the same pulses, read back with the firmware's way of timing the bits.
#include <gtest/gtest.h>

#include <cstring>

#include "tape_images.h"

namespace {

const char kProgram[] = "10 PRINT \"HELLO FROM TAPE\"\r\n20 END\r\n";

// The short text fits one block, which makes two records: a header and its data.
std::vector<Bytes> ProgramRecords() {
    const Bytes text(kProgram, kProgram + std::strlen(kProgram));
    return CpcFileRecords("HELLO", 0x16, 0x0170, text);
}

TEST(CpcRecords, CrcIsTheComplementOfCrc16Ccitt) {
    const char check[] = "123456789";
    // 0x29B1 is the usual check value of this CRC for these nine digits. The cast keeps the low 16
    // bits of the complement, 0xD64E.
    EXPECT_EQ(CpcCrc(reinterpret_cast<const u8*>(check), 9), u16(~0x29B1));
    const Bytes r = CpcRecord(0x2C, Bytes(64, 0));
    // One leading byte, the 64 bytes padded to 256, two CRC bytes and four trailing bytes. The CRC
    // covers the padding too and is stored high byte first.
    ASSERT_EQ(r.size(), 1u + 256 + 2 + 4);
    const u16 crc = CpcCrc(r.data() + 1, 256);
    EXPECT_EQ(r[257], crc >> 8);
    EXPECT_EQ(r[258], crc & 0xFF);
}

// Plays a CDT with the motor on and samples the tape level like a recorder would.
struct Sampled {
    std::vector<u64> durations;
    std::vector<u8> levels;  // at 44,100 Hz
};

Sampled PlayAndSample(const Bytes& cdt) {
    Tape t;
    EXPECT_TRUE(t.LoadImage(cdt.data(), cdt.size(), false));
    t.motor = 1;
    Sampled s;
    std::vector<u64> edges;
    u8 last = t.level;
    u64 nextSample = 0;
    size_t n = 0;
    // Each Step is one microsecond. Edges are handled before sampling, so a sample due at the
    // moment of an edge takes the new level.
    for (u64 now = 1; t.mode != TapeMode::None && now < 60'000'000; ++now) {
        t.Step();
        if (t.level != last) {
            last = t.level;
            edges.push_back(now);
        }
        while (nextSample <= now) {
            s.levels.push_back(t.level);
            // Computed from the sample number and not by adding a rounded period, so times run 0,
            // 22, 45, 68 and rounding errors do not build up.
            nextSample = ++n * 1'000'000 / 44100;
        }
    }
    for (size_t i = 1; i < edges.size(); ++i) s.durations.push_back(edges[i] - edges[i - 1]);
    return s;
}

std::vector<Bytes> Decode(const Bytes& image, bool wav) {
    Tape t;
    EXPECT_TRUE(t.LoadImage(image.data(), image.size(), wav));
    Recorder r;
    r.Play(t, 60'000'000);
    EXPECT_NE(r.stoppedAt, 0u) << "the tape did not end";
    std::string problem;
    std::vector<Bytes> records = DecodeCpcRecords(r.Durations(), &problem);
    EXPECT_EQ(problem, "");
    return records;
}

TEST(CpcRecords, AsciiProgramPlaysBackFromCdt) {
    const std::vector<Bytes> records = ProgramRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Decode(CpcCdt(records), false), records);
}

TEST(CpcRecords, SamePulsesAsEightBitAndSixteenBitStereoWav) {
    const std::vector<Bytes> records = ProgramRecords();
    const Sampled s = PlayAndSample(CpcCdt(records));
    std::string problem;
    // Checks the CDT pulses first, so a later mismatch points to the WAV path.
    ASSERT_EQ(DecodeCpcRecords(s.durations, &problem), records) << problem;

    std::vector<int> eight, sixteen;
    for (u8 l : s.levels) {
        // Eight-bit WAV samples are unsigned with their middle at 128, sixteen-bit ones signed
        // around 0.
        eight.push_back(l ? 0xE0 : 0x20);
        sixteen.push_back(l ? 20000 : -20000);
    }
    EXPECT_EQ(Decode(MakeWav(44100, 8, 1, eight), true), records);
    EXPECT_EQ(Decode(MakeWav(44100, 16, 2, sixteen), true), records);
}

TEST(CpcRecords, FileOfSeveralBlocksKeepsItsRecordsInOrder) {
    // Splits into 2048 and 452 bytes, each with its own header record. The last data record pads
    // 452 bytes to two segments of 256, each followed by two CRC bytes.
    Bytes data(2500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 31 + 7);
    const std::vector<Bytes> records = CpcFileRecords("BIG", 0x02, 0x4000, data);
    ASSERT_EQ(records.size(), 4u);
    // The 1 steps over the leading byte of the record; 17 is the offset within the header.
    EXPECT_EQ(records[0][1 + 17], 0x00);
    EXPECT_EQ(records[2][1 + 17], 0xFF);  // last-block flag on the second header
    EXPECT_EQ(records[3].size(), 1u + 2 * 258 + 4);
    EXPECT_EQ(Decode(CpcCdt(records), false), records);
}

}  // namespace
