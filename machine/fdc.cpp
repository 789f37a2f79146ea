#include "fdc.h"

void FDC::Reset() {
    stepCount.exchange(0);
    pendingInterrupts = 4;
    st0InterruptCode = 0xC0;
}

void FDC::ProcessExecution() {}
u8 FDC::ReadStatus() { return 0x80; }
u8 FDC::ReadData() { return 0xFF; }
void FDC::WriteData(u8) {}
void FDC::WriteMotor(u8 value) { motor = value & 1; }
