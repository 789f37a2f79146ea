/*
 * Disc, tape and cartridge changes do their machine work in a lambda passed to
 * CPC::RunBetweenFrames, which leaves its outcome in captured locals. Once that call returns, the
 * slot's path is updated first and mediaChanged emitted second, so a directly connected receiver
 * already reads the new path. Both drives share LoadDisk and EjectDisk, which the public wrappers
 * call with a unit, a slot and the path member to update. Loading and replacing a disc both end in
 * FinishDiskChange. Failure text is collected in a std::string and copied to lastError afterwards.
 */
#include "mediacontroller.h"

#include <QFileInfo>
#include <string>
#include <utility>

#include "between_frames.h"
#include "cartridge.h"
#include "cpc.h"
#include "safe_file.h"

MediaController::MediaController(QObject* parent) : QObject(parent) {
    // Queued connections and QVariant need the slot type by name.
    qRegisterMetaType<MediaSlot>("MediaSlot");
}

// Callers pass an empty path to announce an emptied slot; "/discs/a.dsk" is announced as "a.dsk".
void MediaController::notify(MediaSlot slot, const QString& path) {
    emit mediaChanged(slot, path.isEmpty() ? QStringLiteral("<Empty>") : QFileInfo(path).fileName());
}

bool MediaController::IsReadOnly(MediaSlot slot) const {
    switch (slot) {
        // The inserted test comes first so that a readOnly flag on an empty drive does not count.
        case MediaSlot::DiskA: return CPC::fdc.drive[0].inserted && CPC::fdc.drive[0].readOnly;
        case MediaSlot::DiskB: return CPC::fdc.drive[1].inserted && CPC::fdc.drive[1].readOnly;
        case MediaSlot::Cartridge: return CPC::cartridgeEnabled && CPC::cartridgeFile.readOnly;
        // A tape is never reported as read-only, whatever its file's permissions; no method here
        // writes one back.
        case MediaSlot::Tape: return false;
    }
    return false;
}

QString MediaController::ReadOnlyReason(MediaSlot slot) const {
    if (!IsReadOnly(slot)) return QString();
    if (slot == MediaSlot::Cartridge) return QStringLiteral("the file is read-only");
    // IsReadOnly is false for a tape and the cartridge has returned above, so any slot other than
    // DiskA is DiskB, unit 1.
    return QString::fromStdString(CPC::fdc.drive[slot == MediaSlot::DiskA ? 0 : 1].readOnlyReason);
}

bool MediaController::HasUnsavableChanges(MediaSlot slot) const {
    switch (slot) {
        case MediaSlot::DiskA: return CPC::fdc.drive[0].HasUnsavableChanges();
        case MediaSlot::DiskB: return CPC::fdc.drive[1].HasUnsavableChanges();
        // A dirty cartridge whose file is writable can still be saved, so both conditions must
        // hold.
        case MediaSlot::Cartridge: return IsReadOnly(slot) && CPC::cartridgeDirty;
        case MediaSlot::Tape: return false;
    }
    return false;
}

bool MediaController::LoadDisk(int unit, MediaSlot slot, QString* slotPath, const QString& path) {
    lastError.clear();
    if (path.isEmpty()) {
        lastError = QStringLiteral("No disc image file given");
        return false;
    }
    // Held in a local because the lambda passes on a bare pointer into its bytes.
    const QByteArray name = path.toUtf8();
    std::string error;
    bool ok = false;
    bool stillInserted = false;
    CPC::RunBetweenFrames([&] {
        ok = CPC::fdc.InsertDisc(unit, name.constData(), &error);
        // Read in the same gap between frames as the insert, so both results describe one moment.
        // A failed insert alone does not tell whether the old disc is still there.
        stillInserted = CPC::fdc.drive[unit].inserted != 0;
    });
    return FinishDiskChange(slot, slotPath, path, ok, stillInserted, error);
}

// With ok set, stillInserted is not looked at. Without it, that flag decides between keeping the
// old path silently and clearing it with a signal.
bool MediaController::FinishDiskChange(MediaSlot slot, QString* slotPath, const QString& path, bool ok,
                                       bool stillInserted, const std::string& error) {
    if (ok) {
        *slotPath = path;
        notify(slot, path);
        return true;
    }
    lastError = QString::fromStdString(error);
    // Refused before the old image was dropped: it is still there, under its name.
    if (stillInserted) return false;
    slotPath->clear();
    notify(slot, QString());
    return false;
}

bool MediaController::EjectDisk(int unit, MediaSlot slot, QString* slotPath) {
    lastError.clear();
    std::string error;
    bool hadImage = false;
    bool ok = true;
    CPC::RunBetweenFrames([&] {
        const FloppyDrive& d = CPC::fdc.drive[unit];
        // An image block held while inserted is zero also counts, so the eject still runs for it.
        hadImage = d.inserted || d.fileData;
        if (hadImage) ok = CPC::fdc.EjectDisc(unit, &error);
    });
    if (!hadImage) {
        slotPath->clear();
        return true;
    }
    if (!ok) {
        lastError = QString::fromStdString(error);
        return false;
    }
    slotPath->clear();
    notify(slot, QString());
    return true;
}

