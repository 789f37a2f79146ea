/*
 * Runs a floppy disc controller as a state machine driven by port accesses and by
 * ProcessExecution. WriteData collects the command bytes, StartCommand enters the execution phase,
 * and ProcessExecution then either ends the command or opens a transfer. ReadData and WriteData
 * move the transfer's bytes one at a time; the last byte of a sector leads back to execution for
 * the next sector or on to the result phase. Reading the last result byte returns to the command
 * phase. The registers C, H, R and N are shared by all these steps and change during a command, so
 * values needed later are saved first.
 */
#include "fdc.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// These are the low five bits of the first command byte. A code outside the list still runs, and
// ends with one result byte: code 1 gives 0x81.
enum : u8 {
    kReadTrack = 2,
    kSpecify = 3,
    kSenseDrive = 4,
    kWriteData = 5,
    kReadData = 6,
    kRecalibrate = 7,
    kSenseInterrupt = 8,
    kWriteDeleted = 9,
    kReadID = 10,
    kReadDeleted = 12,
    kFormat = 13,
    kSeek = 15,
    kScanEqual = 17,
    kScanLowOrEqual = 25,
    kScanHighOrEqual = 29,
};

// Indices into the status parts.
enum { kND = 3, kNW = 4, kMA = 5 };
// Each part stores its bit's full weight, for example 8 in kSH and 4 in kSN, so that adding the
// parts gives the register.
enum { kCM = 0, kSH = 3, kSN = 4 };

bool IsScan(u8 command) { return command == kScanEqual || command == kScanLowOrEqual || command == kScanHighOrEqual; }

// Commands that hold pointers into the image while they run.
bool UsesImage(u8 command) {
    switch (command) {
        case kReadTrack: case kWriteData: case kReadData: case kWriteDeleted: case kReadID:
        case kReadDeleted: case kFormat: case kScanEqual: case kScanLowOrEqual: case kScanHighOrEqual:
            return true;
        default:
            return false;
    }
}

// Compares device and inode, so two spellings of a path or two links to one file count as the
// same. A path that cannot be examined matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

FDC::~FDC() {
    // The last chance for changes nobody wrote back; a failure already reported
    // (on eject, or by the program's own write-back at exit) is not tried again.
    std::string all;
    for (int u = 3; u >= 0; --u) {
        if (drive[u].writeBackFailed.load()) continue;
        std::string why;
        if (!drive[u].SaveIfDirty(&why)) all += (all.empty() ? "" : "\n") + why;
    }
    if (!all.empty()) std::fprintf(stderr, "velmora: %s\n", all.c_str());
}

// The parts hold their bits already in place: an abnormal end (0x40) with drive 1 not ready (0x08)
// on head 1 gives 0x40 + 0x08 + 4 + 1 = 0x4D.
u8 FDC::GetStatusReg0() const { return u8(st0IC + st0SE + st0EC + st0NR + 4 * headSelect + unit); }

u8 FDC::GetStatusReg1() const {
    u8 sum = 0;
    for (u8 p : st1Parts) sum = u8(sum + p);
    return sum;
}

u8 FDC::GetStatusReg2() const {
    u8 sum = 0;
    for (u8 p : st2Parts) sum = u8(sum + p);
    return sum;
}

void FDC::Reset() {
    SetPhase(FDCPhase::Command);
    paramState = 0;
    command = 0;
    resultCount = 0;
    resultIndex = 0;
    RQM = 1;
    DIO = 0;
    EXM = 0;
    CB = 0;
    std::memset(driveBusy, 0, sizeof driveBusy);
    dataBuffer = nullptr;
    dataPos = dataLength = 0;
    formatIdCount = 0;
    controlMarkEnd = 0;
    stepTimer = 0;
    stepCount.exchange(0);
    // One pending interrupt for each drive: with no seek or other command in between, four
    // sense-interrupt commands report the 0xC0 set below in their top bits, and the fifth reports
    // 0x80.
    pendingInterrupts = 4;
    st0IC = 0xC0;
    st0SE = st0EC = st0NR = 0;
    std::memset(st1Parts, 0, sizeof st1Parts);
    std::memset(st2Parts, 0, sizeof st2Parts);
}

