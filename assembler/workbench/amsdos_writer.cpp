/*
 * Stores a file, with a 128-byte AMSDOS header in front, on the disc image in a drive by changing
 * its sectors in place. writeAmsdosFile() recognises the format, checks the name, and plans blocks
 * and entries in a copy of the directory. findDiscSector() supplies pointers into the image
 * itself, and these are gathered and checked before the first write. So each failure returns with
 * the disc unchanged, and the directory is copied back only after the data.
 */
#include "amsdos_writer.h"

#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <vector>

#include "floppy.h"

namespace {

constexpr int kSectorBytes = 512;
constexpr int kBlockBytes = 1024;
constexpr int kDirEntries = 64;
constexpr int kEntryBytes = 32;
// Directory entries keep one byte per block number.
constexpr int kHighestRecordableBlock = 255;

struct DiscFormat {
    const char* name;
    int dirTrack;
    int firstId;
    int highestBlock;
};

struct SectorPlace {
    int track;
    int id;
};

// Counts sectors from the start of the directory track, nine to a track. On a DATA disc, block 5
// is sectors 10 and 11, which are ids C2 and C3 on track 1.
SectorPlace LogicalSector(const DiscFormat& f, int s) { return {f.dirTrack + s / 9, f.firstId + s % 9}; }

bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

QString Hex(int v) { return QString::number(v, 16).toUpper(); }

// A sector of at least 512 bytes of room, or null.
u8* WholeSector(const FloppyDrive* drive, SectorPlace p) {
    int room = 0;
    u8* data = findDiscSector(drive, p.track, p.id, &room);
    // Callers copy 512 bytes at a time, so a shorter sector is treated as missing.
    return data && room >= kSectorBytes ? data : nullptr;
}

// The range test has to come before the cast to char, which would drop the high bits and let
// U+0123 pass as # (23 hex).
bool AllowedChar(QChar c) {
    const ushort u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    // Only ASCII: the directory holds 7-bit names.
    return u < 128 && QByteArrayView("!#$&@^_{}`~").contains(char(u));
}

// Leaves non-ASCII characters alone for AllowedChar() to refuse; QString::toUpper() would turn ß
// into an acceptable SS.
QString AsciiUpper(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 'a' && c.unicode() <= 'z') c = QChar(c.unicode() - 32);
    return out;
}

QByteArray Padded(const QString& s, int width) {
    QByteArray b = s.toLatin1();
    b.resize(width, ' ');
    return b;
}

}  // namespace

// Returns the first sector on side 0 with this id, as a pointer into the image, or null. The range
// checks keep the u8 casts below from wrapping to another track. The room is set only on success
// and may be null.
u8* findDiscSector(const FloppyDrive* drive, int track, int id, int* room) {
    if (!drive || !drive->inserted || track < 0 || track > 255 || id < 0 || id > 255) return nullptr;
    const DSK& d = drive->dsk;
    for (int n = 0; n < 64; ++n) {
        SectorInfo s = d.GetPhysicalSectorInfo(u8(track), 0, u8(n));
        if (s.R == 254 || s.R == 255) return nullptr;
        if (s.R != id) continue;
        // The size code gives the nominal length, 512 for N = 2, but the room left in the image
        // may be smaller and then wins.
        const u64 length = std::min(u64(128) << (s.N & 7), d.SectorRoom(track, 0, s.entry, s.data[0]));
        if (room) *room = int(length);
        return s.data[0];
    }
    return nullptr;
}

QByteArray buildAmsdosHeader(const QByteArray& name8, const QByteArray& ext3, int loadAddress, int execAddress,
                             int dataLength) {
    QByteArray h(128, '\0');
    auto put16 = [&](int at, int v) {
        h[at] = char(v & 0xFF);
        h[at + 1] = char((v >> 8) & 0xFF);
    };
    h[0] = 0;
    for (int i = 0; i < 8; ++i) h[1 + i] = i < name8.size() ? name8[i] : ' ';
    for (int i = 0; i < 3; ++i) h[9 + i] = i < ext3.size() ? ext3[i] : ' ';
    h[16] = 0;
    h[17] = 0;
    h[18] = 2;
    // The length is stored in 16 bits here and at 24, and in 24 bits from 64. A length of 12345
    // hex gives 45 23 in the first two and 45 23 01 in the last.
    put16(19, dataLength);
    put16(21, loadAddress);
    h[23] = char(0xFF);
    put16(24, dataLength);
    put16(26, execAddress);
    h[64] = char(dataLength & 0xFF);
    h[65] = char((dataLength >> 8) & 0xFF);
    h[66] = char((dataLength >> 16) & 0xFF);
    int sum = 0;
    // Covers bytes 0 to 66, so every field has to be filled in before this point.
    for (int i = 0; i <= 66; ++i) sum += u8(h[i]);
    put16(67, sum & 0xFFFF);
    return h;
}

