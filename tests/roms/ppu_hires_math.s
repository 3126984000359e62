; Pseudo-hires colour math fixture (mode 1, SETINI bit 3): every column
; shows two halves, the sub screen's and the main screen's, and colour math
; works on both, so the two halves of a column differ.
;
; Main screen: BG1, solid tiles alternating every 8 columns, colour A
; (CGRAM 1) on even tile columns, colour B (CGRAM 2) on odd ones.
; Sub screen: BG2, solid colour S (CGRAM 17), except tile columns 20-23
; (X 160-191), which are transparent there (the sub screen's backdrop).
; Fixed colour (COLDATA): grey 8.
;
; Lines 1-112 subtract the sub screen from BG1, always (CGADSUB $81, CGWSEL
; $02). From line 113 on (a V-IRQ at line 112 switches them) BG1 adds the
; sub screen halved, only inside window 1 = X 100-163 (CGADSUB $41, CGWSEL
; $12, WOBJSEL $20); the NMI sets the first pair again.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT 16-bit  NMIs taken
.include "header.inc"
.include "regs.inc"
.include "dma0.inc"
.p816
.smart

NMI_COUNT = $0100

SWITCH_LINE = 112

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP                     ; forced blank until the first NMI
  stz NMI_COUNT
  stz NMI_COUNT+1
  lda #$01
  sta BGMODE
  lda #$08
  sta SETINI                      ; pseudo-hires
  lda #$10
  sta BG1SC                       ; BG1 map at word $1000
  lda #$14
  sta BG2SC                       ; BG2 map at word $1400
  stz BG12NBA                     ; characters of both at word 0
  lda #$01
  sta TM
  lda #$02
  sta TS
  lda #100
  sta WH0
  lda #163
  sta WH1
  lda #$20
  sta WOBJSEL                     ; the colour window: window 1
  lda #$E8
  sta COLDATA                     ; red, green and blue 8

  lda #$80
  sta VMAIN                       ; increment after $2119
  ldx #$0000
  stx VMADDL
  DMA0 $01, VMDATAL, chars, 3 * 32
  ldx #$1000
  stx VMADDL
  DMA0 $01, VMDATAL, bg1_map, 2048
  ldx #$1400
  stx VMADDL
  DMA0 $01, VMDATAL, bg2_map, 2048
  stz CGADD
  DMA0 $00, CGDATA, palette, 64
  jsr top_math

  ldx #SWITCH_LINE
  stx VTIMEL
  lda RDNMI
  lda #$A1                        ; NMI, V-timer IRQ, joypad auto-read
  sta NMITIMEN
  cli
main:
  wai
  bra main

; Lines 1-112: BG1 minus the sub screen.
top_math:
  lda #$02
  sta CGWSEL
  lda #$81
  sta CGADSUB
  rts

nmi:
  rep #$30
  pha
  sep #$20
  lda RDNMI
  lda #$0F
  sta INIDISP
  jsr top_math
  rep #$20
  inc NMI_COUNT
  pla
  rti

; From line 113: BG1 plus the sub screen, halved, inside window 1.
irq:
  rep #$30
  pha
  sep #$20
  lda TIMEUP
  lda #$12
  sta CGWSEL
  lda #$41
  sta CGADSUB
  rep #$20
  pla
  rti

.segment "RODATA"
; Characters 1 and 2: solid colours 1 and 2 (4 bpp).
chars:
  .res 32, $00
  .repeat 8
    .byte $FF, $00
  .endrepeat
  .res 16, $00
  .repeat 8
    .byte $00, $FF
  .endrepeat
  .res 16, $00

; BG1: character 1 on even tile columns, 2 on odd ones, every row.
bg1_map:
  .repeat 32 * 16
    .word 1, 2
  .endrepeat

; BG2: character 1 in palette 1, tile columns 20-23 empty.
bg2_map:
  .repeat 32
    .repeat 20
      .word $0401
    .endrepeat
    .repeat 4
      .word 0
    .endrepeat
    .repeat 8
      .word $0401
    .endrepeat
  .endrepeat

; CGRAM 0-31: black backdrop, A = (20, 10, 2), B = (6, 24, 12), S = (4, 6, 26).
palette:
  .word 0, 20 | 10 << 5 | 2 << 10, 6 | 24 << 5 | 12 << 10
  .res 26, $00
  .word 0, 4 | 6 << 5 | 26 << 10
  .res 28, $00

SNES_HEADER "FABLEWICK HIRES MATH", $20, $00, $00
SNES_VECTORS reset, nmi, irq
