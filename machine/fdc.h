#pragma once
#include <atomic>

#include "types.h"

// The uPD765 floppy controller record (CPC::fdc).
struct FDC {
    std::atomic<int> stepCount{0};
    int pendingInterrupts = 0;
    u8 st0InterruptCode = 0;
    u8 motor = 0;
    u8 executing = 0;  // in the execution phase: ProcessExecution runs after every T-state

    void Reset();
    void ProcessExecution();

    // Port operations: main status register, data register, motor latch.
    u8 ReadStatus();
    u8 ReadData();
    void WriteData(u8 value);
    void WriteMotor(u8 value);
};
