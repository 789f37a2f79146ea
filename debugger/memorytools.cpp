/*
 * Gives the debugger's memory tools access to the machine's RAM, ROMs and cartridge, and moves
 * bytes between them, files and typed hex text. A source and a detail number name what is meant;
 * SpanOf turns them into addresses, BytePointer into a host pointer. Grid reads run inside
 * EmulatorThread::Inspect, changes and the CPU view export inside CPC::RunBetweenFrames, and
 * pointers are looked up within those callbacks because blocks can be freed or remapped between
 * them. ReadFolded must fill a FoldedFile before PokeFolded writes it.
 */
#include "memorytools.h"

#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <limits>

#include "between_frames.h"
#include "checked_files.h"
#include "cpc.h"
#include "emulatorthread.h"
#include "safe_file.h"

namespace MemoryTools {

namespace {

constexpr int kPieceSize = 0x10000;

int RamBankCount() { return CPC::cpcType == CPC6128 ? 8 : 4; }

// The 16 KiB block of a banked source, or null.
u8* BlockOf(int source, int detail) {
    // The two mapped views end in the default like an unknown number: they consist of four
    // separate 16 KiB pages, so no one block can stand for them. The cartridge is a single
    // allocation, so its bank is an offset: detail 3 starts at byte 0xC000.
    switch (MemorySource(source)) {
        case MemorySource::RAMBank: return detail >= 0 && detail <= 7 ? CPC::RAMs[detail] : nullptr;
        case MemorySource::LowerROM: return CPC::LoROM;
        case MemorySource::UpperROMSlot: return detail >= 0 && detail <= 15 ? CPC::HiROMs[detail] : nullptr;
        case MemorySource::Cartridge:
            return CPC::Cartridge && detail >= 0 && detail <= 31 ? CPC::Cartridge + detail * CPC::kBlockSize : nullptr;
        default: return nullptr;
    }
}

QStringList SplitParts(const QString& text) {
    static const QRegularExpression space("\\s+");
    return text.split(space, Qt::SkipEmptyParts);
}

}  // namespace

Span RangeOf(int source) {
    switch (MemorySource(source)) {
        case MemorySource::CPUView:
        case MemorySource::RAMCurrentMap: return {0, 0x10000, {}};
        case MemorySource::RAMBank:
        case MemorySource::LowerROM: return {0, 0x4000, {}};
        case MemorySource::UpperROMSlot:
        case MemorySource::Cartridge: return {0xC000, 0x4000, {}};
    }
    return {0, 0, QObject::tr("(unknown memory source)")};
}

// Starts from the full range and cuts it to size 0 once a needed block proves absent. The answer
// holds only while the map stands still, so Snapshot calls it inside the callback that copies.
Span SpanOf(int source, int detail) {
    Span span = RangeOf(source);
    QString missing;
    switch (MemorySource(source)) {
        case MemorySource::CPUView:
        case MemorySource::RAMCurrentMap: {
            // A machine is always mapped once built; before that there is nothing to show.
            u8* const* pages = MemorySource(source) == MemorySource::CPUView ? CPC::memPage : CPC::RAM;
            if (!pages[0] || !pages[1] || !pages[2] || !pages[3]) missing = QObject::tr("(memory not allocated)");
            break;
        }
        case MemorySource::RAMBank:
            if (!BlockOf(source, detail)) missing = QObject::tr("(RAM bank not allocated)");
            break;
        case MemorySource::LowerROM:
            if (!CPC::LoROM) missing = QObject::tr("(Lower ROM not loaded)");
            break;
        case MemorySource::UpperROMSlot:
            if (!BlockOf(source, detail)) missing = QObject::tr("(Upper ROM slot empty)");
            break;
        case MemorySource::Cartridge:
            if (!CPC::Cartridge)
                missing = QObject::tr("(no cartridge inserted)");
            else if (detail < 0 || detail > 31)
                missing = QObject::tr("(invalid cartridge bank)");
            break;
        default: missing = span.missing;
    }
    if (!missing.isEmpty()) return {span.first, 0, missing};
    return span;
}

u8* BytePointer(int source, int detail, int address) {
    const Span range = RangeOf(source);
    // This check also keeps address >> 14 within 0 to 3 for the two mapped views. For 0xC123 the
    // page is 3 and the offset 0x123.
    if (address < range.first || address >= range.first + range.size) return nullptr;
    switch (MemorySource(source)) {
        case MemorySource::CPUView: {
            u8* page = CPC::memPage[address >> 14];
            return page ? page + (address & 0x3FFF) : nullptr;
        }
        case MemorySource::RAMCurrentMap: {
            u8* block = CPC::RAM[address >> 14];
            return block ? block + (address & 0x3FFF) : nullptr;
        }
        default: {
            u8* block = BlockOf(source, detail);
            return block ? block + (address - range.first) : nullptr;
        }
    }
}

// Entry i describes detail number i, so an empty slot is listed too instead of being left out.
QStringList DetailItems(int source) {
    QStringList items;
    switch (MemorySource(source)) {
        case MemorySource::RAMBank:
            for (int i = 0; i < RamBankCount(); ++i) items << QObject::tr("Bank %1").arg(i);
            break;
        case MemorySource::UpperROMSlot:
            for (int i = 0; i < 16; ++i)
                items << QObject::tr("Slot %1%2").arg(i).arg(CPC::HiROMs[i] ? QString() : QObject::tr(" (empty)"));
            break;
        case MemorySource::Cartridge:
            for (int i = 0; i < 32; ++i) items << QObject::tr("Bank #%1").arg(QString::number(0x80 + i, 16).toUpper());
            break;
        default: break;
    }
    return items;
}

bool Snapshot(int source, int detail, std::vector<u8>* out, Span* spanOut) {
    Span span;
    // The map and the blocks are read where the emulator cannot change them meanwhile.
    EmulatorThread::Inspect([&] {
        span = SpanOf(source, detail);
        out->resize(size_t(span.size));
        if (span.size == 0) return;
        if (source == int(MemorySource::CPUView) || source == int(MemorySource::RAMCurrentMap)) {
            u8* const* pages = source == int(MemorySource::CPUView) ? CPC::memPage : CPC::RAM;
            // The four pages can lie anywhere in host memory, so each is copied by itself; SpanOf
            // has just shown that none is null.
            for (int p = 0; p < 4; ++p) std::memcpy(out->data() + p * CPC::kBlockSize, pages[p], CPC::kBlockSize);
        } else {
            std::memcpy(out->data(), BlockOf(source, detail), size_t(span.size));
        }
    });
    // Set on failure too, so the caller can show the reason in missing.
    if (spanOut) *spanOut = span;
    return span.size != 0;
}

bool ReadByte(int source, int detail, int address, u8* value) {
    bool present = false;
    EmulatorThread::Inspect([&] {
        if (const u8* p = BytePointer(source, detail, address)) {
            *value = *p;
            present = true;
        }
    });
    return present;
}

bool WriteByte(int source, int detail, int address, u8 value) {
    bool written = false;
    // Looked up inside the change: the block written is the one mapped now, never one
    // freed since the grid was filled.
    CPC::RunBetweenFrames([&] {
        u8* p = BytePointer(source, detail, address);
        if (!p) return;
        *p = value;
        if (source == int(MemorySource::Cartridge)) CPC::cartridgeDirty = true;
        written = true;
    });
    return written;
}

// Blank text succeeds with an empty pattern, which FindPattern answers with -1. After a failure,
// pattern still holds the parts before the bad one; 1FF fails because it exceeds a byte.
bool ParsePattern(const QString& text, std::vector<u8>* pattern) {
    pattern->clear();
    for (const QString& part : SplitParts(text)) {
        bool ok = false;
        const uint v = part.toUInt(&ok, 16);
        if (!ok || v > 0xFF) return false;
        pattern->push_back(u8(v));
    }
    return true;
}

int FindPattern(const std::vector<u8>& data, const std::vector<u8>& pattern, int from) {
    const int size = int(data.size());
    const int n = int(pattern.size());
    if (size == 0 || n == 0 || n > size) return -1;
    // The remainder of a negative number is negative or zero in C++, so size is added before the
    // second one: -1 in 10 bytes becomes 9.
    from = ((from % size) + size) % size;
    for (int i = 0; i < size; ++i) {
        const int c = (i + from) % size;
        // Candidates wrap but a match may not: with 10 bytes, a pattern of 3 and from 7, offset 7
        // is tested, 8 and 9 are skipped as too near the end, then 0 to 6 follow.
        if (c + n <= size && std::memcmp(&data[size_t(c)], pattern.data(), size_t(n)) == 0) return c;
    }
    return -1;
}

bool ReadFolded(const QString& path, FoldedFile* file, QString* error) {
    file->length = 0;
    InputFile in(QFile::encodeName(path).toStdString());
    const QString problem = InputFileProblem(in, std::numeric_limits<qint64>::max());
    if (!problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    const qint64 size = qint64(in.size());
    const qint64 first = size > kPieceSize ? size - kPieceSize : 0;
    std::vector<char> piece(kPieceSize);
    const long long got = in.ReadAt(uint64_t(first), piece.data(), size_t(size - first));
    if (got < 0) {
        if (error) *error = QString::fromLocal8Bit(std::strerror(in.error()));
        return false;
    }
    // For a file of 70000 bytes first is 4464: bytes 4464 to 65535 keep their position as index,
    // and bytes 65536 to 69999 go to 0 to 4463, so no index is filled twice.
    for (long long i = 0; i < got; ++i) file->bytes[size_t((first + i) & 0xFFFF)] = u8(piece[size_t(i)]);
    // The length counts the skipped beginning as well, because PokeFolded works out from it which
    // file positions the array holds.
    file->length = first + got;
    return true;
}

void PokeFolded(const FoldedFile& file, u16 target) {
    // Only the last 64 KiB of a longer file survive its wrap-around.
    const qint64 count = std::min<qint64>(file.length, 0x10000);
    const qint64 first = file.length - count;
    CPC::RunBetweenFrames([&] {
        for (qint64 i = first; i < file.length; ++i) {
            // With target 0x8000, file byte 0x8000 wraps to address 0. Going through RAM instead
            // of memPage puts the byte under a ROM that is switched in.
            const int a = int((target + i) & 0xFFFF);
            if (u8* block = CPC::RAM[a >> 14]) block[a & 0x3FFF] = file.bytes[size_t(i & 0xFFFF)];
        }
    });
}

bool SaveCpuView(const QString& path, u16 source, qint64 length, QString* error) {
    // The 64 KiB from source on, once: the file repeats them.
    std::vector<u8> space(0x10000);
    // Only the copy is made between frames; the file is written afterwards, so a slow disk does
    // not hold up the emulator.
    CPC::RunBetweenFrames([&] {
        for (int i = 0; i < 0x10000; ++i) {
            const int a = (source + i) & 0xFFFF;
            const u8* page = CPC::memPage[a >> 14];
            space[size_t(i)] = page ? page[a & 0x3FFF] : 0;
        }
    });
    qint64 left = length;
    std::string why;
    const bool ok = WriteFileAtomicallyInPieces(
        QFile::encodeName(path).toStdString(),
        [&](const void** data) -> size_t {
            // Each piece starts again at source, since the space repeats after 64 KiB. A length of
            // 0x18000 gives pieces of 0x10000 and 0x8000, then 0 once nothing is left.
            const qint64 n = std::min<qint64>(left, 0x10000);
            left -= n;
            *data = space.data();
            return size_t(n);
        },
        &why);
    if (!ok && error) *error = QString::fromStdString(why);
    return ok;
}

u16 Hex16OrZero(const QString& text) {
    bool ok = false;
    const u16 v = text.toUShort(&ok, 16);
    return ok ? v : 0;
}

void EnterBytes(const QString& address, const QString& bytes) {
    const u16 start = Hex16OrZero(address);
    const QStringList parts = SplitParts(bytes);
    if (parts.isEmpty()) return;
    CPC::RunBetweenFrames([&] {
        for (int i = 0; i < parts.size(); ++i) {
            const int a = (start + i) & 0xFFFF;
            // A part that fails to parse still uses up its address, so the later ones keep their
            // places: 12 1FF zz writes 12, FF and 00. After address FFFF the next byte goes to
            // 0000.
            if (u8* block = CPC::RAM[a >> 14]) block[a & 0x3FFF] = u8(Hex16OrZero(parts[i]) & 0xFF);
        }
    });
}

}  // namespace MemoryTools
