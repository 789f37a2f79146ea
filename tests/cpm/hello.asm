; Prints a line with both console calls, then jumps to 0000.
        org 100h
bdos    equ 5
        ld de,msg
        ld c,9
        call bdos
        ld e,'!'
        ld c,2
        call bdos
        ld e,13
        ld c,2
        call bdos
        ld e,10
        ld c,2
        call bdos
        jp 0
msg:    db 'Hello from CP/M$'
