/*
 * Builds small CDT images in memory, plays them and compares the times between level changes with
 * an expected pulse train. The player advances in steps of 20 us, so expected numbers come from a
 * pulse length divided by 3.5 T-states per microsecond and then turned into whole steps. A train
 * starts with the lead-in, and the edge at the end of the tape closes its last pulse. Later tests
 * look at the tape's own fields instead: after the end, after a rejected load, with the motor off
 * and after a rewind.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tape_images.h"

namespace {

// Each test plays its own tape record.
struct Played {
    std::vector<u64> durations;
    // Stays 0 when the time limit was reached before the tape ended.
    u64 stoppedAt = 0;
    u64 lastEdge = 0;
};

// Durations are gaps between neighbouring edges, so the time before the first edge is not among
// them. The limit ends the run of a tape that does not stop by itself.
Played PlayCdt(const Bytes& image, u64 maxMicroseconds = 60'000'000) {
    Tape t;
    EXPECT_TRUE(t.LoadImage(image.data(), image.size(), false));
    Recorder r;
    r.Play(t, maxMicroseconds);
    return {r.Durations(), r.stoppedAt, r.edges.empty() ? 0 : r.edges.back()};
}

// Expected pulse train: the lead-in pause followed by the given pulses.
struct Train {
    // An untouched Train{} is therefore what a tape without any playable block gives.
    std::vector<u64> d{kLeadIn};
    Train& Add(u64 us, size_t n = 1) {
        d.insert(d.end(), n, us);
        return *this;
    }
    // A data byte as pairs of equal pulses, most significant bit first.
    Train& Byte(u8 b, u64 zero, u64 one, int bits = 8) {
        // The shift brings bit 7 - i to the 0x80 place. For 0xA0 with 3 bits it reads 1, 0, 1 and
        // adds one, one, zero, zero, one, one; the low five bits add nothing.
        for (int i = 0; i < bits; ++i) Add((b << i) & 0x80 ? one : zero, 2);
        return *this;
    }
};

// T-states per pulse in the file -> how long the level holds, in microseconds.
struct PulseCase {
    u16 tStates;
    // Whole steps in the length, plus one: 2168 T-states are 619 us, which hold 30 full steps, so
    // the level stays for 31 steps or 620 us. Exactly 20 us gives two steps, while 19 us holds no
    // full step and gives no edge.
    u64 heldUs;  // 0: too short to make an edge
};

class CdtPulseLength : public ::testing::TestWithParam<PulseCase> {};

TEST_P(CdtPulseLength, PureToneHoldsEachPulseForItsLengthRoundedUpToTheStep) {
    const PulseCase c = GetParam();
    Played p = PlayCdt(CdtBuilder{}.Tone(c.tStates, 2).bytes);
    Train want;
    if (c.heldUs) want.Add(c.heldUs, 2);
    EXPECT_EQ(p.durations, want.d);
    // After the last block one more edge, then the player stops one step later.
    EXPECT_EQ(p.stoppedAt, p.lastEdge + 20);
}

INSTANTIATE_TEST_SUITE_P(Table, CdtPulseLength,
                         ::testing::Values(PulseCase{2168, 620},     // standard pilot, 619 us
                                           PulseCase{2333, 680},     // 666 us
                                           PulseCase{1167, 340},     // 333 us
                                           PulseCase{70, 40},        // exactly 20 us
                                           PulseCase{69, 0},         // 19 us: no edge
                                           PulseCase{65535, 18740})  // 18,724 us
);

struct StandardCase {
    u8 flag;
    // The flag byte selects the pilot length: 8063 pulses below 0x80, 3223 from 0x80 up.
    size_t pilotPulses;
};

class CdtStandardBlock : public ::testing::TestWithParam<StandardCase> {};

TEST_P(CdtStandardBlock, PlaysPilotSyncsBitsAndPause) {
    const StandardCase c = GetParam();
    Played p = PlayCdt(CdtBuilder{}.Standard(1, {c.flag, 0x5A}).bytes);
    Train want;
    // The block carries no timings, so the fixed ones apply: syncs of 667 and 735 T-states last
    // 190 and 210 us and are held for 200 and 220. Bits of 855 and 1710 T-states become 260 and
    // 500. The flag is also played as an ordinary data byte.
    want.Add(620, c.pilotPulses).Add(200).Add(220).Byte(c.flag, 260, 500).Byte(0x5A, 260, 500);
    want.Add(1020);  // the 1 ms pause opens with an edge
    EXPECT_EQ(p.durations, want.d);
}

INSTANTIATE_TEST_SUITE_P(FlagByte, CdtStandardBlock,
                         ::testing::Values(StandardCase{0x00, 8063}, StandardCase{0x2C, 8063},
                                           StandardCase{0x7F, 8063}, StandardCase{0x80, 3223},
                                           StandardCase{0xFF, 3223}));

TEST(CdtBlocks, TurboBlockUsesItsOwnTimings) {
    Played p = PlayCdt(CdtBuilder{}.Turbo(2333, 1167, 700, 1167, 2333, 5, 8, 0, {0xC3}).bytes);
    Train want;
    // Pilot and one bits use 2333 T-states (680 us), the first sync and zero bits 1167 (340 us),
    // the second sync 700 (220 us).
    want.Add(680, 5).Add(340).Add(220).Byte(0xC3, 340, 680);  // no pause: no pause edge
    EXPECT_EQ(p.durations, want.d);
}

TEST(CdtBlocks, TurboBlockOf64KiBAndMorePlaysWhole) {
    // A length cut to 16 bits would leave only 5 of these 65541 bytes. The tone after the block
    // shows that the reader also finds the next block behind the long data.
    Bytes data(0x10005);
    for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i * 7);
    Played p = PlayCdt(CdtBuilder{}.Turbo(70, 70, 70, 70, 70, 1, 8, 0, data).Tone(1400, 3).bytes, 100'000'000);
    Train want;
    // One pilot pulse, two syncs and 16 pulses per byte, all 70 T-states long, so the sum does not
    // depend on the data's bits.
    want.Add(40, 1 + 2 + data.size() * 16).Add(420, 3);
    EXPECT_EQ(p.durations, want.d);
}

TEST(CdtBlocks, PureDataPlaysOnlyTheUsedBitsOfTheLastByte) {
    Played p = PlayCdt(CdtBuilder{}.PureData(350, 700, 3, 2, {0x80, 0xA0}).bytes);
    Train want;
    // The last byte gives 3 bits, so 6 pulses. The 2 ms pause is 100 steps plus one, or 2020 us.
    want.Byte(0x80, 120, 220).Byte(0xA0, 120, 220, 3).Add(2020);
    EXPECT_EQ(p.durations, want.d);
}

TEST(CdtBlocks, PulseSequenceSkipsPulsesTooShortForAnEdge) {
    Played p = PlayCdt(CdtBuilder{}.Pulses({700, 35, 1400}).bytes);
    // 35 T-states are 10 us, below one step. Were that pulse to toggle the level, a third duration
    // would appear here.
    EXPECT_EQ(p.durations, Train{}.Add(220).Add(420).d);
}

TEST(CdtBlocks, PauseBlockGivesOneEdgeAndHoldsTheLevel) {
    Played p = PlayCdt(CdtBuilder{}.Tone(700, 1).Pause(1000).Tone(700, 1).bytes);
    EXPECT_EQ(p.durations, Train{}.Add(220).Add(1000020).Add(220).d);  // 50,001 steps
    // A pause of 0 adds neither an edge nor any time, so the two tones join.
    Played none = PlayCdt(CdtBuilder{}.Tone(700, 1).Pause(0).Tone(700, 1).bytes);
    EXPECT_EQ(none.durations, Train{}.Add(220, 2).d);
}

struct LoopCase {
    const char* name;
    CdtBuilder tape;
    size_t pulses;
};

TEST(CdtBlocks, Loops) {
    // A repetition count of 0 still plays the body once, and a loop end with no open loop is
    // passed over. Two loops in a row add up: 2 + 3 pulses.
    const LoopCase cases[] = {
        {"three times", CdtBuilder{}.LoopStart(3).Tone(700, 2).LoopEnd(), 6},
        {"once", CdtBuilder{}.LoopStart(1).Tone(700, 2).LoopEnd(), 2},
        {"zero repetitions", CdtBuilder{}.LoopStart(0).Tone(700, 2).LoopEnd(), 2},
        {"end without start", CdtBuilder{}.LoopEnd().Tone(700, 2).LoopEnd().LoopEnd(), 2},
        {"extra loop ends", CdtBuilder{}.LoopStart(2).Tone(700, 1).LoopEnd().LoopEnd().LoopEnd(), 2},
        {"two loops in a row", CdtBuilder{}.LoopStart(2).Tone(700, 1).LoopEnd().LoopStart(3).Tone(700, 1).LoopEnd(), 5},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Played p = PlayCdt(c.tape.bytes);
        EXPECT_EQ(p.durations, Train{}.Add(220, c.pulses).d);
        EXPECT_GT(p.stoppedAt, 0u);
    }
}

// A crafted loop that plays nothing is walked in slices across steps instead of
// stalling one step; it only delays the next edge a little.
TEST(CdtBlocks, EmptyLoopOfManyRepetitionsDoesNotStall) {
    // A delay below 2000 us is fewer than 100 steps for 65535 passes, so a single step has to walk
    // hundreds of them.
    Played p = PlayCdt(CdtBuilder{}.LoopStart(65535).LoopEnd().Tone(700, 1).bytes);
    ASSERT_EQ(p.durations.size(), 2u);
    EXPECT_GE(p.durations[0], kLeadIn);
    EXPECT_LT(p.durations[0], kLeadIn + 2000);
    EXPECT_EQ(p.durations[1], 220u);
}

struct SkipCase {
    u8 id;
    Bytes block;  // ID first; filler 0x12 would play as a tone if it were read as a block
};

// Each block sits between two single-pulse tones. A wrong length would land the reader in the
// filler or beyond the second tone, and the two adjoining 220 us pulses would not come out.
TEST(CdtBlocks, SkippedBlocksAreSteppedOverByTheirLengths) {
    const Bytes id16(16, 0x12);
    const SkipCase cases[] = {
        {0x15, {0x15, 0x4F, 0x00, 0x00, 0x00, 8, 3, 0, 0, 0x12, 0x12, 0x12}},
        {0x21, {0x21, 3, 0x12, 0x12, 0x12}},
        {0x22, {0x22}},
        {0x2A, {0x2A, 0, 0, 0, 0}},
        {0x2B, {0x2B, 1, 0, 0, 0, 1}},
        {0x30, {0x30, 2, 0x12, 0x12}},
        {0x31, {0x31, 5, 2, 0x12, 0x12}},
        {0x32, {0x32, 4, 0, 0x12, 0x12, 0x12, 0x12}},
        {0x33, {0x33, 2, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12}},
        {0x35, [&] {
             // Built in parts: the ID, 16 bytes of text, a four-byte length of 2 with the low byte
             // first, then the two bytes it covers.
             Bytes b{0x35};
             b.insert(b.end(), id16.begin(), id16.end());
             b.insert(b.end(), {2, 0, 0, 0, 0x12, 0x12});
             return b;
         }()},
        // Blocks this player does not play, skipped by their documented lengths.
        {0x18, {0x18, 3, 0, 0, 0, 0x12, 0x12, 0x12}},
        {0x19, {0x19, 2, 0, 0, 0, 0x12, 0x12}},
        {0x23, {0x23, 0xFE, 0xFF}},
        {0x26, {0x26, 2, 0, 0x12, 0x12, 0x12, 0x12}},
        {0x27, {0x27}},
        {0x28, {0x28, 3, 0, 0x12, 0x12, 0x12}},
        {0x34, {0x34, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12, 0x12}},
        {0x40, {0x40, 0, 2, 0, 0, 0x12, 0x12}},
        {0x4B, {0x4B, 2, 0, 0, 0, 0x12, 0x12}},
        {0x5A, {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block 0x" << std::hex << int(c.id));
        Played p = PlayCdt(CdtBuilder{}.Tone(700, 1).Raw(c.block).Tone(700, 1).bytes);
        EXPECT_EQ(p.durations, Train{}.Add(220, 2).d);
    }
}

TEST(CdtBlocks, UnknownBlockIdEndsTheTape) {
    for (u8 id : {0x00, 0x16, 0x17, 0x36, 0x99, 0xFF}) {
        SCOPED_TRACE(int(id));
        // The length of an unknown block cannot be known, so the second tone must stay silent.
        Played p = PlayCdt(CdtBuilder{}.Tone(700, 1).B(id).W(0).Tone(700, 1).bytes);
        EXPECT_EQ(p.durations, Train{}.Add(220).d);
        EXPECT_EQ(p.stoppedAt, p.lastEdge + 20);
    }
}

struct CutCase {
    const char* name;
    Bytes blocks;
    Train want;
};

TEST(CdtBlocks, BlocksCutByTheEndOfTheFileEndTheTape) {
    // A cut header plays nothing, while a cut body plays what is there. The pulse sequence
    // announces three pulses but holds one whole value, 0x02BC or 700 T-states, and half of the
    // next. The standard block announces 100 bytes and plays its two.
    const CutCase cases[] = {
        {"turbo header", {0x11, 0x01}, Train{}},
        {"tone header", {0x12, 0xBC}, Train{}},
        {"pulse sequence", {0x13, 3, 0xBC, 0x02, 0x10}, Train{}.Add(220)},
        {"text past the end", {0x30, 200, 'a'}, Train{}},
        {"custom info length", {0x35, 1, 2, 3}, Train{}},
        {"4-byte length near 4 GiB", {0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0x12}, Train{}},
        {"standard data", {0x10, 0, 0, 100, 0, 0x00, 0xFF},
         Train{}.Add(620, 8063).Add(200).Add(220).Byte(0x00, 260, 500).Byte(0xFF, 260, 500)},
        {"pure data, 24-bit length", {0x14, 0xBC, 2, 0x5E, 1, 8, 0, 0, 0xFF, 0xFF, 0xFF, 0x0F},
         Train{}.Byte(0x0F, 220, 120)},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        Played p = PlayCdt(CdtBuilder{}.Raw(c.blocks).bytes);
        EXPECT_EQ(p.durations, c.want.d);
        EXPECT_EQ(p.stoppedAt, p.lastEdge + 20);
    }
}

// After the last block the level toggles once and the player stops one step later,
// keeping the file; a finished tape cannot be rewound.
TEST(CdtEnd, LevelTogglesOnceThenThePlayerStopsWithTheFileLoaded) {
    const Bytes image = CdtBuilder{}.Tone(700, 1).bytes;
    Tape t;
    ASSERT_TRUE(t.LoadImage(image.data(), image.size(), false));
    Recorder r;
    r.Play(t, 10'000'000);
    ASSERT_EQ(r.edges.size(), 3u);  // lead-in, tone, end
    EXPECT_EQ(r.stoppedAt, r.edges.back() + 20);
    EXPECT_EQ(t.mode, TapeMode::None);
    // Three toggles from level 0 give 1, 0, 1.
    EXPECT_EQ(t.level, 1);
    EXPECT_EQ(t.cdt.ended, 1);
    EXPECT_NE(t.buffer, nullptr);
    EXPECT_EQ(t.cdt.position, t.cdt.size);
    for (int i = 0; i < 1000; ++i) t.Step();
    EXPECT_EQ(t.level, 1);
    EXPECT_FALSE(t.Rewind());
    EXPECT_EQ(t.mode, TapeMode::None);
}

TEST(CdtEnd, HeaderOnlyFilesGiveTheLeadInThenEnd) {
    for (size_t extra : {0, 3}) {
        Bytes image{'Z', 'X', 'T', 'a', 'p', 'e', '!'};
        // With no extra bytes the file is shorter than the 10-byte header, so the start position
        // already lies past its end; it must play like the complete header.
        image.resize(7 + extra, 0x1A);
        Tape t;
        ASSERT_TRUE(t.LoadImage(image.data(), image.size(), false));
        Recorder r;
        r.Play(t, 10'000'000);
        EXPECT_EQ(r.edges, (std::vector<u64>{20, 20 + kLeadIn}));
        EXPECT_EQ(r.stoppedAt, 40 + kLeadIn);
    }
}

TEST(CdtLoad, RejectsFilesWithoutTheSignature) {
    // An empty file, one a character short of the signature, and one with a full header but a
    // wrong letter in it.
    const Bytes cases[] = {{}, {'Z', 'X', 'T', 'a', 'p', 'e'}, {'Z', 'X', 'T', 'a', 'p', 'X', '!', 0x1A, 1, 20, 0x22}};
    for (const Bytes& b : cases) {
        Tape t;
        std::string error;
        EXPECT_FALSE(t.LoadImage(b.data(), b.size(), false, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(t.mode, TapeMode::None);
        EXPECT_EQ(t.buffer, nullptr);
    }
}

TEST(CdtPlayer, MotorOffHoldsPositionAndLevel) {
    const Bytes image = CdtBuilder{}.Tone(700, 100).bytes;
    Tape t;
    ASSERT_TRUE(t.LoadImage(image.data(), image.size(), false));
    Recorder r;
    // About 13 pulses into the tone, so the level and both pulse counters are in the middle of
    // their work when the motor stops.
    r.Play(t, 2'003'000);  // into the tone
    const u8 level = t.level;
    const CDT before = t.cdt;
    t.motor = 0;
    for (int i = 0; i < 100000; ++i) t.Step();
    EXPECT_EQ(t.level, level);
    EXPECT_EQ(t.cdt.position, before.position);
    EXPECT_EQ(t.cdt.pulseCount, before.pulseCount);
    EXPECT_EQ(t.cdt.pulseCounter, before.pulseCounter);
    EXPECT_EQ(t.mode, TapeMode::CDT);
}

TEST(CdtPlayer, RewindRestartsFromTheLeadIn) {
    const Bytes image = CdtBuilder{}.Tone(700, 3).Pulses({1400}).bytes;
    Tape t;
    ASSERT_TRUE(t.LoadImage(image.data(), image.size(), false));
    Recorder first;
    // Stops during the tone, before the tape ends, because a finished tape refuses to rewind.
    first.Play(t, 2'000'500);
    EXPECT_NE(t.cdt.position, 10u);
    EXPECT_TRUE(t.Rewind());
    EXPECT_EQ(t.mode, TapeMode::CDT);
    // Offset 10 is the first block, just behind the signature and version bytes.
    EXPECT_EQ(t.cdt.position, 10u);
    EXPECT_EQ(t.cdt.state, CDTState::Pause);
    EXPECT_EQ(t.cdt.pauseMs, 2000);
    EXPECT_EQ(t.level, 0);
    t.tickCounter = 0;
    Recorder again;
    again.Play(t, 10'000'000);
    EXPECT_EQ(again.Durations(), Train{}.Add(220, 3).Add(420).d);
}

}  // namespace
