/*
 * Holds the emulated machine's memory and parts, and decides which 16 KiB block each quarter of
 * the address space shows. Init loads the firmware and allocates the RAM; SelectRAM fills RAM, the
 * map used for writes, SelectROM chooses HiROM, and UpdateMemoryMap derives memPage, the CPU's
 * view, from both and the gate array's ROM switches. RAM, memPage and HiROM borrow blocks owned by
 * RAMs, LoROM, HiROMs and Cartridge, so a freed block must not stay in them.
 */
#include "cpc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_file.h"

namespace CPC {

u8* RAMs[kMaxRAMBlocks] = {};
u8* RAM[4] = {};
u8* memPage[4] = {};
u8* LoROM = nullptr;
u8* HiROMs[16] = {};
u8* HiROM = nullptr;
u8* Cartridge = nullptr;
u8 zeroPage[kBlockSize] = {};

int cpcType = CPC6128;
bool has512kExpansion = false;
bool cartridgeEnabled = false;
bool cartridgeDirty = false;
u8 selectedROM = 0;
u8 tick = 0;

u8 Breakpoint[65536] = {};
std::string BreakpointCondition[65536];

Z80 z80;
CRTC crtc;
GateArray gateArray;
ScreenBuffer screen;
PSG psg;
PPI ppi;
Keyboard keyboard;
Tape tape;
FDC fdc;

std::vector<std::string> initErrors;

namespace {

u8* NewBlock() { return new u8[kBlockSize](); }

void FreeBlock(u8*& block) {
    delete[] block;
    block = nullptr;
}

struct Firmware {
    const char* lower;
    const char* basic;
    const char* amsdos;
};

Firmware FirmwareOf(int model) {
    switch (model) {
        case CPC464: return {"ROM/BIOS_464.bin", "ROM/BASIC_464.bin", nullptr};
        case CPC664: return {"ROM/BIOS_664.bin", "ROM/BASIC_664.bin", "ROM/AMSDOS_6128.bin"};
        default: return {"ROM/BIOS_6128.bin", "ROM/BASIC_6128.bin", "ROM/AMSDOS_6128.bin"};
    }
}

}  // namespace

std::vector<std::string> FirmwareFiles() {
    std::vector<std::string> files;
    for (int model : {CPC464, CPC664, CPC6128}) {
        const Firmware f = FirmwareOf(model);
        // The 464 has no AMSDOS and the other two models share one file, so the list holds seven
        // names, not nine.
        for (const char* name : {f.lower, f.basic, f.amsdos})
            if (name && std::find(files.begin(), files.end(), name) == files.end()) files.push_back(name);
    }
    return files;
}

int RAMBlockCount() {
    if (has512kExpansion) return kMaxRAMBlocks;
    return cpcType == CPC6128 ? 8 : 4;
}

bool Init() {
    tick = 0;
    initErrors.clear();
    Firmware fw = FirmwareOf(cpcType);
    bool ok = true;
    // A ROM that fails clears ok and adds its reason, but loading goes on and the RAM is still
    // allocated, so the caller gets a mapped machine even when Init returns false.
    auto load = [&](const char* path, int slot) {
        std::string error;
        if (!ReadROM(path, slot, &error)) {
            ok = false;
            initErrors.push_back(error);
        }
    };
    load(fw.lower, -1);
    load(fw.basic, 0);
    if (fw.amsdos) load(fw.amsdos, 7);

    for (auto& block : RAMs) {
        // Nothing may point at a block that is about to go.
        FreeBlock(block);
    }
    int n = RAMBlockCount();
    for (int i = 0; i < n; ++i) RAMs[i] = NewBlock();
    // A valid map from the start; the emulator thread's Reset rebuilds it anyway.
    SelectRAM(0);
    SelectROM(selectedROM);
    return ok;
}

void Finalize(bool keepCartridge) {
    for (auto& block : HiROMs) FreeBlock(block);
    if (!keepCartridge) FreeBlock(Cartridge);
    for (auto& block : RAMs) FreeBlock(block);
    FreeBlock(LoROM);
    HiROM = nullptr;
    for (int i = 0; i < 4; ++i) {
        RAM[i] = nullptr;
        memPage[i] = nullptr;
    }
}

bool ReadROM(const char* path, int slot, std::string* error) {
    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "velmora: %s\n", why.c_str());
        if (error) *error = why;
        return false;
    };
    if (slot < -1 || slot > 15) return fail("ROM slot " + std::to_string(slot) + " does not exist (slots are 0 to 15)");
    if (!path || !*path) return fail("no ROM file given");

    std::string name = path[0] == '/' ? std::string(path) : dataDir + "/" + path;
    u8* block = NewBlock();
    // From here on a failure is only noted: the new block, zero where nothing was read, still goes
    // into the slot, and false is returned at the end. A file longer than 16 KiB counts as good,
    // and its excess is not read.
    std::string problem;
    InputFile file(name);
    if (file.isOpen()) {
        long long got = file.Read(block, kBlockSize);
        if (got < 0)
            problem = "cannot read ROM image " + name;
        else if (got < kBlockSize)
            problem = "ROM image " + name + " is short (" + std::to_string(got) + " of 16384 bytes; the rest is zero)";
    } else if (file.status() == InputFile::Status::NotRegular) {
        problem = "cannot read ROM image " + name + ": not a regular file";
    } else {
        problem = "cannot open ROM image " + name + ": " + std::strerror(file.error());
    }

    // Swap first, remap, then free: the map never points at a freed block.
    u8*& target = slot < 0 ? LoROM : HiROMs[slot];
    u8* old = target;
    target = block;
    // SelectROM points HiROM at the new block. The separate UpdateMemoryMap covers an enabled
    // cartridge without a block, where SelectROM returns before remapping. While RAM[0] is null
    // there is no map to renew; Init builds it after loading.
    if (RAM[0]) {
        SelectROM(selectedROM);
        UpdateMemoryMap();
    }
    delete[] old;
    return problem.empty() ? true : fail(problem);
}

