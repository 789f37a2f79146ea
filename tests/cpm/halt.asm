; Prints a word, then halts with interrupts disabled: the tool must stop with an error.
        org 100h
        ld de,msg
        ld c,9
        call 5
        di
        halt
msg:    db 'stuck$'
