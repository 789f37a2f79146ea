#pragma once
#include <QMetaType>
#include <QObject>
#include <QString>
#include <string>

enum class MediaSlot : int { Tape = 0, DiskA = 1, DiskB = 2, Cartridge = 3 };
Q_DECLARE_METATYPE(MediaSlot)

// The one place through which the shell changes the machine's media. Runs on the
// GUI thread; every change that frees or replaces a drive image, the tape or the
// cartridge block, or resets the machine, runs between two frames of the emulator
// thread (CPC::RunBetweenFrames), so the machine never sees a half-made change.
//
// Failures: the operation returns false and leaves its reason, ready to show, in
// lastError. Every operation that can fail clears lastError when it starts, so it is
// empty after a success. The paths always match what the drives, the tape and the
// cartridge hold after each call.
class MediaController : public QObject {
    Q_OBJECT
public:
    explicit MediaController(QObject* parent = nullptr);

    QString diskAPath;
    QString diskBPath;
    QString tapePath;
    QString cartridgePath;
    QString lastError;

    // Emits mediaChanged with the bare file name of path, or "<Empty>".
    void notify(MediaSlot slot, const QString& path);

    // The disc or cartridge in the slot came from a file that the user may not
    // write: it is write-protected and never written back. Known when mediaChanged
    // for the insert arrives.
    bool IsReadOnly(MediaSlot slot) const;
    // Why, for the user ("the file is read-only", ...); empty when it is not.
    QString ReadOnlyReason(MediaSlot slot) const;
    // The read-only disc or cartridge in the slot was changed anyway (debugger,
    // assembler): the changes stay in memory only and go when it is taken out.
    bool HasUnsavableChanges(MediaSlot slot) const;

    // The image in the drive is written back first when it was changed. A failed
    // write-back keeps it in the drive (path and chip unchanged), as does a file that
    // already sits in the other drive. Any other rejected file leaves the drive
    // empty and shows "<Empty>".
    bool LoadDiskA(const QString& path);
    bool LoadDiskB(const QString& path);
    // Writes a changed image back, then empties the drive. False (image, path and
    // chip kept) when the write-back failed; an empty drive is left alone (true, no
    // signal).
    bool EjectDiskA();
    bool EjectDiskB();
    // Writes every changed disc back (as at exit); false with one line per disc
    // that could not be written, each still marked changed.
    bool SaveDiscsIfDirty();
    // Puts a new image (size bytes at image) over drive A's own file and into drive
    // A. The old disc's changes are written back first, and the exchange runs
    // between two frames, so nothing the machine does comes between. If a step
    // fails the old disc stays in drive A; *imageNotWritten is set when it was the
    // new image that could not be written (the file is then as it was).
    bool ReplaceDiskAFile(const QString& path, const void* image, size_t size, bool* imageNotWritten);

    // A name not ending in .cdt or .wav changes nothing. Otherwise the old tape goes;
    // a file that cannot be read or is not a tape image leaves no tape, clears
    // tapePath and shows "<Empty>".
    bool LoadTape(const QString& path);
    void EjectTape();

    // Writes a changed cartridge back to its file, reads the new one and resets the
    // machine into it. If the write-back fails or the new file cannot be read,
    // nothing changes.
    bool LoadCartridge(const QString& path);
    // Writes the cartridge to cartridgePath when it is inserted and changed; in the
    // form of its file (RIFF, or raw at its own length). False keeps it marked changed.
    bool SaveCartridgeIfDirty();

signals:
    void mediaChanged(MediaSlot slot, const QString& displayText);

private:
    bool LoadDisk(int unit, MediaSlot slot, QString* slotPath, const QString& path);
    bool EjectDisk(int unit, MediaSlot slot, QString* slotPath);
    // The path and the chip after a disc change that did (ok) or did not happen.
    bool FinishDiskChange(MediaSlot slot, QString* slotPath, const QString& path, bool ok, bool stillInserted,
                          const std::string& error);
};
