#pragma once
#include "types.h"

// The 8255 PPI record (CPC::ppi): port A is the sound generator's data bus, port B
// reads the cassette input and VSYNC, port C drives the sound generator's bus
// control, the cassette motor and the keyboard line.
struct PPI {
    u8 control = 0;
    u8 groupAMode = 0;
    u8 groupBMode = 0;
    u8 portCGroupA = 0;
    u8 portCGroupB = 0;
    u8 portCLowerInput = 0;
    u8 portCUpperInput = 0;
    u8 portAInput = 0;
    u8 portBInput = 0;
    u8 portCLower = 0;
    u8 portCUpper = 0;

    void Reset();

    // Port functions 0-3 (A, B, C, control).
    void Write(int function, u8 value);
    u8 Read(int function) const;
    // Applies port C's upper half: sound generator bus control and cassette motor.
    void UpdatePortC_High();

private:
    void WritePortA(u8 value);
    void SetPortCLower(u8 value);
};
