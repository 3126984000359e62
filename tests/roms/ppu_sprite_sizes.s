; Sprite size fixture for OBSEL size codes 6 and 7, the two that are not
; square: code 6 is 16x32 small / 32x64 large, code 7 16x32 small / 32x32
; large. Rows 0-149 use code 6 (set by the NMI), rows from 150 on code 7 (set
; by a V-IRQ at line 150). Only sprites are on screen, over a black backdrop.
;
; Sprite character n is solid colour 1 + (n >> 4), so every 8-row block of a
; sprite (tile 0) shows its block number + 1; palette 0 colour c is grey c.
;
; Sprites (priority 3, tile 0):
;   0-8   large, Y 76, X 28 k: 36 columns on one line, past the 34-tile limit;
;         sprite 0, drawn last, keeps only its first two columns
;   9     small, (100, 8)           10  large, (140, 8)
;   11    small, (200, 8), flipped vertically: each 16x16 half in place
;   12    small, (100, 160)         13  large, (140, 160)
;   14-127 small, parked on lines 224-255
.include "header.inc"
.include "regs.inc"
.include "dma0.inc"
.p816
.smart

NMI_COUNT = $0100

CODE6 = $C0                       ; size code 6, characters at word 0
CODE7 = $E0
SWITCH_LINE = 150

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP
  stz NMI_COUNT
  stz NMI_COUNT+1
  lda #$01
  sta BGMODE
  lda #$10
  sta TM                          ; sprites only
  lda #CODE6
  sta OBSEL

  lda #$80
  sta VMAIN                       ; increment after $2119
  ldx #$0000
  stx VMADDL
  DMA0 $01, $2118, obj_chars, 128 * 32
  lda #$80
  sta CGADD
  DMA0 $00, $2122, obj_palette, 32
  ldx #$0000
  stx OAMADDL
  DMA0 $00, OAMDATA, oam_table, 544

  ldx #SWITCH_LINE
  stx VTIMEL
  lda RDNMI
  lda #$A1                        ; NMI, V-timer IRQ, joypad auto-read
  sta NMITIMEN
  cli
main:
  wai
  bra main

nmi:
  rep #$30
  pha
  sep #$20
  lda RDNMI
  lda #$0F
  sta INIDISP
  lda #CODE6
  sta OBSEL
  rep #$20
  inc NMI_COUNT
  pla
  rti

irq:
  rep #$30
  pha
  sep #$20
  lda TIMEUP
  lda #CODE7
  sta OBSEL
  rep #$20
  pla
  rti

.segment "RODATA"
; 128 solid 4 bpp characters: character n has colour 1 + (n >> 4).
obj_chars:
  .repeat 128, n
    .repeat 8
      .byte ((1 + (n >> 4)) & 1) * $FF, (((1 + (n >> 4)) >> 1) & 1) * $FF
    .endrepeat
    .repeat 8
      .byte (((1 + (n >> 4)) >> 2) & 1) * $FF, (((1 + (n >> 4)) >> 3) & 1) * $FF
    .endrepeat
  .endrepeat

; Sprite palette 0: colour c is grey c.
obj_palette:
  .repeat 16, c
    .word c * $0421
  .endrepeat

oam_table:
  .repeat 9, k
    .byte 28 * k, 76, 0, $30
  .endrepeat
  .byte 100, 8, 0, $30
  .byte 140, 8, 0, $30
  .byte 200, 8, 0, $B0
  .byte 100, 160, 0, $30
  .byte 140, 160, 0, $30
  .repeat 128 - 14
    .byte 0, 224, 0, $30
  .endrepeat
  ; High table: X bit 8 and the size bit, two bits per sprite.
  .byte $AA, $AA                  ; 0-7 large
  .byte %00100010                 ; 8 large, 9 small, 10 large, 11 small
  .byte %00001000                 ; 12 small, 13 large
  .res 28, $00

SNES_HEADER "FABLEWICK OBJ SIZES", $20, $00, $00
SNES_VECTORS reset, nmi, irq
