; The short line: an H/V timer IRQ on line 240 at HTIME 300 every frame; its
; handler latches the H/V counters twice, once still on line 240 and once
; after the line ended, and keeps STAT78 (the field bit) with both. Without
; interlace, line 240 of every frame whose field bit is 1 is 4 master cycles
; short, its dots 323 and 327 4 cycles long where they take 6 on other lines,
; so both latches read one dot more in those frames than at the same place
; in the others.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 ROWS   8-bit   rows written
;   $0200 TABLE  5 bytes a row: STAT78, OPHCT low, OPVCT low (first latch),
;                OPHCT low, OPVCT low (second latch)
.include "header.inc"
.include "regs.inc"
.p816
.smart

ROWS  = $0100
TABLE = $0200
MAX_ROWS = 24

IRQ_HTIME = 300
IRQ_LINE  = 240

.segment "CODE"
reset:
  RESET_PROLOGUE
  sep #$30
  stz ROWS
  lda #<IRQ_HTIME
  sta HTIMEL
  lda #>IRQ_HTIME
  sta HTIMEH
  lda #IRQ_LINE
  sta VTIMEL
  stz VTIMEH
  SLEEP_WITH_INTERRUPTS $30       ; H and V timer IRQ, no NMI

irq:
  bit SLHV                        ; first latch, late in line 240
  lda ROWS
  asl
  asl
  clc
  adc ROWS
  tax                             ; X = 5 x row
  lda STAT78                      ; the field; resets the read flip-flops
  sta TABLE,x
  lda OPHCT
  sta TABLE+1,x
  lda OPHCT                       ; high bit, dropped
  lda OPVCT
  sta TABLE+2,x
  lda OPVCT
  bit SLHV                        ; second latch, early in line 241
  lda STAT78
  lda OPHCT
  sta TABLE+3,x
  lda OPHCT
  lda OPVCT
  sta TABLE+4,x
  lda TIMEUP                      ; acknowledge
  inc ROWS
  lda ROWS
  cmp #MAX_ROWS
  bne @more
  stz NMITIMEN                    ; all rows taken
@more:
  rti

nmi:
  rti

SNES_HEADER "FABLEWICK SHORT LINE", $20, $00, $00
SNES_VECTORS reset, nmi, irq