// A read transfer on drive 0 shows 128 + 64 + 32 + 16 + 1 = 0xF1. In the result phase EXM and the
// drive bit are gone, which leaves 0xD0.
u8 FDC::ReadStatus() {
    return u8(128 * RQM + 64 * DIO + 32 * EXM + 16 * CB + 8 * driveBusy[3] + 4 * driveBusy[2] + 2 * driveBusy[1] +
              driveBusy[0]);
}

void FDC::WriteMotor(u8 value) { motor.store(value ? 1 : 0, std::memory_order_relaxed); }

// The atomic phase and the plain executing flag must agree, so phase changes go through here.
void FDC::SetPhase(int p) {
    phase.store(p, std::memory_order_relaxed);
    executing = p == FDCPhase::Execution;
}

// Entered once for each sector of a longer transfer, not just once for a command. It therefore
// clears ST1 and ST2 and looks at the drive's readiness afresh each time, while RQM 0 makes the
// program wait.
void FDC::GoToExecutionState() {
    std::memset(st1Parts, 0, sizeof st1Parts);
    std::memset(st2Parts, 0, sizeof st2Parts);
    RQM = 0;
    driveBusy[unit] = 1;
    st0NR = drive[unit].inserted ? 0 : 0x08;
    EXM = 1;
    CB = 1;
    if (command == kRecalibrate || command == kSeek) stepTimer = 0;
    SetPhase(FDCPhase::Execution);
}

// DIO is 0 when bytes go from the program to the controller. Scans belong there too, as the
// program supplies the bytes to compare; WriteData ignores transfer bytes while DIO is 1.
void FDC::GoToTransferState() {
    RQM = 1;
    DIO = (command == kWriteData || command == kWriteDeleted || command == kFormat || IsScan(command)) ? 0 : 1;
    SetPhase(FDCPhase::Transfer);
}

void FDC::StartCommand() {
    paramState = 0;
    // Taken once for each command and not in GoToExecutionState, so that a disc change between two
    // sectors is still noticed by DriveChanged.
    commandGeneration = drive[unit].generation.load(std::memory_order_relaxed);
    GoToExecutionState();
}

// CB stays set until the last result byte has been read; EndResultPhase clears it through
// EndWithoutResults.
void FDC::EndWithResults(int count) {
    resultCount = u8(count);
    resultIndex = 0;
    EXM = 0;
    RQM = 1;
    DIO = 1;
    driveBusy[unit] = 0;
    SetPhase(FDCPhase::Result);
}

void FDC::EndWithoutResults() {
    RQM = 1;
    DIO = 0;
    EXM = 0;
    CB = 0;
    driveBusy[unit] = 0;
    resultIndex = 0;
    resultCount = 0;
    SetPhase(FDCPhase::Command);
    paramState = 0;
}

void FDC::EndResultPhase() {
    // The seek-end bit is reported once: after the sense-interrupt results have been read it must
    // not show in a later ST0.
    if (command == kSenseInterrupt) st0SE = 0;
    EndWithoutResults();
}

// Copies the status as it is now, so the status parts must be set before the call. Changes to the
// registers afterwards do not reach the results.
void FDC::SetStandardResults(u8 c, u8 h, u8 r, u8 n) {
    result[0] = GetStatusReg0();
    result[1] = GetStatusReg1();
    result[2] = GetStatusReg2();
    result[3] = c;
    result[4] = h;
    result[5] = r;
    result[6] = n;
}

bool FDC::DriveChanged() const {
    return drive[unit].generation.load(std::memory_order_relaxed) != commandGeneration;
}

