#pragma once
#include <string>
#include <vector>

#include "types.h"

// Cartridge files: a RIFF file of form "AMS!" with chunks cb00..cb31, one per
// 16 KiB page, or a raw image of the pages from offset 0.
enum class CartridgeForm : int { Riff = 0, Raw = 1 };

// What the reader found beside the pages, so a write-back keeps the file's form.
struct CartridgeFileInfo {
    CartridgeForm form = CartridgeForm::Riff;
    u64 rawLength = 0;          // raw files: the file's length
    std::vector<u8> rawTail;    // raw files: the bytes past 512 KiB, kept as they were
    bool readOnly = false;      // the user may not write the file: it is never written back
};

namespace CPC {

inline constexpr u32 kCartridgeRiffSize = 524548;   // the RIFF size field written
inline constexpr u64 kCartridgeFileSize = 524556;   // a written RIFF file
inline constexpr u64 kMaxCartridgeFileSize = 64ull << 20;

// The form of the inserted cartridge's file (see LoadCartridgeFile).
extern CartridgeFileInfo cartridgeFile;

// Fills block (512 KiB, zeroed first) from the bytes of a cartridge file.
void ParseCartridge(const u8* bytes, u64 size, u8* block, CartridgeFileInfo* info);
// The bytes of a cartridge file for block in the given form.
std::vector<u8> BuildCartridgeFile(const u8* block, const CartridgeFileInfo& info);

// Reads the cartridge file at path into a new CPC::Cartridge block and enables the
// cartridge. A dirty cartridge now inserted is written back first to oldPath (when
// given); if that fails, or the new file cannot be read, nothing changes and false
// is returned with the reason. The caller resets the machine afterwards.
bool LoadCartridgeFile(const char* path, std::string* error = nullptr, const char* oldPath = nullptr);
// Writes the whole cartridge to path in the form of the file it came from (a new
// blank cartridge is RIFF). Dirty clears only on success; the file at path is
// replaced atomically and untouched on failure.
bool SaveCartridge(const char* path, std::string* error = nullptr);
// SaveCartridge when the cartridge is enabled, dirty and path is not empty, and its
// file is not read-only (then nothing is written and it stays dirty).
bool SaveCartridgeIfDirty(const char* path, std::string* error = nullptr);
// Puts a fresh all-zero cartridge block in place (RIFF form, not dirty). The
// caller saves it and enables it.
void NewBlankCartridge();

}  // namespace CPC
