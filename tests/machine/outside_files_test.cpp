// Outside files that are not what they seem: huge sparse tapes, FIFOs, devices and
// directories given as media, read-only images, empty cartridges and a file-size
// limit during a write-back. Each check runs in a child that is killed when it
// hangs, and reports how much its peak memory grew.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bounded_child.h"
#include "cartridge.h"
#include "cpc.h"
#include "dsk_fixtures.h"
#include "fdc.h"
#include "floppy.h"
#include "safe_file.h"
#include "tape.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using fixture::Bytes;

namespace {

// Far below any of the files: a refusal must not read them.
constexpr long kMemoryBoundKiB = 64 * 1024;

enum class Kind { Disc, Tape, Cartridge, Rom };

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Disc: return "disc";
        case Kind::Tape: return "tape";
        case Kind::Cartridge: return "cartridge";
        case Kind::Rom: return "ROM";
    }
    return "?";
}

// Loads path as the kind of medium; 0 when it was refused (the message in *text),
// 1 when it was taken, 2 when it was refused but something was kept anyway.
int LoadAs(Kind kind, const std::string& path, std::string* text) {
    switch (kind) {
        case Kind::Disc: {
            FloppyDrive d;
            if (d.InsertDSK(path.c_str(), text)) return 1;
            return d.inserted || d.fileData ? 2 : 0;
        }
        case Kind::Tape: {
            Tape t;
            if (t.Load(path, text)) return 1;
            return t.buffer || t.mode != TapeMode::None ? 2 : 0;
        }
        case Kind::Cartridge: return CPC::LoadCartridgeFile(path.c_str(), text) ? 1 : 0;
        case Kind::Rom: return CPC::ReadROM(path.c_str(), 3, text) ? 1 : 0;
    }
    return 3;
}

fs::path Sparse(const TempDir& dir, const std::string& name, unsigned long long size, const Bytes& head = {}) {
    auto p = dir.write(name, head);
    EXPECT_EQ(truncate(p.c_str(), off_t(size)), 0) << std::strerror(errno);
    return p;
}

