/*
 * Turns cartridge files into one memory block and back. ParseCartridge reads either a RIFF
 * container of numbered pages or a plain image and records which it was, so that
 * BuildCartridgeFile can write the same form again. Loading swaps the new block in last, after the
 * steps that can fail; saving clears cartridgeDirty only once the file is written. Nothing here
 * waits for the frame gate, so a caller outside the emulator thread has to wrap a swap in
 * RunBetweenFrames.
 */
#include "cartridge.h"

#include <cstring>

#include "cpc.h"
#include "safe_file.h"

namespace CPC {

CartridgeFileInfo cartridgeFile;

namespace {

u32 Le32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

void PutLe32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i)));
}

bool IsDigit(u8 c) { return c >= '0' && c <= '9'; }

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

// Puts block in place of the current cartridge without leaving the memory map
// pointing at the old one.
void SwapIn(u8* block) {
    u8* old = Cartridge;
    // SelectROM has to see the new block, and the old one may go only after the remap. While
    // RAM[0] is null the remap is skipped.
    Cartridge = block;
    if (RAM[0]) SelectROM(selectedROM);
    delete[] old;
}

}  // namespace

void ParseCartridge(const u8* bytes, u64 size, u8* block, CartridgeFileInfo* info) {
    std::memset(block, 0, kCartridgeSize);
    info->rawTail.clear();
    info->rawLength = 0;
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "AMS!", 4) == 0) {
        info->form = CartridgeForm::Riff;
        // pos never passes size, so size - pos cannot wrap around. The length field in the RIFF
        // header is not consulted.
        u64 pos = 12;
        // Chunks to the end of the file; a short header or short data ends the loop.
        while (size - pos >= 8) {
            const u8* id = bytes + pos;
            u64 chunkSize = Le32(bytes + pos + 4);
            pos += 8;
            if (id[0] == 'c' && id[1] == 'b' && IsDigit(id[2]) && IsDigit(id[3])) {
                // The id cb07 gives page 7. Pages 32 to 99 are stepped over, and of two chunks for
                // one page the later overwrites the earlier.
                int page = 10 * (id[2] - '0') + (id[3] - '0');
                if (page <= 31) {
                    u64 take = chunkSize < u64(kBlockSize) ? chunkSize : u64(kBlockSize);
                    if (size - pos < take) {
                        std::memcpy(block + size_t(page) * kBlockSize, bytes + pos, size - pos);
                        break;
                    }
                    std::memcpy(block + size_t(page) * kBlockSize, bytes + pos, take);
                }
            }
            if (size - pos < chunkSize) break;
            pos += chunkSize;
            // RIFF pads odd chunks to an even length: 5 data bytes take up 6.
            if (chunkSize & 1) {
                if (pos >= size) break;
                ++pos;
            }
        }
        return;
    }
    info->form = CartridgeForm::Raw;
    info->rawLength = size;
    u64 take = size < u64(kCartridgeSize) ? size : u64(kCartridgeSize);
    // An empty file is an all-zero cartridge (and may come without any bytes at all).
    if (take > 0) std::memcpy(block, bytes, take);
    if (size > take) info->rawTail.assign(bytes + take, bytes + size);
}

std::vector<u8> BuildCartridgeFile(const u8* block, const CartridgeFileInfo& info) {
    std::vector<u8> out;
    if (info.form == CartridgeForm::Raw) {
        // Back at the file's own length, unless something was put beyond it.
        u64 length = info.rawLength < u64(kCartridgeSize) ? info.rawLength : u64(kCartridgeSize);
        for (u64 i = kCartridgeSize; i > length; --i) {
            if (block[i - 1] != 0) {
                // Rounds up to whole blocks: a last non-zero byte at index kBlockSize gives i =
                // kBlockSize + 1 and a length of two blocks.
                length = (i + kBlockSize - 1) / kBlockSize * kBlockSize;
                break;
            }
        }
        out.assign(block, block + length);
        out.insert(out.end(), info.rawTail.begin(), info.rawTail.end());
        return out;
    }
    out.reserve(kCartridgeFileSize);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    PutLe32(out, kCartridgeRiffSize);
    out.insert(out.end(), {'A', 'M', 'S', '!'});
    // Writes 32 full pages even if the loaded file had fewer; other chunks it held are not kept.
    for (int i = 0; i < 32; ++i) {
        out.insert(out.end(), {'c', 'b', u8('0' + i / 10), u8('0' + i % 10)});
        PutLe32(out, kBlockSize);
        out.insert(out.end(), block + size_t(i) * kBlockSize, block + size_t(i + 1) * kBlockSize);
    }
    return out;
}

bool LoadCartridgeFile(const char* path, std::string* error, const char* oldPath) {
    if (!path || !*path) return Fail(error, "no cartridge file given");
    // Comes first, so a failed save leaves the old cartridge and its changes in place. With a null
    // oldPath, unsaved changes are lost once the load succeeds.
    if (oldPath && !SaveCartridgeIfDirty(oldPath, error)) return false;
    std::vector<u8> bytes;
    if (!ReadWholeFile(path, size_t(kMaxCartridgeFileSize), &bytes, error)) return false;
    u8* block = new u8[kCartridgeSize];
    CartridgeFileInfo info;
    ParseCartridge(bytes.data(), bytes.size(), block, &info);
    info.readOnly = IsReadOnlyForUser(path);
    cartridgeFile = std::move(info);
    cartridgeEnabled = true;
    cartridgeDirty = false;
    SwapIn(block);
    return true;
}

bool SaveCartridge(const char* path, std::string* error) {
    if (!Cartridge) return Fail(error, "there is no cartridge to save");
    if (!path || !*path) return Fail(error, "no cartridge file given");
    std::vector<u8> bytes = BuildCartridgeFile(Cartridge, cartridgeFile);
    if (!WriteFileAtomically(path, bytes.data(), bytes.size(), error)) return false;
    cartridgeDirty = false;
    return true;
}

bool SaveCartridgeIfDirty(const char* path, std::string* error) {
    // True here means that nothing needs to stop the caller, not that a file was written.
    if (!cartridgeEnabled || !cartridgeDirty || !path || !*path) return true;
    // The user made the file read-only: the changes stay in memory.
    if (cartridgeFile.readOnly) return true;
    return SaveCartridge(path, error);
}

void NewBlankCartridge() {
    cartridgeFile = CartridgeFileInfo{};
    cartridgeDirty = false;
    // The trailing parentheses zero the block. cartridgeEnabled stays as it was.
    SwapIn(new u8[kCartridgeSize]());
}

}  // namespace CPC
