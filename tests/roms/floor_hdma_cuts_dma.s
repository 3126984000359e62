; HDMA ends a general DMA on its own channel. Channel 1 runs HDMA toward
; COLDATA ($2132) from a one-line table in ROM. A V-timer IRQ at line
; 230 starts a general DMA on the same channel with a count of $FFFF (the
; handler's first instruction writes $420B). The HDMA's next point is the
; frame's start (no HDMA in VBlank), where it stops the DMA and starts its
; table again from the A address the DMA moved. The handler then latches the
; H/V counters and keeps the channel's registers.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 DONE   8-bit   $A5 once the row is written
;   $0102 A      16-bit  $4312/3 after the DMA
;   $0104 COUNT  16-bit  $4315/6 after the DMA
;   $0106 H      16-bit  OPHCT after the DMA (9 bits)
;   $0108 V      16-bit  OPVCT after the DMA (9 bits)
;   $010A FIELD  8-bit   STAT78 after the DMA
;   $010C TABLE  16-bit  $4318/9 after the DMA
;   $010E START  16-bit  the table's start, $4312/3 before the DMA
.include "header.inc"
.include "regs.inc"
.p816
.smart

DONE  = $0100
AADDR = $0102
COUNT = $0104
HPOS  = $0106
VPOS  = $0108
FIELD = $010A
TABLE = $010C
START = $010E

IRQ_LINE = 230

.segment "CODE"
reset:
  RESET_PROLOGUE
  stz DONE
  stz $4310                       ; mode 0, A bus to B bus, direct
  lda #$32
  sta $4311                       ; COLDATA
  ldx #hdma_table
  stx $4312
  stx START
  stz $4314
  ldx #$FFFF
  stx $4315                       ; the general DMA's count (unused by direct HDMA)
  lda #$02
  sta HDMAEN
  V_TIMER_IRQ_ONLY IRQ_LINE
  lda #$02                        ; channel 1, for the handler's first write
  cli
main:
  wai
  bra main

irq:
  sta MDMAEN
  bit SLHV
  stz NMITIMEN                    ; once
  rep #$20
  lda $4312
  sta AADDR
  lda $4315
  sta COUNT
  lda $4318
  sta TABLE
  sep #$20
  lda STAT78
  sta FIELD
  lda OPHCT
  sta HPOS
  lda OPHCT
  and #$01
  sta HPOS+1
  lda OPVCT
  sta VPOS
  lda OPVCT
  and #$01
  sta VPOS+1
  lda TIMEUP
  lda #$A5
  sta DONE
  rti

nmi:
  rti

.segment "RODATA"
hdma_table:
  .byte $01, $E0                  ; one line of COLDATA, then the end
  .byte $00

SNES_HEADER "FABLEWICK HDMA CUTS", $20, $00, $00
SNES_VECTORS reset, nmi, irq
