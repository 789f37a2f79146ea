#pragma once
#include <string>
#include <vector>

#include "crtc.h"
#include "fdc.h"
#include "gatearray.h"
#include "keyboard.h"
#include "ppi.h"
#include "psg.h"
#include "tape.h"
#include "types.h"
#include "z80.h"

enum CPCType : int { CPC464 = 0, CPC664 = 1, CPC6128 = 2 };

// The per-user data folder; relative ROM paths are read from below it.
inline std::string dataDir;

// The machine: static records and memory blocks shared by every thread.
namespace CPC {

inline constexpr int kBlockSize = 16384;
inline constexpr int kMaxRAMBlocks = 36;
inline constexpr int kCartridgeSize = 32 * kBlockSize;

extern u8* RAMs[kMaxRAMBlocks];
extern u8* RAM[4];
extern u8* memPage[4];
extern u8* LoROM;
extern u8* HiROMs[16];
extern u8* HiROM;
extern u8* Cartridge;
extern u8 zeroPage[kBlockSize];

extern int cpcType;
extern bool has512kExpansion;
extern bool cartridgeEnabled;
extern bool cartridgeDirty;
extern u8 selectedROM;
extern u8 tick;

extern u8 Breakpoint[65536];
extern std::string BreakpointCondition[65536];

extern Z80 z80;
extern CRTC crtc;
extern GateArray gateArray;
extern ScreenBuffer screen;
extern PSG psg;
extern PPI ppi;
extern Keyboard keyboard;
extern Tape tape;
extern FDC fdc;

// Problems met by the last Init (missing or short firmware files), one line each.
extern std::vector<std::string> initErrors;

// Number of RAM blocks for the current model and expansion.
int RAMBlockCount();
// The firmware images that the models read, relative to dataDir ("ROM/BIOS_464.bin", ...).
std::vector<std::string> FirmwareFiles();

// Allocates the model's memory (zero-filled) and loads its firmware. Returns false
// when a firmware image could not be read; the machine still has a valid map then.
bool Init();
// Frees the memory blocks. A machine rebuild keeps the cartridge image (and its
// unsaved changes) by passing keepCartridge.
void Finalize(bool keepCartridge = false);
// Loads a 16 KiB ROM image into the lower ROM (slot -1) or upper slot 0-15. A path
// starting with '/' is used as it is, any other is relative to dataDir. On a missing
// or short file the block is (or ends) zero-filled and false is returned with the
// reason in *error (and on stderr).
bool ReadROM(const char* path, int slot, std::string* error = nullptr);
void Reset();
void UpdateMemoryMap();
void SelectROM(u8 n);
void SelectRAM(u8 n);

}  // namespace CPC
