#include "psg.h"

#include <cstring>

void PSG::Reset() {
    std::memset(channelLevel, 0, sizeof channelLevel);
    std::memset(samples, 128, sizeof samples);
    sampleCount = 0;
    dataLatch = readValue = selectedRegister = 0;
    BC1 = 1;
    BDIR = 0;
    std::memset(registers, 0, sizeof registers);
    std::memset(toneCounter, 0, sizeof toneCounter);
    std::memset(toneDivider, 0, sizeof toneDivider);
    std::memset(toneOutput, 0, sizeof toneOutput);
    std::memset(tonePeriod, 0, sizeof tonePeriod);
    std::memset(toneEnabled, 0, sizeof toneEnabled);
    std::memset(noiseEnabled, 0, sizeof noiseEnabled);
    std::memset(volume, 0, sizeof volume);
    envelopeLevel = envelopeDirection = envelopeShape = 0;
    envelopePeriod = 0;
    envelopeCounter = 0;
    envelopeRunning = 0;
    noiseCounter = 0;
    noiseOutput = 0;
    noiseLFSR = 1;
}
