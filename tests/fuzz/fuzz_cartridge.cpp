// libFuzzer target: any bytes as a cartridge file, read and written back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cartridge.h"
#include "cpc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<u8> block(CPC::kCartridgeSize);
    CartridgeFileInfo info;
    CPC::ParseCartridge(data, size, block.data(), &info);
    std::vector<u8> file = CPC::BuildCartridgeFile(block.data(), info);
    if (info.form == CartridgeForm::Riff && file.size() != CPC::kCartridgeFileSize) __builtin_trap();
    return 0;
}