bool MediaController::SaveDiscsIfDirty() {
    lastError.clear();
    std::string error;
    bool ok = true;
    // The controller writes into the images during frames.
    CPC::RunBetweenFrames([&] { ok = CPC::fdc.SaveDirtyDiscs(&error); });
    // The discs stay in their drives whatever the result, so no path changes and no signal is
    // sent.
    if (!ok) lastError = QString::fromStdString(error);
    return ok;
}

bool MediaController::ReplaceDiskAFile(const QString& path, const void* image, size_t size, bool* imageNotWritten) {
    lastError.clear();
    *imageNotWritten = false;
    const std::string name = path.toStdString();
    std::string error;
    bool ok = false;
    bool stillInserted = false;
    CPC::RunBetweenFrames([&] {
        FloppyDrive& d = CPC::fdc.drive[0];
        // The old disc's changes must go out before the new image is written: both go to the same
        // file, and the reverse order would overwrite the new image. If this step fails,
        // *imageNotWritten stays false, which tells the caller that the new image was never tried.
        if (d.WriteBackForChange(&error)) {
            *imageNotWritten = !WriteFileAtomically(name, image, size, &error);
            // Reached only once the file holds the new image, so a disc that goes in matches its
            // file.
            if (!*imageNotWritten) ok = d.InsertImage(static_cast<const u8*>(image), size, name, &error);
        }
        stillInserted = d.inserted != 0;
    });
    return FinishDiskChange(MediaSlot::DiskA, &diskAPath, path, ok, stillInserted, error);
}

bool MediaController::LoadDiskA(const QString& path) { return LoadDisk(0, MediaSlot::DiskA, &diskAPath, path); }
bool MediaController::LoadDiskB(const QString& path) { return LoadDisk(1, MediaSlot::DiskB, &diskBPath, path); }
bool MediaController::EjectDiskA() { return EjectDisk(0, MediaSlot::DiskA, &diskAPath); }
bool MediaController::EjectDiskB() { return EjectDisk(1, MediaSlot::DiskB, &diskBPath); }

bool MediaController::LoadTape(const QString& path) {
    lastError.clear();
    const std::string name = path.toStdString();
    std::string error;
    if (Tape::NameKind(name) == 0) {
        lastError = QStringLiteral("Not a tape image (.cdt or .wav): ") + path;
        return false;
    }
    // A long recording is read while the machine runs; only the swap waits for a
    // frame to end.
    TapeImage image;
    bool ok = false;
    if (Tape::ReadFile(name, &image, &error)) {
        CPC::RunBetweenFrames([&] { ok = CPC::tape.Insert(std::move(image), &error); });
    } else {
        // Here ok stays false, so an unreadable file takes the same failure branch below as an
        // image that Insert refuses.
        CPC::RunBetweenFrames([] { CPC::tape.Eject(); });
    }
    if (!ok) {
        lastError = QString::fromStdString(error);
        tapePath.clear();
        notify(MediaSlot::Tape, QString());
        return false;
    }
    tapePath = path;
    notify(MediaSlot::Tape, path);
    return true;
}

// Reports no failure and leaves lastError alone, so a message from an earlier operation remains
// there.
void MediaController::EjectTape() {
    CPC::RunBetweenFrames([] { CPC::tape.Eject(); });
    tapePath.clear();
    notify(MediaSlot::Tape, QString());
}

bool MediaController::LoadCartridge(const QString& path) {
    lastError.clear();
    if (path.isEmpty()) {
        lastError = QStringLiteral("No cartridge file given");
        return false;
    }
    const QByteArray name = path.toUtf8();
    // The outgoing cartridge's changes belong in its own file, so the old name is passed along
    // with the new one, or null when no path is known. cartridgePath itself changes only after
    // success.
    const QByteArray oldName = cartridgePath.toUtf8();
    std::string error;
    bool ok = false;
    CPC::RunBetweenFrames([&] {
        ok = CPC::LoadCartridgeFile(name.constData(), &error, oldName.isEmpty() ? nullptr : oldName.constData());
        // The machine starts from the new cartridge.
        if (ok) CPC::Reset();
    });
    if (!ok) {
        lastError = QString::fromStdString(error);
        return false;
    }
    cartridgePath = path;
    notify(MediaSlot::Cartridge, path);
    return true;
}

bool MediaController::SaveCartridgeIfDirty() {
    lastError.clear();
    // Reads the block only; the block is swapped and freed on this thread alone, so
    // the emulator is not held up for the write.
    std::string error;
    // The temporary from toUtf8 lives until the whole expression ends, so the pointer stays valid
    // during the call.
    if (CPC::SaveCartridgeIfDirty(cartridgePath.toUtf8().constData(), &error)) return true;
    lastError = QString::fromStdString(error);
    return false;
}
