// The media controller on a machine that is not running: what it loads, what it
// refuses, what it writes back, and what the chips are told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMetaType>
#include <QVariant>
#include <filesystem>

#include "cartridge.h"
#include "cpc.h"
#include "firmware.h"
#include "media_fixtures.h"
#include "mediacontroller.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using media::Bytes;
using Seen = std::vector<std::pair<MediaSlot, std::string>>;

namespace {

// Fixture for the tests that need a machine. The drives, the tape and the cartridge are static
// state of CPC and outlive a test, while the folder, the controller and the log are new for each
// one.
class MediaControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        VELMORA_INIT_6128_ON_FIRMWARE();
        CPC::Reset();
    }
    // Runs before the members are destroyed, so the temporary folder still exists here. dirty is
    // cleared before Eject so that no pending change is left to go back to a path that a test has
    // blocked. The cartridge flags and file info are static too and are reset by hand, or the next
    // test would inherit them.
    void TearDown() override {
        for (FloppyDrive& d : CPC::fdc.drive) {
            d.dirty = 0;
            d.Eject();
            d.writeProtected = 0;
        }
        CPC::tape.Eject();
        CPC::cartridgeEnabled = false;
        CPC::cartridgeDirty = false;
        CPC::cartridgeFile = CartridgeFileInfo{};
        CPC::Finalize();
    }
    QString Write(const std::string& name, const Bytes& bytes) { return QString::fromStdString(dir.write(name, bytes).string()); }
    // Only builds the name and creates nothing, which is how the tests get missing files and other
    // spellings of an existing path.
    QString Path(const std::string& name) { return QString::fromStdString((dir.path() / name).string()); }

    TempDir dir;
    MediaController mc;
    // Declared after mc because it is built from it. Members are destroyed in reverse order, so
    // the log goes first, then the controller, then the folder.
    media::SignalLog log{mc};
};

TEST(MediaSlotType, IsKnownToTheMetaTypeSystemByName) {
    MediaController mc;
    // fromName gives an invalid type for a name nobody registered, so this holds only if the name
    // leads to the very type the compiler knows.
    EXPECT_EQ(QMetaType::fromName("MediaSlot"), QMetaType::fromType<MediaSlot>());
    QVariant v = QVariant::fromValue(MediaSlot::DiskB);
    EXPECT_EQ(v.value<MediaSlot>(), MediaSlot::DiskB);
    EXPECT_EQ(int(MediaSlot::Tape), 0);
    EXPECT_EQ(int(MediaSlot::Cartridge), 3);
}

TEST(MediaNotify, ShowsTheBareFileNameOrEmpty) {
    MediaController mc;
    media::SignalLog log(mc);
    // notify is called directly and none of these files exist: the shown name comes from the text
    // of the path alone. A name without a folder stays as it is, and blanks inside a name are
    // kept.
    mc.notify(MediaSlot::DiskA, "/home/u/DSK/game.dsk");
    mc.notify(MediaSlot::Tape, "relative/dir/Side A.cdt");
    mc.notify(MediaSlot::Cartridge, "plain.cpr");
    mc.notify(MediaSlot::DiskB, "");
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "game.dsk"},
                                {MediaSlot::Tape, "Side A.cdt"},
                                {MediaSlot::Cartridge, "plain.cpr"},
                                {MediaSlot::DiskB, "<Empty>"}}));
}

TEST_F(MediaControllerTest, AcceptedDiscsGoInBothDrives) {
    // Disc B is made with 42 tracks so that the check on dsk.tracks can tell that drive 1 holds
    // its own image.
    QString a = Write("a.dsk", media::BlankDataDisc()), b = Write("b.dsk", media::BlankDataDisc(42));
    ASSERT_TRUE(mc.LoadDiskA(a)) << mc.lastError.toStdString();
    ASSERT_TRUE(mc.LoadDiskB(b)) << mc.lastError.toStdString();
    EXPECT_TRUE(mc.lastError.isEmpty());
    EXPECT_EQ(mc.diskAPath, a);
    EXPECT_EQ(mc.diskBPath, b);
    EXPECT_EQ(CPC::fdc.drive[0].path, a.toStdString());
    EXPECT_EQ(CPC::fdc.drive[1].path, b.toStdString());
    EXPECT_EQ(CPC::fdc.drive[1].dsk.tracks, u8(42));
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "a.dsk"}, {MediaSlot::DiskB, "b.dsk"}}));
}

