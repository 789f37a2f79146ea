; Small arithmetic checks whose results are printed: multiply, BCD, block moves and
; searches, index registers, the stack, 32-bit carries, NEG and a loop sum.
        org 100h
bdos    equ 5

        ld sp,stack

        ; 300 * 200 by shift and add
        ld de,msg_mul
        call pstr
        ld hl,0
        ld de,300
        ld a,200
        ld b,8
mul:    add hl,hl
        rla
        jr nc,mul1
        add hl,de
mul1:   djnz mul
        call pdec16
        call crlf

        ; BCD 1234 + 5678 with DAA
        ld de,msg_bcd
        call pstr
        ld a,34h
        add a,78h
        daa
        ld l,a
        ld a,12h
        adc a,56h
        daa
        push hl
        call phex
        pop hl
        ld a,l
        call phex
        call crlf

        ; copy "Z80" with LDIR, reverse it through IX and IY
        ld de,msg_rev
        call pstr
        ld hl,text
        ld de,buf
        ld bc,3
        ldir
        ld ix,buf
        ld iy,rbuf+2
        ld b,3
rev:    ld a,(ix+0)
        ld (iy+0),a
        inc ix
        dec iy
        djnz rev
        ld a,'$'
        ld (rbuf+3),a
        ld de,rbuf
        call pstr
        call crlf

        ; CPIR finds 'x' in "abcxyz"
        ld de,msg_find
        call pstr
        ld hl,abc
        ld bc,6
        ld a,'x'
        cpir
        ld de,abc+1
        or a
        sbc hl,de
        call pdec16
        call crlf

        ; EX (SP),HL
        ld de,msg_ex
        call pstr
        ld hl,1234h
        push hl
        ld hl,5678h
        ex (sp),hl
        pop de
        ld a,h
        call phex
        ld a,l
        call phex
        call crlf

        ; 0001FFFF + 00000001 in 32 bits
        ld de,msg_add
        call pstr
        ld hl,0ffffh
        ld de,1
        add hl,de
        ex de,hl
        ld hl,1
        ld bc,0
        adc hl,bc
        push de
        ld a,h
        call phex
        ld a,l
        call phex
        pop hl
        ld a,h
        call phex
        ld a,l
        call phex
        call crlf

        ; NEG of 5
        ld de,msg_neg
        call pstr
        ld a,5
        neg
        call phex
        call crlf

        ; 1 + 2 + ... + 100
        ld de,msg_sum
        call pstr
        ld hl,0
        ld b,100
        ld d,0
sum:    ld e,b
        add hl,de
        djnz sum
        call pdec16
        call crlf

        ld de,msg_done
        call pstr
        call crlf
        ld c,0
        jp bdos

pstr:   ld c,9
        jp bdos

crlf:   ld e,13
        ld c,2
        call bdos
        ld e,10
        ld c,2
        jp bdos

; A as two hex digits (the DAA digit trick)
phex:   push af
        rrca
        rrca
        rrca
        rrca
        call nib
        pop af
nib:    and 0fh
        add a,90h
        daa
        adc a,40h
        daa
        ld e,a
        ld c,2
        jp bdos

; HL in decimal without leading zeros
pdec16: ld b,0
        ld de,-10000
        call pd1
        ld de,-1000
        call pd1
        ld de,-100
        call pd1
        ld de,-10
        call pd1
        ld a,l
        add a,'0'
        ld e,a
        ld c,2
        jp bdos
pd1:    ld a,'0'-1
pd2:    inc a
        add hl,de
        jr c,pd2
        sbc hl,de
        cp '0'
        jr nz,pd3
        inc b
        dec b
        ret z
pd3:    ld b,1
        push hl
        ld e,a
        ld c,2
        call bdos
        pop hl
        ret

msg_mul:  db 'mul $'
msg_bcd:  db 'bcd $'
msg_rev:  db 'rev $'
msg_find: db 'find $'
msg_ex:   db 'ex $'
msg_add:  db 'add32 $'
msg_neg:  db 'neg $'
msg_sum:  db 'sum $'
msg_done: db 'done$'
text:     db 'Z80'
abc:      db 'abcxyz'
buf:      ds 4
rbuf:     ds 4
          ds 64
stack:
