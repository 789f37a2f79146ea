#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Replaces the file at path with size bytes of data without ever leaving a half
// written file behind: the bytes go to a temporary file in the same folder, every
// write is checked, the file is flushed to disk and then renamed over the original.
// The original's permissions are kept; a symlink is written through to its target.
// On failure the original is untouched, the temporary file is removed and *error
// (when given) says why.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error = nullptr);

// The same for content made piece by piece, so that a large file needs no buffer of
// its size: next() is called until it returns 0, each time handing over the next
// bytes at *data (valid until the following call).
bool WriteFileAtomicallyInPieces(const std::string& path, const std::function<size_t(const void** data)>& next,
                                 std::string* error = nullptr);

// Reads a whole file, refusing one larger than maxSize bytes or one that cannot be
// read to its end. On failure returns
// false with the reason in *error.
bool ReadWholeFile(const std::string& path, size_t maxSize, std::vector<unsigned char>* bytes,
                   std::string* error = nullptr);
