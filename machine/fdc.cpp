#include "fdc.h"

void FDC::Reset() {
    stepCount.exchange(0);
    pendingInterrupts = 4;
    st0InterruptCode = 0xC0;
}

void FDC::ProcessExecution() {}
