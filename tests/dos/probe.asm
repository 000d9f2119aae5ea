; PROBE.COM: shows what a program left of the screen. It draws, from the top
; left, the 16 colours as foreground (row 0: full blocks in attributes 0 to
; 15), the 8 background colours (row 1, columns 0 to 7: spaces in attributes
; 0x00 to 0x70), a space in attribute 0xF0 (column 8: light grey while bit 7
; means blink, white when it gives 16 background colours) and the lower and
; upper half blocks in white (columns 9 and 10: the font's glyphs). Then it
; writes, on standard output, the mode, columns and rows less one that the
; BIOS keeps, in hex: "MODE 03 COLS 50 ROWS 18".
        cpu     8086
        org     0x100

start:
        xor     si, si                  ; row 0: 0xDB in attributes 0..15
.fore:  mov     dx, si                  ; DH = 0, DL = column
        mov     bx, si                  ; BL = attribute
        mov     al, 0xDB
        call    cell
        inc     si
        cmp     si, 16
        jb      .fore
        xor     si, si                  ; row 1: spaces in 0x00..0x70
.back:  mov     dx, si
        mov     dh, 1
        mov     bx, si
        mov     cl, 4
        shl     bl, cl
        mov     al, ' '
        call    cell
        inc     si
        cmp     si, 8
        jb      .back
        mov     dx, 0x0108
        mov     bl, 0xF0
        mov     al, ' '
        call    cell
        mov     dx, 0x0109
        mov     bl, 0x0F
        mov     al, 0xDC
        call    cell
        mov     dx, 0x010A
        mov     bl, 0x0F
        mov     al, 0xDF
        call    cell
        mov     ah, 0x02                ; the cursor to row 2
        xor     bh, bh
        mov     dx, 0x0200
        int     0x10

        mov     ax, 0x40
        mov     es, ax
        mov     dx, text_mode
        mov     al, [es:0x49]
        call    field
        mov     dx, text_cols
        mov     al, [es:0x4A]
        call    field
        mov     dx, text_rows
        mov     al, [es:0x84]
        call    field
        mov     dx, text_end
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C00
        int     0x21

; cell: the character AL in the attribute BL at row DH, column DL, page 0.
cell:
        push    ax
        mov     ah, 0x02
        xor     bh, bh
        int     0x10
        pop     ax
        mov     ah, 0x09
        xor     bh, bh
        mov     cx, 1
        int     0x10
        ret

; field: the text at DX ('$'-ended), then AL as two hex digits.
field:
        push    ax
        mov     ah, 0x09
        int     0x21
        pop     ax
        push    ax
        mov     cl, 4
        shr     al, cl
        call    digit
        pop     ax
        and     al, 0x0F
digit:
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 'A' - '9' - 1
.out:   mov     dl, al
        mov     ah, 0x02
        int     0x21
        ret

text_mode db "MODE $"
text_cols db " COLS $"
text_rows db " ROWS $"
text_end  db 13, 10, "$"
