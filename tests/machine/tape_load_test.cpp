/*
 * Tests how a Tape gets and loses its image: loading by path, reading and inserting as two steps,
 * loading from memory, and ejecting. Load judges the name first, then stops the current tape, then
 * reads, so whether the old tape survives a failure tells which stage refused the file. The
 * machine reset test works on the shared CPC::tape and has to leave it empty with the motor off.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cpc.h"
#include "tape_images.h"
#include "temp_dir.h"

namespace {

// 15 bytes: the 10-byte header and a 5-byte tone block. kWav has 47: a 44-byte header and three
// 8-bit mono samples.
const Bytes kCdt = CdtBuilder{}.Tone(700, 4).bytes;
const Bytes kWav = MakeWav(44100, 8, 1, {200, 10, 200});

TEST(TapeLoad, AcceptsCdtAndWavByTheLastThreeLettersInAnyCase) {
    TempDir dir;
    struct Case {
        const char* name;
        const Bytes* image;
        TapeMode mode;
    } cases[] = {{"game.cdt", &kCdt, TapeMode::CDT}, {"GAME.CDT", &kCdt, TapeMode::CDT},
                 {"tape.tzx.cdt", &kCdt, TapeMode::CDT}, {"song.wav", &kWav, TapeMode::WAV},
                 {"SONG.Wav", &kWav, TapeMode::WAV}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tape t;
        std::string error;
        EXPECT_TRUE(t.Load(dir.write(c.name, *c.image).string(), &error)) << error;
        EXPECT_EQ(t.mode, c.mode);
        EXPECT_EQ(t.size, c.mode == TapeMode::CDT ? kCdt.size() : kWav.size());
        ASSERT_NE(t.buffer, nullptr);
        EXPECT_EQ(Bytes(t.buffer, t.buffer + c.image->size()), *c.image);
    }
}

TEST(TapeLoad, WrongExtensionChangesNothing) {
    TempDir dir;
    Tape t;
    ASSERT_TRUE(t.Load(dir.write("a.cdt", kCdt).string()));
    const u8* buffer = t.buffer;
    // "av" is too short to hold three letters and "cdt.txt" has them at the wrong end. The content
    // is a good CDT each time, so only the name can cause the refusal.
    for (const char* name : {"a.tzx", "a.dsk", "av", "cdt.txt"}) {
        std::string error;
        EXPECT_FALSE(t.Load(dir.write(name, kCdt).string(), &error)) << name;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(t.mode, TapeMode::CDT);
        EXPECT_EQ(t.buffer, buffer);
    }
}

// A rejected file is not kept, and the tape that was playing is gone: it was
// stopped before the new file was read.
TEST(TapeLoad, RejectedFileLeavesNoTape) {
    TempDir dir;
    // A directory whose name passes the name check, so the refusal has to come from the read.
    std::filesystem::create_directories(dir.path() / "folder.cdt");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", (dir.path() / "missing.cdt").string()},
        {"folder", (dir.path() / "folder.cdt").string()},
        {"empty cdt", dir.write("empty.cdt", {}).string()},
        {"short cdt", dir.write("short.cdt", {'Z', 'X', 'T'}).string()},
        {"not a cdt", dir.write("text.cdt", Bytes(100, 'x')).string()},
        {"43-byte wav", dir.write("short.wav", Bytes(kWav.begin(), kWav.begin() + 43)).string()},
        {"cdt named wav", dir.write("cdt.wav", kCdt).string()},
        {"wav named cdt", dir.write("wav.cdt", kWav).string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tape t;
        ASSERT_TRUE(t.Load(dir.write("playing.wav", kWav).string()));
        t.motor = 1;
        // At 44,100 Hz a frame lasts 22 steps, so 50 steps read two of the three samples and the
        // tape is still playing when the bad file comes.
        for (int i = 0; i < 50; ++i) t.Step();
        std::string error;
        EXPECT_FALSE(t.Load(c.path, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(t.mode, TapeMode::None);
        EXPECT_EQ(t.buffer, nullptr);
        EXPECT_EQ(t.size, 0u);
    }
}

TEST(TapeLoad, SecondTapeReplacesTheFirst) {
    TempDir dir;
    Tape t;
    ASSERT_TRUE(t.Load(dir.write("a.wav", kWav).string()));
    t.motor = 1;
    // A fourth frame falls due at step 88, so the first tape has run out by now with its level at
    // 1. The checks below thus show that loading starts the state afresh, the WAV position
    // included.
    for (int i = 0; i < 100; ++i) t.Step();
    ASSERT_TRUE(t.Load(dir.write("b.cdt", kCdt).string()));
    EXPECT_EQ(t.mode, TapeMode::CDT);
    EXPECT_EQ(t.cdt.position, 10u);
    EXPECT_EQ(t.cdt.data, t.buffer);
    EXPECT_EQ(t.cdt.size, kCdt.size());
    EXPECT_EQ(t.cdt.state, CDTState::Pause);
    EXPECT_EQ(t.wavPosition, 44u);
    EXPECT_EQ(t.level, 0);
    EXPECT_EQ(t.motor, 1);  // the motor belongs to the PPI
}

// Reading and inserting apart: the read leaves the playing tape alone.
TEST(TapeLoad, ReadFileThenInsert) {
    TempDir dir;
    Tape t;
    ASSERT_TRUE(t.Load(dir.write("old.wav", kWav).string()));
    const u8* old = t.buffer;

    TapeImage image;
    ASSERT_TRUE(Tape::ReadFile(dir.write("new.cdt", kCdt).string(), &image));
    EXPECT_EQ(t.buffer, old);
    EXPECT_EQ(t.mode, TapeMode::WAV);
    EXPECT_FALSE(image.wav);
    EXPECT_EQ(image.size, kCdt.size());
    // Insert takes over the image's bytes: the moved-from image must end with a null pointer, or
    // two owners would hold one buffer.
    ASSERT_TRUE(t.Insert(std::move(image)));
    EXPECT_EQ(image.bytes, nullptr);
    EXPECT_EQ(t.mode, TapeMode::CDT);
    EXPECT_EQ(t.cdt.data, t.buffer);

    std::string error;
    EXPECT_FALSE(Tape::ReadFile(dir.write("x.dsk", kCdt).string(), &image, &error));
    EXPECT_FALSE(Tape::ReadFile((dir.path() / "gone.wav").string(), &image, &error));
    EXPECT_EQ(image.bytes, nullptr);
    EXPECT_EQ(t.mode, TapeMode::CDT);

    // A file whose first bytes are no tape is refused by the read already; an image
    // that Insert rejects leaves no tape, like a rejected file.
    EXPECT_FALSE(Tape::ReadFile(dir.write("bad.wav", Bytes(64, 'x')).string(), &image, &error));
    EXPECT_EQ(image.bytes, nullptr);
    // Filled by hand to get past ReadFile's check of the first bytes, so that Insert's own check
    // has to refuse it.
    image.bytes = new u8[64];
    std::memset(image.bytes, 'x', 64);
    image.size = 64;
    image.wav = true;
    EXPECT_FALSE(t.Insert(std::move(image), &error));
    EXPECT_EQ(t.mode, TapeMode::None);
    EXPECT_EQ(t.buffer, nullptr);
    EXPECT_FALSE(t.Insert(TapeImage{}, &error));

    // The kind is 1 for WAV, 2 for CDT and 0 for other names, including one shorter than three
    // letters.
    EXPECT_EQ(Tape::NameKind("a.WAV"), 1);
    EXPECT_EQ(Tape::NameKind("a.cdt"), 2);
    EXPECT_EQ(Tape::NameKind("a.tzx"), 0);
    EXPECT_EQ(Tape::NameKind("wa"), 0);
}

TEST(TapeLoad, EjectReleasesTheTapeAndIsHarmlessWhenEmpty) {
    Tape t;
    t.Eject();
    EXPECT_EQ(t.mode, TapeMode::None);
    ASSERT_TRUE(t.LoadImage(kCdt.data(), kCdt.size(), false));
    t.Eject();
    EXPECT_EQ(t.mode, TapeMode::None);
    EXPECT_EQ(t.buffer, nullptr);
    EXPECT_EQ(t.cdt.data, nullptr);
    EXPECT_FALSE(t.Rewind());
    t.motor = 1;
    for (int i = 0; i < 100000; ++i) t.Step();
    EXPECT_EQ(t.mode, TapeMode::None);
}

TEST(TapeRecord, StartValues) {
    Tape t;
    EXPECT_EQ(t.motor, 0);
    EXPECT_EQ(t.soundEnabled, 1);
    EXPECT_EQ(t.mode, TapeMode::None);
    EXPECT_EQ(t.buffer, nullptr);
    // 20 us per one-byte frame is 8-bit mono at 50 kHz (1,000,000 / 50,000), as a WAV without a
    // format chunk is played.
    EXPECT_EQ(t.wavStepPeriod, 20);
    EXPECT_EQ(t.wavFrameSize, 1);
    EXPECT_EQ(t.wavDataStart, 44u);
    EXPECT_EQ(t.cdt.lastByteBits, 8);
}

TEST(TapeRecord, MachineResetLeavesTheTapeAlone) {
    const Bytes image = CdtBuilder{}.Tone(700, 30000).bytes;
    ASSERT_TRUE(CPC::tape.LoadImage(image.data(), image.size(), false));
    CPC::tape.motor = 1;
    // The lead-in pause takes the first 2,000,020 steps, so 2,500,000 steps end about half a
    // second into the long tone. Position and level are then those of a tape in mid-play.
    for (int i = 0; i < 2'500'000; ++i) CPC::tape.Step();
    ASSERT_EQ(CPC::tape.mode, TapeMode::CDT);
    const u32 position = CPC::tape.cdt.position;
    const u8 level = CPC::tape.level;
    CPC::Reset();
    EXPECT_EQ(CPC::tape.mode, TapeMode::CDT);
    EXPECT_EQ(CPC::tape.cdt.position, position);
    EXPECT_EQ(CPC::tape.level, level);
    // CPC::tape is shared by the whole test program, so later tests must not find this tape or a
    // running motor.
    CPC::tape.Eject();
    CPC::tape.motor = 0;
}

// No image is loaded: the share depends on soundEnabled and level alone, and is 10 only when both
// are 1.
TEST(TapeSound, SignalAddsTenWhenTheTapeSoundIsOn) {
    Tape t;
    struct Case {
        u8 enabled, level, share;
    } cases[] = {{1, 1, 10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        t.soundEnabled = c.enabled;
        t.level = c.level;
        EXPECT_EQ(t.SoundLevel(), c.share) << int(c.enabled) << int(c.level);
    }
}

}  // namespace