size_t EntriesIn(const fs::path& dir) {
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

ino_t InodeOf(const fs::path& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

void Scribble(FloppyDrive& d, u8 value) {
    u8* data = d.GetSectorDataById(0, 0, 0xC1);
    ASSERT_NE(data, nullptr);
    data[0] = value;
    d.MarkDirty();
}

void ResetCartridge() {
    delete[] CPC::Cartridge;
    CPC::Cartridge = nullptr;
    CPC::cartridgeEnabled = false;
    CPC::cartridgeDirty = false;
    CPC::cartridgeFile = CartridgeFileInfo{};
}

Bytes RiffHeader(const std::string& form) {
    std::string text = "RIFF" + std::string(4, '\0') + form;
    return Bytes(text.begin(), text.end());
}

// Files that must be refused at once, in bounded memory, with a message that names
// them.
TEST(OutsideFiles, RefusedAtOnceInBoundedMemoryWithAClearMessage) {
    TempDir dir;
    struct Case {
        const char* what;
        Kind kind;
        std::function<fs::path()> make;
        const char* says;
    } cases[] = {
        {"2 GiB of zeros as a CDT", Kind::Tape, [&] { return Sparse(dir, "huge.cdt", 2ull << 30); }, "too large"},
        {"5 GiB of zeros as a WAV", Kind::Tape, [&] { return Sparse(dir, "huge.wav", 5ull << 30); }, "too large"},
        {"1 GiB of zeros as a WAV", Kind::Tape, [&] { return Sparse(dir, "zeros.wav", 1ull << 30); }, "Not a WAV file"},
        {"16 MiB of zeros as a CDT", Kind::Tape, [&] { return Sparse(dir, "zeros.cdt", 16ull << 20); },
         "Not a CDT/TZX tape image"},
        {"a RIFF WAVE header and 512 MiB without sample data", Kind::Tape,
         [&] { return Sparse(dir, "nodata.wav", 512ull << 20, RiffHeader("WAVE")); }, "no sample data"},
        {"a zero sample rate", Kind::Tape,
         [&] {
             Bytes b = RiffHeader("WAVE");
             Bytes fmt = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0};
             b.insert(b.end(), fmt.begin(), fmt.end());
             for (char c : std::string("data\x04\0\0\0", 8)) b.push_back(u8(c));
             return Sparse(dir, "norate.wav", 1ull << 30, b);
         },
         "no valid sample rate"},
        {"a WAV fed from /dev/zero", Kind::Tape,
         [&] {
             fs::create_symlink("/dev/zero", dir.path() / "zero.wav");
             return dir.path() / "zero.wav";
         },
         "Not a regular file"},
        {"a disc fed from /dev/zero", Kind::Disc,
         [&] {
             fs::create_symlink("/dev/zero", dir.path() / "zero.dsk");
             return dir.path() / "zero.dsk";
         },
         "not a regular file"},
        {"an oversized disc image", Kind::Disc, [&] { return Sparse(dir, "huge.dsk", 3ull << 30); }, "too large"},
        {"an oversized cartridge", Kind::Cartridge, [&] { return Sparse(dir, "huge.cpr", 3ull << 30); }, "too large"},
    };
    for (const Case& c : cases) {
        const fs::path p = c.make();
        ChildRun r = RunBounded([&](std::string* text) { return LoadAs(c.kind, p.string(), text); });
        ASSERT_TRUE(r.finished) << c.what << ": hangs";
        EXPECT_EQ(r.exitCode, 0) << c.what << ": not refused cleanly";
        EXPECT_NE(r.text.find(c.says), std::string::npos) << c.what << ": " << r.text;
        EXPECT_NE(r.text.find(p.filename().string()), std::string::npos) << c.what << ": the file is not named: " << r.text;
        EXPECT_EQ(r.text.find('\n'), std::string::npos) << c.what << ": one line: " << r.text;
        EXPECT_LT(r.growthKiB, kMemoryBoundKiB) << c.what;
        fs::remove(p);
    }
}

// A FIFO given as any kind of medium would block the open for ever; it is refused
// at once with the message that a directory of the same name gets.
TEST(OutsideFiles, FifosAreRefusedLikeDirectories) {
    TempDir dir;
    struct {
        Kind kind;
        const char* extension;
    } kinds[] = {{Kind::Disc, ".dsk"}, {Kind::Tape, ".cdt"}, {Kind::Tape, ".wav"}, {Kind::Cartridge, ".cpr"},
                 {Kind::Rom, ".rom"}};
    for (const auto& k : kinds) {
        const std::string label = std::string(KindName(k.kind)) + k.extension;
        const fs::path fifo = dir.path() / (std::string("pipe") + k.extension);
        const fs::path folderNamed = dir.path() / (std::string("dir") + k.extension);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0) << std::strerror(errno);
        fs::create_directory(folderNamed);

        ChildRun asFifo = RunBounded([&](std::string* text) { return LoadAs(k.kind, fifo.string(), text); }, 10000);
        ChildRun asDir = RunBounded([&](std::string* text) { return LoadAs(k.kind, folderNamed.string(), text); });
        ASSERT_TRUE(asFifo.finished) << label << ": the FIFO blocks";
        ASSERT_TRUE(asDir.finished) << label;
        EXPECT_EQ(asFifo.exitCode, 0) << label;
        EXPECT_EQ(asDir.exitCode, 0) << label;
        std::string fromDir = asDir.text;
        const std::string dirName = folderNamed.string(), fifoName = fifo.string();
        for (size_t at; (at = fromDir.find(dirName)) != std::string::npos;) fromDir.replace(at, dirName.size(), fifoName);
        EXPECT_EQ(asFifo.text, fromDir) << label;
        EXPECT_NE(asFifo.text.find("regular file"), std::string::npos) << label << ": " << asFifo.text;
        fs::remove(fifo);
        fs::remove(folderNamed);
    }
}

