/*
 * Checks how cartridge files become the 512K block the machine reads from, and how that block goes
 * back to disk. The reader tests build file bytes in memory, parse them into a private block and
 * look at single pages. The CartridgeFiles tests use real files and the shared CPC globals: a load
 * fills CPC::Cartridge and remembers the file's form, edits go straight into the block with the
 * dirty flag set by hand, and a save must give back a file of the same form. The fixture's
 * teardown resets those globals, so one test's cartridge does not reach the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <filesystem>
#include <string>
#include <vector>

#include "cartridge.h"
#include "cpc.h"
#include "limited_child.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

constexpr size_t kPage = 16384;

void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Makes the 12-byte RIFF header. The length field stays 0, so the tests that add chunks also show
// that the reader does not go by it.
Bytes Riff(const char* form = "AMS!") {
    Bytes b = {'R', 'I', 'F', 'F'};
    Le32(b, 0);
    b.insert(b.end(), form, form + 4);
    return b;
}

// Appends a chunk whose data bytes are fill, padded to an even size.
void Chunk(Bytes& b, const char* id, uint32_t size, unsigned char fill, bool pad = true) {
    b.insert(b.end(), id, id + 4);
    Le32(b, size);
    b.insert(b.end(), size, fill);
    // A pad that is not zero, so it shows up if it is taken for data or for the next chunk's name.
    if (pad && (size & 1)) b.push_back(0xEE);
}

struct Parsed {
    // Prefilled with 0x5A, so a page found zero was cleared by the parser and not just left alone.
    std::vector<u8> block = std::vector<u8>(CPC::kCartridgeSize, 0x5A);
    CartridgeFileInfo info;
    explicit Parsed(const Bytes& file) { CPC::ParseCartridge(file.data(), file.size(), block.data(), &info); }
    // The range is half open, and an empty one passes; the truncation cases with no page 2 data
    // rely on that.
    bool PageIs(int n, unsigned char v, size_t from = 0, size_t to = kPage) const {
        for (size_t i = from; i < to; ++i)
            if (block[size_t(n) * kPage + i] != v) return false;
        return true;
    }
};

TEST(CartridgeReader, RiffChunksFillTheirPages) {
    Bytes f = Riff();
    Chunk(f, "cb03", kPage, 0x33);
    Chunk(f, "cb00", kPage, 0x10);
    Chunk(f, "cb31", kPage, 0x31);
    Chunk(f, "cb03", 100, 0x44);  // a later chunk for a page overwrites it
    Parsed p(f);
    EXPECT_EQ(p.info.form, CartridgeForm::Riff);
    EXPECT_TRUE(p.PageIs(0, 0x10));
    EXPECT_TRUE(p.PageIs(3, 0x44, 0, 100));
    EXPECT_TRUE(p.PageIs(3, 0x33, 100)) << "a short chunk keeps the rest of what the page held";
    EXPECT_TRUE(p.PageIs(31, 0x31));
    EXPECT_TRUE(p.PageIs(1, 0)) << "pages without a chunk are zero";
}

TEST(CartridgeReader, OversizedOddAndForeignChunks) {
    Bytes f = Riff();
    // 20000 bytes are 3616 more than a page holds. They must not spill into page 6, which is
    // checked for zeros after its own 7 bytes.
    Chunk(f, "cb05", 20000, 0x55);   // rest skipped, reading goes on after it
    Chunk(f, "junk", 3, 0x99);       // odd size: skipped with its pad byte
    Chunk(f, "cb06", 7, 0x66);
    Chunk(f, "cb32", kPage, 0x77);   // no such page
    Chunk(f, "cbx1", 10, 0x78);
    Chunk(f, "cb07", 10, 0x70);
    Parsed p(f);
    EXPECT_TRUE(p.PageIs(5, 0x55));
    EXPECT_TRUE(p.PageIs(6, 0x66, 0, 7));
    EXPECT_TRUE(p.PageIs(6, 0, 7));
    EXPECT_TRUE(p.PageIs(7, 0x70, 0, 10));
    for (int n : {0, 1, 2, 8, 30, 31}) EXPECT_TRUE(p.PageIs(n, 0)) << n;
}

TEST(CartridgeReader, TruncationEndsTheChunksKeepingWhatWasRead) {
    Bytes full = Riff();
    Chunk(full, "cb01", kPage, 0x11);
    Chunk(full, "cb02", kPage, 0x22);
    // Offset of page 2's data: file header 12, chunk header 8, page 16384, chunk header 8, so
    // 16412.
    size_t secondData = 12 + 8 + kPage + 8;
    // The lengths cut the file after the header, inside a chunk name, right after a chunk header,
    // inside page 1's data, inside the second chunk header, inside page 2's data, and not at all.
    struct Case { size_t length; size_t page2Bytes; bool page1; } cases[] = {
        {12, 0, false}, {15, 0, false}, {20, 0, false}, {20 + 5000, 0, true},
        {secondData - 3, 0, true}, {secondData + 777, 777, true}, {full.size(), kPage, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.length);
        Parsed p(Bytes(full.begin(), full.begin() + long(c.length)));
        EXPECT_EQ(p.info.form, CartridgeForm::Riff);
        if (c.page1) {
            EXPECT_TRUE(p.PageIs(1, 0x11, 0, c.length >= 20 + kPage ? kPage : c.length - 20));
        } else {
            EXPECT_TRUE(p.PageIs(1, 0));
        }
        EXPECT_TRUE(p.PageIs(2, 0x22, 0, c.page2Bytes));
        EXPECT_TRUE(p.PageIs(2, 0, c.page2Bytes));
    }
}

TEST(CartridgeReader, OtherFilesAreRawImages) {
    Bytes wave = Riff("WAVE");
    Chunk(wave, "cb00", 100, 0x11);
    Parsed w(wave);
    EXPECT_EQ(w.info.form, CartridgeForm::Raw);
    EXPECT_EQ(0, std::memcmp(w.block.data(), wave.data(), wave.size())) << "header included";

    Parsed tiny(Bytes{'R', 'I', 'F', 'F', 1, 2});
    EXPECT_EQ(tiny.info.form, CartridgeForm::Raw);
    EXPECT_EQ(tiny.info.rawLength, 6u);

    Bytes raw(100000);
    // Values run from 1 to 251, never 0, so data can be told from the zero fill, and the period
    // does not divide a page, so swapped pages show.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i % 251 + 1);
    Parsed r(raw);
    EXPECT_EQ(0, std::memcmp(r.block.data(), raw.data(), raw.size()));
    EXPECT_TRUE(r.PageIs(6, 0, 100000 - 6 * kPage));
    for (int n = 7; n < 32; ++n) EXPECT_TRUE(r.PageIs(n, 0));
    EXPECT_EQ(r.info.rawLength, 100000u);
    EXPECT_TRUE(r.info.rawTail.empty());

    Bytes big(CPC::kCartridgeSize + 1234, 0xAB);
    big[CPC::kCartridgeSize] = 0xCD;
    Parsed b(big);
    EXPECT_TRUE(b.PageIs(31, 0xAB));
    ASSERT_EQ(b.info.rawTail.size(), 1234u);
    EXPECT_EQ(b.info.rawTail[0], 0xCD);
}

TEST(CartridgeReader, RandomChunkStreamsStayInsideTheirBuffers) {
    std::mt19937 rng(113);
    std::vector<u8> block(CPC::kCartridgeSize);
    for (int round = 0; round < 1500; ++round) {
        Bytes f = Riff();
        while (f.size() < 200) {
            const char* ids[] = {"cb00", "cb31", "cb99", "cb3", "xxxx"};
            const char* id = ids[rng() % 5];
            f.insert(f.end(), id, id + 4);
            // About a third of the sizes are arbitrary 32-bit numbers, the others are below 40,
            // while at most 29 data bytes follow. Chunks therefore often claim more than the file
            // has, up to sizes that could wrap a 32-bit offset.
            uint32_t size = rng() % 3 == 0 ? rng() : rng() % 40;
            Le32(f, size);
            f.insert(f.end(), rng() % 30, static_cast<unsigned char>(rng()));
        }
        f.resize(rng() % f.size());
        CartridgeFileInfo info;
        CPC::ParseCartridge(f.data(), f.size(), block.data(), &info);
        Bytes out = CPC::BuildCartridgeFile(block.data(), info);
        ASSERT_EQ(out.size(), info.form == CartridgeForm::Riff ? CPC::kCartridgeFileSize : f.size());
    }
}

class CartridgeFiles : public ::testing::Test {
protected:
    TempDir dir;
    std::string error;
    void TearDown() override {
        delete[] CPC::Cartridge;
        CPC::Cartridge = nullptr;
        CPC::cartridgeEnabled = false;
        CPC::cartridgeDirty = false;
        CPC::cartridgeFile = CartridgeFileInfo{};
    }
    Bytes Block() const { return Bytes(CPC::Cartridge, CPC::Cartridge + CPC::kCartridgeSize); }
};

TEST_F(CartridgeFiles, SaveRoundTripIsByteExact) {
    CPC::NewBlankCartridge();
    // Since 13 * 16384 is a multiple of 256, i * 13 alone would make all pages equal. Adding the
    // page number makes page n start with n, so pages in the wrong order are found.
    for (size_t i = 0; i < CPC::kCartridgeSize; ++i) CPC::Cartridge[i] = static_cast<u8>(i * 13 + i / kPage);
    CPC::cartridgeDirty = true;
    auto p = dir.path() / "game.cpr";
    ASSERT_TRUE(CPC::SaveCartridge(p.c_str(), &error)) << error;
    EXPECT_FALSE(CPC::cartridgeDirty);
    Bytes file = ReadFileBytes(p);
    ASSERT_EQ(file.size(), 524556u);
    // 04 01 08 00 is 524548, the file size less the first 8 bytes. The literal is split before
    // AMS! because the A would otherwise be read as part of the hex escape.
    EXPECT_EQ(0, std::memcmp(file.data(), "RIFF\x04\x01\x08\x00" "AMS!cb00\x00\x40\x00\x00", 20));
    EXPECT_EQ(0, std::memcmp(&file[12 + 31 * (8 + kPage)], "cb31\x00\x40\x00\x00", 8));
    Bytes saved = Block();

    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    EXPECT_TRUE(CPC::cartridgeEnabled);
    EXPECT_EQ(Block(), saved);
    CPC::cartridgeDirty = true;
    ASSERT_TRUE(CPC::SaveCartridge(p.c_str(), &error));
    EXPECT_EQ(ReadFileBytes(p), file);
}

TEST_F(CartridgeFiles, RawFilesGoBackRawAtTheirLength) {
    Bytes raw(100000, 0x21);
    auto p = dir.write("rom.bin", raw);
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    CPC::Cartridge[5] = 0x99;
    raw[5] = 0x99;
    CPC::cartridgeDirty = true;
    // Loading has enabled the cartridge; without that this call would return true and write
    // nothing.
    ASSERT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error)) << error;
    EXPECT_EQ(ReadFileBytes(p), raw);

    // Something put past the file's end is not dropped: the file grows by whole pages.
    CPC::Cartridge[20 * kPage + 1] = 0x42;
    CPC::cartridgeDirty = true;
    ASSERT_TRUE(CPC::SaveCartridge(p.c_str(), &error));
    Bytes grown = ReadFileBytes(p);
    ASSERT_EQ(grown.size(), 21 * kPage);
    EXPECT_EQ(grown[20 * kPage + 1], 0x42);
    EXPECT_EQ(0, std::memcmp(grown.data(), raw.data(), raw.size()));
}

TEST_F(CartridgeFiles, LongRawFilesKeepTheirTail) {
    Bytes raw(CPC::kCartridgeSize + 5000);
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<unsigned char>(i * 7);
    auto p = dir.write("long.bin", raw);
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    CPC::Cartridge[0] ^= 0xFF;
    raw[0] ^= 0xFF;
    CPC::cartridgeDirty = true;
    ASSERT_TRUE(CPC::SaveCartridge(p.c_str(), &error));
    // The last 5000 bytes never fit the block; they come back from what the load kept beside it.
    EXPECT_EQ(ReadFileBytes(p), raw);
}

TEST_F(CartridgeFiles, UnchangedCartridgesAreNotWritten) {
    auto p = dir.path() / "c.cpr";
    CPC::NewBlankCartridge();
    CPC::cartridgeEnabled = true;
    EXPECT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error));
    EXPECT_FALSE(fs::exists(p));
    CPC::cartridgeDirty = true;
    CPC::cartridgeEnabled = false;
    EXPECT_TRUE(CPC::SaveCartridgeIfDirty(p.c_str(), &error));
    EXPECT_FALSE(fs::exists(p)) << "not inserted";
    CPC::cartridgeEnabled = true;
    EXPECT_TRUE(CPC::SaveCartridgeIfDirty("", &error));
    // Without a path nothing is saved, so the change stays marked.
    EXPECT_TRUE(CPC::cartridgeDirty);
}

TEST_F(CartridgeFiles, AFileThatCannotBeReadChangesNothing) {
    auto p = dir.write("a.cpr", Bytes(100, 1));
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str()));
    u8* before = CPC::Cartridge;
    CPC::cartridgeDirty = true;
    for (const fs::path& q : {dir.path() / "missing.cpr", dir.path()}) {
        EXPECT_FALSE(CPC::LoadCartridgeFile(q.c_str(), &error)) << q;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(CPC::Cartridge, before);
        EXPECT_TRUE(CPC::cartridgeEnabled);
        EXPECT_TRUE(CPC::cartridgeDirty);
    }
    EXPECT_FALSE(CPC::SaveCartridge(nullptr, &error));
    delete[] CPC::Cartridge;
    CPC::Cartridge = nullptr;
    EXPECT_FALSE(CPC::SaveCartridge(p.c_str(), &error));
}

TEST_F(CartridgeFiles, AFailedWriteBackOfTheOldCartridgeKeepsIt) {
    // A plain file where the old cartridge's path needs a directory, so the write back cannot
    // succeed.
    dir.write("plain", {7});
    auto fresh = dir.write("b.cpr", Bytes(10, 2));
    CPC::NewBlankCartridge();
    CPC::cartridgeEnabled = true;
    CPC::Cartridge[3] = 0x33;
    CPC::cartridgeDirty = true;
    u8* before = CPC::Cartridge;
    std::string old = (dir.path() / "plain" / "a.cpr").string();
    EXPECT_FALSE(CPC::LoadCartridgeFile(fresh.c_str(), &error, old.c_str()));
    EXPECT_NE(error.find("a.cpr"), std::string::npos) << error;
    EXPECT_EQ(CPC::Cartridge, before);
    EXPECT_EQ(CPC::Cartridge[3], 0x33);
    EXPECT_TRUE(CPC::cartridgeDirty);
    EXPECT_EQ(ReadFileBytes(dir.path() / "plain"), Bytes{7});
}

TEST_F(CartridgeFiles, AShortWriteKeepsTheOriginalAndTheDirtyFlag) {
    Bytes original(30000, 0x61);
    auto p = dir.write("c.cpr", original);
    // The full image of 524556 bytes cannot fit into 65536. The result is 1 if the save claimed
    // success, 2 if it dropped the dirty flag or gave no reason, and 0 if it failed as wanted.
    int code = RunWithFileSizeLimit(65536, [&] {
        CPC::NewBlankCartridge();
        CPC::cartridgeEnabled = true;
        CPC::cartridgeDirty = true;
        std::string why;
        if (CPC::SaveCartridgeIfDirty(p.c_str(), &why)) return 1;
        return CPC::cartridgeDirty && !why.empty() ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(p), original);
    size_t files = 0;
    for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it) ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(CartridgeFiles, TheMemoryMapFollowsTheNewBlock) {
    dataDir = dir.str();
    CPC::Init();
    CPC::NewBlankCartridge();
    CPC::cartridgeEnabled = true;
    CPC::Reset();
    CPC::SelectROM(0x83);
    auto p = dir.write("x.bin", Bytes(5 * kPage, 0x12));
    ASSERT_TRUE(CPC::LoadCartridgeFile(p.c_str(), &error)) << error;
    // No reset or ROM selection follows the load, so the load itself has to move these pointers to
    // the new block.
    EXPECT_EQ(CPC::memPage[0], CPC::Cartridge);
    EXPECT_EQ(CPC::HiROM, CPC::Cartridge + 3 * kPage);
    EXPECT_EQ(CPC::memPage[3][0], 0x12);
    CPC::cartridgeEnabled = false;
    // Passing true leaves the cartridge block to TearDown, which frees it.
    CPC::Finalize(true);
}

}  // namespace
