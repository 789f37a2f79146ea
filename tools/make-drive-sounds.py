#!/usr/bin/env python3
"""Synthesises the floppy drive sounds: resources/images/step.wav (a short head-step
click) and resources/images/spin.wav (a soft, seamlessly looping motor hum).
Both are unsigned 8-bit mono at 62,500 Hz, the rate of the sound output."""
import math
import os
import random
import struct
import sys

RATE = 62500


def wav_bytes(samples):
    data = bytes(max(0, min(255, int(round(s)))) for s in samples)
    fmt = struct.pack('<HHIIHH', 1, 1, RATE, RATE, 1, 8)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
    if len(data) % 2:
        body += b'\0'
    return b'RIFF' + struct.pack('<I', len(body)) + body


def step():
    # 25 ms: a sharp knock (decaying 1.1 kHz ring plus a burst of noise).
    rng = random.Random(1)
    n = RATE * 25 // 1000
    out = []
    for i in range(n):
        t = i / RATE
        ring = math.sin(2 * math.pi * 1100 * t) * math.exp(-t / 0.004)
        knock = rng.uniform(-1, 1) * math.exp(-t / 0.0015)
        out.append(128 + 90 * (0.6 * ring + 0.4 * knock))
    return out


def spin():
    # 0.4 s: a 100 Hz hum with two overtones; a whole number of periods, so it loops.
    n = RATE * 400 // 1000
    out = []
    for i in range(n):
        t = i / RATE
        s = (0.6 * math.sin(2 * math.pi * 100 * t) + 0.3 * math.sin(2 * math.pi * 200 * t + 1.0)
             + 0.1 * math.sin(2 * math.pi * 500 * t + 2.0))
        out.append(128 + 60 * s)
    return out


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, 'resources', 'images')
    os.makedirs(folder, exist_ok=True)
    for name, samples in (('step.wav', step()), ('spin.wav', spin())):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(wav_bytes(samples))


if __name__ == '__main__':
    main()
