// A small real program in the common CPC assembler dialect, with the workbench's extras.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "temp_dir.h"

namespace {

// The part every Z80 assembler of the family reads the same way.
const char* const kCommon = R"asm(; Sprite mover for the CPC in mode 1: a 4-byte by 8-line sprite bounces
; across the screen, drawn with XOR so erasing is drawing again.
SCR_SET_MODE    equ &BC0E
SCR_SET_INK     equ &BC32
SCR_SET_BORDER  equ &BC38
KM_READ_CHAR    equ &BB09
TXT_OUTPUT      equ &BB5A
MC_WAIT_FLYBACK equ &BD19
SCREEN          equ &C000
SPR_W           equ 4
SPR_H           equ 8
MAX_X           equ 80 - SPR_W
MAX_Y           equ 200 - SPR_H

        org &4000
start:  ld a,1
        call SCR_SET_MODE
        xor a
        ld b,a
        call SCR_SET_BORDER
        ld hl,inks
        ld c,0
set_ink:
        ld a,(hl)
        cp #FF
        jr z,inks_done
        ld b,a
        push hl
        push bc
        ld a,c
        ld c,b
        call SCR_SET_INK
        pop bc
        pop hl
        inc hl
        inc c
        jr set_ink
inks_done:
        ld hl,title
        call print_text
        call draw_sprite
main_loop:
        call MC_WAIT_FLYBACK
        call draw_sprite        ; XOR: removes it
        call move
        call draw_sprite
        call KM_READ_CHAR
        jr nc,main_loop
        cp " "
        jr nz,main_loop
        ret

; Prints the NUL-terminated text at HL.
print_text:  ld a,(hl)
        or a
        ret z
        call TXT_OUTPUT
        inc hl
        jr print_text

; Moves the sprite one step and bounces it at the edges.
move:   ld ix,sprite_state
        ld a,(ix+0)             ; x
        add a,(ix+2)            ; dx
        jp m,flip_x
        cp MAX_X + 1
        jr nc,flip_x
        ld (ix+0),a
        jr move_y
flip_x: ld a,(ix+2)
        neg
        ld (ix+2),a
move_y: ld a,(ix+1)             ; y
        add a,(ix+3)            ; dy
        cp MAX_Y + 1
        jr nc,flip_y
        ld (ix+1),a
        ret
flip_y: ld a,(ix+3)
        neg
        ld (ix+3),a
        ret

; HL = screen address of byte column C on line B, from the line table.
scr_addr:
        ld l,b
        ld h,0
        add hl,hl
        ld de,line_table
        add hl,de
        ld a,(hl)
        inc hl
        ld h,(hl)
        ld l,a
        ld b,0
        add hl,bc
        ret

; XORs the sprite onto the screen at its current position.
draw_sprite:
        ld a,(sprite_state+1)
        ld b,a
        ld a,(sprite_state)
        ld c,a
        ld de,sprite
        exx
        ld b,SPR_H
draw_row:
        exx
        push bc
        call scr_addr
        ld b,SPR_W
draw_byte:
        ld a,(de)
        xor (hl)
        ld (hl),a
        inc hl
        inc de
        djnz draw_byte
        pop bc
        inc b
        exx
        djnz draw_row
        exx
        ret

; Clears the whole screen with an unrolled block copy.
clear_screen:
        ld hl,SCREEN
        ld de,SCREEN + 1
        ld bc,&3FFF
        ld (hl),0
        ldir
        ret

; Sum of the sprite bytes in A (a quick self-check).
sprite_sum:
        ld hl,sprite
        ld b,SPR_W * SPR_H
        xor a
sum_loop:
        add a,(hl)
        inc hl
        djnz sum_loop
        ret

sprite_state:
        db 10, 20, 1, 2         ; x, y, dx, dy
inks:   db 0, 26, 6, 18, #FF
title:  db "SPRITE MOVER - SPACE TO QUIT", 13, 10, 0
sprite: db %00110000, %11000000, %00110000, %11000000
        db %01110000, %11100000, %01110000, %11100000
        db %11110000, %11110000, %11110000, %11110000
        db %11111111, %11111111, %11111111, %11111111
        db %11111111, %11111111, %11111111, %11111111
        db %11110000, %11110000, %11110000, %11110000
        db %01110000, %11100000, %01110000, %11100000
        db %00110000, %11000000, %00110000, %11000000
; Screen address of each of the 200 lines.
line_table:
        dw SCREEN + 0*80 + 0*&800, SCREEN + 0*80 + 1*&800, SCREEN + 0*80 + 2*&800, SCREEN + 0*80 + 3*&800, SCREEN + 0*80 + 4*&800, SCREEN + 0*80 + 5*&800, SCREEN + 0*80 + 6*&800, SCREEN + 0*80 + 7*&800
        dw SCREEN + 1*80 + 0*&800, SCREEN + 1*80 + 1*&800, SCREEN + 1*80 + 2*&800, SCREEN + 1*80 + 3*&800, SCREEN + 1*80 + 4*&800, SCREEN + 1*80 + 5*&800, SCREEN + 1*80 + 6*&800, SCREEN + 1*80 + 7*&800
        dw SCREEN + 2*80 + 0*&800, SCREEN + 2*80 + 1*&800, SCREEN + 2*80 + 2*&800, SCREEN + 2*80 + 3*&800, SCREEN + 2*80 + 4*&800, SCREEN + 2*80 + 5*&800, SCREEN + 2*80 + 6*&800, SCREEN + 2*80 + 7*&800
        dw SCREEN + 3*80 + 0*&800, SCREEN + 3*80 + 1*&800, SCREEN + 3*80 + 2*&800, SCREEN + 3*80 + 3*&800, SCREEN + 3*80 + 4*&800, SCREEN + 3*80 + 5*&800, SCREEN + 3*80 + 6*&800, SCREEN + 3*80 + 7*&800
        dw SCREEN + 4*80 + 0*&800, SCREEN + 4*80 + 1*&800, SCREEN + 4*80 + 2*&800, SCREEN + 4*80 + 3*&800, SCREEN + 4*80 + 4*&800, SCREEN + 4*80 + 5*&800, SCREEN + 4*80 + 6*&800, SCREEN + 4*80 + 7*&800
        dw SCREEN + 5*80 + 0*&800, SCREEN + 5*80 + 1*&800, SCREEN + 5*80 + 2*&800, SCREEN + 5*80 + 3*&800, SCREEN + 5*80 + 4*&800, SCREEN + 5*80 + 5*&800, SCREEN + 5*80 + 6*&800, SCREEN + 5*80 + 7*&800
        dw SCREEN + 6*80 + 0*&800, SCREEN + 6*80 + 1*&800, SCREEN + 6*80 + 2*&800, SCREEN + 6*80 + 3*&800, SCREEN + 6*80 + 4*&800, SCREEN + 6*80 + 5*&800, SCREEN + 6*80 + 6*&800, SCREEN + 6*80 + 7*&800
        dw SCREEN + 7*80 + 0*&800, SCREEN + 7*80 + 1*&800, SCREEN + 7*80 + 2*&800, SCREEN + 7*80 + 3*&800, SCREEN + 7*80 + 4*&800, SCREEN + 7*80 + 5*&800, SCREEN + 7*80 + 6*&800, SCREEN + 7*80 + 7*&800
        dw SCREEN + 8*80 + 0*&800, SCREEN + 8*80 + 1*&800, SCREEN + 8*80 + 2*&800, SCREEN + 8*80 + 3*&800, SCREEN + 8*80 + 4*&800, SCREEN + 8*80 + 5*&800, SCREEN + 8*80 + 6*&800, SCREEN + 8*80 + 7*&800
        dw SCREEN + 9*80 + 0*&800, SCREEN + 9*80 + 1*&800, SCREEN + 9*80 + 2*&800, SCREEN + 9*80 + 3*&800, SCREEN + 9*80 + 4*&800, SCREEN + 9*80 + 5*&800, SCREEN + 9*80 + 6*&800, SCREEN + 9*80 + 7*&800
        dw SCREEN + 10*80 + 0*&800, SCREEN + 10*80 + 1*&800, SCREEN + 10*80 + 2*&800, SCREEN + 10*80 + 3*&800, SCREEN + 10*80 + 4*&800, SCREEN + 10*80 + 5*&800, SCREEN + 10*80 + 6*&800, SCREEN + 10*80 + 7*&800
        dw SCREEN + 11*80 + 0*&800, SCREEN + 11*80 + 1*&800, SCREEN + 11*80 + 2*&800, SCREEN + 11*80 + 3*&800, SCREEN + 11*80 + 4*&800, SCREEN + 11*80 + 5*&800, SCREEN + 11*80 + 6*&800, SCREEN + 11*80 + 7*&800
        dw SCREEN + 12*80 + 0*&800, SCREEN + 12*80 + 1*&800, SCREEN + 12*80 + 2*&800, SCREEN + 12*80 + 3*&800, SCREEN + 12*80 + 4*&800, SCREEN + 12*80 + 5*&800, SCREEN + 12*80 + 6*&800, SCREEN + 12*80 + 7*&800
        dw SCREEN + 13*80 + 0*&800, SCREEN + 13*80 + 1*&800, SCREEN + 13*80 + 2*&800, SCREEN + 13*80 + 3*&800, SCREEN + 13*80 + 4*&800, SCREEN + 13*80 + 5*&800, SCREEN + 13*80 + 6*&800, SCREEN + 13*80 + 7*&800
        dw SCREEN + 14*80 + 0*&800, SCREEN + 14*80 + 1*&800, SCREEN + 14*80 + 2*&800, SCREEN + 14*80 + 3*&800, SCREEN + 14*80 + 4*&800, SCREEN + 14*80 + 5*&800, SCREEN + 14*80 + 6*&800, SCREEN + 14*80 + 7*&800
        dw SCREEN + 15*80 + 0*&800, SCREEN + 15*80 + 1*&800, SCREEN + 15*80 + 2*&800, SCREEN + 15*80 + 3*&800, SCREEN + 15*80 + 4*&800, SCREEN + 15*80 + 5*&800, SCREEN + 15*80 + 6*&800, SCREEN + 15*80 + 7*&800
        dw SCREEN + 16*80 + 0*&800, SCREEN + 16*80 + 1*&800, SCREEN + 16*80 + 2*&800, SCREEN + 16*80 + 3*&800, SCREEN + 16*80 + 4*&800, SCREEN + 16*80 + 5*&800, SCREEN + 16*80 + 6*&800, SCREEN + 16*80 + 7*&800
        dw SCREEN + 17*80 + 0*&800, SCREEN + 17*80 + 1*&800, SCREEN + 17*80 + 2*&800, SCREEN + 17*80 + 3*&800, SCREEN + 17*80 + 4*&800, SCREEN + 17*80 + 5*&800, SCREEN + 17*80 + 6*&800, SCREEN + 17*80 + 7*&800
        dw SCREEN + 18*80 + 0*&800, SCREEN + 18*80 + 1*&800, SCREEN + 18*80 + 2*&800, SCREEN + 18*80 + 3*&800, SCREEN + 18*80 + 4*&800, SCREEN + 18*80 + 5*&800, SCREEN + 18*80 + 6*&800, SCREEN + 18*80 + 7*&800
        dw SCREEN + 19*80 + 0*&800, SCREEN + 19*80 + 1*&800, SCREEN + 19*80 + 2*&800, SCREEN + 19*80 + 3*&800, SCREEN + 19*80 + 4*&800, SCREEN + 19*80 + 5*&800, SCREEN + 19*80 + 6*&800, SCREEN + 19*80 + 7*&800
        dw SCREEN + 20*80 + 0*&800, SCREEN + 20*80 + 1*&800, SCREEN + 20*80 + 2*&800, SCREEN + 20*80 + 3*&800, SCREEN + 20*80 + 4*&800, SCREEN + 20*80 + 5*&800, SCREEN + 20*80 + 6*&800, SCREEN + 20*80 + 7*&800
        dw SCREEN + 21*80 + 0*&800, SCREEN + 21*80 + 1*&800, SCREEN + 21*80 + 2*&800, SCREEN + 21*80 + 3*&800, SCREEN + 21*80 + 4*&800, SCREEN + 21*80 + 5*&800, SCREEN + 21*80 + 6*&800, SCREEN + 21*80 + 7*&800
        dw SCREEN + 22*80 + 0*&800, SCREEN + 22*80 + 1*&800, SCREEN + 22*80 + 2*&800, SCREEN + 22*80 + 3*&800, SCREEN + 22*80 + 4*&800, SCREEN + 22*80 + 5*&800, SCREEN + 22*80 + 6*&800, SCREEN + 22*80 + 7*&800
        dw SCREEN + 23*80 + 0*&800, SCREEN + 23*80 + 1*&800, SCREEN + 23*80 + 2*&800, SCREEN + 23*80 + 3*&800, SCREEN + 23*80 + 4*&800, SCREEN + 23*80 + 5*&800, SCREEN + 23*80 + 6*&800, SCREEN + 23*80 + 7*&800
        dw SCREEN + 24*80 + 0*&800, SCREEN + 24*80 + 1*&800, SCREEN + 24*80 + 2*&800, SCREEN + 24*80 + 3*&800, SCREEN + 24*80 + 4*&800, SCREEN + 24*80 + 5*&800, SCREEN + 24*80 + 6*&800, SCREEN + 24*80 + 7*&800
end_of_table:
)asm";

