// New blank disc and cartridge images: their bytes, and that the machine's own
// reader, the firmware and outside CP/M tools take them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "blankmedia.h"
#include "cartridge.h"
#include "cpc.h"
#include "firmware.h"
#include "firmware_session.h"
#include "floppy.h"
#include "temp_dir.h"

namespace {

using Image = std::vector<u8>;

std::vector<unsigned char> AsBytes(const Image& image) { return std::vector<unsigned char>(image.begin(), image.end()); }

// One expected disc image. The size is a 256 byte header plus 4864 bytes per track and side, which
// is a 256 byte track header and nine sectors of 512. For 40 tracks and one side: 256 + 40 * 4864
// = 194816.
struct Layout {
    int tracks, sides;
    // ID of the track's first sector; the other eight count up from it.
    u8 first;
    size_t size;
};

const Layout kLayouts[] = {
    {40, 1, BlankMedia::kDataFirstSector, 194816},   {40, 1, BlankMedia::kSystemFirstSector, 194816},
    {40, 1, BlankMedia::kVendorFirstSector, 194816}, {80, 2, BlankMedia::kDataFirstSector, 778496},
    {80, 2, BlankMedia::kSystemFirstSector, 778496}, {80, 2, BlankMedia::kVendorFirstSector, 778496},
};

}  // namespace

TEST(BlankDisc, BytesOfEveryLayoutAndFormat) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(std::to_string(l.tracks) + "/" + std::to_string(l.sides) + " first " + std::to_string(l.first));
        const Image d = BlankMedia::BuildDisc(l.tracks, l.sides, l.first);
        ASSERT_EQ(d.size(), l.size);
        EXPECT_EQ(std::memcmp(d.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34), 0);
        // The name field is padded with spaces to 14 bytes and ends right before the track count
        // at 0x30.
        EXPECT_EQ(std::memcmp(d.data() + 0x22, "Velmora       ", 14), 0);
        EXPECT_EQ(d[0x30], l.tracks);
        EXPECT_EQ(d[0x31], l.sides);
        // Low byte first, these two give the track block size 0x1300 = 4864, header included.
        EXPECT_EQ(d[0x32], 0x00);
        EXPECT_EQ(d[0x33], 0x13);
        for (size_t i = 0x34; i < 256; ++i) ASSERT_EQ(d[i], 0) << "header byte " << i;
        for (int t = 0; t < l.tracks; ++t) {
            for (int s = 0; s < l.sides; ++s) {
                // The sides of a track lie next to each other, so the block index is t * sides +
                // s.
                const u8* b = d.data() + 256 + size_t(t * l.sides + s) * 4864;
                ASSERT_EQ(std::memcmp(b, "Track-Info\r\n\0\0\0\0", 16), 0);
                ASSERT_EQ(b[0x10], t);
                ASSERT_EQ(b[0x11], s);
                ASSERT_EQ(b[0x12], 0);
                ASSERT_EQ(b[0x13], 0);
                // Sector size code 2 means 128 << 2 = 512 bytes, and the next byte is the number
                // of sectors.
                ASSERT_EQ(b[0x14], 2);
                ASSERT_EQ(b[0x15], 9);
                ASSERT_EQ(b[0x16], 0x4E);
                ASSERT_EQ(b[0x17], 0xE5);
                for (int k = 0; k < 9; ++k) {
                    // Each sector entry holds track, side, sector ID and size code; the four bytes
                    // after them stay zero.
                    const u8 expected[8] = {u8(t), u8(s), u8(l.first + k), 2, 0, 0, 0, 0};
                    ASSERT_EQ(std::memcmp(b + 0x18 + 8 * k, expected, 8), 0) << "track " << t << " entry " << k;
                }
                // Nine entries of 8 bytes end at 0x60; the rest of the track header must be empty.
                for (int i = 0x18 + 72; i < 0x100; ++i) ASSERT_EQ(b[i], 0);
                // CP/M takes 0xE5 at the start of a directory entry as unused, so sectors filled
                // with it read as an empty directory.
                for (int i = 0x100; i < 4864; ++i) ASSERT_EQ(b[i], 0xE5);
            }
        }
    }
    // Track 1, side 1 of an 80/2 image starts at 256 + 3 blocks.
    const Image v = BlankMedia::BuildDisc(80, 2, BlankMedia::kVendorFirstSector);
    EXPECT_EQ(v[14848 + 0x10], 1);
    EXPECT_EQ(v[14848 + 0x11], 1);
    EXPECT_EQ(v[14848 + 0x18 + 2], 0x01);
    // The ninth entry lies 8 * 8 bytes after the first, so its ID is 1 + 8 = 9.
    EXPECT_EQ(v[14848 + 0x18 + 8 * 8 + 2], 0x09);
}

