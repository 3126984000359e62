; Per-line palette fixture: CGRAM entry 0 (the backdrop, the only thing on
; screen) gets a colour of its own on every line. Lines 1-112 take theirs
; from HDMA (channel 1, mode 3 to $2121/$2122: address 0, then the colour);
; lines 113-224 from a general DMA started by an H+V timer IRQ in the
; H-blank of the line before, which then moves the IRQ one line down.
;
; Row r of the picture (line r + 1) shows colour $4000 | r: red r AND 31,
; green r >> 5, blue 16.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT 16-bit  NMIs taken
;   $0102 IRQ_COUNT 16-bit  timer IRQs taken
;   $0104 NEXT_LINE 16-bit  the line of the next IRQ
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT = $0100
IRQ_COUNT = $0102
NEXT_LINE = $0104

FIRST_IRQ_LINE = 112
HBLANK_DOT     = 280             ; HTIME: inside the H-blank

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP                     ; forced blank until the first NMI
  stz TM                          ; backdrop only
  ldx #0
@clear:
  stz NMI_COUNT,x
  inx
  cpx #8
  bne @clear

  ; HDMA channel 1: mode 3 ($2121, $2121, $2122, $2122) from the table.
  lda #$03
  sta DMAP1
  lda #<CGADD
  sta BBAD1
  ldx #hdma_gradient
  stx A1T1L
  stz A1B1

  ; General DMA channel 0: A to B, one register ($2122).
  stz DMAP0
  lda #$22
  sta BBAD0
  stz A1B0

  ldx #HBLANK_DOT
  stx HTIMEL
  ldx #FIRST_IRQ_LINE
  stx VTIMEL
  stx NEXT_LINE
  lda RDNMI
  lda #$B1                        ; NMI, IRQ at (VTIME, HTIME), joypad auto-read
  sta NMITIMEN
  cli
main:
  wai
  bra main

nmi:
  rep #$30
  pha
  phx
  sep #$20
  lda RDNMI
  lda #$0F
  sta INIDISP
  lda #$02
  sta HDMAEN
  rep #$20
  lda #FIRST_IRQ_LINE
  sta NEXT_LINE
  sta VTIMEL
  inc NMI_COUNT
  plx
  pla
  rti

irq:
  rep #$30
  pha
  phx
  sep #$20
  lda TIMEUP
  stz CGADD
  rep #$20
  lda NEXT_LINE
  asl a
  clc
  adc #colors
  sta A1T0L
  lda #2
  sta DAS0L
  sep #$20
  lda #$01
  sta MDMAEN                      ; two bytes to $2122: entry 0
  rep #$20
  inc IRQ_COUNT
  lda NEXT_LINE
  inc a
  sta NEXT_LINE
  cmp #224
  bcs @last                       ; line 223 was the last to set
  sta VTIMEL
@last:
  plx
  pla
  rti

.segment "RODATA"
; Rows 0-111 through HDMA: one entry per line, in repeat mode.
hdma_gradient:
  .byte $80 | 112
  .repeat 112, r
    .byte 0, 0, <($4000 | r), >($4000 | r)
  .endrepeat
  .byte 0

; The colour of every row, for the DMA.
colors:
  .repeat 224, r
    .word $4000 | r
  .endrepeat

SNES_HEADER "FABLEWICK GRADIENT", $20, $00, $00
SNES_VECTORS reset, nmi, irq