bool writeAmsdosFile(FloppyDrive* drive, const QString& name, int loadAddress, int execAddress,
                     const QByteArray& data, QStringList* log, QString* error) {
    // 1. The format, from the sector IDs.
    DiscFormat format{};
    bool known = false;
    if (drive && drive->inserted) {
        const int tracks = drive->dsk.tracks;
        if (findDiscSector(drive, 0, 0xC1, nullptr)) {
            // Two sectors make a block: 40 tracks give 360 sectors, 180 blocks and a highest block
            // of 179. SYSTEM loses the two tracks before its directory, which leaves 170.
            format = {"DATA", 0, 0xC1, ((tracks * 9) >> 1) - 1};
            known = true;
        } else if (tracks >= 3 && findDiscSector(drive, 2, 0x41, nullptr)) {
            format = {"SYSTEM", 2, 0x41, ((tracks * 9 - 18) >> 1) - 1};
            known = true;
        }
    }
    if (!known) return Fail(error, "disc in drive A does not appear to be AMSDOS-formatted (expected DATA or SYSTEM)");

    // 2. The name.
    const QString given = QFileInfo(name).fileName();
    if (given.isEmpty()) return Fail(error, "empty filename");
    // The last dot splits the name, so "a.b.c" has the base "a.b" and is refused for its dot.
    const int dot = given.lastIndexOf('.');
    const QString base = AsciiUpper(dot < 0 ? given : given.left(dot));
    const QString ext = AsciiUpper(dot < 0 ? QString() : given.mid(dot + 1));
    if (base.isEmpty() || base.size() > 8)
        return Fail(error, QString("invalid name \"%1\" (1..8 chars before dot)").arg(given));
    if (ext.size() > 3) return Fail(error, QString("invalid extension in \"%1\" (0..3 chars)").arg(given));
    for (QChar c : base)
        if (!AllowedChar(c)) return Fail(error, QString("invalid character in filename \"%1\"").arg(given));
    for (QChar c : ext)
        if (!AllowedChar(c)) return Fail(error, QString("invalid character in extension \"%1\"").arg(given));
    const QByteArray name8 = Padded(base, 8), ext3 = Padded(ext, 3);

    // 3. The file's image.
    const QByteArray image = buildAmsdosHeader(name8, ext3, loadAddress, execAddress, int(data.size())) + data;
    // Each count is rounded up. For 20000 data bytes the image is 20128 bytes, which makes 158
    // records, 2 extents and 20 blocks. Empty data still takes one of each, because of the header.
    const int records = int((image.size() + 127) / 128);
    const int extents = std::max(1, (records + 127) / 128);
    const int blocks = int((image.size() + kBlockBytes - 1) / kBlockBytes);

    // 4. The directory.
    u8* dirSector[4];
    QByteArray dir(kDirEntries * kEntryBytes, '\0');
    for (int i = 0; i < 4; ++i) {
        dirSector[i] = WholeSector(drive, {format.dirTrack, format.firstId + i});
        if (!dirSector[i])
            return Fail(error, QString("cannot read directory sector id &%1 on track %2")
                                   .arg(Hex(format.firstId + i))
                                   .arg(format.dirTrack));
        std::memcpy(dir.data() + i * kSectorBytes, dirSector[i], kSectorBytes);
    }
    auto entry = [&](int e) { return reinterpret_cast<u8*>(dir.data()) + e * kEntryBytes; };

    // 5. Older copies of the file, under any user number.
    for (int e = 0; e < kDirEntries; ++e) {
        u8* en = entry(e);
        // A first byte above 15 means a free entry. Matching ignores bit 7 of the name bytes,
        // which can carry flags. Erasing old copies in the buffer first lets their blocks and
        // entries be used again below.
        if (en[0] > 15) continue;
        bool same = true;
        for (int i = 0; i < 8 && same; ++i) same = (en[1 + i] & 0x7F) == u8(name8[i]);
        for (int i = 0; i < 3 && same; ++i) same = (en[9 + i] & 0x7F) == u8(ext3[i]);
        if (same) en[0] = 0xE5;
    }

    // 6. Free blocks: only those a one-byte directory entry can record.
    std::vector<bool> used(256, false);
    for (int e = 0; e < kDirEntries; ++e) {
        const u8* en = entry(e);
        if (en[0] > 15) continue;
        for (int i = 16; i < 32; ++i) used[en[i]] = true;
    }
    std::vector<int> freeBlocks;
    const int highest = std::min(format.highestBlock, kHighestRecordableBlock);
    // Blocks 0 and 1 hold the directory itself (64 entries of 32 bytes, 2048 in all). Unused slots
    // in an entry are 0 and so mark only block 0.
    for (int b = 2; b <= highest; ++b)
        if (!used[size_t(b)]) freeBlocks.push_back(b);
    if (int(freeBlocks.size()) < blocks)
        return Fail(error, QString("disc full (%1 blocks needed, %2 free)").arg(blocks).arg(freeBlocks.size()));

    // 7. Free directory entries.
    std::vector<int> freeEntries;
    for (int e = 0; e < kDirEntries; ++e)
        if (entry(e)[0] > 15) freeEntries.push_back(e);
    if (int(freeEntries.size()) < extents)
        return Fail(error, QString("directory full (%1 entries needed, %2 free)").arg(extents).arg(freeEntries.size()));

    // 8. Every sector of the allocated blocks must be there before anything is written.
    std::vector<u8*> target(size_t(blocks) * 2);
    for (int k = 0; k < blocks; ++k) {
        const int b = freeBlocks[size_t(k)];
        const SectorPlace first = LogicalSector(format, 2 * b), second = LogicalSector(format, 2 * b + 1);
        target[size_t(2 * k)] = WholeSector(drive, first);
        target[size_t(2 * k + 1)] = WholeSector(drive, second);
        if (!target[size_t(2 * k)] || !target[size_t(2 * k + 1)])
            return Fail(error, QString("block %1 maps to missing sector (t%2 id&%3 or t%4 id&%5)")
                                   .arg(b)
                                   .arg(first.track)
                                   .arg(Hex(first.id))
                                   .arg(second.track)
                                   .arg(Hex(second.id)));
    }

    // 9. The directory entries, in the buffer.
    int recordsLeft = records, nextBlock = 0;
    for (int e = 0; e < extents; ++e) {
        u8* en = entry(freeEntries[size_t(e)]);
        std::memset(en, 0, kEntryBytes);
        std::memcpy(en + 1, name8.constData(), 8);
        std::memcpy(en + 9, ext3.constData(), 3);
        en[12] = u8(e & 0x1F);
        en[14] = u8((e >> 5) & 0x3F);
        // An entry covers up to 128 records, or 16 blocks. With 158 records the first entry takes
        // 128 and 16 blocks, the second 30 and (30 + 7) >> 3 = 4 blocks.
        const int rc = std::min(recordsLeft, 128);
        en[15] = u8(rc);
        const int used = (rc + 7) >> 3;
        for (int i = 0; i < used && nextBlock < blocks; ++i) en[16 + i] = u8(freeBlocks[size_t(nextBlock++)]);
        recordsLeft -= rc;
    }

    // Nothing can fail from here on: the data, then the directory.
    for (int k = 0; k < blocks; ++k) {
        // The fill stays visible behind the end of the file: an image of 20128 bytes leaves 672
        // for its last block, and the other 352 bytes remain E5.
        QByteArray block(kBlockBytes, char(0xE5));
        const qsizetype from = qsizetype(k) * kBlockBytes;
        const qsizetype count = std::min<qsizetype>(kBlockBytes, image.size() - from);
        std::memcpy(block.data(), image.constData() + from, size_t(count));
        std::memcpy(target[size_t(2 * k)], block.constData(), kSectorBytes);
        std::memcpy(target[size_t(2 * k + 1)], block.constData() + kSectorBytes, kSectorBytes);
    }
    for (int i = 0; i < 4; ++i) std::memcpy(dirSector[i], dir.constData() + i * kSectorBytes, kSectorBytes);

    if (log) {
        *log << QString("wrote %1 bytes (%2 + 128 header) as %3.%4 to drive A (non-persistent)")
                    .arg(image.size())
                    .arg(data.size())
                    .arg(base, ext);
        *log << QString("  load=&%1 exec=&%2 blocks=%3 extents=%4 (%5)")
                    .arg(loadAddress & 0xFFFF, 4, 16, QChar('0'))
                    .arg(execAddress & 0xFFFF, 4, 16, QChar('0'))
                    .arg(blocks)
                    .arg(extents)
                    .arg(format.name);
    }
    return true;
}
