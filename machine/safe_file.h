#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Replaces the file at path with size bytes of data without ever leaving a half
// written file behind: the bytes go to a temporary file in the same folder, every
// write is checked, the file is flushed to disk and then renamed over the original.
// The original's permissions are kept; a symlink is written through to its target.
// Only a regular file is replaced (a link to a device, a FIFO or a folder is refused),
// and never one that the user may not write (see IsReadOnlyForUser). Temporary files
// left beside it by a write that was killed midway are removed.
// On failure the original is untouched, the temporary file is removed and *error
// (when given) says why.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// The same for content made piece by piece, so that a large file needs no buffer of
// its size: next() is called until it returns 0, each time handing over the next
// bytes at *data (valid until the following call).
bool WriteFileAtomicallyInPieces(const std::string& path, const std::function<size_t(const void** data)>& next,
                                 std::string* error = nullptr);

// Reads a whole file, refusing one larger than maxSize bytes, anything but a regular
// file (without blocking on a FIFO or a device) or one that cannot be read to its
// end. On failure returns false with the reason in *error.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::vector<unsigned char>* bytes,
                   std::string* error = nullptr);

// True when path (followed through symlinks) is an existing file that the user has
// no permission to write. Root, whom permissions do not stop, is held to the mode:
// a file without any write bit counts as read-only for it too.
bool IsReadOnlyForUser(const std::string& path);

// Why a write-back of path (see WriteFileAtomically) cannot succeed, as far as can be
// told without writing: "the file is read-only" (IsReadOnlyForUser), or its folder
// (the one the file sits in after following links) does not let the user make the
// temporary file. Empty when nothing stands in the way.
std::string WriteBackObstacle(const std::string& path);

// A file-size limit (ulimit -f) must make a write fail with EFBIG rather than kill
// the program with SIGXFSZ; every program calls this once at start.
void IgnoreFileSizeSignal();

// A file opened for reading that is known to be a regular file. Opening never
// blocks: the file is opened non-blocking and checked with fstat before any read,
// so a FIFO, a device or a directory is refused at once.
class InputFile {
public:
    enum class Status { Open, CannotOpen, NotRegular };

    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    Status status() const { return status_; }
    bool isOpen() const { return status_ == Status::Open; }
    // errno of the failed open or read.
    int error() const { return error_; }
    uint64_t size() const { return size_; }

    // Reads up to n bytes from the current position, fewer only at the end of the
    // file; -1 on a read error (see error()).
    long long Read(void* buffer, size_t n);
    // Up to n bytes from offset without moving the position; -1 on a read error.
    long long ReadAt(uint64_t offset, void* buffer, size_t n);

private:
    int fd_ = -1;
    Status status_ = Status::CannotOpen;
    int error_ = 0;
    uint64_t size_ = 0;
};
