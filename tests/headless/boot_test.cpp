/*
 * Boots emulated machines inside the test process from firmware images and checks screen text,
 * frame length, interrupt rate and picture colours. The machine is global state, so Booted picks
 * the model, initialises, resets and runs to the prompt, and its destructor clears up for the next
 * test. BootsAndCounts builds on it to type a sum and read the answer off the screen.
 */
#include <gtest/gtest.h>

#include <string>

#include "cpc.h"
#include "firmware.h"
#include "headless.h"
#include "tick.h"

namespace {

// Frames until the firmware shows its prompt, with some to spare.
constexpr int kBootFrames = 100;

struct Booted {
    explicit Booted(int model) {
        dataDir = FirmwareDataDir();
        CPC::cpcType = model;
        // The data folder and model are set before this call. If it fails no frames are run, so
        // tests check ok first.
        ok = CPC::Init();
        CPC::Reset();
        if (ok) Headless::RunFrames(kBootFrames);
    }
    ~Booted() {
        // Runs even when a failed ASSERT leaves the test early, so the next test does not inherit
        // this model.
        CPC::Finalize();
        CPC::cpcType = CPC6128;
    }
    bool ok = false;
};

bool EndsWith(const std::string& s, const std::string& tail) {
    // The length test comes first because the unsigned subtraction would wrap for a text shorter
    // than the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void BootsAndCounts(int model, const char* basic) {
    Booted m(model);
    ASSERT_TRUE(m.ok);
    std::string text = Headless::ScreenText();
    EXPECT_NE(text.find(basic), std::string::npos) << text;
    EXPECT_TRUE(EndsWith(text, std::string(basic) + "\n\nReady\n")) << text;

    std::string error;
    ASSERT_TRUE(Headless::TypeText("PRINT 2+2\n", &error)) << error;
    Headless::RunFrames(10);
    text = Headless::ScreenText();
    EXPECT_TRUE(EndsWith(text, "Ready\nPRINT 2+2\n 4\nReady\n")) << text;
}

TEST(Boot, Cpc464ToReadyAndPrint) {
    ASSERT_TRUE(FirmwarePresent("BIOS_464.bin"));
    ASSERT_TRUE(FirmwarePresent("BASIC_464.bin"));
    BootsAndCounts(CPC464, "BASIC 1.0");
}

TEST(Boot, Cpc6128ToReadyAndPrint) {
    for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) ASSERT_TRUE(FirmwarePresent(f));
    BootsAndCounts(CPC6128, "BASIC 1.1");
}

TEST(Boot, Cpc664ToReadyOrItsImagesReportedMissing) {
    bool present = FirmwarePresent("BIOS_664.bin") && FirmwarePresent("BASIC_664.bin");
    if (present) {
        BootsAndCounts(CPC664, "BASIC 1.1");
        return;
    }
    dataDir = FirmwareDataDir();
    CPC::cpcType = CPC664;
    // Init must go on after the first missing image, since both names are looked for below.
    EXPECT_FALSE(CPC::Init());
    std::string all;
    for (const auto& e : CPC::initErrors) all += e + "\n";
    EXPECT_NE(all.find("BIOS_664.bin"), std::string::npos) << all;
    EXPECT_NE(all.find("BASIC_664.bin"), std::string::npos) << all;
    CPC::Finalize();
    CPC::cpcType = CPC6128;
}

TEST(Boot, FirmwareFramesAndInterrupts) {
    Booted m(CPC6128);
    ASSERT_TRUE(m.ok);
    // The firmware's CRTC set-up: 312 lines of 64 us.
    for (int i = 0; i < 5; ++i) {
        u32 before = CPC::z80.tStates;
        ASSERT_TRUE(CPC::RunFrame(nullptr));
        // 312 lines of 64 us make 19968 us, and 4 T-states per us give 79872. Unsigned subtraction
        // keeps the difference right if the counter wraps.
        EXPECT_EQ(u32(CPC::z80.tStates - before), 19968u * 4);
    }
    // 300 interrupt requests per second, each taken by the firmware.
    long requests = 0;
    u8 lastInt = CPC::z80.INT;
    // 50 frames of 19968 us at 16 ticks per us make 15,974,400 ticks, about one second; 300
    // requests are 6 a frame, one every 52 lines.
    for (long t = 0; t < 50L * 19968 * 16; ++t) {
        CPC::Tick();
        // The line is active low: a fall from non-zero to zero counts once, however long it then
        // stays low.
        if (lastInt && !CPC::z80.INT) ++requests;
        lastInt = CPC::z80.INT;
    }
    EXPECT_EQ(requests, 300);
}

TEST(Boot, ScreenshotOfThe6128Prompt) {
    Booted m(CPC6128);
    ASSERT_TRUE(m.ok);
    std::vector<u8> shot = Headless::Screenshot();
    ASSERT_EQ(shot.size(), size_t(Headless::kShotWidth) * Headless::kShotHeight * 3);
    auto at = [&](int x, int y) {
        const u8* p = &shot[(size_t(y) * Headless::kShotWidth + x) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    const int blue = (5 << 16) | (5 << 8) | 127;      // firmware colour 1
    const int yellow = (254 << 16) | (254 << 8) | 5;  // firmware colour 24
    EXPECT_EQ(at(10, 10), blue) << "border";
    EXPECT_EQ(at(760, 530), blue) << "border";
    EXPECT_EQ(at(400, 400), blue) << "paper";
    // The text of the first lines is yellow on the paper.
    int yellowPixels = 0, other = 0;
    for (int y = 80; y < 240; ++y)
        for (int x = 60; x < 700; ++x) {
            int c = at(x, y);
            if (c == yellow)
                ++yellowPixels;
            else if (c != blue)
                ++other;
        }
    EXPECT_GT(yellowPixels, 2000);
    // Text is drawn in plain ink, so no third colour may appear.
    EXPECT_EQ(other, 0);
}

}  // namespace