// Macros, loops, conditionals and checks of the workbench dialect on top.
const char* const kDialect = R"asm(
; ---- the same program's extras in the workbench dialect ----
        limit &7FFF
; Firmware call with a register argument.
macro fw_call addr, value
        ld a,value
        call addr
mend
; Unrolled copy of n bytes.
macro copy_bytes n
        repeat n
        ldi
        rend
mend
ifdef DEBUG
        fw_call TXT_OUTPUT, "D"
else
        fw_call SCR_SET_MODE, 1
endif
        copy_bytes SPR_W
; The line table again, generated: it must equal the written one.
gen_table:
        let row = 0
        while row < 200
        dw SCREEN + (row / 8) * 80 + (row mod 8) * &800
        let row = row + 1
        wend
gen_end:
        assert gen_end - gen_table = end_of_table - line_table
; Per-line delay loops, each with its own label.
        repeat 3
@wait:  djnz @wait
        rend
        str "END"
        align 16
        print "table at $line_table, generated at $gen_table"
)asm";

// The memory output as one image from the lowest address, like velmora-asm writes it.
std::vector<int> image(const vasm::AssemblerResult& r, int* base) {
    // The start values are the reverse of a real range, so the first segment with bytes replaces
    // both. If there is none, hi - lo is negative, the size is clamped to 0 and the base comes
    // back as 0x10000.
    int lo = 0x10000, hi = 0;
    for (const auto& s : r.segments) {
        // An empty segment still has an address, and counting it could stretch the image over
        // memory that nothing was written to.
        if (s.bytes.isEmpty()) continue;
        lo = std::min(lo, s.outputAddress);
        // hi is exclusive, one past the last byte. Segments of 3 bytes at 0x4000 and 2 bytes at
        // 0x4010 give lo 0x4000 and hi 0x4012, an image of 18 bytes.
        hi = std::max(hi, s.outputAddress + int(s.bytes.size()));
    }
    // Zero is the filler for gaps between segments. In the example of 3 and 2 bytes, indexes 3 to
    // 15 keep it.
    std::vector<int> out(size_t(std::max(0, hi - lo)), 0);
    // Bytes are placed by address relative to lo, so the order of the segments matters only where
    // two overlap, and there the later one wins. The cast to unsigned char keeps values from 0x80
    // up from turning into negative ints.
    for (const auto& s : r.segments)
        for (int i = 0; i < s.bytes.size(); ++i) out[size_t(s.outputAddress - lo + i)] = static_cast<unsigned char>(s.bytes[i]);
    *base = lo;
    return out;
}