// A rejected file drops the image that was in the drive (after writing it back)
// and leaves the drive empty, shown as "<Empty>".
TEST_F(MediaControllerTest, RejectedDiscsLeaveTheDriveEmpty) {
    Bytes truncated = media::BlankDataDisc();
    // 100 bytes is less than the 256-byte information block a DSK file begins with, so not even
    // the header is complete.
    truncated.resize(100);
    Bytes wrongMagic = media::BlankDataDisc();
    // Replaces just the first ten bytes and keeps the size, so the signature is the only thing
    // wrong with this file.
    std::memcpy(wrongMagic.data(), "NOT A DISC", 10);
    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"missing file", Path("missing.dsk")},
        {"empty file", Write("empty.dsk", {})},
        {"truncated header", Write("short.dsk", truncated)},
        {"not a disc image", Write("magic.dsk", wrongMagic)},
        {"a folder", QString::fromStdString(dir.str())},
    };
    QString good = Write("good.dsk", media::BlankDataDisc());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a good disc with one changed, marked byte. The rejected load then
        // has something to write back and something to drop.
        ASSERT_TRUE(mc.LoadDiskA(good));
        CPC::fdc.drive[0].fileData[media::SectorOffset(0, 0xC1)] = 0x00;
        CPC::fdc.drive[0].MarkDirty();
        // Take empties the log, so the comparison after the rejected load does not see the signal
        // of the good one.
        log.Take();
        EXPECT_FALSE(mc.LoadDiskA(c.path));
        EXPECT_FALSE(mc.lastError.isEmpty());
        EXPECT_TRUE(mc.diskAPath.isEmpty());
        EXPECT_FALSE(CPC::fdc.drive[0].inserted);
        EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "<Empty>"}}));
        EXPECT_EQ(ReadFileBytes(good.toStdString())[media::SectorOffset(0, 0xC1)], 0x00) << "not written back";
        // The file is made anew for the next round. Otherwise the 0x00 written back in this round
        // would still be there and would hide a write-back that did not happen.
        fs::remove(good.toStdString());
        good = Write("good.dsk", media::BlankDataDisc());
    }
}

TEST_F(MediaControllerTest, AnEmptyNameChangesNothing) {
    QString a = Write("a.dsk", media::BlankDataDisc());
    ASSERT_TRUE(mc.LoadDiskA(a));
    log.Take();
    // Unlike a missing file, an empty name is refused before the drive is touched: the disc stays
    // in, the path stays and no signal is sent, but lastError is still set.
    EXPECT_FALSE(mc.LoadDiskA(""));
    EXPECT_FALSE(mc.lastError.isEmpty());
    EXPECT_EQ(mc.diskAPath, a);
    EXPECT_TRUE(CPC::fdc.drive[0].inserted);
    EXPECT_TRUE(log.Take().empty());
}

// One file in two drives would be written back twice from two different images.
TEST_F(MediaControllerTest, TheSameFileIsRefusedInTheOtherDrive) {
    QString x = Write("x.dsk", media::BlankDataDisc()), y = Write("y.dsk", media::BlankDataDisc());
    fs::create_symlink(x.toStdString(), (dir.path() / "link.dsk"));
    ASSERT_TRUE(mc.LoadDiskA(x));
    ASSERT_TRUE(mc.LoadDiskB(y));
    log.Take();
    // Three spellings of one file: the same path, one with a "./" inside, and a symbolic link.
    // Comparing the strings would catch only the first, so the check has to find out which file a
    // path leads to.
    for (QString other : {x, Path("./x.dsk"), Path("link.dsk")}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(mc.LoadDiskB(other));
        EXPECT_TRUE(mc.lastError.contains("drive A")) << mc.lastError.toStdString();
        // y is still in drive B, so the refusal has to come before the old disc is ejected.
        EXPECT_EQ(mc.diskBPath, y);
        EXPECT_EQ(CPC::fdc.drive[1].path, y.toStdString());
    }
    EXPECT_TRUE(log.Take().empty());
    // Into an empty drive B: refused, and B stays empty.
    ASSERT_TRUE(mc.EjectDiskB());
    EXPECT_FALSE(mc.LoadDiskB(x));
    EXPECT_FALSE(CPC::fdc.drive[1].inserted);
    EXPECT_TRUE(mc.diskBPath.isEmpty());
    // The same drive may take its own file again.
    EXPECT_TRUE(mc.LoadDiskA(x)) << mc.lastError.toStdString();
}