TEST(BlankDisc, TheDriveReadsEverySector) {
    TempDir dir;
    for (const Layout& l : kLayouts) {
        const std::string path = dir.write("blank.dsk", AsBytes(BlankMedia::BuildDisc(l.tracks, l.sides, l.first)));
        FloppyDrive drive;
        std::string error;
        ASSERT_TRUE(drive.InsertDSK(path.c_str(), &error)) << error;
        EXPECT_EQ(drive.dsk.tracks, l.tracks);
        EXPECT_EQ(drive.dsk.sides, l.sides);
        // The step of tracks - 1 visits just the first and last track: 0 and 39, or 0 and 79.
        for (int t = 0; t < l.tracks; t += l.tracks - 1)
            for (int s = 0; s < l.sides; ++s)
                for (int k = 0; k < 9; ++k) {
                    int size = 0;
                    const u8* data = drive.GetSectorDataById(u8(t), u8(s), u8(l.first + k), &size);
                    // Stops here on a sector that is not found, before the pointer is read.
                    ASSERT_NE(data, nullptr) << t << "/" << s << "/" << k;
                    EXPECT_EQ(size, 512);
                    EXPECT_EQ(data[0], 0xE5);
                    EXPECT_EQ(data[511], 0xE5);
                }
    }
}

TEST(BlankDisc, FileNamesGetTheirSuffixOnce) {
    // The suffix is matched without regard to case and only at the end of the name. An existing
    // one keeps its spelling, while a.dsk.bak still gets .dsk added.
    const struct {
        const char* typed;
        const char* suffix;
        const char* final;
    } cases[] = {{"/d/work", ".dsk", "/d/work.dsk"},   {"/d/WORK.DSK", ".dsk", "/d/WORK.DSK"},
                 {"/d/a.Dsk", ".dsk", "/d/a.Dsk"},     {"/d/a.dsk.bak", ".dsk", "/d/a.dsk.bak.dsk"},
                 {"/c/cart", ".cpr", "/c/cart.cpr"},   {"/c/CART.CPR", ".cpr", "/c/CART.CPR"}};
    for (const auto& c : cases) EXPECT_EQ(BlankMedia::WithSuffix(c.typed, c.suffix), QString(c.final)) << c.typed;
}

