#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/NAME/ beside this script.

Small, valid and nearly valid inputs of every format, so that each target's corpus
test walks the main paths of its reader. Run it again after changing a seed here."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(HERE, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# Disc images: standard and extended, with sectors of 128 bytes to stay small.
def track_info(track, side, sectors, size_code=0, lengths=None):
    ti = bytearray(256)
    ti[0:12] = b"Track-Info\r\n"
    ti[0x10], ti[0x11], ti[0x14], ti[0x15], ti[0x16], ti[0x17] = track, side, size_code, len(sectors), 0x4E, 0xE5
    for k, r in enumerate(sectors):
        e = 0x18 + 8 * k
        ti[e:e + 4] = bytes([track, side, r, size_code])
        if lengths:
            ti[e + 6:e + 8] = struct.pack("<H", lengths[k])
    return ti


def standard(tracks, sides, sectors):
    size = 256 + len(sectors) * 128
    h = bytearray(256)
    h[0:34] = b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
    h[0x30], h[0x31] = tracks, sides
    h[0x32:0x34] = struct.pack("<H", size)
    out = bytearray(h)
    for t in range(tracks):
        for s in range(sides):
            out += track_info(t, s, sectors) + bytes([t * 16 + s]) * (128 * len(sectors))
    return bytes(out)


def extended():
    h = bytearray(256)
    h[0:34] = b"EXTENDED CPC DSK File\r\nDisk-Info\r\n"
    h[0x30], h[0x31] = 3, 1
    # Track 1 is not stored; track 2 has two copies of one slot (0x41 and 0xC1).
    h[0x34], h[0x35], h[0x36] = 2, 0, 2
    t0 = track_info(0, 0, [0xC1], lengths=[128]) + bytes([0xAA]) * 128
    t2 = track_info(2, 0, [0x41, 0xC1], lengths=[64, 64]) + bytes([0xBB]) * 128
    return bytes(h) + t0 + t2


put("fuzz_dsk", "standard", standard(2, 1, [0xC1, 0xC2]))
put("fuzz_dsk", "two-sides", standard(1, 2, [0x41, 0x00]))
put("fuzz_dsk", "extended", extended())
put("fuzz_dsk", "cut-short", standard(2, 1, [0xC1, 0xC2])[:300])


# Cartridges: RIFF "AMS!" chunks and raw images.
def chunk(cid, data):
    return cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


put("fuzz_cartridge", "riff", b"RIFF\x04\x01\x08\x00AMS!" + chunk(b"cb00", b"\x11" * 32) + chunk(b"cb31", b"\x22" * 17))
put("fuzz_cartridge", "riff-odd-foreign", b"RIFF\0\0\0\0AMS!" + chunk(b"note", b"abc") + chunk(b"cb99", b"x") + chunk(b"cb05", b"\x55" * 8))
put("fuzz_cartridge", "riff-cut", b"RIFF\0\0\0\0AMS!cb01\x00\x40\x00\x00\x01\x02")
put("fuzz_cartridge", "wave-form-is-raw", b"RIFF\0\0\0\0WAVEfmt ")
put("fuzz_cartridge", "raw", bytes(range(256)) * 4)
put("fuzz_cartridge", "empty", b"")


# Tapes: byte 0 bit 0 picks WAV, bit 1 rewinds during the run.
def cdt(*blocks):
    return b"ZXTape!\x1A\x01\x14" + b"".join(blocks)


standard_block = b"\x10" + struct.pack("<HH", 10, 4) + b"\x2C\x01\x02\x03"
turbo = b"\x11" + struct.pack("<HHHHHH", 2168, 667, 735, 855, 1710, 20) + b"\x06" + struct.pack("<H", 5) + b"\x02\0\0" + b"\xFF\x55"
tone = b"\x12" + struct.pack("<HH", 700, 4)
pulses = b"\x13\x03" + struct.pack("<HHH", 40, 2000, 60)
pure = b"\x14" + struct.pack("<HH", 855, 1710) + b"\x08" + struct.pack("<H", 3) + b"\x02\0\0" + b"\xA5\x5A"
pause = b"\x20" + struct.pack("<H", 3)
loop = b"\x24" + struct.pack("<H", 3) + tone + b"\x25"
texts = b"\x30\x05hello" + b"\x21\x02gr" + b"\x22" + b"\x32" + struct.pack("<H", 3) + b"\x01\x00x"
direct = b"\x15" + struct.pack("<HH", 79, 0) + b"\x08\x02\0\0\xF0\x0F"
put("fuzz_tape", "cdt-blocks", b"\x00" + cdt(standard_block, turbo, tone, pulses, pure, pause))
put("fuzz_tape", "cdt-loop-and-skips", b"\x02" + cdt(loop, texts, direct, b"\x2A\0\0\0\0", b"\x2B\x01\0\0\0\x01"))
put("fuzz_tape", "cdt-header-only", b"\x00" + cdt() + b"\0\0\0")
put("fuzz_tape", "cdt-unknown-block", b"\x00" + cdt(b"\x5A\x01\x02", tone))


