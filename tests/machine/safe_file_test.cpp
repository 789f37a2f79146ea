/*
 * Creates, replaces and reads files in a temporary folder and compares the resulting bytes with
 * generated patterns. A write is expected either to put the whole new content in place or to fail
 * with a message and leave the old content alone, and counting the folder's entries afterwards
 * shows whether a helper file stayed behind. Writes that must fail part-way run under a file size
 * limit, inside a callback whose integer result says what happened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "limited_child.h"
#include "safe_file.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Values wrap at 256, so Pattern(3, 250) gives 250, 25, 56. Equal arguments rebuild equal bytes,
// and two different seeds differ at every index, so old content cannot pass for new.
Bytes Pattern(size_t n, unsigned char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 31);
    return b;
}

size_t EntriesIn(const fs::path& dir) {
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

mode_t ModeOf(const fs::path& p) {
    struct stat st;
    stat(p.c_str(), &st);
    // The mask drops the file type bits, which would otherwise make the comparison with a plain
    // mode such as 0640 fail.
    return st.st_mode & 07777;
}

TEST(SafeFile, CreatesAndReplacesKeepingPermissions) {
    TempDir dir;
    auto p = dir.path() / "disc.dsk";
    // The replacement is shorter than the first content, so bytes left over from the old file
    // would show in the comparison.
    Bytes first = Pattern(1000, 1), second = Pattern(300, 2);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(p.string(), first.data(), first.size(), &error)) << error;
    EXPECT_EQ(ReadFileBytes(p), first);
    for (mode_t mode : {mode_t(0640), mode_t(0755), mode_t(0600)}) {
        chmod(p.c_str(), mode);
        ASSERT_TRUE(WriteFileAtomically(p.string(), second.data(), second.size(), &error)) << error;
        EXPECT_EQ(ReadFileBytes(p), second);
        EXPECT_EQ(ModeOf(p), mode);
    }
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file left";
}

TEST(SafeFile, WritesThroughSymlinksToTheirTargets) {
    TempDir dir;
    fs::create_directories(dir.path() / "real");
    auto target = dir.write("real/disc.dsk", Pattern(10, 3));
    // A relative link target is resolved from the folder holding the link, not from the working
    // directory.
    fs::create_symlink("real/disc.dsk", dir.path() / "link1");
    fs::create_symlink(dir.path() / "link1", dir.path() / "link2");
    Bytes data = Pattern(64, 4);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((dir.path() / "link2").string(), data.data(), data.size(), &error)) << error;
    // Renaming a new file over the link itself would turn it into a regular file, so both links
    // are checked as well as the target's bytes.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link2"));
    EXPECT_EQ(ReadFileBytes(target), data);

    // The target does not exist yet: the write has to create it in real/ and not replace the link.
    fs::create_symlink("real/new.dsk", dir.path() / "dangling");
    ASSERT_TRUE(WriteFileAtomically((dir.path() / "dangling").string(), data.data(), data.size(), &error)) << error;
    EXPECT_EQ(ReadFileBytes(dir.path() / "real/new.dsk"), data);
}

TEST(SafeFile, FailsWithAReasonWhenTheFolderIsAFile) {
    TempDir dir;
    dir.write("plain", Pattern(5, 5));
    Bytes data = Pattern(20, 6);
    std::string error;
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "plain/disc.dsk").string(), data.data(), data.size(), &error));
    EXPECT_NE(error.find("plain/disc.dsk"), std::string::npos) << error;
    EXPECT_EQ(ReadFileBytes(dir.path() / "plain"), Pattern(5, 5));

    fs::create_directories(dir.path() / "folder");
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "folder").string(), data.data(), data.size(), &error));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(WriteFileAtomically("", data.data(), data.size(), &error));
}

TEST(SafeFile, AShortWriteLeavesTheOriginalAndNoTemporaryFile) {
    TempDir dir;
    Bytes original = Pattern(5000, 7);
    auto p = dir.write("disc.dsk", original);
    // The 5000-byte original is written before the limit applies; the 20000 new bytes cannot fit
    // in 4096. The callback returns 1 if the write succeeded, 2 if it failed without a message and
    // 0 for the expected failure.
    int code = RunWithFileSizeLimit(4096, [&] {
        Bytes data = Pattern(20000, 8);
        std::string error;
        if (WriteFileAtomically(p.string(), data.data(), data.size(), &error)) return 1;
        return error.empty() ? 2 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(p), original);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SafeFile, WritesContentGivenInPieces) {
    TempDir dir;
    auto p = dir.write("dump.bin", Pattern(50, 10));
    const Bytes piece = Pattern(1000, 11);
    int calls = 0;
    auto pieces = [&](int count) {
        // count is captured by value because it is a parameter of the outer lambda and is gone
        // when the inner one runs. Returning 0 ends the content.
        return [&, count](const void** data) -> size_t {
            if (calls == count) return 0;
            ++calls;
            *data = piece.data();
            return piece.size();
        };
    };
    std::string error;
    ASSERT_TRUE(WriteFileAtomicallyInPieces(p.string(), pieces(3), &error)) << error;
    Bytes expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), piece.begin(), piece.end());
    EXPECT_EQ(ReadFileBytes(p), expected);

    // Failing part-way leaves the previous file as it was.
    int code = RunWithFileSizeLimit(4096, [&] {
        // calls still stands at 3 from the first write. From zero, ten pieces make 10000 bytes,
        // and the limit falls inside the fifth.
        calls = 0;
        std::string why;
        if (WriteFileAtomicallyInPieces(p.string(), pieces(10), &why)) return 1;
        return why.empty() ? 2 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFileBytes(p), expected);
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(SafeFile, ReadsWholeFilesAndRefusesOversizedOnes) {
    TempDir dir;
    auto p = dir.write("x.bin", Pattern(100, 9));
    Bytes got;
    std::string error;
    // The limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
    ASSERT_TRUE(ReadWholeFile(p.string(), 100, &got, &error)) << error;
    EXPECT_EQ(got, Pattern(100, 9));
    EXPECT_FALSE(ReadWholeFile(p.string(), 99, &got, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile((dir.path() / "missing").string(), 100, &got, &error));
    EXPECT_FALSE(ReadWholeFile(dir.str(), 100, &got, &error)) << "a folder";
}

}  // namespace