// The buffer pointer may belong to an image that has been replaced, so it is dropped before the
// command ends with its results.
void FDC::AbortNotReady() {
    dataBuffer = nullptr;
    dataPos = dataLength = 0;
    controlMarkEnd = 0;
    st0NR = 0x08;
    st0IC = 0x40;
    SetStandardResults(C, H, R, N);
    EndWithResults(7);
}

void FDC::SetupTransfer(const SectorInfo& s, u8* buffer) {
    // Keep the transfer inside the image, whatever size the ID claims.
    u64 room = drive[unit].dsk.BytesFrom(buffer);
    // Worked out in 64 bits because a size code of 31 gives 128 << 31, which an int cannot hold;
    // the cut to the room comes before the narrowing. N = 2 gives 512 bytes.
    u64 length = u64(128) << (s.N & 0x1F);
    if (length > room) length = room;
    dataBuffer = buffer;
    dataLength = int(length);
    dataPos = 0;
}

// Makes one step of the current command. A seek between cylinders and a skipped sector leave the
// phase at Execution, so they carry on at the next call; the other paths end the command or start
// a transfer.
void FDC::ProcessExecution() {
    if (UsesImage(command) && DriveChanged()) {
        AbortNotReady();
        return;
    }
    switch (command) {
        case kReadData: case kReadDeleted: ExecuteReadData(); break;
        case kReadTrack: ExecuteReadTrack(); break;
        case kWriteData: case kWriteDeleted: ExecuteWriteData(); break;
        case kScanEqual: case kScanLowOrEqual: case kScanHighOrEqual: ExecuteScan(); break;
        case kFormat: ExecuteFormat(); break;
        case kReadID: ExecuteReadID(); break;
        case kSenseDrive: ExecuteSenseDrive(); break;
        case kRecalibrate: case kSeek: ExecuteSeek(); break;
        case kSenseInterrupt: ExecuteSenseInterrupt(); break;
        case kSpecify: EndWithoutResults(); break;
        default:
            st0IC = 0x80;
            result[0] = u8(command | 0x80);
            EndWithResults(1);
            break;
    }
}

// A look-up result the controller may transfer: present, with data inside the image.
static bool Found(const SectorInfo& s, const FloppyDrive& d) {
    return s.R < 254 && s.copies > 0 && s.data[0] && d.dsk.BytesFrom(s.data[0]) > 0;
}

// The sector R of the current track for a read, write or scan. When it is absent the
// command ends: "no data", or "missing address mark" on a track without sectors.
bool FDC::FindSector(SectorInfo& s) {
    // Kept apart from C because C takes the cylinder from the sector's ID once the transfer is set
    // up, while the end of a write must find the same physical track again.
    writeTrack = C;
    writeSide = headSelect;
    FloppyDrive& d = drive[unit];
    s = d.GetSectorInfo(C, headSelect, R);
    sector = s;
    if (Found(s, d)) return true;
    if (s.R == 254) {
        st0EC = 0;
        st1Parts[kMA] = 1;
    } else {
        st0EC = 0x10;
    }
    st0IC = 0x40;
    SetStandardResults(C, H, R, N);
    EndWithResults(7);
    return false;
}

// Reads and scans return the sector's stored copies in turn; the results carry the
// IDs the command asked for.
void FDC::TransferNextCopy(const SectorInfo& s, u8 rc, u8 rh, u8 rr, u8 rn) {
    N = s.N;
    // copyCounter runs on across commands, so repeated reads of a sector with several copies
    // return different data: with 3 copies, counter 4 selects copy 4 % 3 = 1. FindSector has
    // already refused a sector with no copies, which would divide by zero here.
    SetupTransfer(s, s.data[copyCounter % s.copies]);
    ++copyCounter;
    C = s.C;
    H = s.H;
    SetStandardResults(rc, rh, rr, rn);
    // ST1 and ST2 stored in the image replace the live ones, so this has to follow
    // SetStandardResults.
    result[1] = s.ST1;
    result[2] = s.ST2;
}