// The image's folder is replaced by a regular file, so the write-back cannot happen
// (this does not rely on permissions, which root ignores).
TEST_F(MediaControllerTest, AFailedWriteBackKeepsTheImageInTheDrive) {
    fs::create_directories(dir.path() / "sub");
    const Bytes blank = media::BlankDataDisc();
    QString a = Write("sub/a.dsk", blank), other = Write("other.dsk", blank);
    ASSERT_TRUE(mc.LoadDiskA(a));
    CPC::fdc.drive[0].fileData[media::SectorOffset(3, 0xC5)] = 0x42;
    CPC::fdc.drive[0].MarkDirty();
    // a.dsk moves along with its folder, and "sub" then becomes a regular file. The remembered
    // path sub/a.dsk runs through a file, so it cannot be opened or created by any user.
    fs::rename(dir.path() / "sub", dir.path() / "moved");
    dir.write("sub", {'x'});
    log.Take();

    // Checks that a refused insert or eject left everything as it was. It runs after both, so the
    // eject also shows that the failed insert before it did no damage. The ASSERT on fileData
    // leaves only this lambda, but it does so before the pointer is read.
    auto expectKept = [&](const char* after) {
        SCOPED_TRACE(after);
        const FloppyDrive& d = CPC::fdc.drive[0];
        EXPECT_TRUE(mc.lastError.contains("could not be written back")) << mc.lastError.toStdString();
        EXPECT_TRUE(d.inserted);
        EXPECT_TRUE(d.dirty);
        ASSERT_NE(d.fileData, nullptr);
        EXPECT_EQ(d.fileData[media::SectorOffset(3, 0xC5)], 0x42);
        EXPECT_EQ(mc.diskAPath, a);
        EXPECT_TRUE(log.Take().empty());
    };
    EXPECT_FALSE(mc.LoadDiskA(other));
    expectKept("insert");
    EXPECT_FALSE(mc.EjectDiskA());
    expectKept("eject");

    // Once the folder is back, the eject writes the change.
    fs::remove(dir.path() / "sub");
    // The regular file has to be removed first, because a folder cannot be renamed onto a file.
    fs::rename(dir.path() / "moved", dir.path() / "sub");
    EXPECT_TRUE(mc.EjectDiskA()) << mc.lastError.toStdString();
    EXPECT_TRUE(mc.lastError.isEmpty());
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "<Empty>"}}));
    Bytes saved = ReadFileBytes(a.toStdString());
    // The size is checked before the byte is read, so a short file fails here instead of being
    // indexed past its end.
    ASSERT_EQ(saved.size(), blank.size());
    EXPECT_EQ(saved[media::SectorOffset(3, 0xC5)], 0x42);
}

