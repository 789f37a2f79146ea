/*
 * Holds the sound generator's level table, its reset state and the decoding of register writes. A
 * write keeps the raw byte in registers for reading back, and also unpacks it into the periods,
 * switches and envelope state that Step works from.
 */
#include "psg.h"

#include <cstring>

// Three channels at 37, the tape's 10 and the midpoint 128 add up to 249, so a mixed sample fits a
// byte.
const u8 PSG::volumes[16] = {0, 0, 0, 1, 2, 4, 6, 8, 10, 13, 16, 20, 24, 28, 32, 37};

void PSG::Reset() {
    std::memset(channelLevel, 0, sizeof channelLevel);
    std::memset(samples, 128, sizeof samples);
    sampleCount = 0;
    dataLatch = readValue = selectedRegister = 0;
    BC1 = 1;
    BDIR = 0;
    std::memset(registers, 0, sizeof registers);
    std::memset(toneCounter, 0, sizeof toneCounter);
    toneDivider = envelopeDivider = 0;
    std::memset(toneOutput, 0, sizeof toneOutput);
    std::memset(tonePeriod, 0, sizeof tonePeriod);
    std::memset(toneEnabled, 0, sizeof toneEnabled);
    std::memset(noiseEnabled, 0, sizeof noiseEnabled);
    std::memset(volume, 0, sizeof volume);
    envelopeVolume = 0;
    envelopeDirection = 0;
    envContinue = envAttack = envHold = envAlternate = 0;
    envelopePeriod = 0;
    envelopeCounter = 0;
    envelopeRunning = 0;
    noiseCounter = 0;
    noiseOutput = 0;
    // Must not be 0: the feedback is an XOR of its own bits, so an empty register would stay empty
    // and the noise silent.
    noiseLFSR = 1;
}

void PSG::ApplyChangeFromData() {
    const u8 r = selectedRegister;
    if (r > 15) return;
    const u8 v = dataLatch;
    registers[r] = v;
    switch (r) {
        case 0: case 1: case 2: case 3: case 4: case 5: {
            int c = r >> 1;
            // The 12-bit period is halved because the output flips twice per cycle and is updated
            // every 16 us. R1 = 1 and R0 = 0x1C give 284, stored as 142: a flip every 2272 us,
            // about 220 Hz.
            tonePeriod[c] = u16((((registers[2 * c + 1] & 0x0F) << 8) | registers[2 * c]) >> 1);
            break;
        }
        case 6: noiseCounter = v & 0x1F; break;
        case 7:
            for (int c = 0; c < 3; ++c) {
                // A 0 bit switches the source on: 0x38 enables the three tones and disables noise
                // on all channels.
                toneEnabled[c] = !(v >> c & 1);
                noiseEnabled[c] = !(v >> (c + 3) & 1);
            }
            break;
        case 8: case 9: case 10: volume[r - 8] = v & 0x1F; break;
        case 11: case 12: envelopePeriod = u16(registers[12] << 8 | registers[11]); break;
        case 13:
            envelopeRunning = 1;
            envContinue = v >> 3 & 1;
            envAttack = v >> 2 & 1;
            envAlternate = v >> 1 & 1;
            envHold = v & 1;
            // Any write to R13 restarts the envelope, even with the same shape; a new period in
            // R11 or R12 alone waits for the next reload of the counter.
            envelopeCounter = envelopePeriod;
            if (envAttack) {
                envelopeVolume = 0;
                envelopeDirection = 0;
            } else {
                envelopeVolume = 15;
                envelopeDirection = 1;
            }
            break;
        default: break;  // R14 and R15 are stored only
    }
}