void FDC::ExecuteReadData() {
    st0SE = 0;
    SectorInfo s;
    if (!FindSector(s)) return;
    // Saved now because TransferNextCopy overwrites C, H and N with the sector's own ID.
    u8 rc = C, rh = H, rr = R, rn = N;
    bool deleted = (s.ST2 & 0x40) != 0;
    // True for a normal sector under read data and for a deleted one under read deleted data.
    bool kindMatches = deleted == (command == kReadDeleted);
    if (kindMatches) {
        controlMarkEnd = 0;
        st0IC = 0;
    } else if (SK) {
        if (R < EOT) {
            ++R;  // the step runs again at the next T-state
        } else {
            st1Parts[kND] = 4;
            st0IC = 0x40;
            SetStandardResults(rc, rh, rr, rn);
            EndWithResults(7);
        }
        return;
    } else {
        // Without SK, a sector of the other kind is still transferred, but TransferRead stops the
        // command after it even when R has not reached EOT.
        controlMarkEnd = 1;
        st0IC = 0x40;
        st2Parts[kCM] = 0x40;
    }
    st0EC = 0;
    TransferNextCopy(s, rc, rh, rr, rn);
    result[2] = u8(kindMatches ? s.ST2 : s.ST2 | 0x40);
    GoToTransferState();
}

void FDC::ExecuteReadTrack() {
    st0SE = 0;
    writeTrack = C;
    writeSide = headSelect;
    if (st0NR) {
        st0IC = 0x40;
        st0EC = 0x10;
        SetStandardResults(C, H, R, N);
        EndWithResults(7);
        return;
    }
    FloppyDrive& d = drive[unit];
    // Goes by position on the track, not by R, so sectors come in the order in which the image
    // lists them.
    SectorInfo s = d.dsk.GetPhysicalSectorInfo(C, headSelect, readTrackIndex);
    if (s.R < 254 && d.dsk.BytesFrom(s.data[0]) > 0) {
        // The IDs are expected to count up from R: with R = 0xC1 the third sector should be 0xC3.
        // A difference does not stop the transfer; it is remembered and reported after the last
        // sector.
        if (s.C != C || s.H != H || s.R != u8(R + readTrackCount) || s.N != N) readTrackMismatch = 1;
        st0IC = st0SE = st0EC = 0;
        sector = s;
        SetupTransfer(s, s.data[0]);
        GoToTransferState();
        return;
    }
    st0IC = 0x40;
    st1Parts[kMA] = 1;
    SetStandardResults(C, H, R, N);
    EndWithResults(7);
}

void FDC::ExecuteWriteData() {
    st0SE = 0;
    FloppyDrive& d = drive[unit];
    if (d.writeProtected) {
        st0IC = 0x40;
        st1Parts[kNW] = 2;
        SetStandardResults(C, H, R, N);
        EndWithResults(7);
        return;
    }
    SectorInfo s;
    if (!FindSector(s)) return;
    u8 rc = C, rh = H, rr = R, rn = N;
    st0IC = 0;
    st0EC = 0;
    // Writes go to the first copy, unlike reads, which take the copies in turn.
    SetupTransfer(s, s.data[0]);
    const u64 room = d.dsk.SectorRoom(writeTrack, writeSide, s.entry, s.data[0]);
    // The program must send the full dataLength, but only dataRoom bytes are kept. A sector that
    // claims 8192 bytes and has 6144 stored takes all 8192 and drops the last 2048, provided the
    // image runs on that far.
    dataRoom = room < u64(dataLength) ? int(room) : dataLength;
    N = s.N;
    C = s.C;
    H = s.H;
    SetStandardResults(rc, rh, rr, rn);
    result[1] = s.ST1;
    result[2] = s.ST2;
    GoToTransferState();
}