// A new image over drive A's own file: the old disc's changes go first, and when a
// step fails the old disc stays in the drive. A write fails here because the
// image's folder was moved away and a file put in its place (root is not stopped
// by permissions).
TEST_F(MediaControllerTest, ReplacingDriveAsOwnFileKeepsTheOldDiscWhenAStepFails) {
    const Bytes blank = media::BlankDataDisc(), fresh = media::BlankDataDisc(42);
    // changed marks the old disc as modified, blocked makes its folder unusable. notWritten tells
    // the two failures apart: it is true when the new image itself could not be written, and false
    // when the old disc's write-back failed first, as in the last case, where both flags are set.
    struct Case {
        const char* what;
        bool changed, blocked;
        bool ok, notWritten;
    } cases[] = {
        {"a clean disc is replaced", false, false, true, false},
        {"a changed disc is written back, then replaced", true, false, true, false},
        {"the new image cannot be written", false, true, false, true},
        {"the changed disc cannot be written back", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A blocked round leaves "sub" as a file and "moved" as a folder. Both must go, or
        // creating the folder and the later rename would fail in the next round.
        fs::remove_all(dir.path() / "sub");
        fs::remove_all(dir.path() / "moved");
        fs::create_directories(dir.path() / "sub");
        const QString a = Write("sub/a.dsk", blank);
        ASSERT_TRUE(mc.LoadDiskA(a)) << mc.lastError.toStdString();
        FloppyDrive& d = CPC::fdc.drive[0];
        if (c.changed) {
            d.fileData[media::SectorOffset(3, 0xC5)] = 0x42;
            d.MarkDirty();
        }
        // A copy taken after the change, so it includes the 0x42. The drive's own buffer may be
        // replaced by the call and could not serve as the reference.
        const Bytes inMemory(d.fileData, d.fileData + d.fileSize);
        // Blocked only after the load, since the disc has to be in the drive before its path stops
        // working.
        if (c.blocked) {
            fs::rename(dir.path() / "sub", dir.path() / "moved");
            dir.write("sub", {'x'});
        }
        log.Take();

        // Starts as true, so the cases that expect false also prove that the call sets it.
        bool notWritten = true;
        EXPECT_EQ(mc.ReplaceDiskAFile(a, fresh.data(), fresh.size(), &notWritten), c.ok) << mc.lastError.toStdString();
        EXPECT_EQ(notWritten, c.notWritten);
        EXPECT_EQ(mc.diskAPath, a);
        EXPECT_EQ(d.path, a.toStdString());
        ASSERT_TRUE(d.inserted);
        if (c.ok) {
            EXPECT_TRUE(mc.lastError.isEmpty());
            EXPECT_EQ(Bytes(d.fileData, d.fileData + d.fileSize), fresh);
            EXPECT_EQ(d.dsk.tracks, 42);
            EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "a.dsk"}}));
            // The eject is part of the check. If the drive still held the old image or its changed
            // mark, ejecting would write over the fresh file, and the comparison below would show
            // it.
            EXPECT_TRUE(mc.EjectDiskA()) << mc.lastError.toStdString();
            EXPECT_EQ(ReadFileBytes(a.toStdString()), fresh) << "nothing of the old disc landed on it";
            continue;
        }
        EXPECT_FALSE(mc.lastError.isEmpty());
        if (c.changed) {
            EXPECT_TRUE(mc.lastError.contains("could not be written back")) << mc.lastError.toStdString();
        }
        EXPECT_EQ(Bytes(d.fileData, d.fileData + d.fileSize), inMemory) << "the old disc is still in drive A";
        // The mark survives the failure unchanged: a modified disc stays due for writing, and an
        // unmodified one does not become so.
        EXPECT_EQ(d.dirty.load(), c.changed ? 1 : 0);
        EXPECT_TRUE(log.Take().empty());
        // The file now lies under "moved" and still has its first contents, so neither the change
        // nor the new image reached it.
        EXPECT_EQ(ReadFileBytes(dir.path() / "moved/a.dsk"), blank);
        // "sub" is still a regular file, so ejecting a changed disc would fail. Dropping the mark
        // lets the round end with an empty drive.
        d.dirty = 0;
        EXPECT_TRUE(mc.EjectDiskA());
    }
}

// The exit's write-back of every changed disc: what can be written is, each one
// that cannot is named on its own line and stays changed.
TEST_F(MediaControllerTest, SavingAllDiscsNamesEachOneThatCannotBeWritten) {
    const Bytes blank = media::BlankDataDisc();
    fs::create_directories(dir.path() / "sub");
    const QString a = Write("sub/a.dsk", blank), b = Write("b.dsk", blank);
    ASSERT_TRUE(mc.LoadDiskA(a));
    ASSERT_TRUE(mc.LoadDiskB(b));
    for (FloppyDrive* d : {&CPC::fdc.drive[0], &CPC::fdc.drive[1]}) {
        d->fileData[media::SectorOffset(0, 0xC1)] = 0x24;
        d->MarkDirty();
    }
    EXPECT_TRUE(mc.SaveDiscsIfDirty()) << mc.lastError.toStdString();
    EXPECT_EQ(ReadFileBytes(a.toStdString())[media::SectorOffset(0, 0xC1)], 0x24);

    // Marked again without changing a byte: the mark alone makes a disc due for writing.
    CPC::fdc.drive[0].MarkDirty();
    CPC::fdc.drive[1].MarkDirty();
    fs::rename(dir.path() / "sub", dir.path() / "moved");
    dir.write("sub", {'x'});
    EXPECT_FALSE(mc.SaveDiscsIfDirty());
    EXPECT_TRUE(mc.lastError.contains("a.dsk")) << mc.lastError.toStdString();
    // Only drive A fails. Drive B's successful write adds nothing to the message, so there is no
    // line break, and B's mark is cleared although A came first and failed.
    EXPECT_FALSE(mc.lastError.contains('\n')) << "one line per failed disc";
    EXPECT_EQ(CPC::fdc.drive[0].dirty.load(), 1);
    EXPECT_EQ(CPC::fdc.drive[1].dirty.load(), 0);
}

