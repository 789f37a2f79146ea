// End to end: the CPC firmware loads and runs a BASIC program from tapes made here,
// as a CDT and as WAV recordings of the same pulses.
#include <gtest/gtest.h>

#include <cstring>

#include "cpc.h"
#include "tape_images.h"
#include "temp_dir.h"
#include "tick.h"

namespace {

const char kProgram[] = "10 PRINT \"HELLO FROM TAPE\"\r\n";
const char kOutput[] = "HELLO FROM TAPE";

// An ASCII BASIC file as the firmware writes it at its default speed (about 1,000
// baud), with a short gap between the records.
Bytes ProgramCdt() {
    const Bytes text(kProgram, kProgram + std::strlen(kProgram));
    return CpcCdt(CpcFileRecords("HELLO", 0x16, 0x0170, text), 100);
}

Bytes ProgramWav(u16 bits, u16 channels) { return CdtAsWav(ProgramCdt(), bits, channels); }

void Frames(int n) {
    for (int i = 0; i < n; ++i) CPC::RunFrame(nullptr);
}

// Matrix line and bit of the keys typed below (a bit is 0 while the key is down).
struct Key {
    int line, bit;
    bool shift;
};

Key KeyFor(char c) {
    switch (c) {
        case 'R': return {6, 2, false};
        case 'U': return {5, 2, false};
        case 'N': return {5, 6, false};
        case 'T': return {6, 3, false};
        case 'A': return {8, 5, false};
        case 'P': return {3, 3, false};
        case 'E': return {7, 2, false};
        case ' ': return {5, 7, false};
        case '\n': return {2, 2, false};
        case '"': return {8, 1, true};   // Shift 2
        case '|': return {3, 2, true};   // Shift @
        default: ADD_FAILURE() << "no key for " << c; return {9, 7, false};
    }
}

void Type(const std::string& text) {
    for (char c : text) {
        const Key k = KeyFor(c);
        CPC::keyboard.matrix[k.line] &= u8(~(1 << k.bit));
        if (k.shift) CPC::keyboard.matrix[2] &= u8(~(1 << 5));
        Frames(3);
        std::memset(CPC::keyboard.matrix, 0xFF, sizeof CPC::keyboard.matrix);
        Frames(3);
    }
}

// Looks for text written in pen 1 on paper 0 in mode 1, at any character position of
// the screen at &C000 (the firmware scrolls by moving the screen start).
bool ScreenShows(const std::string& text) {
    const u8* font = CPC::LoROM + 0x3800;
    const u8* screen = CPC::RAMs[3];
    for (int start = 0; start < 0x800; start += 2) {
        bool match = true;
        for (size_t i = 0; i < text.size() && match; ++i) {
            for (int row = 0; row < 8 && match; ++row) {
                const u8 glyph = font[u8(text[i]) * 8 + row];
                const int at = row * 0x800 + ((start + int(i) * 2) & 0x7FF);
                const int next = row * 0x800 + ((start + int(i) * 2 + 1) & 0x7FF);
                match = screen[at] == (glyph & 0xF0) && screen[next] == u8(glyph << 4);
            }
        }
        if (match) return true;
    }
    return false;
}

struct TapeRun {
    const char* name;
    int model;
    Bytes (*image)();
    const char* file;
};

void PrintTo(const TapeRun& r, std::ostream* os) { *os << r.name; }

class TapeFirmware : public ::testing::TestWithParam<TapeRun> {
protected:
    void TearDown() override {
        CPC::tape.Eject();
        CPC::tape.motor = 0;
        CPC::Finalize();
        CPC::cpcType = CPC6128;
    }
};

TEST_P(TapeFirmware, RunQuoteLoadsAndRunsTheProgram) {
    const TapeRun& r = GetParam();
    dataDir = VELMORA_FIRMWARE_DIR;
    CPC::cpcType = r.model;
    ASSERT_TRUE(CPC::Init()) << (CPC::initErrors.empty() ? "" : CPC::initErrors[0]);
    CPC::Reset();
    for (int i = 0; i < 30 && !ScreenShows("Ready"); ++i) Frames(10);
    ASSERT_TRUE(ScreenShows("Ready")) << "BASIC's prompt did not appear";

    TempDir dir;
    std::string error;
    ASSERT_TRUE(CPC::tape.Load(dir.write(r.file, r.image()).string(), &error)) << error;
    if (r.model == CPC6128) Type("|TAPE\n");
    Type("RUN\"\n");
    Frames(10);
    EXPECT_TRUE(ScreenShows("Press PLAY then any key:"));
    Type(" ");
    int frames = 0;
    while (!ScreenShows(kOutput) && frames < 2000) {
        Frames(25);
        frames += 25;
    }
    EXPECT_TRUE(ScreenShows(kOutput)) << "after " << frames << " frames";
    EXPECT_TRUE(ScreenShows("Loading HELLO block 1"));
    EXPECT_FALSE(ScreenShows("Read error"));
}

INSTANTIATE_TEST_SUITE_P(
    Tapes, TapeFirmware,
    ::testing::Values(TapeRun{"Cpc464Cdt", CPC464, ProgramCdt, "hello.cdt"},
                      TapeRun{"Cpc6128Cdt", CPC6128, ProgramCdt, "hello.cdt"},
                      TapeRun{"Cpc464Wav8Bit", CPC464, [] { return ProgramWav(8, 1); }, "hello.wav"},
                      TapeRun{"Cpc6128Wav16BitStereo", CPC6128, [] { return ProgramWav(16, 2); }, "hello.wav"}),
    [](const ::testing::TestParamInfo<TapeRun>& info) { return std::string(info.param.name); });

}  // namespace
