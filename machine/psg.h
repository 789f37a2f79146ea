/*
 * Produces the sound one microsecond at a time. Step divides the clock by 16 for both the envelope
 * and the mixer; EnvelopeStep moves the shared envelope level, and SampleStep advances noise and
 * tones, then adds the three channels into one unsigned 8-bit sample around 128. The decoded
 * fields come from ApplyChangeFromData, so a change made to registers alone does not reach the
 * tones, switches or volumes.
 */
#pragma once
#include "types.h"

// The AY-3-8912 sound generator record (CPC::psg), clocked at 1 MHz; one sample of
// the mix every 16 us.
struct PSG {
    // Room for 24 ms at 16 us per sample, more than the 1250 samples of a 20 ms frame.
    static constexpr int kMaxSamples = 1500;
    u8 channelLevel[3] = {};
    u8 samples[kMaxSamples] = {};
    int sampleCount = 0;  // the sound thread empties the buffer by setting it to 0
    u8 dataLatch = 0;
    u8 readValue = 0;
    u8 selectedRegister = 0;
    u8 registers[16] = {};
    u16 toneCounter[3] = {};
    u8 toneDivider = 0;
    u8 envelopeDivider = 0;
    u8 envelopeVolume = 0;
    int envelopeDirection = 0;  // 0 rising, 1 falling
    u8 envContinue = 0, envAttack = 0, envHold = 0, envAlternate = 0;
    u16 envelopePeriod = 0;
    u16 envelopeCounter = 0;
    u8 envelopeRunning = 0;
    u8 noiseCounter = 0;
    u8 noiseOutput = 0;
    u32 noiseLFSR = 1;
    u8 toneOutput[3] = {};
    u16 tonePeriod[3] = {};
    u8 toneEnabled[3] = {};
    u8 noiseEnabled[3] = {};
    u8 volume[3] = {};
    u8 BC1 = 0, BDIR = 0;

    static const u8 volumes[16];

    void Reset();
    // Stores dataLatch into the selected register and decodes it.
    void ApplyChangeFromData();
    // One microsecond; tapeSound is added to each sample (the tape signal, 0 or 10).
    inline void Step(u8 tapeSound);

private:
    inline void EnvelopeStep();
    inline void SampleStep(u8 tapeSound);
};

// A level lasts 16 us times the period, so a period of 1000 gives 16 ms per level and 256 ms per
// ramp of 16 levels.
inline void PSG::EnvelopeStep() {
    // Testing for 0 first keeps the unsigned counter from wrapping to 65535.
    if (envelopeCounter == 0 || --envelopeCounter == 0) {
        envelopeCounter = envelopePeriod ? envelopePeriod : 1;
        if (envelopeDirection == 0) {
            if (envelopeVolume < 15) {
                ++envelopeVolume;
            } else if (!envContinue) {
                envelopeRunning = 0;
                envelopeVolume = 0;
            } else if (envHold) {
                envelopeRunning = 0;
                if (envAlternate) envelopeVolume = 0;
            } else if (envAlternate) {
                // Turning round leaves the level alone, so the end levels last two steps: shape 14
                // runs 0 to 15, then 15 to 0, then 0 to 15 again.
                envelopeDirection = 1;
            } else {
                envelopeVolume = 0;
            }
        } else {
            if (envelopeVolume > 0) {
                --envelopeVolume;
            } else if (!envContinue) {
                envelopeRunning = 0;
                envelopeVolume = 0;
            } else if (envHold) {
                envelopeRunning = 0;
                if (envAlternate) envelopeVolume = 15;
            } else if (envAlternate) {
                envelopeDirection = 0;
            } else {
                envelopeVolume = 15;
            }
        }
    }
}

inline void PSG::SampleStep(u8 tapeSound) {
    if (noiseCounter == 0 || --noiseCounter == 0) {
        u8 period = registers[6] & 0x1F;
        noiseCounter = period ? period : 1;
        u32 old = noiseLFSR;
        // A 17-bit shift register: bits 0 and 3 are XORed into bit 16. From 1 it becomes 0x10000,
        // whose low bit gives output 0.
        noiseLFSR = (((old ^ (old >> 3)) & 1) << 16) | (old >> 1);
        noiseOutput = noiseLFSR & 1;
    }
    int sum = 128 + tapeSound;
    for (int c = 0; c < 3; ++c) {
        // Comparing with >= lets a period lowered below the running count take effect at the next
        // sample; a stored period of 0 flips the output at each sample.
        if (++toneCounter[c] >= tonePeriod[c]) {
            toneOutput[c] ^= 1;
            toneCounter[c] = 0;
        }
        // A disabled source counts as 1, so a channel with tone and noise both off puts out its
        // volume as a constant level, which programs can use to play samples.
        u8 on = (toneEnabled[c] ? toneOutput[c] : 1) & (noiseEnabled[c] ? noiseOutput : 1);
        u8 level = 0;
        if (on) level = volumes[(volume[c] & 0x10) ? envelopeVolume : (volume[c] & 0x0F)];
        channelLevel[c] = level;
        sum += level;
    }
    // When the buffer is full the sample is dropped, but the tone and noise counters have already
    // moved on.
    if (sampleCount < kMaxSamples) samples[sampleCount++] = u8(sum);
}

inline void PSG::Step(u8 tapeSound) {
    // The envelope goes first, so a sample due in the same microsecond uses the new level. Its
    // divider stands still while no envelope runs.
    if (envelopeRunning && ++envelopeDivider == 16) {
        envelopeDivider = 0;
        EnvelopeStep();
    }
    if (++toneDivider == 16) {
        toneDivider = 0;
        SampleStep(tapeSound);
    }
}
