#pragma once
#include "types.h"

namespace CPC {

// An I/O write reaches every device whose select line is low (gate array A15, CRTC
// A14, upper-ROM select A13, PPI A11, floppy controller A10 with A7), in that order;
// a read is answered by the first of CRTC, PPI and floppy controller, else 0.
void PortWrite(u16 port, u8 value);
u8 PortRead(u16 port);

// Test fixtures may take the I/O bus over (null: the CPC's devices answer).
extern u8 (*ioReadOverride)(u16 port);
extern void (*ioWriteOverride)(u16 port, u8 value);

}  // namespace CPC
