/*
 * Carries a finished assembly into the emulated machine in a fixed order. Labels and the question
 * about outside files come first, then the machine is stopped, memory and sectors are written,
 * then host files, disc files and SAVEs, and at the end RUN is applied and the emulator resumes.
 * Segments bound for files are first gathered by name, so several can add up to one file. SAVE
 * reads memory after the segments are in place and so sees the new bytes. A warning on the way
 * changes only the final status; a pause timeout ends the delivery before any byte is written.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "amsdos_writer.h"
#include "assemblerwindow.h"
#include "between_frames.h"
#include "cpc.h"
#include "delivery.h"
#include "emulatorthread.h"
#include "floppy.h"
#include "safe_file.h"
#include "workbench_host.h"

using namespace vasm;

namespace {

// RAM configuration (low three bits) and page to the index of CPC::RAMs.
constexpr int map[8][4] = {{0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
                           {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3}};

// The emulator thread may write the byte meanwhile; any moment's value will do.
int LoadByte(const u8* block, int offset) {
    // atomic_ref needs a non-const object, hence the cast; the byte is only loaded. Relaxed order
    // is enough because no other data is read on the strength of this byte.
    return std::atomic_ref<u8>(const_cast<u8&>(block[offset])).load(std::memory_order_relaxed);
}

// The mask keeps four digits for any int: 66 gives 0042, and -1 gives FFFF.
QString Hex4(int v) { return QString("%1").arg(v & 0xFFFF, 4, 16, QChar('0')).toUpper(); }
QChar DriveLetter(int drive) { return QChar('A' + drive); }

// Where a byte of a memory segment goes, by the memory rule.
enum class Kind { None, LoROM, UpROM, RAM };

// The top two address bits choose the page: &C123 is page 3, offset &123. ROM selections count
// only in page 0 or page 3; what matches none of them goes to RAM. Null means that the target does
// not exist, with *kind set all the same. readTargetMemory follows the same rule, so the two must
// change together.
u8* TargetByte(int a, const AssemblerSegment& s, Kind* kind) {
    const int page = (a >> 14) & 3, offset = a & 0x3FFF;
    if (page == 0 && s.lowerROM == kLowerROMEnabled) {
        *kind = Kind::LoROM;
        return CPC::LoROM ? CPC::LoROM + offset : nullptr;
    }
    if (page == 3 && s.upperROM >= kCartridgeBlockBase && s.upperROM <= kCartridgeBlockBase + 0x1F) {
        *kind = Kind::UpROM;
        if (!CPC::Cartridge || !CPC::cartridgeEnabled) return nullptr;
        return CPC::Cartridge + size_t(s.upperROM - kCartridgeBlockBase) * CPC::kBlockSize + offset;
    }
    if (page == 3 && s.upperROM >= 0 && s.upperROM <= 15) {
        *kind = Kind::UpROM;
        return CPC::HiROMs[s.upperROM] ? CPC::HiROMs[s.upperROM] + offset : nullptr;
    }
    *kind = Kind::RAM;
    // Only the low three bits choose the configuration. With ramBank 4, address &4000 is page 1,
    // and map[4][1] gives block 4; the other three pages stay in blocks 0, 2 and 3.
    u8* block = CPC::RAMs[map[s.ramBank & 7][page]];
    return block ? block + offset : nullptr;
}

// The path with every existing part resolved (symlinks, ".."), the missing tail kept.
QString RealPath(const QString& path) {
    // Climbs until a part exists, gathering the missing names in tail. If only /work exists and is
    // a link to /data, /work/new/out.bin becomes /data/new/out.bin, so a file still to be created
    // can be compared with existing ones.
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString tail;
    while (!probe.isEmpty()) {
        QFileInfo info(probe);
        if (info.exists()) {
            const QString real = info.canonicalFilePath();
            return tail.isEmpty() ? real : QDir::cleanPath(real + "/" + tail);
        }
        const int slash = probe.lastIndexOf('/');
        if (slash <= 0) break;
        tail = tail.isEmpty() ? probe.mid(slash + 1) : probe.mid(slash + 1) + "/" + tail;
        probe = probe.left(slash);
    }
    return QDir::cleanPath(path);
}

// The added slash keeps /work2/a from counting as inside /work. A folder that already ends in a
// slash, such as the root, gets no second one.
bool Within(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder.endsWith('/') ? folder : folder + "/");
}

// The program's own files, which no output may replace or create: the settings, the
// workbench's list of open files and the firmware images of the data folder.
bool IsProgramFile(const QString& real) {
    QStringList files = {AssemblerWindow::sessionFilePath()};
    // Without a data folder only the list of open files is protected here, since the other paths
    // are built on that folder.
    if (!::dataDir.empty()) {
        const QString data = QString::fromStdString(::dataDir);
        files << data + "/settings.cfg";
        for (const std::string& rom : CPC::FirmwareFiles()) files << data + "/" + QString::fromStdString(rom);
    }
    // Each entry is resolved in the way `real` was, so reaching one of these files through a link
    // matches too. An entry that does not exist yet is compared by its future path.
    for (const QString& file : files)
        if (RealPath(file) == real) return true;
    return false;
}

// One host output (WRITE file or SAVE) and what may be done with it.
struct HostOutput {
    QString path;     // as it will be opened
    QString refusal;  // why it must not be written; empty when it may
    // Judged on the resolved path. Consent leaves refusal empty; without it, confirmOutsideOutputs
    // fills refusal in.
    bool outside = false;
};

// The firmware's own register set is the one in use: B' holds the gate array's port
// and C' its copy of the gate array's ROM and mode byte. Its interrupt handler runs
// on the other set.
bool FirmwareRegistersInPlace() {
    const Z80& z = CPC::z80;
    // The top two bits of C' must be 10: &8D passes, since &8D and &C0 give &80, while &4D gives
    // &40 and fails.
    return z.B_ == 0x7F && (z.C_ & 0xC0) == 0x80;
}

// Where BASIC's CALL could run: interrupts on, outside the firmware's interrupt handler.
bool CallableFromBasic() { return CPC::z80.IFF1 && FirmwareRegistersInPlace(); }

// Serves a single run: the gathered files and the byte counts are not reset. It holds references
// to the result and the context, so both must outlive it.
class Delivery {
public:
    Delivery(const AssemblerResult& r, const DeliveryContext& c) : result(r), context(c) {}

    DeliveryStatus run();

private:
    void log(const QString& line) {
        if (context.log) context.log(line);
    }
    void warn(const QString& line) {
        log(line);
        warning = true;
    }
    void publishLabels();
    bool pause();
    void deliverSegment(const AssemblerSegment& s);
    void pokeMemory(const AssemblerSegment& s);
    void writeSectors(const AssemblerSegment& s);
    HostOutput planHostOutput(const QString& name);
    void confirmOutsideOutputs();
    void writeHostFiles();
    void writeDiscFiles();
    void carryOutSaves();
    void summary();
    void runAndResume();

    struct DiskFile {
        QByteArray data;
        int loadAddress = 0;
        int execAddress = 0;
    };

    const AssemblerResult& result;
    const DeliveryContext& context;
    QHash<QString, QByteArray> hostFiles;
    // The names in order of first appearance, which the hash does not keep; the files are written
    // and logged in this order. discNames does the same for the disc.
    QStringList hostNames;
    QHash<QString, DiskFile> discFiles;
    QStringList discNames;
    QHash<QString, HostOutput> outputs;  // by name, for host files and SAVE files
    qint64 memoryBytes = 0, hostBytes = 0, discBytes = 0, saveBytes = 0;
    bool warning = false;
};

void Delivery::publishLabels() {
    std::map<uint16_t, std::string> labels;
    // As an unsigned number a negative value is larger than &FFFF, so it is dropped together with
    // those too large for an address. Of several symbols with one value the last visited stays.
    for (auto it = result.symbols.cbegin(); it != result.symbols.cend(); ++it)
        if (quint32(it.value()) <= 0xFFFF) labels[uint16_t(it.value())] = it.key().toStdString();
    if (WorkbenchHost* host = workbenchHost()) host->setUserLabels(labels);
}

// True once the machine stands: seeing it stopped (an acquire) orders everything the
// delivery reads and writes after the stop's last write.
bool Delivery::pause() {
    // RUN starts the program where a CALL from BASIC could come from: a machine that
    // stands elsewhere (inside the interrupt handler, say) steps on to such a place.
    const bool startAsCalled = result.hasRun;
    const bool wasRunning = !EmulatorThread::Stopped();
    // A machine that already stands is taken as it is, unless RUN needs a place from which BASIC
    // could have made the call.
    if (!wasRunning && (!startAsCalled || CallableFromBasic())) return true;
    if (WorkbenchHost* host = workbenchHost()) host->suppressDebuggerOnPause();
    // Set before the step mode is, so that the step does not begin without its condition. Null
    // sets no condition on where the machine stops.
    EmulatorThread::stepUntil.store(startAsCalled ? &CallableFromBasic : nullptr);
    if (wasRunning) {
        if (EmulatorThread::running.load()) EmulatorThread::runMode.exchange(RunMode::Step);
    } else {
        // The mode goes first: with `running` set before it, the thread could start in the mode
        // left from earlier.
        EmulatorThread::runMode.exchange(RunMode::Step);
        EmulatorThread::running.exchange(true);
    }
    QElapsedTimer timer;
    timer.start();
    auto waitUntil = [&](int ms) {
        while (!EmulatorThread::Stopped() && timer.elapsed() <= ms) QThread::msleep(2);
    };
    // A program that never gets there (no firmware, interrupts off) stops anywhere later.
    waitUntil(startAsCalled ? context.pauseTimeoutMs / 5 : context.pauseTimeoutMs);
    // Both waits measure from the same start, so the whole stays within pauseTimeoutMs. With 499
    // ms a RUN searches for its place up to 99 ms, since 499 / 5 is 99; then the condition is
    // dropped and the rest is left for stopping anywhere.
    EmulatorThread::stepUntil.store(nullptr);
    waitUntil(context.pauseTimeoutMs);
    if (EmulatorThread::Stopped()) return true;
    log("Failed to pause emulator \u2014 RAM not updated.");
    return false;
}

// The target is looked up for each byte, as a segment can cross pages: two bytes from &BFFF go to
// page 2 and page 3, and the second may land in a ROM. A byte without a target is skipped and
// counted, and the others are still written.
void Delivery::pokeMemory(const AssemblerSegment& s) {
    int poked = 0, skipped = 0;
    bool lo = false, up = false, ram = false;
    for (qsizetype i = 0; i < s.bytes.size(); ++i) {
        // The address wraps, so the byte after &FFFF goes to &0000.
        const int a = int((s.outputAddress + i) & 0xFFFF);
        Kind kind = Kind::None;
        u8* target = TargetByte(a, s, &kind);
        if (!target) {
            ++skipped;
            continue;
        }
        *target = u8(s.bytes[i]);
        ++poked;
        lo |= kind == Kind::LoROM;
        up |= kind == Kind::UpROM;
        ram |= kind == Kind::RAM;
        if (kind == Kind::UpROM && s.upperROM >= kCartridgeBlockBase) CPC::cartridgeDirty = true;
    }
    QStringList kinds;
    if (lo) kinds << "LoROM";
    if (up)
        kinds << (s.upperROM >= kCartridgeBlockBase ? QString("CART#%1").arg(s.upperROM - kCartridgeBlockBase)
                                                   : QString("UpROM#%1").arg(s.upperROM));
    if (ram) kinds << QString("RAM&%1").arg(QString::number(s.ramBank, 16).toUpper());
    QString where = Hex4(s.outputAddress);
    // The origin is added only when the code was assembled for another address than the one it is
    // stored at.
    if ((s.address & 0xFFFF) != (s.outputAddress & 0xFFFF)) where = QString("%1 (org &%2)").arg(where, Hex4(s.address));
    log(QString("poked %1 bytes at &%2 [%3]").arg(poked).arg(where, kinds.isEmpty() ? "-" : kinds.join("+")));
    if (skipped)
        warn(QString("  %1 bytes skipped: target buffer not available (ROM slot empty or RAM bank beyond installed "
                     "memory)")
                 .arg(skipped));
    memoryBytes += poked;
}

// The first sector reference names the drive for the whole segment, so the list must not be empty.
// The sectors are filled in the order of the list.
void Delivery::writeSectors(const AssemblerSegment& s) {
    const int driveNumber = s.sectors.first().drive;
    const QChar letter = DriveLetter(driveNumber);
    FloppyDrive* drive = driveNumber >= 0 && driveNumber < 2 ? &CPC::fdc.drive[driveNumber] : nullptr;
    if (!drive || !drive->inserted) {
        warn(QString("WRITE DIRECT SECTORS: no disc in drive %1").arg(letter));
        return;
    }
    // Every sector is found and measured first: a segment that does not fit whole
    // changes nothing.
    struct Piece {
        u8* data;
        int room, take;
    };
    std::vector<Piece> plan;
    qsizetype remaining = s.bytes.size();
    bool missing = false;
    for (const AssemblerSectorRef& ref : s.sectors) {
        // Sectors listed beyond the end of the data are not looked up and stay unchanged.
        if (remaining <= 0) break;
        int room = 0;
        u8* data = findDiscSector(drive, ref.track, ref.sector, &room);
        if (!data || room <= 0) {
            warn(QString("WRITE DIRECT SECTORS: sector %1:&%2 not found on drive %3")
                     .arg(ref.track)
                     .arg(QString::number(ref.sector, 16).toUpper())
                     .arg(DriveLetter(ref.drive)));
            missing = true;
            // The loop goes on after a missing sector, so one run reports them all; `missing` then
            // blocks the writing.
            continue;
        }
        // 700 bytes over two sectors of 512 take 512 and 188. The write loop below fills the other
        // 324 bytes of the second sector with zeros.
        const int take = int(std::min<qsizetype>(remaining, room));
        plan.push_back({data, room, take});
        remaining -= take;
    }
    if (remaining > 0)
        warn(QString("WRITE DIRECT SECTORS: %1 bytes exceeded sector range (%2 too many)")
                 .arg(s.bytes.size())
                 .arg(remaining));
    if (missing || remaining > 0) {
        warn(QString("WRITE DIRECT SECTORS: nothing written to drive %1").arg(letter));
        return;
    }
    qsizetype from = 0;
    for (const Piece& p : plan) {
        std::memcpy(p.data, s.bytes.constData() + from, size_t(p.take));
        std::memset(p.data + p.take, 0, size_t(p.room - p.take));
        from += p.take;
    }
    // An empty segment has an empty plan and leaves the drive unmarked.
    if (!plan.empty()) drive->MarkDirty();
    log(QString("wrote %1 bytes to %2 sector(s) on drive %3").arg(s.bytes.size()).arg(plan.size()).arg(letter));
}

void Delivery::deliverSegment(const AssemblerSegment& s) {
    switch (segmentTarget(s)) {
        case SegmentTarget::DiscSectors: writeSectors(s); break;
        case SegmentTarget::DiscFile: {
            auto it = discFiles.find(s.writeFile);
            if (it == discFiles.end()) {
                DiskFile f;
                // The first segment of a disc file fixes its load and entry address; a negative
                // writeExec means that the entry is the load address. Later segments only append
                // their bytes, so a gap between their addresses does not appear in the file.
                f.loadAddress = s.outputAddress & 0xFFFF;
                f.execAddress = s.writeExec >= 0 ? s.writeExec & 0xFFFF : f.loadAddress;
                it = discFiles.insert(s.writeFile, f);
                discNames << s.writeFile;
            }
            it->data += s.bytes;
            discBytes += s.bytes.size();
            log(QString("emitted %1 bytes to disc file \"%2\"").arg(s.bytes.size()).arg(s.writeFile));
            break;
        }
        case SegmentTarget::HostFile:
            if (!hostFiles.contains(s.writeFile)) hostNames << s.writeFile;
            hostFiles[s.writeFile] += s.bytes;
            hostBytes += s.bytes.size();
            log(QString("emitted %1 bytes to file \"%2\"").arg(s.bytes.size()).arg(s.writeFile));
            break;
        case SegmentTarget::Memory: pokeMemory(s); break;
    }
}

HostOutput Delivery::planHostOutput(const QString& name) {
    HostOutput out;
    const QString bin = QString::fromStdString(::dataDir) + "/BIN";
    // Relative names go to the folder of the edited source, or to BIN in the data folder when that
    // source has no file yet.
    const QString folder = context.baseDir.isEmpty() ? bin : context.baseDir;
    out.path = QDir::isAbsolutePath(name) ? name : folder + "/" + name;
    const QString real = RealPath(out.path);
    // Comparing resolved paths catches a way out through ".." or a link: with the folder
    // /work/src, the name ../x.bin resolves to /work/x.bin and is outside.
    out.outside = !Within(real, RealPath(folder));

    for (const QString& source : context.openSources)
        if (!source.isEmpty() && RealPath(source) == real) out.refusal = "it is open in the assembler";
    QStringList media;
    if (WorkbenchHost* host = workbenchHost()) media = host->mediaFiles();
    // The drives' own images are added to the host's list. A drive writes its image back to this
    // file, so an output there and the write-back would overwrite each other.
    for (const FloppyDrive& d : CPC::fdc.drive)
        if (d.inserted && !d.path.empty()) media << QString::fromStdString(d.path);
    for (const QString& m : media)
        if (out.refusal.isEmpty() && !m.isEmpty() && RealPath(m) == real)
            out.refusal = "it is a mounted disc or cartridge image";
    if (out.refusal.isEmpty() && IsProgramFile(real)) out.refusal = "it is one of the program's own files";
    return out;
}

// Plans the host outputs of WRITE and SAVE together, so the user gets one question with all the
// paths. It must run before writeHostFiles and carryOutSaves, which look their plan up by name. A
// SAVE to disc has no host path and is left out.
void Delivery::confirmOutsideOutputs() {
    QStringList names;
    for (const AssemblerSegment& s : result.segments)
        if (segmentTarget(s) == SegmentTarget::HostFile && !names.contains(s.writeFile)) names << s.writeFile;
    for (const AssemblerSaveRequest& save : result.saves)
        if (!save.direct && !names.contains(save.fileName)) names << save.fileName;
    QStringList outside;
    for (const QString& name : names) {
        HostOutput out = planHostOutput(name);
        // An output already refused for another reason is not asked about, as consent could not
        // change that.
        if (out.refusal.isEmpty() && out.outside && !outside.contains(out.path)) outside << out.path;
        outputs.insert(name, out);
    }
    if (outside.isEmpty()) return;
    const bool allowed = context.confirmOutside && context.confirmOutside(outside);
    if (allowed) return;
    // Only the outputs outside the folder are refused; those inside are still written.
    for (HostOutput& out : outputs)
        if (out.refusal.isEmpty() && out.outside) out.refusal = "it is outside the source folder";
}

// Opens nothing until the bytes are safely in a temporary file beside the target.
bool WriteHostFile(const HostOutput& out, const QByteArray& data, QString* error) {
    const QString folder = QFileInfo(out.path).absolutePath();
    // mkpath also succeeds when the folder is already there, and it creates missing parents, so a
    // name may lead into a new subfolder.
    if (!QDir().mkpath(folder)) {
        *error = QString("cannot create the folder %1").arg(folder);
        return false;
    }
    std::string why;
    const std::string path = QFile::encodeName(out.path).toStdString();
    if (!WriteFileAtomically(path, data.constData(), size_t(data.size()), &why)) {
        *error = QString::fromStdString(why);
        return false;
    }
    return true;
}

void Delivery::writeHostFiles() {
    for (const QString& name : hostNames) {
        const HostOutput& out = outputs[name];
        if (!out.refusal.isEmpty()) {
            warn(QString("not written to \"%1\": %2").arg(out.path, out.refusal));
            continue;
        }
        QString error;
        const QByteArray& data = hostFiles[name];
        if (!WriteHostFile(out, data, &error))
            warn(QString("failed to write \"%1\": %2").arg(out.path, error));
        else
            log(QString("wrote %1 bytes to %2").arg(data.size()).arg(out.path));
    }
}

void Delivery::writeDiscFiles() {
    if (discNames.isEmpty()) return;
    FloppyDrive& a = CPC::fdc.drive[0];
    if (!a.inserted) {
        warn(QString("WRITE DIRECT: no disc inserted in drive A; %1 file(s) not written").arg(discNames.size()));
        return;
    }
    // A file that fails brings a warning and the next one is still tried. The drive is marked once
    // after the loop, provided at least one file was written.
    bool wrote = false;
    for (const QString& name : discNames) {
        const DiskFile& f = discFiles[name];
        QStringList lines;
        QString error;
        if (writeAmsdosFile(&a, name, f.loadAddress, f.execAddress, f.data, &lines, &error)) {
            for (const QString& line : lines) log(line);
            wrote = true;
        } else {
            warn(QString("WRITE DIRECT \"%1\": %2").arg(name, error));
        }
    }
    if (wrote) a.MarkDirty();
}

void Delivery::carryOutSaves() {
    for (const AssemblerSaveRequest& save : result.saves) {
        QByteArray data;
        // The regions are joined end to end in the order of the request, with nothing between them
        // to show where one ended.
        for (const AssemblerSaveRegion& region : save.regions)
            for (int i = 0; i < region.length; ++i) {
                // A region wraps at the top of memory: 32 bytes from &FFF0 are 16 up to &FFFF and
                // 16 from &0000.
                const int a = (region.start + i) & 0xFFFF;
                const u8* page = CPC::memPage[a >> 14];
                // Read through the page table in force, so SAVE takes what is mapped at the
                // moment, not the bank a segment chose. A page without memory gives zeros, which
                // keeps the length right.
                data.append(char(page ? page[a & 0x3FFF] : 0));
            }
        if (save.direct) {
            FloppyDrive& a = CPC::fdc.drive[0];
            if (!a.inserted) {
                warn(QString("SAVE DIRECT \"%1\": no disc in drive A").arg(save.fileName));
                continue;
            }
            // Only one load address fits the header, so it is the start of the first region, or 0
            // without regions. A negative entry makes the program start at its load address.
            const int load = save.regions.isEmpty() ? 0 : save.regions.first().start & 0xFFFF;
            const int exec = save.entry >= 0 ? save.entry : load;
            QStringList lines;
            QString error;
            if (writeAmsdosFile(&a, save.fileName, load, exec, data, &lines, &error)) {
                for (const QString& line : lines) log(line);
                a.MarkDirty();
                saveBytes += data.size();
            } else {
                warn(QString("SAVE DIRECT \"%1\": %2").arg(save.fileName, error));
            }
            continue;
        }
        const HostOutput& out = outputs[save.fileName];
        if (!out.refusal.isEmpty()) {
            warn(QString("SAVE not written to \"%1\": %2").arg(out.path, out.refusal));
            continue;
        }
        QString error;
        if (!WriteHostFile(out, data, &error)) {
            warn(QString("SAVE \"%1\": %2").arg(out.path, error));
            continue;
        }
        log(QString("saved %1 bytes to %2").arg(data.size()).arg(out.path));
        saveBytes += data.size();
    }
}

void Delivery::summary() {
    QStringList parts;
    if (hostBytes > 0) parts << QString("%1 bytes to file(s)").arg(hostBytes);
    if (discBytes > 0) parts << QString("%1 bytes to disc A").arg(discBytes);
    if (saveBytes > 0) parts << QString("%1 bytes via SAVE").arg(saveBytes);
    if (parts.isEmpty())
        log(QString("Assembled %1 bytes into emulator memory.").arg(memoryBytes));
    else
        log(QString("Assembled %1 bytes into emulator memory and %2.").arg(memoryBytes).arg(parts.join(", ")));
}

// The state in which a CALL from BASIC enters a program: both ROMs off, the rest as
// the machine stands (the pause found a place where the call could be made). The
// firmware keeps its copy of the gate array's ROM and mode byte in C', its interrupt
// handler writes that copy back: it must agree.
void StartAsCalledFromBasic(u16 address) {
    Z80& z = CPC::z80;
    z.PC = address;
    // A machine paused in a HALT would otherwise stay halted and not begin at the new address.
    z.halted = 0;
    GateArray& g = CPC::gateArray;
    g.lowerROMEnabled = 0;
    g.upperROMEnabled = 0;
    // The memory map depends on the two ROM flags, so it is rebuilt after they change.
    CPC::UpdateMemoryMap();
    // The two bits set here switch the ROMs off: &81 becomes &8D. When C' does not hold the
    // firmware's copy it is left alone, since it then belongs to something else.
    if (FirmwareRegistersInPlace()) z.C_ |= 0x0C;
}

void Delivery::runAndResume() {
    if (result.hasRun) {
        // Set before the machine resumes, so a breakpoint at the very start of the program is
        // already in place.
        if (result.breakAddress >= 0) CPC::SetBreakpoint(u16(result.breakAddress & 0xFFFF), 1);
        StartAsCalledFromBasic(u16(result.runAddress & 0xFFFF));
        log(QString("RUN from &%1%2")
                .arg(Hex4(result.runAddress))
                .arg(result.breakAddress >= 0 ? QString(", break at &%1").arg(Hex4(result.breakAddress)) : QString()));
    }
    // The machine goes on with or without RUN, even when it stood still before the delivery. As in
    // pause(), the mode is set before `running`.
    if (!EmulatorThread::running.load()) {
        EmulatorThread::runMode.exchange(RunMode::Run);
        EmulatorThread::running.exchange(true);
    }
}

DeliveryStatus Delivery::run() {
    publishLabels();
    // The question comes before the pause, so the machine is not held while it is open.
    confirmOutsideOutputs();
    // Ends here with the gathered plans unused: no segment, file or SAVE has been carried out, and
    // the only trace in the machine's surroundings is the labels.
    if (!pause()) return DeliveryStatus::PauseTimeout;

    // The machine is stopped: its blocks and drives are changed in place, never
    // replaced, and no frame runs meanwhile.
    CPC::RunBetweenFrames([&] {
        for (const AssemblerSegment& s : result.segments) deliverSegment(s);
    });
    // Works only on bytes gathered in the step above and touches no machine state, so the file
    // access stays outside RunBetweenFrames.
    writeHostFiles();
    // Disc files go before the SAVEs, so a SAVE to drive A meets a directory that already holds
    // them.
    CPC::RunBetweenFrames([&] {
        writeDiscFiles();
        carryOutSaves();
    });
    summary();
    // Refreshed before the machine resumes, while memory is still as the delivery left it.
    if (WorkbenchHost* host = workbenchHost()) host->refreshDebugger();
    CPC::RunBetweenFrames([&] { runAndResume(); });
    return warning ? DeliveryStatus::DeliveredWithWarnings : DeliveryStatus::Delivered;
}

}  // namespace

// Reads the byte that a segment with the same ROM and bank selection would overwrite. The address
// wraps to 16 bits, and a missing ROM, cartridge or RAM block reads as 0.
int readTargetMemory(int address, int lowerROM, int upperROM, int ramBank) {
    const int a = address & 0xFFFF, page = a >> 14, offset = a & 0x3FFF;
    const u8* block = nullptr;
    if (page == 0 && lowerROM == kLowerROMEnabled) {
        block = CPC::LoROM;
    } else if (page == 3 && upperROM >= kCartridgeBlockBase && upperROM <= kCartridgeBlockBase + 0x1F) {
        if (CPC::cartridgeEnabled && CPC::Cartridge)
            return LoadByte(CPC::Cartridge + size_t(upperROM - kCartridgeBlockBase) * CPC::kBlockSize, offset);
        return 0;
    } else if (page == 3 && upperROM >= 0 && upperROM <= 15) {
        block = CPC::HiROMs[upperROM];
    } else {
        block = CPC::RAMs[map[ramBank & 7][page]];
    }
    return block ? LoadByte(block, offset) : 0;
}

DeliveryStatus deliverAssembly(const AssemblerResult& result, const DeliveryContext& context) {
    return Delivery(result, context).run();
}
