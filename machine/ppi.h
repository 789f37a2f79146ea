#pragma once
#include "types.h"

// The 8255 PPI record (CPC::ppi).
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
};