void UpdateMemoryMap() {
    if (gateArray.lowerROMEnabled)
        memPage[0] = (cartridgeEnabled && Cartridge) ? Cartridge : (LoROM ? LoROM : zeroPage);
    else
        memPage[0] = RAM[0];
    memPage[1] = RAM[1];
    memPage[2] = RAM[2];
    if (gateArray.upperROMEnabled)
        memPage[3] = HiROM ? HiROM : zeroPage;
    else
        memPage[3] = RAM[3];
}

void SelectROM(u8 n) {
    selectedROM = n;
    if (!cartridgeEnabled) {
        // An empty slot or a number above 15 falls back to slot 0; if that is empty too,
        // UpdateMemoryMap shows the zero page.
        HiROM = (n <= 15 && HiROMs[n]) ? HiROMs[n] : HiROMs[0];
        UpdateMemoryMap();
        return;
    }
    HiROM = nullptr;
    if (!Cartridge) return;
    int page = -1;
    // For example, 0x85 picks page 5, which starts at byte 0x14000 of the cartridge.
    if (n >= 0x80 && n <= 0x9F)
        page = n - 0x80;
    else if (n == 0)
        page = 1;
    else if (n == 7)
        page = 2;
    else if (n <= 15)
        page = n;
    if (page >= 0) HiROM = Cartridge + size_t(page) * kBlockSize;
    UpdateMemoryMap();
}

void SelectRAM(u8 n) {
    if (!has512kExpansion && cpcType != CPC6128) {
        for (int i = 0; i < 4; ++i) RAM[i] = RAMs[i];
        UpdateMemoryMap();
        return;
    }
    // Bits 3 to 5 pick a group of four extra blocks, bits 0 to 2 the layout. With the expansion, n
    // = 0x0D means bank 1, first 8 and layout 5, so RAM[1] becomes RAMs[9]. Without it the bank is
    // ignored and RAM[1] becomes RAMs[5].
    int bank = n >> 3 & 7;
    int first = (has512kExpansion && bank >= 1) ? 4 * (bank + 1) : 4;
    u8* const* E = &RAMs[first];
    u8** R = RAMs;
    switch (n & 7) {
        case 0: RAM[0] = R[0]; RAM[1] = R[1]; RAM[2] = R[2]; RAM[3] = R[3]; break;
        case 1: RAM[0] = R[0]; RAM[1] = R[1]; RAM[2] = R[2]; RAM[3] = E[3]; break;
        case 2: RAM[0] = E[0]; RAM[1] = E[1]; RAM[2] = E[2]; RAM[3] = E[3]; break;
        case 3: RAM[0] = R[0]; RAM[1] = R[3]; RAM[2] = R[2]; RAM[3] = E[3]; break;
        default: RAM[0] = R[0]; RAM[1] = E[(n & 7) - 4]; RAM[2] = R[2]; RAM[3] = R[3]; break;
    }
    UpdateMemoryMap();
}

void Reset() {
    z80.Reset();
    ppi.Reset();
    tick = 0;
    crtc.Reset();
    gateArray.Reset();
    keyboard.Reset();
    psg.Reset();
    fdc.Reset();
    screen.Reset();
    // The two selections come last, so that the map is built from the ROM switches as the gate
    // array's reset left them.
    SelectRAM(0);
    SelectROM(0);
}

}  // namespace CPC
