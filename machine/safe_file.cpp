#include "safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

namespace {

// Returns false in every case, so a caller can report and leave in one statement; error may be
// null.
bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string Reason(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

// "a.cdt" gives ".", "/a.cdt" gives "/" and "/x/a.cdt" gives "/x", so the result can always be
// opened as a directory name.
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Follows a chain of symlinks to the file that really gets written; a dangling
// link resolves to the path it names, so the write creates that file.
bool ResolveLinks(const std::string& path, std::string* target, std::string* error) {
    std::string current = path;
    // The limit ends a cycle of links, which would otherwise be followed forever; it is then
    // reported as ELOOP.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = current;
            return true;
        }
        // st_size is the length of the link text, but some filesystems report 0 for it, hence the
        // PATH_MAX fallback. readlink adds no terminator, so the string below is built from n.
        std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        ssize_t n = readlink(current.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return Fail(error, Reason("cannot follow the link", current, errno));
        std::string link(buf.data(), size_t(n));
        // A relative link counts from the folder that holds the link, not from the working
        // directory: /a/b pointing to c leads to /a/c.
        current = (!link.empty() && link[0] == '/') ? link : FolderOf(current) + "/" + link;
    }
    return Fail(error, Reason("cannot follow the link", path, ELOOP));
}

// The temporary files are "." + name + "." + the six letters or digits that mkstemp
// puts in place of XXXXXX.
constexpr size_t kTempLetters = 6;

bool IsOurTemporaryName(const std::string& entry, const std::string& name) {
    if (entry.size() != name.size() + 2 + kTempLetters || entry[0] != '.') return false;
    if (entry.compare(1, name.size(), name) != 0 || entry[name.size() + 1] != '.') return false;
    for (size_t i = name.size() + 2; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

// A write of name into folder that was killed midway leaves its temporary file
// behind; the next write of the same file clears them away. Only regular files
// named exactly as we name them are removed.
void RemoveLeftovers(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        if (!IsOurTemporaryName(e->d_name, name)) continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

bool IsRegularOrAbsent(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// write may take only part of the data, so the loop goes on from where it stopped. A write of 0
// bytes sets no errno; EIO is filled in so that the caller has a reason to report.
bool WriteAll(int fd, const unsigned char* p, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error) {
    bool given = false;
    // The whole block is handed over as a single piece, and the second call returns 0 to end the
    // loop. With size 0 the first call already ends it, which leaves an empty file.
    return WriteFileAtomicallyInPieces(
        path,
        [&](const void** piece) -> size_t {
            if (given) return 0;
            given = true;
            *piece = data;
            return size;
        },
        error);
}

bool WriteFileAtomicallyInPieces(const std::string& path, const std::function<size_t(const void** data)>& next,
                                 std::string* error) {
    if (path.empty()) return Fail(error, "no file name to write to");
    std::string target;
    if (!ResolveLinks(path, &target, error)) return false;

    struct stat original;
    bool exists = stat(target.c_str(), &original) == 0;
    if (exists && !S_ISREG(original.st_mode)) return Fail(error, "cannot write " + target + ": not a regular file");
    // The rename would replace a file that the user made read-only.
    if (exists && IsReadOnlyForUser(target)) return Fail(error, "cannot write " + target + ": the file is read-only");

    size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string folder = FolderOf(target);
    RemoveLeftovers(folder, name);
    std::string temp = folder + "/." + name + ".XXXXXX";
    std::vector<char> tempName(temp.begin(), temp.end());
    tempName.push_back('\0');
    int fd = mkstemp(tempName.data());
    if (fd < 0) return Fail(error, Reason("cannot create a temporary file beside", target, errno));
    temp = tempName.data();

    auto abandon = [&](const std::string& what, int err) {
        close(fd);
        unlink(temp.c_str());
        return Fail(error, Reason(what, target, err));
    };

    mode_t mode;
    if (exists) {
        mode = original.st_mode & 07777;
        // Keep the owner too where we may (as root); otherwise the file becomes ours.
        if (fchown(fd, original.st_uid, original.st_gid) != 0) { /* not permitted: fine */ }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) return abandon("cannot set the permissions of", errno);
    for (;;) {
        const void* piece = nullptr;
        const size_t size = next(&piece);
        if (size == 0) break;
        if (!WriteAll(fd, static_cast<const unsigned char*>(piece), size)) return abandon("cannot write", errno);
    }
    // Filesystems that cannot sync at all say so with EINVAL or ENOTSUP.
    if (fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) return abandon("cannot flush", errno);
    if (close(fd) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return Fail(error, Reason("cannot write", target, err));
    }
    // The rename replaces whatever is there now: something else may have taken the
    // file's place while it was being written.
    if (!IsRegularOrAbsent(target)) {
        unlink(temp.c_str());
        return Fail(error, "cannot write " + target + ": not a regular file");
    }
    if (rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        unlink(temp.c_str());
        return Fail(error, Reason("cannot replace", target, err));
    }
    // Make the rename itself durable; the data are safe either way.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, size_t maxSize, std::vector<unsigned char>* bytes, std::string* error) {
    InputFile file(path);
    if (file.status() == InputFile::Status::CannotOpen) return Fail(error, Reason("cannot open", path, file.error()));
    if (file.status() == InputFile::Status::NotRegular) return Fail(error, "cannot read " + path + ": not a regular file");
    // The limit is tested before the buffer is allocated, so an oversized file costs no memory.
    if (file.size() > maxSize) {
        return Fail(error, path + " is too large (" + std::to_string(file.size()) + " bytes, at most " +
                               std::to_string(maxSize) + ")");
    }
    bytes->assign(size_t(file.size()), 0);
    long long got = file.Read(bytes->data(), bytes->size());
    if (got < 0) {
        bytes->clear();
        return Fail(error, Reason("cannot read", path, file.error()));
    }
    // The file shrank after its size was taken. Bytes appended since then are not read.
    if (size_t(got) < bytes->size()) {
        bytes->clear();
        return Fail(error, "cannot read " + path + ": the file ended early");
    }
    return true;
}

bool IsReadOnlyForUser(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // AT_EACCESS tests the effective user, the one that open goes by. Failures other than these
    // three do not count as read-only.
    if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
        return errno == EACCES || errno == EROFS || errno == EPERM;
    return geteuid() == 0 && (st.st_mode & 0222) == 0;
}

std::string WriteBackObstacle(const std::string& path) {
    if (IsReadOnlyForUser(path)) return "the file is read-only";
    std::string target;
    if (!ResolveLinks(path, &target, nullptr)) return std::string();
    // The new file is made beside the old one and renamed over it.
    const std::string folder = FolderOf(target);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
    const bool denied = faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
                        (errno == EACCES || errno == EROFS || errno == EPERM);
    // Root is held to the folder's mode as to the file's.
    if (denied || (geteuid() == 0 && (st.st_mode & 0222) == 0))
        return "the folder " + folder + " cannot be written to";
    return std::string();
}

void IgnoreFileSizeSignal() { std::signal(SIGXFSZ, SIG_IGN); }

InputFile::InputFile(const std::string& path) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    struct stat st;
    // From here on each refusal closes the descriptor and resets fd_ to -1, which the read methods
    // and the destructor test.
    if (fstat(fd_, &st) != 0) {
        error_ = errno;
        close(fd_);
        fd_ = -1;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        status_ = Status::NotRegular;
        return;
    }
    size_ = uint64_t(st.st_size);
    status_ = Status::Open;
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

namespace {

// Reads until n bytes, the end of the file or an error; step reads at the given count of
// bytes already read (read or pread). On an error *error is set and -1 returned.
template <class Step>
long long ReadFully(unsigned char* p, size_t n, int* error, Step step) {
    // A short read is not taken for the end of the file; only a read of 0 bytes is. The count
    // returned is then smaller than n.
    size_t got = 0;
    while (got < n) {
        const ssize_t r = step(p + got, n - got, got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *error = errno;
            return -1;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return (long long)got;
}

} // namespace

long long InputFile::Read(void* buffer, size_t n) {
    if (fd_ < 0) return -1;
    // read advances the file position itself, so the count of bytes already read is not needed.
    return ReadFully(static_cast<unsigned char*>(buffer), n, &error_,
                     [this](unsigned char* p, size_t left, size_t) { return read(fd_, p, left); });
}

long long InputFile::ReadAt(uint64_t offset, void* buffer, size_t n) {
    if (fd_ < 0) return -1;
    return ReadFully(static_cast<unsigned char*>(buffer), n, &error_, [this, offset](unsigned char* p, size_t left, size_t got) {
        // pread leaves the position alone, so the count is added: from offset 100, after 30 bytes,
        // the next call reads at 130.
        return pread(fd_, p, left, off_t(offset + got));
    });
}
