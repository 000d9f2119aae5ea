; BREAKER.COM [K] [I]: stays resident and, 3 seconds (55 timer ticks)
; later, does once what the BIOS does on Ctrl+Break, from the timer's
; interrupt as the BIOS does from the keyboard's: with K a 0000h key in the
; keyboard buffer, with I int 1Bh (the BIOS does both; each is tested on its
; own). DOSBox cannot be sent Ctrl+Break from an X display, so the tests
; start this before the player to see that Ctrl+Break quits it.
        cpu     8086
        org     0x100

        jmp     install

TICKS   equ     55

old_timer       dd      0
left            dw      TICKS
with_key        db      0
with_int        db      0

timer:
        pushf
        call    far [cs:old_timer]
        cmp     word [cs:left], 0
        je      .done
        dec     word [cs:left]
        jnz     .done
        push    ax
        push    bx
        push    ds
        cmp     byte [cs:with_key], 0
        je      .no_key
        mov     ax, 0x40
        mov     ds, ax
        mov     bx, [0x1C]              ; the buffer's tail
        mov     word [bx], 0            ; (0040:tail) the key 0000h
        add     bx, 2
        cmp     bx, [0x82]              ; the buffer's end
        jb      .tail
        mov     bx, [0x80]              ; its start
.tail:
        cmp     bx, [0x1A]              ; full: no key
        je      .break
        mov     [0x1C], bx
.break:
        mov     byte [0x71], 0x80       ; the BIOS's break flag
.no_key:
        pop     ds
        pop     bx
        pop     ax
        cmp     byte [cs:with_int], 0
        je      .done
        int     0x1B
.done:
        iret

resident_end:

install:
        mov     si, 0x81                ; the command tail
        mov     cl, [0x80]
        xor     ch, ch
        jcxz    .hook
.letter:
        lodsb
        and     al, 0xDF                ; upper case
        cmp     al, 'K'
        jne     .not_key
        mov     byte [with_key], 1
.not_key:
        cmp     al, 'I'
        jne     .next
        mov     byte [with_int], 1
.next:
        loop    .letter
.hook:
        mov     ax, 0x3508
        int     0x21
        mov     [old_timer], bx
        mov     [old_timer + 2], es
        mov     dx, timer
        mov     ax, 0x2508
        int     0x21
        mov     dx, (resident_end - $$ + 0x100 + 15) / 16
        mov     ax, 0x3100
        int     0x21