// Valid files are read as before, also a WAV whose chunks reach past the first bytes.
TEST(OutsideFiles, ValidTapesBehindLongChunksStillLoad) {
    TempDir dir;
    Bytes b = RiffHeader("WAVE");
    Bytes fmt = {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0};
    b.insert(b.end(), fmt.begin(), fmt.end());
    // A LIST chunk far longer than the part that is looked at first.
    const u32 list = 3 * u32(Tape::kHeadBytes) + 1;
    for (char c : std::string("LIST")) b.push_back(u8(c));
    for (int i = 0; i < 4; ++i) b.push_back(u8(list >> (8 * i)));
    b.resize(b.size() + list + 1, 'x');
    for (char c : std::string("data\x03\0\0\0", 8)) b.push_back(u8(c));
    b.insert(b.end(), {200, 10, 200});
    auto p = dir.write("long.wav", b);
    Tape t;
    std::string error;
    ASSERT_TRUE(t.Load(p.string(), &error)) << error;
    EXPECT_EQ(t.mode, TapeMode::WAV);
    EXPECT_EQ(t.wavDataStart, b.size() - 3);
    EXPECT_EQ(t.wavStepPeriod, 22);

    // The same file cut before its sample data.
    b.resize(b.size() - 11);
    p = dir.write("cut.wav", b);
    EXPECT_FALSE(t.Load(p.string(), &error));
    EXPECT_NE(error.find("no sample data"), std::string::npos) << error;
}

TEST(OutsideFiles, TheHeaderCheckNeedsOnlyTheFirstBytes) {
    const std::string cdt = "ZXTape!\x1A\x01\x14";
    const u8* head = reinterpret_cast<const u8*>(cdt.data());
    std::string error;
    EXPECT_TRUE(Tape::CheckHeader(head, cdt.size(), 1000, false, &error)) << error;
    EXPECT_TRUE(Tape::CheckHeader(head, 3, 1000, false, &error)) << "too few bytes to tell";
    EXPECT_FALSE(Tape::CheckHeader(head, cdt.size(), Tape::kMaxCdtSize + 1, false, &error));
    EXPECT_FALSE(Tape::CheckHeader(head, cdt.size(), 6, false, &error));
    EXPECT_NE(error.find("too short"), std::string::npos) << error;
    EXPECT_FALSE(Tape::CheckHeader(head + 1, cdt.size() - 1, 1000, false, &error));
    Bytes wav = RiffHeader("WAVE");
    EXPECT_TRUE(Tape::CheckHeader(wav.data(), wav.size(), 1000, true, &error)) << error;
    EXPECT_FALSE(Tape::CheckHeader(wav.data(), wav.size(), 43, true, &error));
    EXPECT_FALSE(Tape::CheckHeader(wav.data(), wav.size(), Tape::kMaxWavSize + 1, true, &error));
    EXPECT_TRUE(Tape::CheckHeader(wav.data(), wav.size(), Tape::kMaxWavSize, true, &error));
}

// An image the user may not write goes in write-protected and is never written.
TEST(OutsideFiles, ReadOnlyDiscsAreWriteProtectedAndNeverWritten) {
    TempDir dir;
    auto p = dir.write("game.dsk", fixture::BlankData(2));
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    const Bytes original = ReadFileBytes(p);
    const ino_t inode = InodeOf(p);
    std::string error;
    {
        auto fdc = std::make_unique<FDC>();
        FloppyDrive& d = fdc->drive[0];
        ASSERT_TRUE(fdc->InsertDisc(0, p.c_str(), &error)) << error;
        EXPECT_EQ(d.readOnly, 1);
        EXPECT_EQ(d.readOnlyReason, "the file is read-only");
        EXPECT_EQ(d.writeProtected.load(), 1);
        EXPECT_FALSE(d.SetWriteProtected(false)) << "the tab stays up";
        EXPECT_EQ(d.writeProtected.load(), 1);
        Scribble(d, 0x77);
        EXPECT_TRUE(d.HasUnsavableChanges());
        EXPECT_TRUE(d.SaveIfDirty(&error)) << error;
        EXPECT_TRUE(fdc->SaveDirtyDiscs(&error)) << error;
        EXPECT_EQ(ReadFileBytes(p), original);
        ASSERT_TRUE(fdc->EjectDisc(0, &error)) << error;
        EXPECT_EQ(d.writeProtected.load(), 0) << "the tab went up for that file only";

        // With the tab already up it stays up; and the exit does not write either.
        d.writeProtected = 1;
        ASSERT_TRUE(fdc->InsertDisc(0, p.c_str(), &error)) << error;
        Scribble(d, 0x78);
        fdc.reset();
    }
    EXPECT_EQ(ReadFileBytes(p), original);
    EXPECT_EQ(InodeOf(p), inode) << "the file was replaced";
    EXPECT_EQ(EntriesIn(dir.path()), 1u);

    // A writable image is not touched by any of this.
    FloppyDrive d;
    auto w = dir.write("writable.dsk", fixture::BlankData(2));
    ASSERT_TRUE(d.InsertDSK(w.c_str(), &error)) << error;
    EXPECT_EQ(d.readOnly, 0);
    EXPECT_EQ(d.writeProtected.load(), 0);

    // Made read-only after it went in: the write-back fails and says why.
    ASSERT_EQ(chmod(w.c_str(), 0444), 0);
    const Bytes before = ReadFileBytes(w);
    Scribble(d, 0x79);
    EXPECT_FALSE(d.SaveIfDirty(&error));
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(w), before);
    d.dirty = 0;
}