def wav(rate, bits, channels, samples, extra=b""):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    data = bytes(samples)
    body = b"WAVE" + chunk(b"fmt ", fmt) + extra + chunk(b"data", data)
    return b"RIFF" + struct.pack("<I", len(body)) + body


put("fuzz_tape", "wav-8bit", b"\x01" + wav(44100, 8, 1, [200, 10, 200, 128, 161, 95] * 8))
put("fuzz_tape", "wav-16bit-stereo", b"\x03" + wav(22050, 16, 2, [0, 0x40, 0, 0, 0, 0xC0, 0, 0] * 8))
put("fuzz_tape", "wav-list-chunk", b"\x01" + wav(8000, 8, 1, [250, 5] * 10, chunk(b"LIST", b"INFOxyz")))


# The file-reading layer: byte 0 the reader (0 disc, 1 CDT, 2 WAV, 3 cartridge, 4 ROM),
# bytes 1-8 a file size for the tape header check, then the file.
def files(kind, declared, body):
    return bytes([kind]) + struct.pack("<Q", declared) + body


put("fuzz_files", "disc", files(0, 0, standard(1, 1, [0xC1])))
put("fuzz_files", "disc-not-an-image", files(0, 0, b"NOT A DISC" * 30))
put("fuzz_files", "cdt", files(1, 20, cdt(tone)))
put("fuzz_files", "cdt-huge-claim", files(1, 1 << 40, cdt(tone)))
put("fuzz_files", "cdt-wrong-signature", files(1, 16, b"ZXTapf!\x1A\x01\x14" + tone))
put("fuzz_files", "wav", files(2, 100, wav(44100, 8, 1, [200, 10] * 8)))
put("fuzz_files", "wav-no-data", files(2, 4096, b"RIFF\0\0\0\0WAVE" + chunk(b"fmt ", b"\0" * 16)))
put("fuzz_files", "wav-zero-rate", files(2, 60, wav(0, 8, 1, [1, 2, 3])))
put("fuzz_files", "cartridge", files(3, 0, b"RIFF\0\0\0\0AMS!" + chunk(b"cb00", b"\x33" * 8)))
put("fuzz_files", "cartridge-empty", files(3, 0, b""))
put("fuzz_files", "rom-short", files(4, 0, b"\xC3\x00\x00"))
put("fuzz_files", "rom-full", files(4, 0, bytes(range(256)) * 64))


# Breakpoint conditions.
for i, text in enumerate([
        "", "A == &7F", "[HL] > 2 && PC != 0x4000", "AF' == &A1F1 || BC' != 0", "FZ && !FC",
        "(IX + 3) * -2 >> 1 <= 12H", "&X1010 | #Ab ^ $ff & 0x10", "1 << 64 % 0 / 0", "[-1] == [&1FFFF]",
        "((((((((((1))))))))))", "-" * 300 + "1", "(" * 300 + "1" + ")" * 300, "A ==", "nowhere == 1",
        "1 2", "[", "9223372036854775807 + 1", "IXH < IXL || IYH >= IYL", "SP - 2 != \t\n 3", "R==I"]):
    put("fuzz_bpexpr", "condition-%02d" % i, text)


# Assembly sources.
put("fuzz_asm", "hello", """; prints a text through the firmware
        org &4000
start:  ld hl,message
loop:   ld a,(hl)
        or a
        ret z
        call &bb5a
        inc hl
        jr loop
message: db "Hello",13,10,0
""")
put("fuzz_asm", "blocks", """macro twice x
 x
 x
mend
 twice nop
repeat 3
 db 1
rend
 let n = 3
while n > 0
 db n
 let n = n - 1
wend
if 0
 db 1
elseif 1
 db 2
else
 db 3
endif
""")
put("fuzz_asm", "indexed", """ org &8000
 ld (ix+5),a
 ld a,(iy-3)
 bit 7,(ix+0)
 set 1,(iy+127)
 ex af,af'
 exx
 djnz $
 dw $, label
label: equ $ + 2
 ds 4, &e5
""")
put("fuzz_asm", "mistakes", """ ld a,
 jp nowhere
macro m
 db 1
endif
 repeat
 db 1/0, "unterminated
""")
