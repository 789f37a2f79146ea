#pragma once
// The memory grid's sources and the memory tools' work on the machine, apart from
// the window: reading and writing a source, searching it, loading and saving files.
#include <QString>
#include <QStringList>
#include <vector>

#include "types.h"

enum class MemorySource : int {
    CPUView = 0,
    RAMCurrentMap = 1,
    RAMBank = 2,
    LowerROM = 3,
    UpperROMSlot = 4,
    Cartridge = 5,
};

namespace MemoryTools {

inline constexpr int kSourceCount = 6;

// The addresses a source shows: size bytes from first; when its block is missing,
// size is 0 and missing says why.
struct Span {
    int first = 0;
    int size = 0;
    QString missing;
};
Span SpanOf(int source, int detail);
// The address range a source covers whether or not its block is there.
Span RangeOf(int source);

// The byte behind address a of the source as it is mapped now (a as the grid shows
// it); null when the block is missing or a lies outside the source.
u8* BytePointer(int source, int detail, int address);

// The entries of the detail selector for a source (empty: no selector).
QStringList DetailItems(int source);

// Copies the source's bytes (the whole span, also given in span) into out from a
// machine that stands still; false when the block is missing.
bool Snapshot(int source, int detail, std::vector<u8>* out, Span* span = nullptr);
// The byte at address a of the source, read from a machine that stands still; false
// when the block is missing.
bool ReadByte(int source, int detail, int address, u8* value);

// Writes value to address a of the source, looked up at the time of the write, between
// frames; a cartridge page edit marks the cartridge modified. False when the block
// is gone (nothing written).
bool WriteByte(int source, int detail, int address, u8 value);

// Hex bytes separated by white space; false when a part is no number or above FF.
bool ParsePattern(const QString& text, std::vector<u8>* pattern);
// The first offset from `from` on (wrapping to the start) where the pattern lies
// wholly inside data, or -1.
int FindPattern(const std::vector<u8>& data, const std::vector<u8>& pattern, int from);

// A file's bytes folded onto the 64 KiB address space: byte i of the file lands at
// index i & FFFF, so a file longer than 64 KiB keeps only the bytes that survive its
// own wrap-around, its last 64 KiB, and only those are read. Anything but a regular
// file is refused before it is read (false, with the reason).
struct FoldedFile {
    std::vector<u8> bytes = std::vector<u8>(0x10000);
    qint64 length = 0;
};
bool ReadFolded(const QString& path, FoldedFile* file, QString* error);
// Writes the folded file into the RAM as mapped for writes, byte i at target + i.
void PokeFolded(const FoldedFile& file, u16 target);

// Writes length bytes of the CPU's view from source (repeating the 64 KiB space)
// to path through a temporary file renamed over it; false with the reason on failure.
bool SaveCpuView(const QString& path, u16 source, qint64 length, QString* error);

// Enter bytes: the 16-bit hex address and the white-space separated byte texts; each
// part's low 8 bits go to RAM (0 for a part that is no 16-bit hex number).
void EnterBytes(const QString& address, const QString& bytes);

// Text to unsigned 16-bit hex, 0 when it is no such number.
u16 Hex16OrZero(const QString& text);

}  // namespace MemoryTools