// A writable image in a folder that takes no new files cannot be written back
// either: it goes in read-only like a read-only file, with the reason, and its tab
// stays up until it leaves the drive. Root is held to the folder's mode, so chmod
// makes these cases for any user.
TEST(OutsideFiles, DiscsInFoldersThatTakeNoNewFilesGoInReadOnlyWithTheReason) {
    TempDir dir;
    auto inFolder = [&](const std::string& folder, const std::string& name) {
        auto p = dir.write(folder + "/" + name, fixture::BlankData(2));
        EXPECT_EQ(chmod((dir.path() / folder).c_str(), 0555), 0);
        return p;
    };
    struct Case {
        const char* what;
        std::function<fs::path()> make;
        std::string says;
    } cases[] = {
        {"a writable file in a folder that takes no new files", [&] { return inFolder("locked", "game.dsk"); },
         "the folder " + (dir.path() / "locked").string() + " cannot be written to"},
        {"a link to a file in such a folder",
         [&] {
             fs::create_symlink(inFolder("locked2", "game.dsk"), dir.path() / "link.dsk");
             return dir.path() / "link.dsk";
         },
         "the folder " + (dir.path() / "locked2").string() + " cannot be written to"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path p = c.make();
        const Bytes original = ReadFileBytes(p);
        std::string error;
        auto fdc = std::make_unique<FDC>();
        FloppyDrive& d = fdc->drive[0];
        ASSERT_TRUE(fdc->InsertDisc(0, p.c_str(), &error)) << error;
        EXPECT_EQ(d.readOnly, 1);
        EXPECT_EQ(d.readOnlyReason, c.says);
        EXPECT_EQ(d.writeProtected.load(), 1);
        EXPECT_FALSE(d.SetWriteProtected(false)) << "the tab stays up";
        EXPECT_EQ(d.writeProtected.load(), 1);

        // Changed anyway (as the assembler does): kept in memory, never written.
        Scribble(d, 0x5A);
        EXPECT_TRUE(d.HasUnsavableChanges());
        EXPECT_TRUE(fdc->SaveDirtyDiscs(&error)) << error;
        ASSERT_TRUE(fdc->EjectDisc(0, &error)) << error;
        EXPECT_EQ(d.writeProtected.load(), 0) << "the tab went up for that image only";
        EXPECT_TRUE(d.SetWriteProtected(false));
        ASSERT_TRUE(fdc->InsertDisc(0, p.c_str(), &error)) << error;
        Scribble(d, 0x5B);
        fdc.reset();
        EXPECT_EQ(ReadFileBytes(p), original);
    }
    for (const char* folder : {"locked", "locked2"}) chmod((dir.path() / folder).c_str(), 0755);
    EXPECT_EQ(EntriesIn(dir.path() / "locked"), 1u);

    // Nothing stands in the way: the image is writable.
    FloppyDrive d;
    auto w = dir.write("writable.dsk", fixture::BlankData(2));
    std::string error;
    ASSERT_TRUE(d.InsertDSK(w.c_str(), &error)) << error;
    EXPECT_EQ(d.readOnly, 0);
    EXPECT_TRUE(d.readOnlyReason.empty());
    EXPECT_TRUE(d.SetWriteProtected(true));
    EXPECT_TRUE(d.SetWriteProtected(false));
}

// An immutable folder stops root too; access() says so without a write.
TEST(OutsideFiles, AnImmutableFolderIsSeenAtInsert) {
    TempDir dir;
    auto p = dir.write("frozen/game.dsk", fixture::BlankData(1));
    const fs::path folder = dir.path() / "frozen";
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int flags = 0;
    const bool frozen = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                        (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!frozen) {
        close(fd);
        GTEST_SKIP() << "cannot make a folder immutable here (needs root on a filesystem with the flag)";
    }
    const std::string obstacle = WriteBackObstacle(p.string());
    const Bytes data = fixture::BlankData(2);
    std::string error;
    const bool written = WriteFileAtomically(p.string(), data.data(), data.size(), &error);
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_EQ(obstacle, "the folder " + folder.string() + " cannot be written to");
    EXPECT_FALSE(written) << "the obstacle is real";
    EXPECT_EQ(WriteBackObstacle(p.string()), "");
}

TEST(OutsideFiles, ReadOnlyCartridgesAreNeverWritten) {
    TempDir dir;
    Bytes image(3 * 16384, 0x5A);
    auto p = dir.write("game.bin", image);
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    const ino_t inode = InodeOf(p);
    std::string error;
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    EXPECT_TRUE(CPC::cartridgeFile.readOnly);
    CPC::Cartridge[100] = 0x11;
    CPC::cartridgeDirty = true;
    EXPECT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error)) << error;
    EXPECT_TRUE(CPC::cartridgeDirty) << "the changes are still only in memory";
    EXPECT_FALSE(CPC::SaveCartridge(p.c_str(), &error)) << "not even when asked directly";
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(p), image);
    EXPECT_EQ(InodeOf(p), inode);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
    ResetCartridge();
}