TEST(BlankDisc, FirmwareCatalogueShowsAnEmptyDiscWithItsFreeSpace) {
    ASSERT_TRUE(FirmwarePresent("AMSDOS_6128.bin"));
    // 40 tracks of nine 512 byte sectors hold 180K. The directory takes 2K, leaving 178K; a system
    // disc also reserves two tracks, 9K, leaving 169K.
    const struct {
        u8 first;
        const char* free;
    } formats[] = {{BlankMedia::kDataFirstSector, "178K free"}, {BlankMedia::kSystemFirstSector, "169K free"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.free);
        // Each format starts a machine of its own, so the text found on screen can't come from the
        // previous catalogue.
        dataDir = FirmwareDataDir();
        CPC::cpcType = CPC6128;
        CPC::Init();
        CPC::Reset();
        ASSERT_TRUE(session::RunUntilReady(0, 400));
        TempDir dir;
        const std::string path = dir.write("blank.dsk", AsBytes(BlankMedia::BuildDisc(40, 1, f.first)));
        std::string error;
        ASSERT_TRUE(CPC::fdc.InsertDisc(0, path.c_str(), &error)) << error;
        ASSERT_TRUE(session::Command("CAT"));
        const std::string screen = session::ScreenText();
        EXPECT_NE(screen.find("Drive A: user  0"), std::string::npos) << screen;
        EXPECT_NE(screen.find(f.free), std::string::npos) << screen;
        EXPECT_EQ(screen.find(".BAS"), std::string::npos) << "no files: " << screen;
        // The disc is taken out while its temporary folder still exists and before the machine is
        // shut down.
        CPC::fdc.EjectDisc(0);
        CPC::Finalize();
    }
}

TEST(BlankDisc, CpmToolsAcceptDataAndSystemDiscs) {
    // The shell succeeds only if both tools are on the path; otherwise the test is skipped, not
    // failed.
    if (std::system("command -v cpmls >/dev/null 2>&1 && command -v cpmcp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cpmtools (cpmls, cpmcp) are not installed; tools/setup.sh installs them";
    TempDir dir;
    // 0x1A is the CP/M end-of-text mark.
    const std::string file = dir.write("HELLO.TXT", {'h', 'i', '\r', '\n', 0x1A}).string();
    const struct {
        u8 first;
        const char* format;
    } formats[] = {{BlankMedia::kDataFirstSector, "cpcdata"}, {BlankMedia::kSystemFirstSector, "cpcsys"}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.format);
        // The image is written anew for each format, so the file copied in the previous round is
        // gone.
        const std::string image = dir.write("blank.dsk", AsBytes(BlankMedia::BuildDisc(40, 1, f.first))).string();
        // The quotes keep a path with spaces in one piece, and 2>&1 puts the tool's error messages
        // into the captured text.
        const std::string ls = std::string("cpmls -f ") + f.format + " -T dsk '" + image + "' 2>&1";
        // Returns -1 if the command can't be started, else the status from pclose, which is 0 only
        // for a clean exit. The output is read to its end before closing, and old text is dropped
        // first.
        auto run = [](const std::string& command, std::string* out) {
            FILE* p = popen(command.c_str(), "r");
            if (!p) return -1;
            char buffer[512];
            out->clear();
            while (size_t n = fread(buffer, 1, sizeof buffer, p)) out->append(buffer, n);
            return pclose(p);
        };
        std::string out;
        EXPECT_EQ(run(ls, &out), 0) << out;
        EXPECT_EQ(out.find("HELLO"), std::string::npos) << out;
        // The target 0: is CP/M user 0.
        EXPECT_EQ(run(std::string("cpmcp -f ") + f.format + " -T dsk '" + image + "' '" + file + "' 0: 2>&1", &out), 0)
            << out;
        EXPECT_EQ(run(ls, &out), 0) << out;
        // The tool lists names in lower case, so the copied HELLO.TXT is looked for that way.
        EXPECT_NE(out.find("hello.txt"), std::string::npos) << out;
    }
}

TEST(BlankCartridge, IsARiffFileOfThirtyTwoZeroPages) {
    const Image file = BlankMedia::BuildCartridge();
    ASSERT_EQ(file.size(), CPC::kCartridgeFileSize);
    EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
    // Bytes 4 to 7 hold the RIFF length, so the form type starts at 8.
    EXPECT_EQ(std::memcmp(file.data() + 8, "AMS!", 4), 0);
    // Filled with 0xFF so that any part the parser leaves unwritten fails the zero check below.
    Image block(CPC::kCartridgeSize, 0xFF);
    CartridgeFileInfo info;
    CPC::ParseCartridge(file.data(), file.size(), block.data(), &info);
    EXPECT_EQ(info.form, CartridgeForm::Riff);
    for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
}
