/*
 * Checks that disc images in memory and their files on disk stay in step. The drive tests make
 * image files in a temporary folder, load one, change a sector byte with Scribble and compare a
 * copy from Contents with the file. A change lives in memory until a save, insert or eject writes
 * it back, and a failed write-back must leave both the old file and the changed image intact. The
 * controller tests add the rules that span drives: a file sits in one drive at a time, and dirty
 * images are written when the controller is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include "dsk_fixtures.h"
#include "fdc.h"
#include "floppy.h"
#include "limited_child.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// Comparing bytes could not show that a clean image was written again, since the bytes would be
// equal. A file replaced by a new one shows another inode. 0 stands for a failed stat.
ino_t InodeOf(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A copy, so it can still be compared after an eject or insert has dropped the drive's buffer.
Bytes Contents(const FloppyDrive& d) { return Bytes(d.fileData, d.fileData + d.fileSize); }

// Changes a sector byte in memory the way the controller does.
void Scribble(FloppyDrive& d, u8 value) {
    u8* data = d.GetSectorDataById(0, 0, 0xC1);
    // ASSERT_NE leaves only this function, so the calling test is marked as failed but carries on.
    ASSERT_NE(data, nullptr);
    data[0] = value;
    // A store through the raw pointer cannot tell the drive anything; without this call the change
    // would not count as one to write back.
    d.MarkDirty();
}

// Members are destroyed in reverse order, so the drive goes while its folder object still exists.
class Drive : public ::testing::Test {
protected:
    TempDir dir;
    FloppyDrive drive;
    std::string error;
    fs::path Disc(const std::string& name, u8 tracks = 2) { return dir.write(name, fixture::BlankData(tracks)); }
};

TEST_F(Drive, InsertReadsTheFileAndEjectEmptiesTheDrive) {
    auto a = Disc("a.dsk");
    ASSERT_TRUE(drive.InsertDSK(a.c_str(), &error)) << error;
    EXPECT_EQ(drive.inserted, 1);
    EXPECT_EQ(drive.path, a.string());
    EXPECT_EQ(Contents(drive), ReadFileBytes(a));
    EXPECT_EQ(drive.dsk.tracks, 2);
    // Set just before the eject, to show that clearing the image state does not clear the tab.
    drive.writeProtected = 1;
    ASSERT_TRUE(drive.Eject(&error));
    EXPECT_EQ(drive.inserted, 0);
    EXPECT_EQ(drive.fileData, nullptr);
    EXPECT_TRUE(drive.path.empty());
    EXPECT_TRUE(drive.dsk.sectors.empty());
    EXPECT_EQ(drive.writeProtected, 1) << "the tab belongs to the drive";
    EXPECT_TRUE(drive.Eject(&error)) << "an empty drive is left alone";
}

TEST_F(Drive, RejectedFilesLeaveTheDriveEmpty) {
    auto bad = dir.write("bad.dsk", Bytes(300, 'x'));
    auto empty = dir.write("empty.dsk", {});
    for (const fs::path& p : {bad, empty, dir.path() / "missing.dsk", dir.path()}) {
        // Each round starts with a good disc in the drive, so an empty drive afterwards proves
        // that the rejected insert removed it.
        ASSERT_TRUE(drive.InsertDSK(Disc("a.dsk").c_str()));
        EXPECT_FALSE(drive.InsertDSK(p.c_str(), &error)) << p;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(drive.inserted, 0);
        EXPECT_TRUE(drive.path.empty());
    }
}

TEST_F(Drive, FilesLargerThanAnyImageAreRefused) {
    Bytes header = fixture::BlankData(1);
    auto big = dir.write("big.dsk", Bytes(header.begin(), header.begin() + 256));
    fs::resize_file(big, DSK::kMaxImageSize + 1);  // sparse: nothing is really written
    EXPECT_FALSE(drive.InsertDSK(big.c_str(), &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;
    // The limit itself is allowed: the same file loads at exactly kMaxImageSize bytes and is
    // refused one byte above, so the refusal came from its size and not its contents.
    fs::resize_file(big, DSK::kMaxImageSize);
    EXPECT_TRUE(drive.InsertDSK(big.c_str(), &error)) << error;
}

TEST_F(Drive, CleanImagesAreNeverWritten) {
    auto a = Disc("a.dsk"), b = Disc("b.dsk");
    ino_t before = InodeOf(a);
    ASSERT_TRUE(drive.InsertDSK(a.c_str()));
    // Inserting over a disc and ejecting one are both moments when a dirty image would be written.
    ASSERT_TRUE(drive.InsertDSK(b.c_str()));
    ASSERT_TRUE(drive.Eject());
    EXPECT_EQ(InodeOf(a), before);
}

TEST_F(Drive, DirtyImagesAreWrittenBackOnSaveInsertAndEject) {
    auto a = Disc("a.dsk"), b = Disc("b.dsk"), bad = dir.write("bad.dsk", Bytes(300, 'x'));
    // Rounds 0 to 3 are a save, an insert over the disc, an eject, and an insert of a bad file.
    // The last must return false, hence the negation.
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        ASSERT_TRUE(drive.InsertDSK(a.c_str()));
        // A new value each round, 0x10 to 0x13, so the bytes saved by the round before cannot pass
        // for this one's.
        Scribble(drive, u8(0x10 + how));
        Bytes expected = Contents(drive);
        bool ok = how == 0 ? drive.SaveIfDirty(&error)
                  : how == 1 ? drive.InsertDSK(b.c_str(), &error)
                  : how == 2 ? drive.Eject(&error)
                             : !drive.InsertDSK(bad.c_str(), &error);  // written back, then rejected
        EXPECT_TRUE(ok) << error;
        EXPECT_EQ(ReadFileBytes(a), expected);
        EXPECT_EQ(drive.dirty.load(), 0);
    }
}

TEST_F(Drive, AnImageWithoutAPathStaysDirty) {
    Bytes image = fixture::BlankData(1);
    ASSERT_TRUE(drive.InsertImage(image.data(), image.size(), ""));
    Scribble(drive, 1);
    // A true result does not prove that the image was stored: the flag is still 1 afterwards.
    EXPECT_TRUE(drive.SaveIfDirty());
    EXPECT_EQ(drive.dirty.load(), 1);
}

TEST_F(Drive, KeepsPermissionsAndWritesThroughSymlinks) {
    fs::create_directories(dir.path() / "discs");
    auto real = Disc("discs/real.dsk");
    // An unusual mode, which a newly created file would hardly get by default, so the check below
    // shows that it was carried over.
    chmod(real.c_str(), 0604);
    fs::create_symlink(real, dir.path() / "link.dsk");
    ASSERT_TRUE(drive.InsertDSK((dir.path() / "link.dsk").c_str()));
    Scribble(drive, 0x77);
    ASSERT_TRUE(drive.SaveIfDirty(&error)) << error;
    // Renaming a new file onto the link's own path would have turned the link into a regular file.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dsk"));
    EXPECT_EQ(ReadFileBytes(real), Contents(drive));
    struct stat st;
    stat(real.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// The write-back cannot happen: the image's folder is now a regular file.
TEST_F(Drive, AFailedWriteBackKeepsTheImageDirtyInTheDrive) {
    fs::create_directories(dir.path() / "sub");
    auto a = Disc("sub/a.dsk"), other = Disc("other.dsk");
    ASSERT_TRUE(drive.InsertDSK(a.c_str()));
    Scribble(drive, 0x42);
    Bytes inMemory = Contents(drive);
    // The path held by the drive now runs through a regular file, so opening it fails whatever the
    // user's rights; a read-only folder would not stop root.
    fs::rename(dir.path() / "sub", dir.path() / "moved");
    dir.write("sub", {1, 2, 3});

    EXPECT_FALSE(drive.SaveIfDirty(&error));
    EXPECT_NE(error.find("a.dsk"), std::string::npos) << error;
    EXPECT_FALSE(drive.Eject(&error));
    EXPECT_FALSE(error.empty());
    // other.dsk is a valid image, so only the failed write-back can refuse it.
    EXPECT_FALSE(drive.InsertDSK(other.c_str(), &error));
    EXPECT_NE(error.find("stays in the drive"), std::string::npos) << error;

    EXPECT_EQ(drive.inserted, 1);
    EXPECT_EQ(drive.dirty.load(), 1);
    EXPECT_EQ(drive.path, a.string());
    EXPECT_EQ(Contents(drive), inMemory);
    EXPECT_EQ(ReadFileBytes(dir.path() / "sub"), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadFileBytes(dir.path() / "moved/a.dsk"), fixture::BlankData(2));
}

TEST_F(Drive, AShortWriteKeepsTheOriginalAndTheDirtyFlag) {
    // The image must be larger than the 65536 byte limit below; otherwise the save would succeed
    // and the lambda would return 11.
    auto a = Disc("a.dsk", 40);
    Bytes original = ReadFileBytes(a);
    // The lambda reports through its return value: 10 to 14 tell which step went wrong, 0 that
    // each one held.
    int code = RunWithFileSizeLimit(65536, [&] {
        FloppyDrive d;
        if (!d.InsertDSK(a.c_str())) return 10;
        Scribble(d, 0x99);
        std::string why;
        if (d.SaveIfDirty(&why)) return 11;
        if (why.empty()) return 12;
        if (d.dirty.load() != 1) return 13;
        if (d.Eject(&why) || d.inserted != 1) return 14;
        d.dirty = 0;  // nothing to write at exit
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(a), original);
    size_t files = 0;
    for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it) ++files;
    EXPECT_EQ(files, 1u) << "no temporary file left";
}

TEST(Drives, OneFileCannotSitInTwoDrives) {
    TempDir dir;
    auto a = dir.write("a.dsk", fixture::BlankData(1));
    auto b = dir.write("b.dsk", fixture::BlankData(2));
    fs::create_symlink(a, dir.path() / "alias.dsk");
    FDC fdc;
    std::string error;
    ASSERT_TRUE(fdc.InsertDisc(0, a.c_str(), &error)) << error;
    ASSERT_TRUE(fdc.InsertDisc(1, b.c_str(), &error)) << error;
    // Three spellings of one file: its plain path, a symlink and a path with a "." in it.
    // Comparing path strings would catch only the first.
    for (const fs::path& p : {a, dir.path() / "alias.dsk", dir.path() / "." / "a.dsk"}) {
        EXPECT_FALSE(fdc.InsertDisc(1, p.c_str(), &error)) << p;
        EXPECT_NE(error.find("drive A"), std::string::npos) << error;
        // This refusal comes before the disc in the drive is touched, unlike a file that fails to
        // load, which leaves the drive empty.
        EXPECT_EQ(fdc.drive[1].path, b.string()) << "drive B keeps its disc";
    }
    EXPECT_TRUE(fdc.InsertDisc(0, a.c_str(), &error)) << "the same drive may take it again";
    EXPECT_FALSE(fdc.InsertDisc(4, a.c_str(), &error));
    EXPECT_TRUE(fdc.EjectDisc(0));
    EXPECT_TRUE(fdc.InsertDisc(1, a.c_str(), &error)) << error;
}

TEST(Drives, TheControllerWritesDirtyImagesBackAtExit) {
    TempDir dir;
    auto a = dir.write("a.dsk", fixture::BlankData(1));
    auto b = dir.write("b.dsk", fixture::BlankData(1));
    // Held by pointer so that the controller can be destroyed in mid-test and the files read
    // afterwards.
    auto fdc = std::make_unique<FDC>();
    ASSERT_TRUE(fdc->InsertDisc(0, a.c_str()));
    ASSERT_TRUE(fdc->InsertDisc(1, b.c_str()));
    Scribble(fdc->drive[0], 0x31);
    Scribble(fdc->drive[1], 0x32);
    Bytes expectA = Contents(fdc->drive[0]), expectB = Contents(fdc->drive[1]);
    fdc.reset();
    EXPECT_EQ(ReadFileBytes(a), expectA);
    EXPECT_EQ(ReadFileBytes(b), expectB);
}

TEST(Drives, SaveDirtyDiscsReportsEveryFailure) {
    TempDir dir;
    dir.write("plain", {0});
    FDC fdc;
    Bytes image = fixture::BlankData(1);
    for (int u = 0; u < 2; ++u) {
        // The image comes from memory and the path is only recorded, so the insert works although
        // nothing can be created below the regular file "plain".
        ASSERT_TRUE(fdc.drive[u].InsertImage(image.data(), image.size(), (dir.path() / "plain" / std::to_string(u)).string()));
        Scribble(fdc.drive[u], 1);
    }
    std::string error;
    EXPECT_FALSE(fdc.SaveDirtyDiscs(&error));
    // The line break separates two messages, so drive 1 was still tried after drive 0 had failed.
    EXPECT_NE(error.find('\n'), std::string::npos) << error;
    // Otherwise the controller would try these hopeless writes again when it is destroyed.
    for (auto& d : fdc.drive) d.dirty = 0;
}

}  // namespace