// Root is held to the mode; any other user to its permissions.
TEST(OutsideFiles, ReadOnlyMeansNoWritePermissionForTheUser) {
    TempDir dir;
    auto p = dir.write("a.dsk", {1, 2, 3});
    for (mode_t m : {0644, 0600, 0200}) {
        chmod(p.c_str(), m);
        EXPECT_FALSE(IsReadOnlyForUser(p.string())) << std::oct << m;
    }
    for (mode_t m : {0444, 0400, 0}) {
        chmod(p.c_str(), m);
        EXPECT_TRUE(IsReadOnlyForUser(p.string())) << std::oct << m;
    }
    EXPECT_FALSE(IsReadOnlyForUser((dir.path() / "missing").string()));
    EXPECT_FALSE(IsReadOnlyForUser(dir.str()));
    if (geteuid() != 0) return;
    // Another user: a file of root's that only root may write is read-only for it.
    chmod(dir.path().c_str(), 0755);
    chmod(p.c_str(), 0644);
    auto open = dir.write("b.dsk", {1});
    chmod(open.c_str(), 0666);
    ChildRun r = RunBounded([&](std::string*) {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        if (!IsReadOnlyForUser(p.string())) return 11;
        if (IsReadOnlyForUser(open.string())) return 12;
        return 0;
    });
    EXPECT_EQ(r.exitCode, 0);
}

// An empty file is an inserted, all-zero cartridge.
TEST(OutsideFiles, AnEmptyCartridgeFileIsAnAllZeroCartridge) {
    TempDir dir;
    auto p = dir.write("empty.cpr", {});
    std::string error;
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    EXPECT_TRUE(CPC::cartridgeEnabled);
    ASSERT_NE(CPC::Cartridge, nullptr);
    EXPECT_TRUE(std::all_of(CPC::Cartridge, CPC::Cartridge + CPC::kCartridgeSize, [](u8 b) { return b == 0; }));
    EXPECT_EQ(CPC::cartridgeFile.form, CartridgeForm::Raw);
    EXPECT_EQ(CPC::cartridgeFile.rawLength, 0u);
    // Unchanged, it is not written; changed, it goes back with what was put in.
    EXPECT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error));
    EXPECT_TRUE(ReadFileBytes(p).empty());
    CPC::Cartridge[1] = 0x42;
    CPC::cartridgeDirty = true;
    ASSERT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error)) << error;
    Bytes written = ReadFileBytes(p);
    ASSERT_EQ(written.size(), 16384u);
    EXPECT_EQ(written[1], 0x42);
    ResetCartridge();

    std::vector<u8> block(CPC::kCartridgeSize, 0xFF);
    CartridgeFileInfo info;
    CPC::ParseCartridge(nullptr, 0, block.data(), &info);
    EXPECT_EQ(block[0], 0);
}