// Assembles both parts as one source and checks the result at several levels: the printed message,
// the generated table against the written one, the labels made inside the loop, and the first
// bytes that come from macros.
TEST(RealProgram, AssemblesWithGeneratedTableEqualToTheWrittenOne) {
    // The dialect part uses symbols of the common part, such as SPR_W and line_table, so it has to
    // follow it in the same source and cannot be assembled alone.
    const auto r = asmtest::assemble(std::string(kCommon) + kDialect);
    ASSERT_TRUE(r.ok) << asmtest::messagesOf(r);
    EXPECT_EQ(asmtest::messagesOf(r), "222:I:table at 4113, generated at 42B0");
    int base = 0;
    const std::vector<int> img = image(r, &base);
    // Symbols hold addresses, and subtracting the base turns them into indexes of the image. With
    // the base at 0x4000, line_table at 0x4113 becomes 0x113, or 275, and gen_table at 0x42B0
    // becomes 688.
    const int written = r.symbols.value("line_table") - base;
    const int generated = r.symbols.value("gen_table") - base;
    const int size = r.symbols.value("end_of_table") - r.symbols.value("line_table");
    // 200 screen lines with a 2-byte address each. The check also guards the comparison further
    // down: value() returns 0 for a name that is not there, and with both labels gone the size
    // would be 0 and two empty ranges would compare equal.
    ASSERT_EQ(size, 400);
    // std::equal does not know where the image ends, so the generated range, 688 + 400 = 1088
    // bytes from the base, has to be shown to fit before it is read.
    ASSERT_LE(generated + size, int(img.size()));
    // The assert inside the source compares only the lengths of the two tables. This compares
    // their contents, so a wrong result from / or mod in the WHILE loop would show up here.
    EXPECT_TRUE(std::equal(img.begin() + written, img.begin() + written + size, img.begin() + generated));
    // Every loop copy has its own label, and the macros expanded in place.
    int waits = 0;
    // The three copies of the REPEAT body all define @wait. They can coexist because each copy
    // gets a symbol of its own starting with @wait__, and counting that prefix avoids depending on
    // the rest of the name.
    for (auto it = r.symbols.cbegin(); it != r.symbols.cend(); ++it) waits += it.key().startsWith("@wait__") ? 1 : 0;
    EXPECT_EQ(waits, 3);
    // end_of_table is the last label of the common part, so the first code from the dialect part
    // starts at this index.
    const int after = r.symbols.value("end_of_table") - base;
    // 3E 01 is ld a,1 and CD 0E BC is call &BC0E with the low byte first, so the ELSE branch was
    // taken, as DEBUG is not defined. The DEBUG branch would have begun with 3E 44. The two ED A0
    // pairs are the first two of the four ldi that copy_bytes SPR_W unrolls.
    EXPECT_EQ(asmtest::hex(std::vector<int>(img.begin() + after, img.begin() + after + 9)),
              "3E 01 CD 0E BC ED A0 ED A0");
}

