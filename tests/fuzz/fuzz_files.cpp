// Fuzz target over the file-reading layer: the size, type and header checks that
// come before a medium is read, on real files. Input: byte 0 picks the reader (disc,
// CDT tape, WAV tape, cartridge, ROM), bytes 1-8 a file size (little-endian) that the
// tape header check is asked about, the rest is the file.
//
// The checks before the read must never refuse a file that the full reader takes,
// and every refusal must come with a reason.
//
// Long run (Clang build): build/tests/fuzz/fuzz_files -max_total_time=600 -close_fd_mask=2 tests/fuzz/corpus/fuzz_files
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "cartridge.h"
#include "cpc.h"
#include "floppy.h"
#include "tape.h"

namespace {

// A private folder for the input files, removed at exit.
struct Folder {
    std::string path;
    Folder() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmora-fuzz-files-XXXXXX";
        if (!mkdtemp(path.data())) __builtin_trap();
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void WriteInput(const std::string& path, const uint8_t* data, size_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) __builtin_trap();
    for (size_t done = 0; done < size;) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) __builtin_trap();
        done += size_t(n);
    }
    close(fd);
}

void CheckHeaderOnly(const uint8_t* body, size_t n, u64 declared) {
    for (bool wav : {false, true}) {
        std::string why;
        const bool ok = Tape::CheckHeader(body, n, declared, wav, &why);
        if (ok && declared > (wav ? Tape::kMaxWavSize : Tape::kMaxCdtSize)) __builtin_trap();
        if (!ok && why.empty()) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9 || size > 256 * 1024) return 0;
    static const Folder folder;
    const int kind = data[0] % 5;
    u64 declared = 0;
    for (int i = 0; i < 8; ++i) declared |= u64(data[1 + i]) << (8 * i);
    const uint8_t* body = data + 9;
    const size_t n = size - 9;
    CheckHeaderOnly(body, n, declared);

    static const char* const extensions[] = {".dsk", ".cdt", ".wav", ".cpr", ".rom"};
    const std::string path = folder.path + "/input" + extensions[kind];
    WriteInput(path, body, n);
    std::string why;
    switch (kind) {
        case 0: {
            FloppyDrive d;
            const bool ok = d.InsertDSK(path.c_str(), &why);
            if (ok != (d.inserted == 1) || (!ok && why.empty())) __builtin_trap();
            if (ok && (d.fileSize != n || std::memcmp(d.fileData, body, n) != 0)) __builtin_trap();
            if (ok && d.readOnly) __builtin_trap();
            break;
        }
        case 1:
        case 2: {
            const bool wav = kind == 2;
            TapeImage image;
            const bool ok = Tape::ReadFile(path, &image, &why);
            if (!ok && why.empty()) __builtin_trap();
            if (ok && (image.size != n || image.wav != wav || std::memcmp(image.bytes, body, n) != 0)) __builtin_trap();
            // What the early checks refuse, the player refuses too.
            Tape fromBytes;
            const bool playable = fromBytes.LoadImage(body, n, wav);
            if (playable && !ok) __builtin_trap();
            if (ok) {
                Tape t;
                if (t.Insert(std::move(image)) != playable) __builtin_trap();
            }
            break;
        }
        case 3: {
            if (!CPC::LoadCartridgeFile(path.c_str(), &why)) __builtin_trap();
            if (!CPC::cartridgeEnabled || !CPC::Cartridge) __builtin_trap();
            const size_t take = std::min<size_t>(n, CPC::kCartridgeSize);
            if (CPC::cartridgeFile.form == CartridgeForm::Raw && std::memcmp(CPC::Cartridge, body, take) != 0)
                __builtin_trap();
            break;
        }
        case 4: {
            const bool ok = CPC::ReadROM(path.c_str(), 5, &why);
            if (ok != (n >= size_t(CPC::kBlockSize))) __builtin_trap();
            const size_t take = std::min<size_t>(n, CPC::kBlockSize);
            if (!CPC::HiROMs[5] || std::memcmp(CPC::HiROMs[5], body, take) != 0) __builtin_trap();
            break;
        }
    }
    return 0;
}
