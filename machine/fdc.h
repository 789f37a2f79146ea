#pragma once
#include <atomic>
#include <string>

#include "floppy.h"
#include "floppy_sector.h"
#include "types.h"

// The values of FDC::phase (scoped, as plain ints).
struct FDCPhase {
    enum : int { Command = 0, Execution = 1, Transfer = 2, Result = 3 };
};

// The uPD765 floppy controller record (CPC::fdc) with its four drive slots.
struct FDC {
    std::atomic<int> phase{FDCPhase::Command};  // read by the GUI for the drive LED
    int paramState = 0;
    u8 command = 0;
    u8 headSelect = 0;
    u8 unit = 0;
    u8 C = 0;
    u8 H = 0, R = 0, N = 0;
    u8 EOT = 0;
    u8 GPL = 0, DTL = 0;
    u8 STP = 0;
    u8 NCN = 0;
    u8 SC = 0;
    u8 D = 0;
    u8 SRT = 0, HUT = 0, HLT = 0, ND = 0;
    u8 MT = 0, MF = 0, SK = 0;
    FloppyDrive drive[4];
    u8 result[7] = {};
    u8 resultCount = 0, resultIndex = 0;
    u8 RQM = 0, DIO = 0, EXM = 0, CB = 0;
    u8 driveBusy[4] = {};
    SectorInfo sector;
    int dataPos = 0, dataLength = 0;
    u8* dataBuffer = nullptr;  // inside the drive's image, not owned
    // Writes: the bytes of the sector that the image stores (DSK::SectorRoom); the
    // controller takes all dataLength bytes but keeps only these.
    int dataRoom = 0;
    u8 copyCounter = 0;
    int stepTimer = 0;
    u8 formatIds[256] = {};
    int formatIdCount = 0;
    u8 scanSatisfied = 0;
    u8 controlMarkEnd = 0;
    u8 writeTrack = 0, writeSide = 0;
    u8 readTrackIndex = 0, readTrackCount = 0, readTrackMismatch = 0;
    std::atomic<int> stepCount{0};
    u8 pendingInterrupts = 0;
    u8 st0IC = 0, st0SE = 0, st0EC = 0, st0NR = 0;
    u8 st1Parts[6] = {};  // ..., ND 0x04, NW 0x02, MA 0x01
    u8 st2Parts[7] = {};  // CM 0x40, -, -, SH 0x08, SN 0x04, -, -
    std::atomic<u8> motor{0};  // read by the sound thread

    // Set while in the execution phase: the master tick calls ProcessExecution
    // after every T-state then.
    u8 executing = 0;
    // The image generation of the unit when its command started; a different
    // one means the disc was changed under the command.
    u32 commandGeneration = 0;

    static constexpr int kStepTStates = 48000;

    FDC() = default;
    FDC(const FDC&) = delete;
    FDC& operator=(const FDC&) = delete;
    // Writes dirty images back at exit.
    ~FDC();

    void Reset();
    void ProcessExecution();

    // Port operations: main status register, data register, motor latch.
    u8 ReadStatus();
    u8 ReadData();
    void WriteData(u8 value);
    void WriteMotor(u8 value);

    void GoToExecutionState();
    void GoToTransferState();
    u8 GetStatusReg0() const;
    u8 GetStatusReg1() const;
    u8 GetStatusReg2() const;

    // Media changes, plain and synchronous: the caller keeps the emulator thread
    // away while they run. A command in progress on the unit ends "not ready".
    // Inserting refuses a file that already sits in another drive; a failed
    // write-back of the image in the drive keeps it there (see FloppyDrive).
    bool InsertDisc(int unitNumber, const char* path, std::string* error = nullptr);
    bool EjectDisc(int unitNumber, std::string* error = nullptr);
    // Writes every dirty image back (units 3 down to 0); false with the reasons
    // of the failures, one per line.
    bool SaveDirtyDiscs(std::string* error = nullptr);

private:
    void SetPhase(int p);
    void StartCommand();
    void EndWithResults(int count);
    void EndWithoutResults();
    void EndResultPhase();
    void FinishSeek();
    void SetStandardResults(u8 c, u8 h, u8 r, u8 n);
    bool DriveChanged() const;
    void AbortNotReady();
    void SetupTransfer(const SectorInfo& s, u8* buffer);

    bool FindSector(SectorInfo& s);
    void TransferNextCopy(const SectorInfo& s, u8 rc, u8 rh, u8 rr, u8 rn);
    void ExecuteReadData();
    void ExecuteReadTrack();
    void ExecuteWriteData();
    void ExecuteScan();
    void ExecuteFormat();
    void ExecuteReadID();
    void ExecuteSenseDrive();
    void ExecuteSeek();
    void ExecuteSenseInterrupt();

    void TransferRead(u8* value);
    void TransferWrite(u8 value);
    void FinishFormat();
};