TEST_F(MediaControllerTest, EjectWritesBackOnlyAChangedImage) {
    const Bytes blank = media::BlankDataDisc();
    QString a = Write("a.dsk", blank), b = Write("b.dsk", blank);
    // Nothing in the drives: nothing happens, nothing is said.
    EXPECT_TRUE(mc.EjectDiskA());
    EXPECT_TRUE(mc.EjectDiskB());
    EXPECT_TRUE(log.Take().empty());

    ASSERT_TRUE(mc.LoadDiskA(a));
    ASSERT_TRUE(mc.LoadDiskB(b));
    // Set by hand on a disc whose file is writable. This mark stays through the eject, unlike the
    // one the controller sets for a read-only file, which goes away with that file.
    CPC::fdc.drive[0].writeProtected = 1;
    CPC::fdc.drive[0].fileData[media::SectorOffset(0, 0xC1)] = 0x11;  // changed, not marked
    CPC::fdc.drive[1].fileData[media::SectorOffset(0, 0xC1)] = 0x22;
    CPC::fdc.drive[1].MarkDirty();
    log.Take();
    EXPECT_TRUE(mc.EjectDiskA());
    EXPECT_TRUE(mc.EjectDiskB());
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::DiskA, "<Empty>"}, {MediaSlot::DiskB, "<Empty>"}}));
    EXPECT_TRUE(mc.diskAPath.isEmpty() && mc.diskBPath.isEmpty());
    EXPECT_FALSE(CPC::fdc.drive[0].inserted || CPC::fdc.drive[1].inserted);
    EXPECT_EQ(CPC::fdc.drive[0].fileData, nullptr);
    EXPECT_EQ(CPC::fdc.drive[0].writeProtected, 1) << "the tab belongs to the drive";
    // The 0x11 never reached the file: a byte changed in memory without MarkDirty is lost at the
    // eject, because the contents are not compared.
    EXPECT_EQ(ReadFileBytes(a.toStdString()), blank);
    EXPECT_EQ(ReadFileBytes(b.toStdString())[media::SectorOffset(0, 0xC1)], 0x22);
}

TEST_F(MediaControllerTest, TapesLoadByTheirExtension) {
    // The upper-case extension is deliberate: "game.CDT" must be taken as a CDT just as a
    // lower-case name is.
    QString cdt = Write("game.CDT", media::SmallCdt()), wav = Write("rec.wav", media::SmallWav());
    ASSERT_TRUE(mc.LoadTape(cdt)) << mc.lastError.toStdString();
    EXPECT_EQ(CPC::tape.mode, TapeMode::CDT);
    EXPECT_EQ(mc.tapePath, cdt);
    ASSERT_TRUE(mc.LoadTape(wav)) << mc.lastError.toStdString();
    EXPECT_EQ(CPC::tape.mode, TapeMode::WAV);
    EXPECT_EQ(CPC::tape.wavStepPeriod, 22);
    EXPECT_EQ(mc.tapePath, wav);
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::Tape, "game.CDT"}, {MediaSlot::Tape, "rec.wav"}}));

    // A name of another kind changes nothing at all.
    EXPECT_FALSE(mc.LoadTape(Write("notes.txt", media::SmallCdt())));
    // notes.txt holds the same bytes that loaded as game.CDT, so its name is the only reason for
    // the refusal. The tape that was in stays in.
    EXPECT_FALSE(mc.lastError.isEmpty());
    EXPECT_EQ(CPC::tape.mode, TapeMode::WAV);
    EXPECT_EQ(mc.tapePath, wav);
    EXPECT_TRUE(log.Take().empty());
}