void FDC::ExecuteScan() {
    st0SE = 0;
    SectorInfo s;
    if (!FindSector(s)) return;
    u8 rc = C, rh = H, rr = R, rn = N;
    st0IC = 0;
    st0EC = 0;
    // Assumed true for each new sector and cleared by the first byte that fails the comparison.
    scanSatisfied = 1;
    TransferNextCopy(s, rc, rh, rr, rn);
    GoToTransferState();
}

void FDC::ExecuteFormat() {
    FloppyDrive& d = drive[unit];
    if (st0NR || d.writeProtected) {
        if (d.writeProtected) st1Parts[kNW] = 2;
        st0IC = 0x40;
        SetStandardResults(C, headSelect, 0, N);
        EndWithResults(7);
        return;
    }
    st0IC = 0;
    formatIdCount = 0;
    // Formatting receives sector IDs, not sector data, so no buffer is set; a read during this
    // transfer finds none and returns 0.
    dataBuffer = nullptr;
    dataPos = dataLength = 0;
    GoToTransferState();
}

// Rewrites the track block in place, since the image cannot grow here. When the checks fail the
// image stays untouched, and the command still goes through its seven result bytes.
void FDC::FinishFormat() {
    FloppyDrive& d = drive[unit];
    DSK& k = d.dsk;
    // The entries start at 0x18 and take 8 bytes each, so 29 of them end exactly at 256, where the
    // sector data begin.
    if (d.inserted && C < k.tracks && headSelect < k.sides && SC > 0 && SC < 30) {
        u64 offset = 0, length = 0;
        // Nine sectors with N = 2 need 9 * 512 + 256 = 4864 bytes, which a block of that length
        // just holds.
        u64 n = u64(128) << (N & 0x1F);
        bool stored = k.BlockPlace(headSelect + k.sides * C, &offset, &length);
        // The whole block must lie in the image and hold every new sector.
        if (stored && offset <= k.size && length <= k.size - offset && length >= SC * n + 256) {
            u8* block = k.data + offset;
            std::memset(block, 0, length);
            std::memcpy(block, "Track-Info\r\n", 12);
            block[0x10] = C;
            block[0x11] = headSelect;
            block[0x14] = N;
            block[0x15] = SC;
            block[0x16] = 0x4E;
            block[0x17] = D;
            DSK::SideList& list = k.sectors[C][headSelect];
            // The old cells describe sectors that the fill above has wiped, and without clearing
            // them the new sectors would be added as further copies.
            list.clear();
            for (int i = 0; i < SC; ++i) {
                u8* entry = block + 0x18 + 8 * i;
                std::memcpy(entry, formatIds + 4 * i, 4);
                // An extended image stores each sector's length, low byte first: 512 becomes 0, 2.
                // Later look-ups add up these lengths to find the data.
                if (k.extended) {
                    entry[6] = u8(n);
                    entry[7] = u8(n >> 8);
                }
                u8* sectorData = block + 0x100 + n * u64(i);
                std::memset(sectorData, D, n);
                k.AddSector(C, headSelect, DSK::SlotOf(entry[2]), entry, sectorData);
            }
            d.MarkDirty();
        }
    }
    st0IC = 0;
    SetStandardResults(C, headSelect, 0, N);
    EndWithResults(7);
}

void FDC::ExecuteReadID() {
    FloppyDrive& d = drive[unit];
    u8 t = C, side = H;
    SectorInfo s;
    s.C = t;
    s.H = side;
    s.R = 255;
    st0IC = 0x40;
    if (d.inserted && t < d.dsk.sectors.size() && side < d.dsk.sectors[t].size()) {
        const DSK::SideList& list = d.dsk.sectors[t][side];
        // Answers from slot 0, which holds a sector whose R has 1 in its low six bits, such as
        // 0x41 or 0xC1. With that slot empty the result keeps R = 255 and the abnormal end set
        // above.
        if (!list.empty() && list[0]) {
            u8 first = list[0]->R;
            s = d.GetSectorInfo(t, side, first);
            st0IC = (first == 0 || first == 255 || st0NR) ? 0x40 : 0;
        }
    }
    SetStandardResults(s.C, s.H, s.R, s.N);
    EndWithResults(7);
}

