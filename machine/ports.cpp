#include "ports.h"

namespace CPC {

u8 (*ioReadOverride)(u16) = nullptr;
void (*ioWriteOverride)(u16, u8) = nullptr;

void PortWrite(u16 port, u8 value) {
    if (ioWriteOverride) ioWriteOverride(port, value);
}

u8 PortRead(u16 port) {
    if (ioReadOverride) return ioReadOverride(port);
    return 0xFF;
}

}  // namespace CPC
