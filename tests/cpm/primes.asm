; The primes below 100 by a sieve, printed in decimal; ends with RET to 0000.
        org 100h
bdos    equ 5
        ld hl,sieve
        ld b,100
clear:  ld (hl),0
        inc hl
        djnz clear
        ld c,2
next:   ld a,c
        cp 100
        jr nc,done
        ld hl,sieve
        ld e,c
        ld d,0
        add hl,de
        ld a,(hl)
        or a
        jr nz,skip
        push bc
        ld a,c
        call pdec8
        ld e,' '
        ld c,2
        call bdos
        pop bc
        ld a,c
mark:   add a,c
        jr c,skip
        cp 100
        jr nc,skip
        ld hl,sieve
        ld e,a
        ld d,0
        add hl,de
        ld (hl),1
        jr mark
skip:   inc c
        jr next
done:   ld e,13
        ld c,2
        call bdos
        ld e,10
        ld c,2
        call bdos
        ret

; A in decimal without leading zeros
pdec8:  ld b,0
        ld d,100
        call digit
        ld d,10
        call digit
        add a,'0'
        ld e,a
        ld c,2
        jp bdos
digit:  ld e,'0'-1
dloop:  inc e
        sub d
        jr nc,dloop
        add a,d
        push af
        ld a,e
        cp '0'
        jr nz,show
        ld a,b
        or a
        jr z,hide
show:   ld b,1
        ld c,2
        call bdos
hide:   pop af
        ret

sieve:  ds 100