void FDC::ExecuteSenseDrive() {
    const FloppyDrive& d = drive[unit];
    // A two-sided, writable disc in drive 0 with head 0 and C at 0 gives 0x08 + 0x10 + 0x20 =
    // 0x38.
    result[0] = u8(unit + 4 * (H & 1) + (d.inserted && d.dsk.sides > 1 ? 0x08 : 0) + (C == 0 ? 0x10 : 0) +
                   (d.inserted ? 0x20 : 0) + (d.writeProtected ? 0x40 : 0));
    EndWithResults(1);
}

// A seek has no result phase; the program learns of its end from sense interrupt, which uses up
// one pending interrupt. The count stops at 255 because wrapping to 0 would lose them all.
void FDC::FinishSeek() {
    st0IC = 0;
    st0SE = 0x20;
    st0EC = 0;
    if (pendingInterrupts < 255) ++pendingInterrupts;
    EndWithoutResults();
}

// Moves C towards the target one cylinder at a time, waiting on stepTimer before each step. From C
// = 5 to NCN = 2 that is three steps. C serves both as head position and as the cylinder parameter
// of other commands, so those move it too.
void FDC::ExecuteSeek() {
    u8 target = command == kRecalibrate ? 0 : NCN;
    if (st0NR) {
        st0IC = 0x40;
        st0SE = 0x20;
        st0EC = 0x10;
        if (pendingInterrupts < 255) ++pendingInterrupts;
        EndWithoutResults();
        return;
    }
    // Already there: the command ends at once, without a step being counted.
    if (C == target) {
        FinishSeek();
        return;
    }
    if (stepTimer < kStepTStates) {
        ++stepTimer;
        return;
    }
    stepTimer = 0;
    C = C < target ? u8(C + 1) : u8(C - 1);
    stepCount.fetch_add(1);
    if (C == target) FinishSeek();
}

void FDC::ExecuteSenseInterrupt() {
    // With nothing pending the command answers as an invalid one, 0x80 in the top bits of ST0.
    if (pendingInterrupts == 0)
        st0IC = 0x80;
    else
        --pendingInterrupts;
    result[0] = GetStatusReg0();
    result[1] = C;
    EndWithResults(2);
}

u8 FDC::ReadData() {
    int p = phase.load(std::memory_order_relaxed);
    if (p == FDCPhase::Result) {
        if (resultCount == 0) {
            EndResultPhase();
            return 0;
        }
        // The array has seven bytes, so the index is held at 6 at most. The value is fetched
        // before the increment, because ending the phase resets the index.
        u8 value = result[resultIndex < 7 ? resultIndex : 6];
        if (++resultIndex >= resultCount) EndResultPhase();
        return value;
    }
    if (p == FDCPhase::Transfer) {
        // Stays 0 when TransferRead has no byte to give or aborts the command.
        u8 value = 0;
        TransferRead(&value);
        return value;
    }
    return 0;
}

