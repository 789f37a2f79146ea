#pragma once
#include "types.h"

// The AY-3-8912 sound generator record (CPC::psg).
struct PSG {
    static constexpr int kMaxSamples = 1500;
    u8 channelLevel[3] = {};
    u8 samples[kMaxSamples] = {};
    int sampleCount = 0;
    u8 dataLatch = 0;
    u8 readValue = 0;
    u8 selectedRegister = 0;
    u8 BC1 = 0, BDIR = 0;
    u8 registers[16] = {};
    u16 toneCounter[3] = {};
    u8 toneDivider[3] = {};
    u8 toneOutput[3] = {};
    u16 tonePeriod[3] = {};
    u8 toneEnabled[3] = {};
    u8 noiseEnabled[3] = {};
    u8 volume[3] = {};
    u8 envelopeLevel = 0;
    u8 envelopeDirection = 0;
    u8 envelopeShape = 0;
    u16 envelopePeriod = 0;
    u32 envelopeCounter = 0;
    u8 envelopeRunning = 0;
    u32 noiseCounter = 0;
    u8 noiseOutput = 0;
    u32 noiseLFSR = 1;

    void Reset();
};