// Uses an independent assembler as the reference for the opcodes and expressions of the common
// part. The dialect part stays out because its macros and loops are written in the workbench's own
// syntax, so anything added to kCommon must be accepted by both assemblers.
TEST(RealProgram, CommonPartMatchesPasmo) {
    const auto ours = asmtest::assemble(kCommon);
    ASSERT_TRUE(ours.ok) << asmtest::messagesOf(ours);
    int base = 0;
    const std::vector<int> mine = image(ours, &base);
    // A missing pasmo fails the test and does not skip it, so a machine without it cannot pass by
    // leaving the comparison out. command -v is a shell builtin that returns 0 when the name can
    // be run.
    ASSERT_EQ(std::system("command -v pasmo >/dev/null 2>&1"), 0) << "pasmo is not installed (Debian package pasmo)";
    TempDir dir;
    const auto src = dir.path() / "sprite.asm";
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before pasmo opens it; a named stream would stay open and might still hold the text
    // in its buffer.
    std::ofstream(src) << kCommon;
    const auto bin = dir.path() / "sprite.bin";
    const std::string q = "'";
    // The single quotes keep a path with spaces together as one shell argument. --bin asks for the
    // plain code without a header, which is the form image() builds, so the two can be compared
    // from their first byte.
    ASSERT_EQ(std::system(("pasmo --bin " + q + src.string() + q + " " + q + bin.string() + q + " >/dev/null 2>&1").c_str()), 0)
        << "pasmo failed on the program";
    // Widened to int so that both sides go through the same hex() call and differ only if the
    // bytes do.
    std::vector<int> theirs;
    for (unsigned char c : ReadFileBytes(bin)) theirs.push_back(c);
    // A plain binary file does not record its load address, so the org is checked on our side
    // alone. Equal bytes would not reveal an image that starts at the wrong place.
    EXPECT_EQ(base, 0x4000);
    // Comparing the hex text covers length as well as content, and a failure prints both dumps in
    // readable form.
    EXPECT_EQ(asmtest::hex(mine), asmtest::hex(theirs));
}

} // namespace
