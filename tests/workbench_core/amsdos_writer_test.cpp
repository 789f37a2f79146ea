/*
 * Writes files to disc images built in memory and checks the resulting directory entries, header
 * and data sectors byte by byte. A test puts an image in a Drive, calls Write, then reads the log,
 * the error text and the raw sectors. Refused writes are judged by a copy of the image taken
 * beforehand, which has to match the image afterwards. The last two tests hand the result to
 * outside readers: cpmtools, if installed, and the emulated firmware, which needs its ROM images
 * and starts the machine itself.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdlib>
#include <string>
#include <vector>

#include "amsdos_writer.h"
#include "asm_core.h"
#include "cpc.h"
#include "dsk_fixtures.h"
#include "firmware.h"
#include "floppy.h"
#include "headless.h"
#include "temp_dir.h"

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// A drive of its own holding an image built by the fixtures.
struct Drive {
    FloppyDrive drive;
    // EXPECT is used because ASSERT returns from the enclosing function and cannot be used in a
    // constructor. A rejected image therefore reports its error but lets the test go on with an
    // empty drive.
    explicit Drive(const fixture::Bytes& image) {
        std::string error;
        EXPECT_TRUE(drive.InsertImage(image.data(), image.size(), "", &error)) << error;
    }
    // The result is a copy, so one taken before a write keeps the old contents and can be compared
    // with the image afterwards.
    fixture::Bytes bytes() const { return fixture::Bytes(drive.fileData, drive.fileData + drive.fileSize); }
    // One 32-byte directory entry of a DATA disc (track 0, sectors C1..C4).
    const u8* entry(int e, int dirTrack = 0, int firstId = 0xC1) const {
        // A 512-byte sector holds 16 entries of 32 bytes. Entry 17, for instance, is in sector C2
        // (17 / 16 = 1) at offset 32 (17 % 16 = 1). The result is null when that sector does not
        // exist.
        int room = 0;
        const u8* s = findDiscSector(&drive, dirTrack, firstId + e / 16, &room);
        return s ? s + (e % 16) * 32 : nullptr;
    }
    const u8* sector(int track, int id) const { return findDiscSector(&drive, track, id, nullptr); }
};

// Keeps everything one write reports, so a test can check that a refusal carries an error and an
// empty log.
struct Written {
    bool ok;
    QStringList log;
    QString error;
};

// Each call starts with an empty log and error, so log[0] and log[1] belong to this write alone.
Written Write(FloppyDrive* d, const QString& name, const QByteArray& data, int load = 0x4000, int exec = 0x4000) {
    Written w;
    w.ok = writeAmsdosFile(d, name, load, exec, data, &w.log, &w.error);
    return w;
}

QByteArray Pattern(int n) {
    QByteArray b(n, '\0');
    // i * 7 alone repeats after 256 bytes, so two halves of a sector would look the same. Adding i
    // / 256 shifts each run of 256 by one: byte 0 is 0, byte 256 is 1. Swapped or repeated sectors
    // then show up.
    for (int i = 0; i < n; ++i) b[i] = char((i * 7 + i / 256) & 0xFF);
    return b;
}

// Sector IDs start at 41 here instead of C1. The E5 filling makes the directory entries read as
// free.
fixture::Bytes SystemDisc(int tracks = 40) {
    std::vector<fixture::Track> blocks;
    for (int t = 0; t < tracks; ++t) {
        fixture::Track tr = fixture::NumberedTrack(uint8_t(t), 0, 0x41);
        for (auto& s : tr.sectors) s.fill = 0xE5;
        blocks.push_back(tr);
    }
    return fixture::Standard(uint8_t(tracks), 1, 0x1300, blocks);
}

}  // namespace

// With its header the file has 1128 bytes. That rounds up to 9 records of 128 bytes (1152) and to
// 2 blocks of 1024.
TEST(AmsdosWriter, ThousandByteFileHeaderDirectoryAndBlocks) {
    Drive d(fixture::BlankData());
    const QByteArray data = Pattern(1000);
    Written w = Write(&d.drive, "out/demo.bin", data, 0x4000, 0x4010);
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    ASSERT_EQ(w.log.size(), 2);
    EXPECT_EQ(w.log[0], "wrote 1128 bytes (1000 + 128 header) as DEMO.BIN to drive A (non-persistent)");
    EXPECT_EQ(w.log[1], "  load=&4000 exec=&4010 blocks=2 extents=1 (DATA)");

    // Entry 0: user 0, the name, extent 0, 9 records in blocks 2 and 3.
    const u8* e = d.entry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + 1), 11), "DEMO    BIN");
    EXPECT_EQ(e[12], 0);
    EXPECT_EQ(e[14], 0);
    EXPECT_EQ(e[15], 9);
    EXPECT_EQ(e[16], 2);
    EXPECT_EQ(e[17], 3);
    // Block bytes the file does not use have to be zero, because zero marks an unused slot in the
    // entry.
    for (int i = 18; i < 32; ++i) EXPECT_EQ(e[i], 0) << i;
    EXPECT_EQ(d.entry(1)[0], 0xE5) << "the other entries stay free";

    // Block 2 is logical sectors 4 and 5: track 0, IDs C5 and C6. The header first.
    const u8* h = d.sector(0, 0xC5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[18], 2);
    // The 16-bit and 24-bit fields are stored low byte first, so they are put together by hand and
    // do not depend on the host's byte order.
    EXPECT_EQ(h[19] | h[20] << 8, 1000);
    EXPECT_EQ(h[21] | h[22] << 8, 0x4000);
    EXPECT_EQ(h[23], 0xFF);
    EXPECT_EQ(h[24] | h[25] << 8, 1000);
    EXPECT_EQ(h[26] | h[27] << 8, 0x4010);
    EXPECT_EQ(h[64] | h[65] << 8 | h[66] << 16, 1000);
    int sum = 0;
    // The checksum covers bytes 0 to 66 and is itself stored in 67 and 68, outside the range it
    // sums.
    for (int i = 0; i <= 66; ++i) sum += h[i];
    EXPECT_EQ(h[67] | h[68] << 8, sum & 0xFFFF);
    // The header takes 128 bytes of the first sector, which leaves 384 for data. The second sector
    // takes 512 more, so 896 bytes are stored before block 3 begins.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(h + 128), 384), data.left(384));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(d.sector(0, 0xC6)), 512), data.mid(384, 512));
    // Block 3 (C7, C8): the last 104 bytes, then E5 filling.
    const u8* tail = d.sector(0, 0xC7);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(tail), 104), data.mid(896));
    EXPECT_EQ(tail[104], 0xE5);
}

TEST(AmsdosWriter, SizesGiveRecordsBlocksAndExtents) {
    // An empty file is its header alone; 16,257 bytes need a second extent.
    Drive d(fixture::BlankData());
    Written empty = Write(&d.drive, "empty", QByteArray());
    ASSERT_TRUE(empty.ok) << empty.error.toStdString();
    EXPECT_EQ(empty.log[0], "wrote 128 bytes (0 + 128 header) as EMPTY. to drive A (non-persistent)");
    EXPECT_EQ(empty.log[1], "  load=&4000 exec=&4000 blocks=1 extents=1 (DATA)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.entry(0) + 1), 11), "EMPTY      ");
    EXPECT_EQ(d.entry(0)[15], 1);

    // 16257 + 128 = 16385 bytes, one more than the 16384 that 16 blocks hold. That makes 17 blocks
    // and 129 records, split over two entries as 128 and 1.
    Written big = Write(&d.drive, "big.bin", Pattern(16257));
    ASSERT_TRUE(big.ok) << big.error.toStdString();
    EXPECT_EQ(big.log[1], "  load=&4000 exec=&4000 blocks=17 extents=2 (DATA)");
    const u8* first = d.entry(1);
    const u8* second = d.entry(2);
    EXPECT_EQ(first[12], 0);
    EXPECT_EQ(first[15], 128);
    // Block 2 already belongs to the empty file, whose header needs a block of its own, so this
    // file starts at block 3 and its first entry ends at 18.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(first[16 + i], 3 + i) << "block bytes follow the free list";
    EXPECT_EQ(second[12], 1);
    EXPECT_EQ(second[15], 1);
    EXPECT_EQ(second[16], 19);
    EXPECT_EQ(second[17], 0);
}

// Accepted names are stored in upper case and padded with spaces to 8 + 3 characters, without the
// dot. A folder in front of the name is dropped, so a path that ends in a slash has no name left.
TEST(AmsdosWriter, NamesAreCheckedBeforeAnythingIsWritten) {
    struct Case {
        const char* name;
        const char* error;  // null: accepted, stored as `stored`
        const char* stored;
    } cases[] = {
        {"out/demo.bin", nullptr, "DEMO    BIN"},
        {"demo", nullptr, "DEMO       "},
        {"A_b#$.{}~", nullptr, "A_B#$   {}~"},
        {"a.b.c", "invalid character in filename \"a.b.c\"", nullptr},
        {"", "empty filename", nullptr},
        {"dir/", "empty filename", nullptr},
        {".bin", "invalid name \".bin\" (1..8 chars before dot)", nullptr},
        {"ninechars.b", "invalid name \"ninechars.b\" (1..8 chars before dot)", nullptr},
        {"demo.bina", "invalid extension in \"demo.bina\" (0..3 chars)", nullptr},
        {"de mo.bin", "invalid character in filename \"de mo.bin\"", nullptr},
        {"demo.b*n", "invalid character in extension \"demo.b*n\"", nullptr},
        // Only ASCII reaches the directory: no Latin-1 letters, and no ß turned into SS.
        {"d\u00e9mo.bin", "invalid character in filename \"d\u00e9mo.bin\"", nullptr},
        {"stra\u00dfe", "invalid character in filename \"stra\u00dfe\"", nullptr},
        {"demo.b\u00e9", "invalid character in extension \"demo.b\u00e9\"", nullptr},
    };
    for (const Case& c : cases) {
        // Every case gets a fresh disc, so an accepted file is always entry 0 and no earlier case
        // can affect the comparison.
        Drive d(fixture::BlankData());
        const fixture::Bytes before = d.bytes();
        // The names are UTF-8 in the table. Decoding them as such makes an accented letter one
        // character, as it would be in a name that a user typed.
        Written w = Write(&d.drive, QString::fromUtf8(c.name), Pattern(10));
        if (!c.error) {
            ASSERT_TRUE(w.ok) << c.name << ": " << w.error.toStdString();
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.entry(0) + 1), 11), c.stored) << c.name;
        } else {
            EXPECT_FALSE(w.ok) << c.name;
            EXPECT_EQ(w.error.toStdString(), c.error);
            EXPECT_TRUE(w.log.isEmpty());
            EXPECT_EQ(d.bytes(), before) << c.name;
        }
    }
}

TEST(AmsdosWriter, FullDiscAndFullDirectoryLeaveTheImageUnchanged) {
    Drive d(fixture::BlankData());
    const fixture::Bytes before = d.bytes();
    // 178 free blocks of 1 KiB; one byte more than they hold with the header.
    Written w = Write(&d.drive, "huge.bin", Pattern(178 * 1024 - 128 + 1));
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "disc full (179 blocks needed, 178 free)");
    EXPECT_EQ(d.bytes(), before);

    // Exactly full works; the same name again frees the old copy first.
    ASSERT_TRUE(Write(&d.drive, "huge.bin", Pattern(178 * 1024 - 128)).ok);
    // No block is free at this point, so this works only if the old copy's blocks count as free
    // before the space check. The upper-case name also shows that both spellings mean the same
    // file.
    Written again = Write(&d.drive, "HUGE.BIN", Pattern(178 * 1024 - 128));
    EXPECT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(Write(&d.drive, "more", QByteArray()).error, "disc full (1 blocks needed, 0 free)");

    // 64 entries: 64 small files fill the directory.
    Drive many(fixture::BlankData());
    // Each file takes one block and one entry. 64 of the 178 blocks are used when the entries run
    // out, so the failure comes from the directory and not from the space.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(Write(&many.drive, QString("f%1").arg(i), QByteArray()).ok) << i;
    const fixture::Bytes full = many.bytes();
    EXPECT_EQ(Write(&many.drive, "last", QByteArray()).error, "directory full (1 entries needed, 0 free)");
    EXPECT_EQ(many.bytes(), full);
}

TEST(AmsdosWriter, MissingOrShortSectorFailsBeforeTheFirstByte) {
    // Track 1 without C1: block 4 (logical sectors 8 and 9) cannot be stored.
    std::vector<fixture::Track> blocks;
    for (int t = 0; t < 40; ++t) {
        fixture::Track tr = fixture::NumberedTrack(uint8_t(t), 0);
        for (auto& s : tr.sectors) s.fill = 0xE5;
        // The first sector of the track is C1. Removing it leaves the other IDs as they are, so
        // only block 4 is affected.
        if (t == 1) tr.sectors.erase(tr.sectors.begin());
        blocks.push_back(tr);
    }
    Drive d(fixture::Extended(40, 1, blocks));
    const fixture::Bytes before = d.bytes();
    // 2872 + 128 = 3000 bytes need blocks 2, 3 and 4. The first two could be stored, so an
    // unchanged image proves that all blocks are looked up before any is written.
    Written w = Write(&d.drive, "three", Pattern(3 * 1024 - 200));
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "block 4 maps to missing sector (t0 id&C9 or t1 id&C1)");
    EXPECT_EQ(d.bytes(), before) << "blocks 2 and 3 were not written either";

    // A sector that claims 512 bytes but stores 256 has no room for half a block.
    blocks[1] = fixture::NumberedTrack(1, 0);
    blocks[1].sectors[1].stored = 256;
    Drive shortSector(fixture::Extended(40, 1, blocks));
    int room = 0;
    ASSERT_NE(findDiscSector(&shortSector.drive, 1, 0xC2, &room), nullptr);
    EXPECT_EQ(room, 256);
    const fixture::Bytes untouched = shortSector.bytes();
    // 3896 + 128 = 4024 bytes need blocks 2 to 5. Block 5 is logical sectors 10 and 11, which are
    // C2 and C3 of track 1, and C2 is the short one.
    EXPECT_EQ(Write(&shortSector.drive, "four", Pattern(4 * 1024 - 200)).error,
              "block 5 maps to missing sector (t1 id&C2 or t1 id&C3)");
    EXPECT_EQ(shortSector.bytes(), untouched);

    // A directory sector missing: nothing to read, nothing written.
    blocks[0].sectors.erase(blocks[0].sectors.begin() + 2);
    Drive noDir(fixture::Extended(40, 1, blocks));
    EXPECT_EQ(Write(&noDir.drive, "x", QByteArray()).error, "cannot read directory sector id &C3 on track 0");
}

// On a SYSTEM disc the directory starts on track 2, so block 2 begins at sector 45 of that track.
TEST(AmsdosWriter, SystemDiscsAndUnknownFormats) {
    Drive d(SystemDisc());
    Written w = Write(&d.drive, "sys.bin", Pattern(600), 0x8000, 0x8001);
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    EXPECT_EQ(w.log[1], "  load=&8000 exec=&8001 blocks=1 extents=1 (SYSTEM)");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.entry(0, 2, 0x41) + 1), 11), "SYS     BIN");
    const u8* h = d.sector(2, 0x45);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h[21] | h[22] << 8, 0x8000);
    // 170 blocks on a 40-track SYSTEM disc.
    EXPECT_EQ(Write(&d.drive, "huge", Pattern(170 * 1024)).error, "disc full (171 blocks needed, 168 free)");

    // Two tracks are numbered 0 and 1, so track 2 with the directory does not exist and the format
    // cannot be recognised.
    Drive tiny(SystemDisc(2));
    EXPECT_EQ(Write(&tiny.drive, "x", QByteArray()).error,
              "disc in drive A does not appear to be AMSDOS-formatted (expected DATA or SYSTEM)");
    // A null drive is an ordinary failure, and the log and error pointers may be null as well.
    EXPECT_FALSE(writeAmsdosFile(nullptr, "x", 0, 0, QByteArray(), nullptr, nullptr));
    FloppyDrive empty;
    QString error;
    EXPECT_FALSE(writeAmsdosFile(&empty, "x", 0, 0, QByteArray(), nullptr, &error));
    EXPECT_TRUE(error.startsWith("disc in drive A does not appear"));
}

TEST(AmsdosWriter, BlocksBeyond255AreNeverAllocated) {
    // 80 tracks hold blocks up to 359, but a directory byte records only up to 255.
    Drive d(fixture::BlankData(80));
    const fixture::Bytes before = d.bytes();
    // Blocks 0 and 1 hold the directory, which leaves 2 to 255, or 254 blocks. With the header
    // this file is one byte too long for them.
    EXPECT_EQ(Write(&d.drive, "big", Pattern(254 * 1024 - 127)).error, "disc full (255 blocks needed, 254 free)");
    EXPECT_EQ(d.bytes(), before);
    Written w = Write(&d.drive, "big", Pattern(254 * 1024 - 128));
    ASSERT_TRUE(w.ok) << w.error.toStdString();
    std::vector<int> seen;
    // 254 blocks at 16 per entry need 16 entries with 256 block bytes. The last two bytes stay
    // unused, hence the resize to 256 with zeros.
    for (int e = 0; e < 16; ++e)
        for (int i = 16; i < 32; ++i) seen.push_back(d.entry(e)[i]);
    std::vector<int> expected;
    for (int b = 2; b <= 255; ++b) expected.push_back(b);
    expected.resize(256, 0);
    EXPECT_EQ(seen, expected);
}

// The written disc read back by cpmtools through libdsk.
TEST(AmsdosWriter, CpmtoolsReadsTheFileBack) {
    if (std::system("command -v cpmls >/dev/null 2>&1 && command -v cpmcp >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cpmtools (cpmls, cpmcp) are not installed; tools/setup.sh installs them";
    Drive d(fixture::BlankData());
    // Dropping three bytes shifts the second pattern, so the two files differ from their first
    // byte. Its 19997 bytes also make cpmtools follow a file over two entries.
    const QByteArray one = Pattern(1000), two = Pattern(20000).mid(3);
    ASSERT_TRUE(Write(&d.drive, "demo.bin", one).ok);
    ASSERT_TRUE(Write(&d.drive, "second", two, 0x1234, 0x1235).ok);
    TempDir dir;
    const std::string image = (dir.path() / "disc.dsk").string();
    dir.write("disc.dsk", d.bytes());
    const std::string q = "'" + image + "'";
    const std::string listing = (dir.path() / "ls.txt").string();
    // Error output goes to the listing file too.
    ASSERT_EQ(std::system(("cpmls -f cpcdata -T dsk " + q + " > '" + listing + "' 2>&1").c_str()), 0);
    const auto text = ReadFileBytes(listing);
    const std::string ls(text.begin(), text.end());
    EXPECT_NE(ls.find("demo.bin"), std::string::npos) << ls;
    EXPECT_NE(ls.find("second"), std::string::npos) << ls;

    for (auto [name, data] : {std::pair{"demo.bin", one}, std::pair{"second", two}}) {
        const std::string out = (dir.path() / (std::string(name) + ".out")).string();
        ASSERT_EQ(std::system(("cpmcp -f cpcdata -T dsk " + q + " 0:" + name + " '" + out + "' 2>&1").c_str()), 0);
        const auto back = ReadFileBytes(out);
        // CP/M keeps whole 128-byte records: the header, the data, then the tail of the last record.
        ASSERT_GE(back.size(), size_t(data.size()) + 128) << name;
        // Rounding up to 128 changes nothing only if the size is already a multiple of 128.
        EXPECT_EQ((back.size() + 127) / 128 * 128, back.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.data()) + 128, data.size()), data) << name;
    }
}

// The firmware loads and runs the file: RUN" of an assembled program from drive A.
TEST(AmsdosWriter, FirmwareRunsTheAssembledProgram) {
    for (const char* f : {"BIOS_6128.bin", "BASIC_6128.bin", "AMSDOS_6128.bin"}) ASSERT_TRUE(FirmwarePresent(f));
    // The program prints its message one character at a time and then loops at done, so BASIC does
    // not return and the text stays on the screen.
    vasm::Core core;
    const vasm::AssemblerResult r = core.run(
        "org &4000\n"
        "start: ld hl,message\n"
        "next: ld a,(hl)\n"
        " or a\n"
        " jr z,done\n"
        " call &bb5a\n"
        " inc hl\n"
        " jr next\n"
        "done: jr done\n"
        "message: db \"ASSEMBLED OK\",0\n",
        QString(), nullptr, nullptr);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.segments.size(), 1);

    // The data folder and the model are set before Init, which depends on them to load the
    // firmware.
    dataDir = FirmwareDataDir();
    CPC::cpcType = CPC6128;
    ASSERT_TRUE(CPC::Init());
    CPC::Reset();
    const fixture::Bytes blank = fixture::BlankData();
    FloppyDrive& a = CPC::fdc.drive[0];
    ASSERT_TRUE(a.InsertImage(blank.data(), blank.size(), ""));
    QStringList log;
    QString error;
    ASSERT_TRUE(writeAmsdosFile(&a, "prog.bin", 0x4000, 0x4000, r.segments[0].bytes, &log, &error))
        << error.toStdString();
    // The machine needs these frames to start up before it can take typed text. The second wait
    // covers loading and running the file.
    Headless::RunFrames(100);
    std::string why;
    ASSERT_TRUE(Headless::TypeText("run\"prog\n", &why)) << why;
    Headless::RunFrames(150);
    const std::string screen = Headless::ScreenText();
    EXPECT_NE(screen.find("ASSEMBLED OK"), std::string::npos) << screen;
    // The flag is cleared first so the drive is not ejected with unsaved changes pending.
    a.dirty.store(0);
    a.Eject();
    CPC::Finalize();
}