// A rejected tape is not remembered: no tape plays, the path is cleared and the
// chip shows "<Empty>", as for a rejected disc.
TEST_F(MediaControllerTest, RejectedTapesLeaveNoTape) {
    Bytes badCdt = media::SmallCdt();
    // A CDT file begins with "ZXTape!", so one wrong first letter is enough to break the signature
    // while the rest stays valid.
    badCdt[0] = 'Y';
    Bytes zeroRate = media::SmallWav();
    // Bytes 24 to 27 of a standard WAV header hold the sample rate. No step period can be worked
    // out from a rate of 0, so the file has to be refused.
    std::memset(zeroRate.data() + 24, 0, 4);
    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"missing file", Path("missing.cdt")},
        {"no signature", Write("bad.cdt", badCdt)},
        {"shorter than the signature", Write("short.cdt", {'Z', 'X', 'T'})},
        {"wav too short", Write("short.wav", {'R', 'I', 'F', 'F'})},
        {"wav rate 0", Write("zero.wav", zeroRate)},
    };
    QString good = Write("good.cdt", media::SmallCdt());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good tape goes in before each bad one, so that the path, the mode and the buffer all
        // have something to lose.
        ASSERT_TRUE(mc.LoadTape(good));
        log.Take();
        EXPECT_FALSE(mc.LoadTape(c.path));
        EXPECT_FALSE(mc.lastError.isEmpty());
        EXPECT_TRUE(mc.tapePath.isEmpty());
        EXPECT_EQ(CPC::tape.mode, TapeMode::None);
        EXPECT_EQ(CPC::tape.buffer, nullptr);
        EXPECT_EQ(log.Take(), (Seen{{MediaSlot::Tape, "<Empty>"}}));
    }
}

TEST_F(MediaControllerTest, EjectTapeAlwaysTellsTheChip) {
    // No tape is in yet. This eject accounts for the first "<Empty>" in the list below; a disc
    // eject from an empty drive sends nothing.
    mc.EjectTape();
    ASSERT_TRUE(mc.LoadTape(Write("t.cdt", media::SmallCdt())));
    mc.EjectTape();
    EXPECT_EQ(CPC::tape.mode, TapeMode::None);
    EXPECT_EQ(CPC::tape.buffer, nullptr);
    EXPECT_TRUE(mc.tapePath.isEmpty());
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::Tape, "<Empty>"}, {MediaSlot::Tape, "t.cdt"}, {MediaSlot::Tape, "<Empty>"}}));
}

// Makes n bytes that differ from page to page. 16384 * 7 is a multiple of 256, so i * 7 alone
// would repeat in every 16K page and hide a mix-up; adding the page number prevents that. Byte 5
// is 35 in page 0 and 36 in page 1.
Bytes RawCartridge(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = u8(i * 7 + i / 16384);
    return b;
}

TEST_F(MediaControllerTest, LoadingACartridgeResetsIntoIt) {
    QString path = Write("game.cpr", RawCartridge(3 * 16384));
    // Any value but 0 will do: the later check for PC 0 then shows that the load really reset the
    // processor.
    CPC::z80.PC = 0x1234;
    ASSERT_TRUE(mc.LoadCartridge(path)) << mc.lastError.toStdString();
    EXPECT_TRUE(mc.lastError.isEmpty());
    EXPECT_EQ(mc.cartridgePath, path);
    EXPECT_TRUE(CPC::cartridgeEnabled);
    EXPECT_FALSE(CPC::cartridgeDirty);
    EXPECT_EQ(CPC::z80.PC, 0);
    EXPECT_EQ(CPC::memPage[0], CPC::Cartridge) << "page 0 of the cartridge is at 0000";
    EXPECT_EQ(CPC::Cartridge[16384 + 5], u8((16384 + 5) * 7 + 1));
    EXPECT_EQ(log.Take(), (Seen{{MediaSlot::Cartridge, "game.cpr"}}));
}

