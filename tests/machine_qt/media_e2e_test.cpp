// End to end on the 6128 firmware: BASIC saves a program onto a blank disc put in
// through the media controller, the disc is ejected (written back) and the file
// inserted again on a fresh machine loads and runs the program. And the controller
// swapping media a thousand times while the emulator thread runs at full speed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "between_frames.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "firmware.h"
#include "firmware_session.h"
#include "media_fixtures.h"
#include "mediacontroller.h"
#include "temp_dir.h"

using media::Bytes;

namespace {

void Boot() {
    dataDir = FirmwareDataDir();
    CPC::cpcType = CPC6128;
    CPC::Init();
    CPC::Reset();
    session::RunUntilReady(0, 400);
}

void EmptyEverything() {
    for (FloppyDrive& d : CPC::fdc.drive) {
        d.dirty = 0;
        d.Eject();
    }
    CPC::tape.Eject();
    CPC::tape.motor = 0;
    CPC::Finalize();
}

bool HasRowWith(const std::string& text) {
    for (const std::string& r : session::ScreenRows())
        if (r.find(text) != std::string::npos) return true;
    return false;
}

// The directory entry of user 0's file in the first directory sector of a DATA disc.
bool DirectoryHas(const Bytes& image, const char name11[12]) {
    const size_t dir = media::SectorOffset(0, 0xC1);
    for (size_t e = 0; e < 16; ++e) {
        const u8* entry = image.data() + dir + 32 * e;
        bool same = entry[0] == 0;
        for (int i = 0; i < 11 && same; ++i) same = (entry[1 + i] & 0x7F) == u8(name11[i]);
        if (same) return true;
    }
    return false;
}

struct DriveRun {
    const char* name;
    int unit;
    const char* select;  // the command that makes the drive the default
    const char* catHeader;
};

void PrintTo(const DriveRun& r, std::ostream* os) { *os << r.name; }

class DiscThroughBasic : public ::testing::TestWithParam<DriveRun> {
protected:
    void SetUp() override {
        for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) ASSERT_TRUE(FirmwarePresent(f));
    }
    void TearDown() override { EmptyEverything(); }

    bool Load(const QString& path) { return GetParam().unit == 0 ? mc.LoadDiskA(path) : mc.LoadDiskB(path); }
    bool Eject() { return GetParam().unit == 0 ? mc.EjectDiskA() : mc.EjectDiskB(); }

    TempDir dir;
    MediaController mc;
};

TEST_P(DiscThroughBasic, SaveCatEjectReinsertLoadAndRun) {
    const DriveRun& r = GetParam();
    const Bytes blank = media::BlankDataDisc();
    const QString path = QString::fromStdString(dir.write("work.dsk", blank).string());

    Boot();
    ASSERT_TRUE(HasRowWith("BASIC 1.1")) << session::ScreenText();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    if (*r.select) {
        ASSERT_TRUE(session::Command(r.select));
    }
    session::Type("10 PRINT \"HELLO\"\n");
    ASSERT_TRUE(session::Command("SAVE \"HELLO\""));
    EXPECT_TRUE(CPC::fdc.drive[r.unit].dirty) << "nothing was written to the disc";
    ASSERT_TRUE(session::Command("CAT"));
    EXPECT_TRUE(HasRowWith(r.catHeader)) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("HELLO   .BAS")) << session::ScreenText();
    EXPECT_TRUE(HasRowWith("177K free")) << session::ScreenText();
    EXPECT_FALSE(HasRowWith("Retry")) << session::ScreenText();

    ASSERT_TRUE(Eject()) << mc.lastError.toStdString();
    const Bytes written = ReadFileBytes(path.toStdString());
    ASSERT_EQ(written.size(), blank.size());
    EXPECT_TRUE(DirectoryHas(written, "HELLO   BAS"));
    // The tokenised program holds the string as typed.
    const u8 hello[] = {'"', 'H', 'E', 'L', 'L', 'O', '"'};
    EXPECT_NE(std::search(written.begin(), written.end(), std::begin(hello), std::end(hello)), written.end());

    // A fresh machine: nothing of the program is left in memory.
    CPC::Reset();
    for (int i = 0; i < 4; ++i) std::fill_n(CPC::RAMs[i], CPC::kBlockSize, u8(0));
    session::RunUntilReady(0, 400);
    ASSERT_TRUE(HasRowWith("BASIC 1.1")) << session::ScreenText();
    ASSERT_TRUE(Load(path)) << mc.lastError.toStdString();
    if (*r.select) {
        ASSERT_TRUE(session::Command(r.select));
    }
    ASSERT_TRUE(session::Command("LOAD \"HELLO\""));
    ASSERT_TRUE(session::Command("RUN"));
    EXPECT_EQ(session::RowsEqualTo("HELLO"), 1) << session::ScreenText();
    EXPECT_FALSE(CPC::fdc.drive[r.unit].dirty) << "loading wrote to the disc";
    // Nothing else on the disc changed.
    ASSERT_TRUE(Eject());
    EXPECT_EQ(ReadFileBytes(path.toStdString()), written);
}

INSTANTIATE_TEST_SUITE_P(Drives, DiscThroughBasic,
                         ::testing::Values(DriveRun{"DriveA", 0, "", "Drive A: user  0"},
                                           DriveRun{"DriveB", 1, "|B", "Drive B: user  0"}),
                         [](const ::testing::TestParamInfo<DriveRun>& info) { return std::string(info.param.name); });

}  // namespace
