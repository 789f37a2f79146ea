#pragma once
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

// The data folder whose ROM/ holds the verified firmware of the build. Tests that
// need the firmware fail (never skip) with the missing file named.
inline std::string FirmwareDataDir() { return VELMORA_FIRMWARE_DIR; }

inline ::testing::AssertionResult FirmwarePresent(const std::string& file) {
    auto p = std::filesystem::path(VELMORA_FIRMWARE_DIR) / "ROM" / file;
    if (std::filesystem::exists(p)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "firmware image " << file << " is missing (expected at " << p.string()
                                         << "; the build obtains it with tools/firmware/fetch-firmware.sh)";
}

// Builds the CPC6128 on the build's firmware (Init, no reset). Fails naming the
// missing image.
#define VELMORA_INIT_6128_ON_FIRMWARE()                     \
    do {                                                    \
        ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));      \
        dataDir = FirmwareDataDir();                        \
        CPC::cpcType = CPC6128;                             \
        CPC::Init();                                        \
    } while (0)