// Unlike a file that cannot be read, which shows no empty cartridge under its name.
TEST_F(MediaControllerTest, ACartridgeThatCannotBeOpenedChangesNothing) {
    QString path = Write("first.cpr", RawCartridge(16384));
    ASSERT_TRUE(mc.LoadCartridge(path));
    // The address is kept as well as the contents, to show that a failed load neither frees nor
    // replaces the cartridge memory.
    u8* block = CPC::Cartridge;
    CPC::Cartridge[10] = 0x99;
    CPC::cartridgeDirty = true;
    log.Take();
    // A missing file, a folder, and a null name. Each must be refused before the loaded cartridge
    // is given up.
    for (QString bad : {Path("missing.cpr"), QString::fromStdString(dir.str()), QString()}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(mc.LoadCartridge(bad));
        EXPECT_FALSE(mc.lastError.isEmpty());
        EXPECT_EQ(mc.cartridgePath, path);
        EXPECT_EQ(CPC::Cartridge, block);
        EXPECT_TRUE(CPC::cartridgeEnabled);
        EXPECT_EQ(CPC::Cartridge[10], 0x99);
    }
    EXPECT_TRUE(log.Take().empty());
    // The change was written back before the failed read and is not lost either way.
    EXPECT_EQ(ReadFileBytes(path.toStdString())[10], 0x99);
}

TEST_F(MediaControllerTest, CartridgesAreWrittenBackInTheFormOfTheirFile) {
    // savedLength is the size the file must have after a write-back. 100,000 bytes are six full
    // pages and 1,696 bytes more, and must not grow to seven pages (114,688) just because the
    // memory is larger.
    struct Case {
        const char* what;
        Bytes file;
        size_t savedLength;
    } cases[] = {
        {"raw 100,000 bytes", RawCartridge(100000), 100000},
        {"raw one page", RawCartridge(16384), 16384},
        {"RIFF", {}, CPC::kCartridgeFileSize},
    };
    // The RIFF one is made by saving a blank cartridge.
    CPC::NewBlankCartridge();
    // Puts a byte that is not blank into page 4 (65536 to 81919), so the RIFF case also covers
    // data far behind the first chunk.
    CPC::Cartridge[70000] = 0x5A;
    ASSERT_TRUE(CPC::SaveCartridge((dir.path() / "made.cpr").c_str()));
    // Filled in here because these bytes exist only once the cartridge has been saved, which is
    // why the table is not const.
    cases[2].file = ReadFileBytes(dir.path() / "made.cpr");

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString path = Write("cart.cpr", c.file);
        ASSERT_TRUE(mc.LoadCartridge(path)) << mc.lastError.toStdString();
        // Unchanged: nothing is written.
        fs::remove(path.toStdString());
        // The file was removed first, so even a write of identical bytes would be noticed: it
        // would create the file again. It is then put back for the second half.
        EXPECT_TRUE(mc.SaveCartridgeIfDirty());
        EXPECT_FALSE(fs::exists(path.toStdString()));
        Write("cart.cpr", c.file);

        // XOR with 0xFF changes the byte whatever its value was. Writing to the memory directly
        // sets no mark, so cartridgeDirty has to be set by hand.
        CPC::Cartridge[1] ^= 0xFF;
        CPC::cartridgeDirty = true;
        EXPECT_TRUE(mc.SaveCartridgeIfDirty()) << mc.lastError.toStdString();
        EXPECT_FALSE(CPC::cartridgeDirty);
        Bytes saved = ReadFileBytes(path.toStdString());
        ASSERT_EQ(saved.size(), c.savedLength);
        Bytes expected = c.file;
        // A RIFF file has 12 bytes of file header and 8 of chunk header before page 0, so byte 1
        // of the page lies at offset 21. In a raw file it lies at offset 1.
        const size_t at = c.savedLength == CPC::kCartridgeFileSize ? 20 + 1 : 1;  // past the first chunk header
        expected[at] ^= 0xFF;
        EXPECT_EQ(saved, expected);
        // And it loads back to the same pages.
        Bytes before(CPC::Cartridge, CPC::Cartridge + CPC::kCartridgeSize);
        // The save cleared the mark, so this load writes nothing first. The comparison covers the
        // whole cartridge memory, including the part beyond the end of a short raw file.
        ASSERT_TRUE(mc.LoadCartridge(path));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), CPC::Cartridge));
    }
}