void FDC::TransferRead(u8* value) {
    if (UsesImage(command) && DriveChanged()) {
        AbortNotReady();
        return;
    }
    // Format has no sector buffer: nothing to read, nothing advances.
    if (!dataBuffer || dataPos >= dataLength) return;
    *value = dataBuffer[dataPos++];
    // From here on the sector is finished, and the command decides between another sector and its
    // results.
    if (dataPos < dataLength) return;

    if (command == kReadTrack) {
        ++readTrackIndex;
        ++readTrackCount;
        // For this command EOT is a number of sectors, not a last sector ID: R = 0xC1 with EOT = 9
        // reads nine and reports R as 0xCA.
        if (readTrackCount < EOT) {
            GoToExecutionState();
            return;
        }
        st0IC = u8(0x40 * readTrackMismatch);
        st1Parts[kND] = readTrackMismatch ? 4 : 0;
        SetStandardResults(C, H, u8(R + readTrackCount), N);
        EndWithResults(7);
        return;
    }
    if (controlMarkEnd) {
        controlMarkEnd = 0;
        EndWithResults(7);
    } else if (R != EOT) {
        ++R;
        GoToExecutionState();
    } else {
        // Changes the register only; the results were filled in when the transfer was set up and
        // still carry the R that was asked for.
        R = 1;
        EndWithResults(7);
    }
}

void FDC::TransferWrite(u8 value) {
    if (UsesImage(command) && DriveChanged()) {
        AbortNotReady();
        return;
    }
    FloppyDrive& d = drive[unit];
    if (command == kFormat) {
        // Four ID bytes arrive for each sector, so SC = 9 ends the transfer after 36 bytes. The
        // second test keeps the count from running past 256 bytes when SC is large.
        if (formatIdCount < 4 * SC && formatIdCount <= 255) formatIds[formatIdCount++] = value;
        if (SC != 0 && formatIdCount == 4 * SC) FinishFormat();
        return;
    }
    if (!dataBuffer || dataPos >= dataLength) return;

    if (IsScan(command)) {
        // A 0xFF from the program matches whatever the disc holds.
        if (value != 0xFF) {
            u8 s = dataBuffer[dataPos];
            bool fail = command == kScanEqual ? value != s : command == kScanLowOrEqual ? s < value : value < s;
            if (fail) scanSatisfied = 0;
        }
        if (++dataPos < dataLength) return;
        if (scanSatisfied) {
            st2Parts[kSH] = 8;
        } else if (R < EOT) {
            // A step of 0 counts as 1; otherwise the scan would stay on the same sector. Only a
            // failed sector leads on to the next, a satisfied one ends the command.
            R = u8(R + (STP ? STP : 1));
            GoToExecutionState();
            return;
        } else {
            st2Parts[kSN] = 4;
        }
        SetStandardResults(C, H, R, N);
        EndWithResults(7);
        return;
    }

    if (command != kWriteData && command != kWriteDeleted) return;
    // Past the sector's room lie the next sector or track: the byte is taken, not kept.
    if (dataPos < dataRoom) dataBuffer[dataPos] = value;
    // Advances for dropped bytes too, or a sector with less room than its claimed size would never
    // complete.
    ++dataPos;
    if (dataPos < dataLength) return;
    if (d.inserted) {
        if (SectorInfo* s = d.dsk.FindSector(writeTrack, writeSide, R)) {
            // The write decides the sector's kind: bit 0x40 is set for deleted data and cleared
            // for normal data. Both the index and the entry in the image get the new value, so
            // later reads and the saved file agree.
            u8 st2 = command == kWriteDeleted ? u8(s->ST2 | 0x40) : u8(s->ST2 & ~0x40);
            s->ST2 = st2;
            if (s->entry) s->entry[5] = st2;
        }
        d.MarkDirty();
    }
    if (R == EOT) {
        R = 1;
        EndWithResults(7);
    } else {
        ++R;
        GoToExecutionState();
    }
}

