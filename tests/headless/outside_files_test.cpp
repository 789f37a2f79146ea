// The runner with media that it may not or cannot write back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dsk_fixtures.h"
#include "firmware.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

class HeadlessOutsideFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
        ASSERT_TRUE(FirmwarePresent("AMSDOS_6128.bin"));
        blank = fixture::BlankData();
        disc = dir.write("disc.dsk", blank).string();
    }
    ToolRun Save(const std::string& prefix = "") {
        return RunHeadless("--data-dir '" + FirmwareDataDir() + "' --disc-a '" + disc +
                               "' --type '10 PRINT 1\\nSAVE \"X\"\\n' --wait 150 --screen-text",
                           prefix);
    }
    size_t Entries() const {
        size_t n = 0;
        for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it) ++n;
        return n;
    }
    TempDir dir;
    fixture::Bytes blank;
    std::string disc;
};

// A file-size limit makes the write-back at the end fail: the runner says so once,
// exits with an error, and leaves the image and its folder as they were.
TEST_F(HeadlessOutsideFiles, AFileSizeLimitFailsTheWriteBackOnceAndCleanly) {
    ToolRun r = Save("ulimit -f 16; ");
    EXPECT_EQ(r.status, 4) << r.err;
    const std::string message = "cannot write " + disc;
    const size_t first = r.err.find(message);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(message, first + 1), std::string::npos) << "reported twice: " << r.err;
    EXPECT_EQ(ReadFileBytes(disc), blank);
    EXPECT_EQ(Entries(), 1u) << "a temporary file was left";
}

// A read-only image is write-protected for the emulated machine and never written.
TEST_F(HeadlessOutsideFiles, AReadOnlyDiscIsWriteProtected) {
    ASSERT_EQ(chmod(disc.c_str(), 0444), 0);
    ToolRun r = Save();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("write protected"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFileBytes(disc), blank);
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
