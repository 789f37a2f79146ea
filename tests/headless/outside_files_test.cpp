// The runner with media that it may not or cannot write back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// The assembler tool under a file-size limit: its output fails with a message and
// exit status 2 instead of the program being killed, and no temporary file is left.
TEST(ToolsUnderAFileSizeLimit, TheAssemblerFailsCleanly) {
    const std::string tool = std::string(VELMORA_BINARY_DIR) + "/tools/velmora-asm/velmora-asm";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built (target velmora-asm)";
    TempDir dir;
    const auto src = dir.write("big.asm", {});
    {
        std::ofstream out(src);
        out << " org &4000\n ds 20000, 1\n";
    }
    const auto bin = dir.path() / "out.bin";
    const std::string q = "'";
    const int st = std::system(("ulimit -f 4; exec " + q + tool + q + " " + q + src.string() + q + " -o " + q +
                                bin.string() + q + " 2>/dev/null")
                                   .c_str());
    ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st);
    EXPECT_EQ(WEXITSTATUS(st), 2);
    EXPECT_FALSE(fs::exists(bin));
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it) ++n;
    EXPECT_EQ(n, 1u) << "a temporary file was left";
}

// The test programs refuse an input that would block or never end, at once and with
// a message: a FIFO, a link to an endless device, a file larger than they take.
TEST(ToolsWithOddInputs, AreRefusedAtOnceAndSayWhy) {
    TempDir dir;
    const std::string fifo = (dir.path() / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string zero = (dir.path() / "zero").string();
    fs::create_symlink("/dev/zero", zero);
    const std::string huge = (dir.path() / "huge").string();
    {
        std::ofstream out(huge);
    }
    fs::resize_file(huge, 9 * 1024 * 1024);  // sparse: larger than either takes
    const struct {
        const char* tool;
        int status;
        std::string notRegular, tooLarge;
    } tools[] = {
        {"velmora-asm/velmora-asm", 2, ": cannot open: it is a ", ": file too large"},
        {"cpm-run/cpm-run", 1, ": not a regular file", " is too large"},
    };
    for (const auto& t : tools) {
        const std::string tool = std::string(VELMORA_BINARY_DIR) + "/tools/" + t.tool;
        if (!fs::exists(tool)) continue;
        for (const auto& [input, message] : {std::pair{fifo, t.notRegular}, {zero, t.notRegular}, {huge, t.tooLarge}}) {
            SCOPED_TRACE(std::string(t.tool) + " " + input);
            const std::string err = (dir.path() / "stderr").string();
            // A tool that blocks is ended by the time-out (status 124) instead of hanging the test.
            const int st = std::system(("timeout 20 '" + tool + "' '" + input + "' 2>'" + err + "' >/dev/null").c_str());
            ASSERT_TRUE(WIFEXITED(st));
            EXPECT_EQ(WEXITSTATUS(st), t.status);
            const auto bytes = ReadFileBytes(err);
            const std::string text(bytes.begin(), bytes.end());
            EXPECT_NE(text.find(input + message), std::string::npos) << text;
        }
    }
}

}  // namespace