// Bytes are taken in the transfer and command phases; in the execution and result phases they are
// ignored. paramState names the next parameter expected, and the last parameter of a command calls
// StartCommand.
void FDC::WriteData(u8 d) {
    int p = phase.load(std::memory_order_relaxed);
    if (p == FDCPhase::Transfer) {
        if (DIO == 0) TransferWrite(d);
        return;
    }
    if (p != FDCPhase::Command) return;
    switch (paramState) {
        case 0:
            // 0x46 splits into MT 0, MF 1, SK 0 and command 6, read data.
            MT = (d >> 7) & 1;
            MF = (d >> 6) & 1;
            SK = (d >> 5) & 1;
            command = d & 0x1F;
            switch (command) {
                case 2: case 4: case 5: case 6: case 7: case 9: case 10: case 12: case 13: case 15: case 17:
                case 25: case 29:
                    paramState = 1;
                    break;
                case kSpecify:
                    paramState = 15;
                    break;
                default:
                    // Sense interrupt and unknown codes take no parameters, so they start on this
                    // first byte.
                    StartCommand();
                    break;
            }
            break;
        case 1:
            unit = d & 3;
            headSelect = (d >> 2) & 1;
            switch (command) {
                case kFormat: paramState = 11; break;
                case kSeek: paramState = 10; break;
                case kSenseDrive: case kRecalibrate: case kReadID:
                    // These commands send no H byte of their own, so it comes from the head bit of
                    // the drive byte.
                    H = headSelect;
                    StartCommand();
                    break;
                default: paramState = 2; break;
            }
            break;
        // The state numbers do not run in order: the path is 2, 4, 3, 5, 6, 7 for C, H, R, N, EOT
        // and GPL, then 9 for a scan's STP or 8 for DTL.
        case 2: C = d; paramState = 4; break;
        case 4: H = d; paramState = 3; break;
        case 3: R = d; paramState = 5; break;
        case 5: N = d; paramState = 6; break;
        case 6: EOT = d; paramState = 7; break;
        case 7: GPL = d; paramState = IsScan(command) ? 9 : 8; break;
        case 8:
            DTL = d;
            // Cleared here and not in the execution step, which runs again for each sector and
            // would restart the track every time.
            if (command == kReadTrack) readTrackIndex = readTrackCount = readTrackMismatch = 0;
            StartCommand();
            break;
        case 9: STP = d; StartCommand(); break;
        case 10: NCN = d; StartCommand(); break;
        case 11: N = d; paramState = 12; break;
        case 12: SC = d; paramState = 13; break;
        case 13: GPL = d; paramState = 14; break;
        case 14: D = d; StartCommand(); break;
        case 15: HUT = d & 0x0F; SRT = d >> 4; paramState = 16; break;
        case 16: ND = d & 1; HLT = d >> 1; StartCommand(); break;
        default: paramState = 0; break;
    }
}

bool FDC::InsertDisc(int unitNumber, const char* path, std::string* error) {
    if (unitNumber < 0 || unitNumber > 3) {
        if (error) *error = "there is no drive " + std::to_string(unitNumber);
        return false;
    }
    std::string name = path ? path : "";
    for (int u = 0; u < 4; ++u) {
        if (u == unitNumber || !drive[u].inserted) continue;
        // Each drive works on its own buffer, so two drives on one file would overwrite each
        // other's changes when saved. The drive being loaded is left out of the test, so its own
        // file can be inserted again.
        if (!name.empty() && SameFile(name, drive[u].path)) {
            if (error) *error = name + " is already in drive " + char('A' + u) + "; one file cannot be in two drives";
            return false;
        }
    }
    return drive[unitNumber].InsertDSK(name.c_str(), error);
}

bool FDC::EjectDisc(int unitNumber, std::string* error) {
    if (unitNumber < 0 || unitNumber > 3) {
        if (error) *error = "there is no drive " + std::to_string(unitNumber);
        return false;
    }
    return drive[unitNumber].Eject(error);
}

// A failure does not stop the loop: the other drives are still saved, and the reasons are joined
// one to a line.
bool FDC::SaveDirtyDiscs(std::string* error) {
    std::string all;
    for (int u = 3; u >= 0; --u) {
        std::string why;
        if (!drive[u].SaveIfDirty(&why)) all += (all.empty() ? "" : "\n") + why;
    }
    if (all.empty()) return true;
    if (error) *error = all;
    return false;
}
