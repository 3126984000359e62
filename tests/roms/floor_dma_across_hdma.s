; A general DMA that runs across lines where HDMA works. Channel 1 runs
; HDMA toward COLDATA ($2132) on lines 0-111 of every frame from the first
; whole frame on: one entry of 112 lines (no repeat: its byte goes on line 0,
; the other lines count down). A V-timer IRQ at line 20 enters the handler,
; which sets 8-bit registers and calls a subroutine (translated code runs
; subroutines) that writes $420B and latches the H/V counters right after:
; in the first frame with A = 0 (no channel, no DMA), in the second with
; A = 1, a DMA of BYTES bytes from ROM to work RAM through WMDATA on channel 0
; (500: some three lines). The handler keeps each latch as a row; after
; the second the IRQ goes off.
;
; Built with PAIR_WRITE = 1 (ca65 -D), the subroutine writes the pair
; $420A/$420B with a 16-bit STA instead: $420A (VTIME's bit 8) gets 0 and
; $420B the channels, one byte-write later than the 8-bit STA's; the IRQ
; comes at line 21, whose start stands 4 cycles off line 20's on the DMA
; unit's 8-cycle clock. BYTES can be given the same way (500 when not).
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 ROWS   8-bit   rows written (2 when done)
;   $0102 ROW0   6 bytes OPHCT (9 bits), OPVCT (9 bits), STAT78: the write of 0
;   $0108 ROW1   6 bytes the same after the DMA
;   $010E COUNT  16-bit  $4305/6 after the DMA
.include "header.inc"
.include "regs.inc"
.p816
.smart

ROWS  = $0100
ROW0  = $0102
COUNT = $010E

.ifndef BYTES
BYTES = 500
.endif

.ifndef PAIR_WRITE
PAIR_WRITE = 0
.endif
.if PAIR_WRITE
IRQ_LINE = 21
.else
IRQ_LINE = 20
.endif

.segment "CODE"
reset:
  RESET_PROLOGUE
  stz ROWS
  ; channel 0: general DMA, A bus to B bus, one register, from dma_source
  stz $4300
  lda #$80                        ; WMDATA
  sta $4301
  ldx #dma_source
  stx $4302
  stz $4304
  ldx #BYTES
  stx $4305
  ldx #$0000                      ; WMADD = $7F:0000
  stx $2181
  lda #$01
  sta $2183
  ; channel 1: HDMA, direct, one register, COLDATA
  stz $4310
  lda #$32
  sta $4311
  ldx #hdma_table
  stx $4312
  stz $4314
  lda #$02
  sta HDMAEN
  V_TIMER_IRQ_ONLY IRQ_LINE
  sep #$30
  lda #$00                        ; the first IRQ's write: no channel
  cli
main:
  wai
  bra main

irq:
  sep #$30                        ; a known mode for the call
  jsr dma_and_latch
  lda ROWS
  asl
  sta $00                         ; row offset: 0 or 6
  asl
  clc
  adc $00
  tax
  lda OPHCT
  sta ROW0,x
  lda OPHCT
  and #$01
  sta ROW0+1,x
  lda OPVCT
  sta ROW0+2,x
  lda OPVCT
  and #$01
  sta ROW0+3,x
  lda STAT78
  sta ROW0+4,x
  stz ROW0+5,x
  rep #$20
  lda $4305
  sta COUNT
  sep #$20
  lda TIMEUP
  inc ROWS
  lda ROWS
  cmp #$02
  bne @again
  stz NMITIMEN                    ; both rows taken
@again:
.if PAIR_WRITE
  lda #$01                        ; the second IRQ's write: $00 to $420A, channel 0 to $420B
  xba
  lda #$00
.else
  lda #$01                        ; the second IRQ's write: channel 0
.endif
  rti

; The write and the latch.
dma_and_latch:
.if PAIR_WRITE
  rep #$20
  sta VTIMEH                      ; $420A, then $420B
  sep #$20
.else
  sta MDMAEN
.endif
  bit SLHV
  rts

nmi:
  rti

.segment "RODATA"
hdma_table:
  .byte $70, $E0                  ; lines 0-111: COLDATA once
  .byte $00
dma_source:
  .res BYTES, $5A

SNES_HEADER "FABLEWICK DMA HDMA", $20, $00, $00
SNES_VECTORS reset, nmi, irq
