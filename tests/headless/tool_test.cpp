/*
 * Tests the headless runner's command line from outside, as a child process: refused options,
 * missing firmware, typed input, screen text and screenshots. The tests look at the exit status
 * together with the captured output, where errors are expected on stderr and results on stdout.
 * DecodeStoredPNG turns a screenshot back into RGB bytes so that its size and colours can be
 * checked without an image library.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "firmware.h"
#include "run_tool.h"
#include "temp_dir.h"

namespace {

ToolRun Headless(const std::string& args) { return RunHeadless(args); }

TEST(HeadlessTool, BadOptionsAreRefused) {
    // Each case pairs a command line with a part of the message it must produce. For example, 5 is
    // one past the highest CRTC type, and the two bytes in the last case are one accented letter
    // in UTF-8.
    struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--model 999", "--model takes 464, 664 or 6128"},
        {"--crtc 5", "--crtc takes a type from 0 to 4"},
        {"--crtc x", "--crtc takes a type from 0 to 4"},
        {"--frames -1", "--frames takes a number"},
        {"--frames", "--frames needs N"},
        {"--bogus", "unknown option \"--bogus\""},
        {"--512k=1", "--512k takes no value"},
        {"--frames 0 --type '\xC3\xA9'", "cannot type"},
    };
    for (const auto& k : cases) {
        ToolRun r = Headless(k.args);
        EXPECT_NE(r.status, 0) << k.args;
        EXPECT_NE(r.err.find(k.message), std::string::npos) << k.args << ": " << r.err;
    }
    // Help is a normal request, so it ends with status 0 and its text goes to stdout.
    ToolRun help = Headless("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--screen-text"), std::string::npos);
}

TEST(HeadlessTool, MissingFirmwareIsNamed) {
    TempDir empty;
    ToolRun r = Headless("--model 464 --frames 1 --data-dir '" + empty.str() + "'");
    EXPECT_EQ(r.status, 2);
    // Both images must be named in one run, so a user can see everything that is lacking at once.
    EXPECT_NE(r.err.find("BIOS_464.bin"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("BASIC_464.bin"), std::string::npos) << r.err;
}

TEST(HeadlessTool, Cpc664WithoutItsImagesSaysSo) {
    if (FirmwarePresent("BIOS_664.bin") && FirmwarePresent("BASIC_664.bin")) {
        ToolRun r = Headless("--model 664 --frames 100 --screen-text");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Ready"), std::string::npos) << r.out;
        return;
    }
    ToolRun r = Headless("--model 664 --frames 1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("BIOS_664.bin"), std::string::npos) << r.err;
}

// Reads back the pixels of a PNG made of stored deflate blocks, as the runner writes.
bool DecodeStoredPNG(const std::vector<unsigned char>& png, int* w, int* h, std::vector<unsigned char>* rgb) {
    auto be32 = [&](size_t i) { return uint32_t(png[i] << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3]); };
    // 33 bytes are the 8-byte signature and the 25-byte IHDR chunk, so the width at offset 16 and
    // the height at 20 can be read.
    if (png.size() < 33 || png[1] != 'P' || png[2] != 'N' || png[3] != 'G') return false;
    *w = int(be32(16));
    *h = int(be32(20));
    std::vector<unsigned char> z;
    for (size_t i = 8; i + 8 <= png.size();) {
        size_t len = be32(i);
        std::string type(png.begin() + long(i) + 4, png.begin() + long(i) + 8);
        // A PNG may split its compressed stream over several IDAT chunks, so their data is joined
        // before it is unpacked.
        if (type == "IDAT") z.insert(z.end(), png.begin() + long(i) + 8, png.begin() + long(i + 8 + len));
        // Besides its data a chunk has 12 bytes: length, type and CRC, 4 each.
        i += 12 + len;
    }
    std::vector<unsigned char> raw;
    // Starts after the two-byte zlib header. A stored block has 5 bytes before its data: a flag
    // byte, the length in little-endian order and the length's complement.
    for (size_t i = 2; i + 5 <= z.size();) {
        bool final = z[i] & 1;
        size_t len = z[i + 1] | z[i + 2] << 8;
        raw.insert(raw.end(), z.begin() + long(i) + 5, z.begin() + long(i + 5 + len));
        i += 5 + len;
        // Stops here because the stream's 4-byte checksum follows the last block and is not
        // another block.
        if (final) break;
    }
    // Each row is one filter byte and three bytes per pixel: 768 by 544 gives 544 * 2305 =
    // 1,253,920 bytes.
    if (raw.size() != size_t(*h) * (size_t(*w) * 3 + 1)) return false;
    rgb->clear();
    for (int y = 0; y < *h; ++y) {
        auto row = raw.begin() + long(y) * (*w * 3 + 1);
        // Filter 0 means the row holds plain pixel values; any other type would need undoing
        // first, so it is refused.
        if (*row != 0) return false;
        rgb->insert(rgb->end(), row + 1, row + 1 + *w * 3);
    }
    return true;
}

TEST(HeadlessTool, BootTypeScreenTextAndScreenshot) {
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    TempDir dir;
    std::string shot = (dir.path() / "boot.png").string();
    ToolRun r = Headless("--model 6128 --frames 80 --type 'PRINT 2+2\\n' --screen-text --speed --screenshot '" + shot + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    // One unbroken match proves the order: start-up text, prompt, echoed line, answer, prompt.
    // BASIC prints a space before a positive number.
    EXPECT_NE(r.out.find("BASIC 1.1\n\nReady\nPRINT 2+2\n 4\nReady\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("emulated seconds per wall second"), std::string::npos) << r.out;

    std::ifstream in(shot, std::ios::binary);
    std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), {});
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    ASSERT_TRUE(DecodeStoredPNG(png, &w, &h, &rgb));
    EXPECT_EQ(w, 768);
    EXPECT_EQ(h, 544);
    auto at = [&](int x, int y) {
        const unsigned char* p = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(at(5, 5), 0x05057F);      // border, blue
    EXPECT_EQ(at(400, 450), 0x05057F);  // paper, blue
    int yellow = 0;
    for (int y = 80; y < 300; ++y)
        for (int x = 60; x < 700; ++x) yellow += at(x, y) == 0xFEFE05;
    EXPECT_GT(yellow, 2000);

    // The folders no/such are never created, so the file cannot be opened; status 3 tells this
    // from the 2 for missing firmware.
    ToolRun bad = Headless("--frames 1 --screenshot '" + (dir.path() / "no" / "such" / "x.png").string() + "'");
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("cannot write"), std::string::npos) << bad.err;
}

}  // namespace