TEST_F(MediaControllerTest, AFailedCartridgeSaveKeepsItChanged) {
    fs::create_directories(dir.path() / "sub");
    QString path = Write("sub/c.cpr", RawCartridge(16384)), next = Write("next.cpr", RawCartridge(32768));
    ASSERT_TRUE(mc.LoadCartridge(path));
    u8* block = CPC::Cartridge;
    CPC::Cartridge[3] = 0x77;
    CPC::cartridgeDirty = true;
    fs::rename(dir.path() / "sub", dir.path() / "moved");
    dir.write("sub", {'x'});
    log.Take();

    EXPECT_FALSE(mc.SaveCartridgeIfDirty());
    EXPECT_FALSE(mc.lastError.isEmpty());
    // The mark must survive the failed save, or the next load would drop the change without trying
    // to write it.
    EXPECT_TRUE(CPC::cartridgeDirty);
    // Another cartridge cannot come in while this one cannot be written back.
    EXPECT_FALSE(mc.LoadCartridge(next));
    EXPECT_FALSE(mc.lastError.isEmpty());
    EXPECT_EQ(CPC::Cartridge, block);
    EXPECT_EQ(CPC::Cartridge[3], 0x77);
    EXPECT_TRUE(CPC::cartridgeDirty);
    EXPECT_EQ(mc.cartridgePath, path);
    EXPECT_TRUE(log.Take().empty());

    fs::remove(dir.path() / "sub");
    fs::rename(dir.path() / "moved", dir.path() / "sub");
    // With the folder back, the same load succeeds, and it first writes the pending 0x77 to the
    // old file.
    EXPECT_TRUE(mc.LoadCartridge(next)) << mc.lastError.toStdString();
    EXPECT_EQ(ReadFileBytes(path.toStdString())[3], 0x77);
    EXPECT_EQ(mc.cartridgePath, next);
}

}  // namespace

namespace {

// A file the user may not write goes in write-protected; by the time the chip is
// told, the controller and the drive already say so.
TEST_F(MediaControllerTest, ReadOnlyMediaAreWriteProtectedWhenTheChipIsTold) {
    QString disc = Write("locked.dsk", media::BlankDataDisc());
    QString cart = Write("locked.cpr", RawCartridge(16384));
    // 0444 takes away the write permission but leaves the files readable, so they still load.
    for (const QString& p : {disc, cart}) ASSERT_EQ(chmod(p.toUtf8().constData(), 0444), 0);
    const Bytes discBytes = ReadFileBytes(disc.toStdString()), cartBytes = ReadFileBytes(cart.toStdString());
    std::vector<std::pair<MediaSlot, bool>> seen;
    // Connected without a context object, so the lambda runs inside the emit. It records what the
    // flags say at that moment; reading them after the load would not show the order.
    QObject::connect(&mc, &MediaController::mediaChanged, [&](MediaSlot slot, const QString&) {
        bool flagged = mc.IsReadOnly(slot);
        if (slot == MediaSlot::DiskA) flagged = flagged && CPC::fdc.drive[0].writeProtected.load();
        seen.emplace_back(slot, flagged);
    });

    ASSERT_TRUE(mc.LoadDiskA(disc)) << mc.lastError.toStdString();
    ASSERT_TRUE(mc.LoadCartridge(cart)) << mc.lastError.toStdString();
    EXPECT_FALSE(mc.IsReadOnly(MediaSlot::DiskB));
    // Both media now have changes pending. For a read-only file the save and the eject still
    // report success, and the comparisons at the end show that nothing was written.
    CPC::fdc.drive[0].MarkDirty();
    CPC::Cartridge[7] = 0x42;
    CPC::cartridgeDirty = true;
    EXPECT_TRUE(mc.SaveCartridgeIfDirty()) << mc.lastError.toStdString();
    EXPECT_TRUE(mc.EjectDiskA()) << mc.lastError.toStdString();
    EXPECT_FALSE(mc.IsReadOnly(MediaSlot::DiskA));
    EXPECT_EQ(CPC::fdc.drive[0].writeProtected.load(), 0) << "the tab went up for that file only";
    // The last entry is the eject: the slot no longer counts as read-only by the time its signal
    // is sent.
    EXPECT_EQ(seen, (std::vector<std::pair<MediaSlot, bool>>{
                        {MediaSlot::DiskA, true}, {MediaSlot::Cartridge, true}, {MediaSlot::DiskA, false}}));
    EXPECT_EQ(ReadFileBytes(disc.toStdString()), discBytes);
    EXPECT_EQ(ReadFileBytes(cart.toStdString()), cartBytes);
}

}  // namespace
