#pragma once
#include <atomic>
#include <string>

#include "dsk.h"
#include "floppy_sector.h"
#include "types.h"

// One drive slot of the floppy controller with the disc image it holds.
struct FloppyDrive {
    u8 inserted = 0;
    u8* fileData = nullptr;  // the whole image file, owned
    u64 fileSize = 0;
    std::string path;        // where the image came from and goes back to
    std::atomic<u8> dirty{0};
    std::atomic<u8> writeProtected{0};  // set by the GUI; belongs to the slot, kept across insert and eject
    // The image's write-back cannot succeed (the file is read-only, or its folder
    // takes no new files): it went in write-protected, stays so and is never
    // written back. readOnlyReason says why, for the user.
    u8 readOnly = 0;
    std::string readOnlyReason;
    // writeProtected was raised for the read-only file and goes down with it.
    u8 protectedForFile = 0;
    // The last write-back failed and was reported; the exit does not try these
    // changes again. Cleared by a new change, a successful write-back and an eject.
    std::atomic<u8> writeBackFailed{0};
    DSK dsk;
    // Changes with every insert and eject, so a command that was using the old
    // image can tell that its pointers are gone.
    std::atomic<u32> generation{0};

    FloppyDrive() = default;
    FloppyDrive(const FloppyDrive&) = delete;
    FloppyDrive& operator=(const FloppyDrive&) = delete;
    ~FloppyDrive();

    // Writes the image in the drive back if it is dirty, then loads the file at
    // path. If the write-back fails, the old image stays in the drive (still dirty)
    // and false is returned with the reason. Otherwise the old image is dropped,
    // and a file that is rejected leaves the drive empty. An image whose write-back
    // cannot succeed (see WriteBackObstacle) goes in read-only and write-protected.
    bool InsertDSK(const char* path, std::string* error = nullptr);
    // Takes an image from memory (the drive copies it); path is the write-back
    // target. Same rules as InsertDSK.
    bool InsertImage(const u8* bytes, u64 size, std::string imagePath, std::string* error = nullptr);
    // Writes the image back to its file when it is dirty. Dirty clears only after
    // the file was replaced; on failure the file is unchanged and false is returned.
    // A read-only image is never written (true, still dirty).
    bool SaveIfDirty(std::string* error = nullptr);
    // Writes a dirty image back, then empties the drive. A failed write-back keeps
    // the image in the drive and returns false. An empty drive is left alone.
    bool Eject(std::string* error = nullptr);

    SectorInfo GetSectorInfo(u8 track, u8 side, u8 R) const;
    // Data of the first sector (in physical order, at most 64) whose ID is R, with
    // its size 128 << (N AND 7) in *size (less when the image ends sooner); null when
    // there is none.
    u8* GetSectorDataById(u8 track, u8 side, u8 R, int* size = nullptr) const;

    // The user's write-protect tab. A read-only image keeps it up: false then.
    bool SetWriteProtected(bool on);
    // Changed, but read-only: the changes go when the image leaves the drive.
    bool HasUnsavableChanges() const { return inserted && readOnly && dirty.load(std::memory_order_acquire); }

    // Every change to the image goes through here.
    void MarkDirty() {
        dirty.store(1, std::memory_order_release);
        writeBackFailed.store(0, std::memory_order_relaxed);
    }

    // SaveIfDirty before the image is to leave the drive, its reason worded so: a
    // failure keeps the image in the drive.
    bool WriteBackForChange(std::string* error);

private:
    void Drop();
};
