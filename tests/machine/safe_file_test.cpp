/*
 * Exercises whole-file replacement and whole-file reading on real entries in a temporary folder.
 * The write tests put a known byte pattern in place, write another over it, then check the bytes,
 * the kind of entry left at the path or the number of entries in the folder. Interrupted writes
 * are produced in three ways: a file size limit, a content callback that swaps the target, and a
 * forked child that kills itself. What is left on disk counts there as much as the returned
 * result.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "limited_child.h"
#include "safe_file.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

namespace {

// Byte i is seed + i * 31, cut to eight bits, so Pattern(3, 1) gives 1, 32, 63. Two seeds differ
// at every index, so old and new content cannot be mistaken for each other even in a partly
// replaced file.
Bytes Pattern(size_t n, unsigned char seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 31);
    return b;
}

// Directory iteration leaves out "." and ".." but does return other names with a leading dot, so a
// hidden temporary file raises the count. Subfolders count as one entry and are not entered.
size_t EntriesIn(const fs::path& dir) {
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// The mask drops the file type bits and keeps the permissions together with setuid, setgid and
// sticky.
mode_t ModeOf(const fs::path& p) {
    struct stat st;
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(SafeFile, CreatesAndReplacesKeepingPermissions) {
    TempDir dir;
    auto p = dir.path() / "disc.dsk";
    Bytes first = Pattern(1000, 1), second = Pattern(300, 2);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(p.string(), first.data(), first.size(), &error)) << error;
    EXPECT_EQ(ReadFileBytes(p), first);
    // Three different modes are tried because a replacement that gave its new file one fixed mode
    // could match at most one of them.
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
    fs::create_symlink("real/disc.dsk", dir.path() / "link1");
    // link1 holds a relative target, resolved from the link's own folder, while link2 holds the
    // full path of link1. The write therefore has to follow a chain with both kinds of target.
    fs::create_symlink(dir.path() / "link1", dir.path() / "link2");
    Bytes data = Pattern(64, 4);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically((dir.path() / "link2").string(), data.data(), data.size(), &error)) << error;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link1"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link2"));
    EXPECT_EQ(ReadFileBytes(target), data);

    // The folder real exists but new.dsk does not, so the write must create the file where the
    // link points and not put a file in the link's place.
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

    // Here the folder itself is the target, whereas above a plain file stood where a parent folder
    // was needed.
    fs::create_directories(dir.path() / "folder");
    EXPECT_FALSE(WriteFileAtomically((dir.path() / "folder").string(), data.data(), data.size(), &error));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder"));
    EXPECT_FALSE(WriteFileAtomically("", data.data(), data.size(), &error));
}

TEST(SafeFile, AShortWriteLeavesTheOriginalAndNoTemporaryFile) {
    TempDir dir;
    Bytes original = Pattern(5000, 7);
    auto p = dir.write("disc.dsk", original);
    // The 5000-byte original is written before this call because it is itself above the 4096-byte
    // limit. The callback returns 1 if the oversized write claims success, 2 if it fails without a
    // message, and 0 for the expected failure.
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
    // Builds a content source that hands out the same 1000-byte piece count times and then returns
    // 0 to end the content. The returned lambda copies count, which dies with this call, but
    // shares calls by reference, so calls must be set to 0 before another source is used.
    auto pieces = [&](int count) {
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
    // The size limit is inclusive: 100 bytes pass with a limit of 100 and are refused with 99.
    ASSERT_TRUE(ReadWholeFile(p.string(), 100, &got, &error)) << error;
    EXPECT_EQ(got, Pattern(100, 9));
    EXPECT_FALSE(ReadWholeFile(p.string(), 99, &got, &error));
    EXPECT_NE(error.find("too large"), std::string::npos);
    EXPECT_FALSE(ReadWholeFile((dir.path() / "missing").string(), 100, &got, &error));
    EXPECT_FALSE(ReadWholeFile(dir.str(), 100, &got, &error)) << "a folder";
}

// A write-back replaces a regular file, or one that a link leads to, and nothing
// else: what stands in the file's place is left as it was, with a message.
TEST(SafeFile, ReplacesOnlyRegularFiles) {
    TempDir dir;
    const Bytes data = Pattern(64, 12);
    // Returns the path if the entry could be made and an empty path otherwise; the loop below
    // takes an empty path as a case to skip.
    auto made = [&](const char* name, const std::function<bool(const fs::path&)>& make) {
        const fs::path p = dir.path() / name;
        return make(p) ? p : fs::path();
    };
    auto fifo = [](const fs::path& p) { return mkfifo(p.c_str(), 0644) == 0; };
    auto folder = [](const fs::path& p) { return fs::create_directory(p); };
    // A device node of our own (the null device's numbers), never the system's.
    auto device = [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; };
    // An empty target means the entry to link to could not be made, so no link is made either and
    // that case is skipped too. The comma expression supplies true because create_symlink returns
    // nothing.
    auto linkTo = [&](const fs::path& target) {
        return [target](const fs::path& p) { return !target.empty() && (fs::create_symlink(target, p), true); };
    };
    struct Case {
        const char* what;
        fs::path path;
        bool written;
    };
    const fs::path node = made("node", device);
    // All entries are made before the loop starts, so the folder count taken in a refused case
    // changes only if the write itself leaves something behind.
    const Case cases[] = {
        {"a regular file", dir.write("plain.dsk", Pattern(10, 1)), true},
        {"a link to a regular file", made("link.dsk", linkTo(dir.write("target.dsk", Pattern(10, 2)))), true},
        {"a link to a file yet to be made", made("dangling.dsk", linkTo(dir.path() / "made.dsk")), true},
        {"a FIFO", made("fifo.dsk", fifo), false},
        {"a link to a FIFO", made("fifolink.dsk", linkTo(made("fifo2", fifo))), false},
        {"a folder", made("folder.dsk", folder), false},
        {"a link to a folder", made("folderlink.dsk", linkTo(made("folder2", folder))), false},
        {"a device node", node, false},
        {"a link to a device node", made("nodelink.dsk", linkTo(node)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path.empty()) {
            // Only root may make device nodes.
            std::printf("[ SKIPPED  ] %s: cannot be made here\n", c.what);
            continue;
        }
        // fs::status follows links, so for a link this records the type of what it leads to.
        const fs::file_status before = fs::status(c.path);
        const size_t entries = EntriesIn(dir.path());
        std::string error;
        EXPECT_EQ(WriteFileAtomically(c.path.string(), data.data(), data.size(), &error), c.written) << error;
        if (c.written) {
            EXPECT_EQ(ReadFileBytes(c.path), data);
            continue;
        }
        EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
        EXPECT_EQ(fs::status(c.path).type(), before.type());
        EXPECT_EQ(EntriesIn(dir.path()), entries) << "no temporary file left";
    }
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dsk"));
    EXPECT_EQ(ReadFileBytes(dir.path() / "target.dsk"), data);

    // Something else took the file's place while it was being written.
    const fs::path swapped = dir.write("swapped.dsk", Pattern(10, 3));
    // The swap to a FIFO happens inside the first request for content, so a check of the target
    // made only before that request would miss it. The flag makes the second request end the
    // content.
    bool given = false;
    std::string error;
    EXPECT_FALSE(WriteFileAtomicallyInPieces(swapped.string(), [&](const void** piece) -> size_t {
        if (given) return 0;
        given = true;
        fs::remove(swapped);
        mkfifo(swapped.c_str(), 0644);
        *piece = data.data();
        return data.size();
    }, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_fifo(swapped));
}

// A write killed midway leaves its hidden temporary file; the next write of the
// same file removes it, and nothing but files of exactly that naming.
TEST(SafeFile, TheNextWriteRemovesTheLeftoversOfAKilledOne) {
    TempDir dir;
    const Bytes original = Pattern(3000, 13);
    const auto p = dir.write("disc.dsk", original);
    const Bytes piece = Pattern(1000, 14);
    pid_t pid = fork();
    if (pid == 0) {
        int calls = 0;
        WriteFileAtomicallyInPieces(p.string(), [&](const void** data) -> size_t {
            // The first two calls deliver 2000 bytes and the third kills the child. SIGKILL cannot
            // be caught, so no cleanup code runs and the temporary file stays.
            if (++calls == 3) raise(SIGKILL);
            *data = piece.data();
            return piece.size();
        });
        // Reached only if the write returns. The normal exit then fails the WIFSIGNALED check, and
        // _exit keeps the child from running the test program's exit handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::vector<std::string> leftovers;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "disc.dsk") leftovers.push_back(e.path().filename().string());
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(leftovers[0].rfind(".disc.dsk.", 0), 0u) << leftovers[0];
    EXPECT_EQ(ReadFileBytes(p), original);

    // Files that only look alike stay.
    const std::vector<std::string> others = {".disc.dsk.abc12",  ".disc.dsk.abc1234", ".disc.dsk.ab-123",
                                             ".other.dsk.abc123", "disc.dsk.abc123",   "x.disc.dsk.abc123"};
    // The near misses have five or seven characters after the last dot, a hyphen among six,
    // another base name, no leading dot, or extra text in front.
    for (const std::string& name : others) dir.write(name, {1});
    // This name and .Linked have the right form with six letters, but a folder and a symlink must
    // survive; the regular file .SECOND must go.
    fs::create_directory(dir.path() / ".disc.dsk.Folder");
    fs::create_symlink("disc.dsk", dir.path() / ".disc.dsk.Linked");
    dir.write(".disc.dsk.SECOND", {2});

    std::string error;
    ASSERT_TRUE(WriteFileAtomically(p.string(), piece.data(), piece.size(), &error)) << error;
    EXPECT_EQ(ReadFileBytes(p), piece);
    EXPECT_FALSE(fs::exists(dir.path() / leftovers[0]));
    EXPECT_FALSE(fs::exists(dir.path() / ".disc.dsk.SECOND"));
    for (const std::string& name : others) EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(dir.path() / ".disc.dsk.Folder"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / ".disc.dsk.Linked"));
}

}  // namespace
