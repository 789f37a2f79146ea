/*
 * Runs the headless runner as a separate process with disc, tape and cartridge images, and checks
 * both what it prints and what it leaves in the files. Since each run is a new process, a program
 * saved in one run can reach the next only through its image file. The fixture gives every test
 * its own temporary folder with a blank disc, and keeps the blank bytes in memory for comparison.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dsk_fixtures.h"
#include "firmware.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace {

ToolRun Headless(const std::string& args) {
    // The string is read by a shell, so paths and typed text are put in single quotes.
    return RunHeadless("--data-dir '" + FirmwareDataDir() + "' " + args);
}

class HeadlessMedia : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so no test starts without the
        // firmware.
        ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
        ASSERT_TRUE(FirmwarePresent("AMSDOS_6128.bin"));
        blank = fixture::BlankData();
        disc = dir.write("disc.dsk", std::vector<unsigned char>(blank.begin(), blank.end())).string();
    }
    TempDir dir;
    fixture::Bytes blank;
    std::string disc;
};

// Save on one run, read back on the next: the image must reach its file when the
// runner ends.
TEST_F(HeadlessMedia, ProgramSavedOnDriveAIsWrittenBackAndRunsAgain) {
    // The doubled backslash passes a backslash and an n to the runner, which types them as Enter.
    // The program joins "HEL" and "LO" so that its listing never contains the whole word it
    // prints.
    ToolRun save = Headless("--disc-a '" + disc + "' --type '10 PRINT \"HEL\"+\"LO\"\\nSAVE \"HELLO\"\\n' --wait 150");
    ASSERT_EQ(save.status, 0) << save.err;
    auto written = ReadFileBytes(disc);
    // Saving fills sectors that the image already has, so the content changes but the size does
    // not.
    ASSERT_EQ(written.size(), blank.size());
    EXPECT_NE(std::vector<unsigned char>(blank.begin(), blank.end()), written) << "the save reached the file";

    ToolRun cat = Headless("--disc-a '" + disc + "' --type 'CAT\\n' --wait 100 --screen-text");
    ASSERT_EQ(cat.status, 0) << cat.err;
    // The catalogue pads names to eight characters: HELLO plus three spaces, then the extension.
    EXPECT_NE(cat.out.find("HELLO   .BAS"), std::string::npos) << cat.out;
    EXPECT_NE(cat.out.find("K free"), std::string::npos) << cat.out;

    ToolRun run = Headless("--disc-a '" + disc + "' --type 'RUN \"HELLO\"\\n' --wait 150 --screen-text");
    ASSERT_EQ(run.status, 0) << run.err;
    // The newlines on both sides match a bare output line and not the echoed RUN "HELLO", where
    // the name stands in quotes.
    EXPECT_NE(run.out.find("\nHELLO\n"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFileBytes(disc), written) << "reading leaves the image alone";
}

TEST_F(HeadlessMedia, DriveBTakesItsOwnImage) {
    auto other = dir.write("a.dsk", std::vector<unsigned char>(blank.begin(), blank.end())).string();
    // |B makes drive B current before the SAVE, so the file must land on the second image; the
    // single quotes keep the shell from taking the bar as a pipe.
    ToolRun save = Headless("--disc-a '" + other + "' --disc-b '" + disc +
                                 "' --type '10 PRINT 7*6\\n|B\\nSAVE \"B\"\\n' --wait 150");
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_EQ(ReadFileBytes(other), std::vector<unsigned char>(blank.begin(), blank.end())) << "drive A untouched";
    ToolRun run = Headless("--disc-b '" + disc + "' --type '|B\\nRUN \"B\"\\n' --wait 150 --screen-text");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n 42\n"), std::string::npos) << run.out;
}

// A raw cartridge carrying the firmware itself (page 0 the lower ROM, page 1 BASIC,
// page 2 AMSDOS) boots like the machine, and an unchanged cartridge is not rewritten.
TEST_F(HeadlessMedia, CartridgeBootsAndIsLeftAsItWas) {
    std::vector<unsigned char> image;
    for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) {
        auto rom = ReadFileBytes(std::filesystem::path(FirmwareDataDir()) / "ROM" / f);
        // Pages are 16384 bytes, so exact sizes put the three images at offsets 0, 16384 and
        // 32768.
        ASSERT_EQ(rom.size(), 16384u) << f;
        image.insert(image.end(), rom.begin(), rom.end());
    }
    auto cart = dir.write("firmware.bin", image).string();
    ToolRun r = Headless("--cartridge '" + cart + "' --type 'PRINT 6*7\n' --screen-text");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("BASIC 1.1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n 42\n"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(cart), image);
}

TEST_F(HeadlessMedia, UnusableMediaAreReportedByName) {
    // 300 bytes of 0x55 carry no disc image signature, so the file exists and can be read but is
    // refused for its content.
    auto junk = dir.write("junk.dsk", std::vector<unsigned char>(300, 0x55)).string();
    struct {
        std::string args;
        std::string named;
    } cases[] = {
        {"--disc-a '" + (dir.path() / "none.dsk").string() + "'", "none.dsk"},
        {"--disc-b '" + junk + "'", "junk.dsk"},
        {"--disc-a '" + disc + "' --disc-b '" + disc + "'", "already"},
        {"--tape '" + (dir.path() / "none.cdt").string() + "'", "none.cdt"},
        {"--cartridge '" + (dir.path() / "none.cpr").string() + "'", "none.cpr"},
        {"--disc-a", "needs FILE"},
    };
    for (const auto& c : cases) {
        // The case goes last so that a bare --disc-a ends the command line and has no following
        // word to take as its file.
        ToolRun r = Headless("--frames 1 " + c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.named), std::string::npos) << c.args << ": " << r.err;
    }
}

}  // namespace