// Past a file-size limit the program is not killed: the write fails, the temporary
// file goes, the original stays as it was and the reason is given.
TEST(OutsideFiles, AFileSizeLimitMakesTheWriteBackFailCleanly) {
    for (Kind kind : {Kind::Disc, Kind::Cartridge}) {
        TempDir dir;
        const fs::path p = kind == Kind::Disc ? dir.write("a.dsk", fixture::BlankData(40))
                                              : dir.write("a.cpr", Bytes(5 * 16384, 0x33));
        const Bytes original = ReadFileBytes(p);
        auto writeBack = [&](std::string* text) {
            rlimit rl{8192, 8192};
            setrlimit(RLIMIT_FSIZE, &rl);
            if (kind == Kind::Disc) {
                FloppyDrive d;
                if (!d.InsertDSK(p.c_str(), text)) return 10;
                Scribble(d, 0x99);
                if (d.SaveIfDirty(text)) return 11;
                if (!d.dirty.load()) return 12;
                d.dirty = 0;
                return 0;
            }
            if (!CPC::LoadCartridgeFile(p.c_str(), text)) return 10;
            CPC::Cartridge[3 * 16384] = 0x44;
            CPC::cartridgeDirty = true;
            if (CPC::SaveCartridgeIfDirty(p.c_str(), text)) return 11;
            if (!CPC::cartridgeDirty) return 12;
            return 0;
        };
        ChildRun r = RunBounded([&](std::string* text) {
            IgnoreFileSizeSignal();
            return writeBack(text);
        });
        ASSERT_TRUE(r.finished) << KindName(kind);
        EXPECT_EQ(r.signal, 0) << KindName(kind) << ": killed";
        EXPECT_EQ(r.exitCode, 0) << KindName(kind) << ": " << r.text;
        EXPECT_NE(r.text.find(std::strerror(EFBIG)), std::string::npos) << KindName(kind) << ": " << r.text;
        EXPECT_NE(r.text.find(p.filename().string()), std::string::npos) << r.text;
        EXPECT_EQ(ReadFileBytes(p), original) << KindName(kind);
        EXPECT_EQ(EntriesIn(dir.path()), 1u) << KindName(kind) << ": a temporary file was left";

        // Without it the limit kills the program in the middle of the write.
        ChildRun killed = RunBounded(writeBack);
        EXPECT_EQ(killed.signal, SIGXFSZ) << KindName(kind);
        EXPECT_EQ(ReadFileBytes(p), original) << KindName(kind);
    }
}

// A failed write-back is tried and reported once: the controller's last write-back
// at exit leaves it alone, unless the image changed again since.
TEST(OutsideFiles, AFailedWriteBackIsTriedAndReportedOnce) {
    TempDir dir;
    const fs::path p = dir.write("a.dsk", fixture::BlankData(40));
    const Bytes original = ReadFileBytes(p);
    const fs::path log = dir.path() / "stderr.txt";
    for (bool changedAgain : {false, true}) {
        ChildRun r = RunBounded([&](std::string* text) {
            IgnoreFileSizeSignal();
            rlimit rl{8192, 8192};
            auto fdc = std::make_unique<FDC>();
            if (!fdc->InsertDisc(0, p.c_str(), text)) return 10;
            Scribble(fdc->drive[0], 0x55);
            setrlimit(RLIMIT_FSIZE, &rl);
            std::string why;
            if (fdc->EjectDisc(0, &why)) return 11;
            if (changedAgain) Scribble(fdc->drive[0], 0x56);
            // What the destructor reports goes to standard error.
            if (!std::freopen(log.c_str(), "w", stderr)) return 12;
            fdc.reset();
            std::fflush(stderr);
            return 0;
        });
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.text;
        const Bytes said = ReadFileBytes(log);
        if (changedAgain)
            EXPECT_NE(std::string(said.begin(), said.end()).find("a.dsk"), std::string::npos) << "new changes are tried";
        else
            EXPECT_TRUE(said.empty()) << "tried and reported again at exit: " << std::string(said.begin(), said.end());
        EXPECT_EQ(ReadFileBytes(p), original);
        fs::remove(log);
        EXPECT_EQ(EntriesIn(dir.path()), 1u);
    }
}

}  // namespace
