; Fixture for the stand-in generator's translation against the interpreter
; floor. The main line never waits: it calls, over and over,
;   count        in all four M/X modes (INC of a work-RAM counter at the
;                width M gives, INX at the width X gives);
;   keep_mode    PHP / REP #$30 / arithmetic / PLP: the caller's mode back;
;   busy         a 16-bit loop of 200 passes with stores, long enough that
;                the V-timer IRQ and the frame's end fall inside it;
;   pick         a jump through a table (JMP (abs,X)): the translation stops
;                there and the interpreter runs the rest;
;   shift        a block move (MVN) of 16 bytes inside the routine;
;   skip_inline  a routine followed by two inline parameter bytes, which it
;                adds up and skips by moving its return address;
;   nested       JSR count from inside another routine.
; The NMI counts frames and writes a backdrop colour made of the counters;
; the V-timer IRQ at line 100 counts and writes another one below it.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 FRAMES      16-bit  NMIs taken
;   $0102 IRQS        16-bit  timer IRQs taken
;   $0104 COUNT       16-bit  count's INC (8-bit in M1 modes)
;   $0106 BUSY        16-bit  busy's running sum
;   $0108 PICKED      16-bit  pick's targets taken
;   $010A INLINE_SUM  16-bit  the inline bytes added up
;   $010C LOOPS       16-bit  main-line passes
;   $0110 BLOCK       16 bytes shift's destination
.include "header.inc"
.include "regs.inc"
.p816
.smart

FRAMES     = $0100
IRQS       = $0102
COUNT      = $0104
BUSY       = $0106
PICKED     = $0108
INLINE_SUM = $010A
LOOPS      = $010C
BLOCK      = $0110
TMP        = $10

.segment "CODE"
reset:
  RESET_PROLOGUE                  ; A 8-bit, X and Y 16-bit
  lda #$0F
  sta INIDISP
  stz TM
  lda #100
  sta VTIMEL
  stz VTIMEH
  lda RDNMI
  lda #$A1                        ; NMI, V-timer IRQ, auto-joypad
  sta NMITIMEN
  cli

main:
  sep #$30                        ; M1X1
  jsr count
  rep #$10                        ; M1X0
  jsr count
  rep #$30                        ; M0X0
  jsr count
  sep #$20                        ; M1X0 again, then M0X1
  rep #$20
  sep #$10
  jsr count
  rep #$30
  jsr keep_mode
  jsr busy
  sep #$20
  ldx #$0002
  jsr pick
  ldx #$0000
  jsr pick
  rep #$30
  jsr shift
  jsr skip_inline
  .byte $05, $07
  jsr nested
  inc LOOPS
  bra main

count:
  inc COUNT
  inx
  rts

keep_mode:
  php
  rep #$30
  lda COUNT
  clc
  adc #$0003
  sta TMP
  plp
  rts

busy:                             ; A, X and Y 16-bit
  ldy #200
@loop:
  lda BUSY
  clc
  adc FRAMES
  eor #$5A5A
  asl
  sta BUSY
  dey
  bne @loop
  rts

pick:                             ; A 8-bit, X 16-bit: 0 or 2
  jmp (pick_table,x)
pick_a:
  inc PICKED
  rts
pick_b:
  inc PICKED
  inc PICKED
  rts
pick_table:
  .word pick_a, pick_b

shift:                            ; A, X and Y 16-bit
  phb
  lda #15
  ldx #.loword(block_src)
  ldy #BLOCK
  mvn #$00, #$00
  plb
  rts

skip_inline:                      ; A, X and Y 16-bit; two bytes follow the JSR
  lda 1,s                         ; the return address: the JSR's last byte
  tax
  lda a:1,x                       ; the first inline byte (and the second)
  and #$00FF
  clc
  adc INLINE_SUM
  sta INLINE_SUM
  lda a:2,x
  and #$00FF
  clc
  adc INLINE_SUM
  sta INLINE_SUM
  lda 1,s
  clc
  adc #2
  sta 1,s
  rts

nested:
  jsr count
  jsr count
  rts

block_src:
  .byte "STAND-IN FIXTURE"

.assert skip_inline = $80B3, error, "skip_inline moved: tests/codegen/standin/cfg/standin_mix.cfg names $80B3"

nmi:
  NMI_PROLOGUE
  lda RDNMI
  rep #$20
  inc FRAMES
  sep #$20
  stz CGADD
  lda COUNT
  sta CGDATA
  lda BUSY
  and #$7F
  sta CGDATA
  NMI_EPILOGUE

irq:
  NMI_PROLOGUE
  lda TIMEUP
  rep #$20
  inc IRQS
  sep #$20
  stz CGADD
  lda PICKED
  sta CGDATA
  lda INLINE_SUM
  and #$7F
  sta CGDATA
  NMI_EPILOGUE

SNES_HEADER "FABLEWICK STANDIN MIX", $20, $00, $00
SNES_VECTORS reset, nmi, irq
