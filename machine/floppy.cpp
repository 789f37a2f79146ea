/*
 * Holds a disc image as one heap copy of its file, answers sector look-ups with pointers into that
 * copy, and writes the whole copy back once it is dirty. InsertDSK reads a file and passes its
 * bytes to InsertImage, which checks, copies and parses them. Both inserts and Eject go through
 * WriteBackForChange before Drop, so a failed save leaves the old image untouched.
 */
#include "floppy.h"

#include <cstring>
#include <vector>

#include "safe_file.h"

namespace {

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

FloppyDrive::~FloppyDrive() { Drop(); }

// Frees the image, so sector pointers handed out earlier dangle from here on; the generation step
// is how their holder can tell.
void FloppyDrive::Drop() {
    dsk.Clear();
    delete[] fileData;
    fileData = nullptr;
    fileSize = 0;
    inserted = 0;
    path.clear();
    dirty.store(0);
    writeBackFailed.store(0);
    readOnly = 0;
    readOnlyReason.clear();
    // A tab that was already up before the insert left protectedForFile at 0 and so survives.
    if (protectedForFile) writeProtected.store(0);
    protectedForFile = 0;
    generation.fetch_add(1);
}

bool FloppyDrive::SaveIfDirty(std::string* error) {
    // The acquire pairs with the release in MarkDirty, so the image bytes changed before the mark
    // are visible to the write below.
    if (!dirty.load(std::memory_order_acquire)) return true;
    // Nowhere to write to: keep the changes marked.
    if (!fileData || path.empty()) return true;
    // The user made the file read-only: its changes stay in memory.
    if (readOnly) return true;
    if (!WriteFileAtomically(path, fileData, size_t(fileSize), error)) {
        writeBackFailed.store(1);
        return false;
    }
    dirty.store(0, std::memory_order_release);
    writeBackFailed.store(0);
    return true;
}

bool FloppyDrive::WriteBackForChange(std::string* error) {
    std::string why;
    if (SaveIfDirty(&why)) return true;
    return Fail(error, "the disc image " + path + " could not be written back, so it stays in the drive: " + why);
}

bool FloppyDrive::Eject(std::string* error) {
    if (!inserted && !fileData) return true;
    if (!WriteBackForChange(error)) return false;
    Drop();
    return true;
}

bool FloppyDrive::InsertDSK(const char* newPath, std::string* error) {
    // Copied before Drop, which clears path, in case newPath points into it.
    std::string name = newPath ? newPath : "";
    if (!WriteBackForChange(error)) return false;
    Drop();
    if (name.empty()) return Fail(error, "no disc image file given");
    std::vector<u8> bytes;
    std::string why;
    if (!ReadWholeFile(name, size_t(DSK::kMaxImageSize), &bytes, &why)) return Fail(error, why);
    return InsertImage(bytes.data(), bytes.size(), name, error);
}

bool FloppyDrive::InsertImage(const u8* bytes, u64 size, std::string imagePath, std::string* error) {
    // Coming from InsertDSK the drive is already empty, so this saves nothing and Drop merely
    // advances generation again.
    if (!WriteBackForChange(error)) return false;
    Drop();
    const std::string& name = imagePath;
    if (size == 0) return Fail(error, name + " is empty");
    if (size < DSK::kHeaderSize) return Fail(error, name + " is too short for a disc image (" + std::to_string(size) + " bytes)");
    if (size > DSK::kMaxImageSize) return Fail(error, name + " is too large for a disc image");
    bool standard = std::memcmp(bytes, "MV - CPC", 8) == 0;
    bool extended = std::memcmp(bytes, "EXTENDED", 8) == 0;
    if (!standard && !extended) return Fail(error, name + " is not a disc image (neither \"MV - CPC\" nor \"EXTENDED\")");

    fileData = new u8[size];
    std::memcpy(fileData, bytes, size);
    fileSize = size;
    dsk.Attach(fileData, fileSize);
    // Low byte first: 0x00 then 0x13 gives 0x1300, 4864 bytes.
    if (standard) dsk.trackSize = u16(fileData[0x32] | fileData[0x33] << 8);
    dsk.ParseSectors(extended);
    path = name;
    // An image without a name has no file to be blocked by, so it stays writable and SaveIfDirty
    // leaves it in memory.
    std::string obstacle = name.empty() ? std::string() : WriteBackObstacle(name);
    if (!obstacle.empty()) {
        readOnly = 1;
        readOnlyReason = std::move(obstacle);
        if (!writeProtected.load()) {
            writeProtected.store(1);
            protectedForFile = 1;
        }
    }
    inserted = 1;
    generation.fetch_add(1);
    return true;
}

bool FloppyDrive::SetWriteProtected(bool on) {
    if (!on && inserted && readOnly) {
        writeProtected.store(1);
        return false;
    }
    writeProtected.store(on ? 1 : 0);
    return true;
}

// Finds the sector through its slot in the parsed lists; a miss returns the requested track and
// side with R = 255, so callers must test R.
SectorInfo FloppyDrive::GetSectorInfo(u8 track, u8 side, u8 R) const {
    if (inserted && track < dsk.sectors.size() && side < dsk.sectors[track].size()) {
        const DSK::SideList& list = dsk.sectors[track][side];
        size_t slot = size_t(DSK::SlotOf(R));
        if (slot < list.size() && list[slot]) return *list[slot];
    }
    SectorInfo s;
    s.C = track;
    s.H = side;
    s.R = 255;
    return s;
}

u8* FloppyDrive::GetSectorDataById(u8 track, u8 side, u8 R, int* size) const {
    if (!inserted) return nullptr;
    for (int n = 0; n < 64; ++n) {
        SectorInfo s = dsk.GetPhysicalSectorInfo(track, side, u8(n));
        if (s.R == 254 || s.R == 255) return nullptr;
        if (s.R == R) {
            // Never hand out more room than the image has after the data.
            u64 room = dsk.BytesFrom(s.data[0]);
            // N = 2 gives 512 bytes, N = 7 gives 16384, and N = 8 wraps to 128. With 300 bytes
            // left in the image, 512 is cut to 300.
            int length = 128 << (s.N & 7);
            if (u64(length) > room) length = int(room);
            if (size) *size = length;
            return s.data[0];
        }
    }
    return nullptr;
}
