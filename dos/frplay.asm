; FRPLAY.COM: plays a frame-run file on a DOS PC (8086; CGA, EGA or VGA).
; Assembled with NASM: nasm -f bin -I dos/ -o FRPLAY.COM dos/frplay.asm
;
; One segment: the program at 0x100, then its variables, the colour tables,
; the frame buffer and the file buffer (all in .bss, cleared at start), and
; the stack at the top of the 64 KB.
        cpu     8086
        bits    16
        org     0x100

section .text

start:
        cld
        ; The whole 64 KB segment is needed: the PSP's word at 2 is the
        ; first paragraph past the memory DOS gave the program.
        mov     ax, [0x0002]
        mov     bx, cs
        sub     ax, bx
        cmp     ax, 0x1000
        jae     .memory_ok
        mov     dx, msg_memory
        mov     cx, msg_memory_len
        mov     bx, 1
        mov     ah, 0x40
        int     0x21
        mov     ax, 0x4C03
        int     0x21
.memory_ok:
        mov     sp, 0xFFFE
        mov     di, bss_start
        mov     cx, bss_end - bss_start
        xor     al, al
        rep     stosb
        mov     word [fps], DEFAULT_FPS

        call    parse_command_line
        call    open_input
        call    read_header
        call    detect_adapter
        call    choose_layout
        call    build_colour_tables
        call    hook_break
        call    screen_enter
        cmp     word [frame_wanted], 0
        je      .not_one
        jmp     show_one_frame
.not_one:
        cmp     byte [opt_bench], 0
        je      .not_bench
        jmp     bench
.not_bench:
        jmp     play

%include "output.inc"
%include "cmdline.inc"
%include "stream.inc"
%include "video.inc"
%include "timer.inc"
%include "decode.inc"
%include "keys.inc"
%include "modes.inc"

; align_bss N: the next variable at a multiple of N (a power of 2).
%macro align_bss 1
        resb    ($$ - $) & (%1 - 1)
%endmacro

section .bss align=16
bss_start:
%include "vars.inc"
        align_bss 16
bss_end:
