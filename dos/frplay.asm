; FRPLAY.COM: plays a frame-run file on a DOS PC (8086, CGA, EGA or VGA).
; Assembled with NASM: nasm -f bin -o FRPLAY.COM frplay.asm
        cpu     8086
        org     0x100

start:
        mov     dx, usage
        mov     ah, 0x09
        int     0x21
        mov     ax, 0x4C01
        int     0x21

usage   db      "FRPLAY FILE [/FPS:n] [/LOOP] [/HW] [/FRAME:n] [/BENCH]", 13, 10, "$"
