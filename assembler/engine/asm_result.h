/*
 * Plain data that describes the outcome of an assembly. AssemblerResult gathers the messages, the
 * output segments, the save requests and the symbols. Each segment keeps its bytes together with
 * the output settings that apply to them, and segmentTarget derives the destination from those
 * settings.
 */
#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace vasm {

// Lies outside the 16-bit range, so address 0 remains a usable value.
constexpr int kNoAddress = -1;
constexpr int kLowerROMDisabled = -1;
constexpr int kLowerROMEnabled = 0;
constexpr int kUpperROMNone = -1;
constexpr int kCartridgeBlockBase = 0x80;

enum class MessageKind { Error, Info };

struct AssemblerMessage {
    int line = 0;
    QString text;
    bool isError = true;
    QString file; // READ file of the line; empty for the editor text
};

struct AssemblerSectorRef {
    int drive = 0; // 0 A, 1 B
    int track = 0;
    int sector = 0; // sector ID (R)
};

struct AssemblerSegment {
    int address = 0;       // logical address of the first byte
    int outputAddress = 0; // where the bytes go
    int lowerROM = kLowerROMDisabled;
    int upperROM = kUpperROMNone;
    int ramBank = 0xC0;
    QString writeFile;
    bool writeDirect = false;
    int writeExec = kNoAddress;
    QList<AssemblerSectorRef> sectors;
    QByteArray bytes;
};

enum class SegmentTarget { Memory, HostFile, DiscFile, DiscSectors };

// The order of the tests is the priority: a sector list wins over a file name, and writeDirect
// matters only when there is a file name.
inline SegmentTarget segmentTarget(const AssemblerSegment& s) {
    if (!s.sectors.isEmpty()) return SegmentTarget::DiscSectors;
    if (!s.writeFile.isEmpty()) return s.writeDirect ? SegmentTarget::DiscFile : SegmentTarget::HostFile;
    return SegmentTarget::Memory;
}

struct AssemblerSaveRegion {
    int start = 0;
    int length = 0;
};

struct AssemblerSaveRequest {
    QString fileName;
    bool direct = false;
    QList<AssemblerSaveRegion> regions;
    int entry = kNoAddress;
};

struct AssemblerResult {
    bool ok = false;
    QList<AssemblerMessage> messages;
    QList<AssemblerSegment> segments;
    QList<AssemblerSaveRequest> saves;
    bool hasRun = false;
    int runAddress = 0;
    int breakAddress = kNoAddress;
    QHash<QString, int> symbols;
};

} // namespace vasm
