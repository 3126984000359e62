; Hires text fixture: mode 5 with interlace (SETINI bit 0), both screens
; showing BG1, BG2 and the sprites, as a game's text screen would.
;
; BG1 (4 bpp, 16x8 tiles): diagonal stripes in two palettes, scrolled one
; pixel to the right by every NMI.
; BG2 (2 bpp, 16x8 tiles, a 32x64 map for the 448 rows of the interlaced
; picture): four rows of text in 8x8 glyphs, 64 glyphs a row on the 512-dot
; line. Text row t, glyph i is character 2 + 64 t + i, so map entry k of
; the row (characters 2 + 64 t + 2 k and the next) shows glyphs 2 k and
; 2 k + 1. High priority: in front of the sprites of priority 1.
; Sprites 0-15: 16x16, priority 1, each moving right by 1-4 pixels a frame
; from its place; the rest parked below the picture.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT 16-bit  NMIs taken
;   $0102 SCROLL    16-bit  BG1's horizontal scroll
;   $0104 ROWS      8-bit   glyph rows left to write (start-up)
;   $0300 OAM_BUF   544     the OAM the NMI copies
.include "header.inc"
.include "regs.inc"
.include "dma0.inc"
.p816
.smart

NMI_COUNT = $0100
SCROLL    = $0102
ROWS      = $0104
OAM_BUF   = $0300

SPRITES = 16

; VRAM word address for the next DMA or data port write.
.macro VRAM_AT address
  ldx #address
  stx VMADDL
.endmacro

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP                     ; forced blank until the first NMI
  stz NMI_COUNT
  stz NMI_COUNT+1
  stz SCROLL
  stz SCROLL+1
  lda #$05
  sta BGMODE
  lda #$00
  sta BG1SC                       ; BG1 map at word $0000, 32x32
  lda #$06
  sta BG2SC                       ; BG2 map at word $0400, 32x64
  lda #$21
  sta BG12NBA                     ; BG1 characters at $1000, BG2 at $2000
  lda #$02
  sta OBSEL                       ; sprites 8/16 pixels at word $4000
  lda #$13
  sta TM
  sta TS
  lda #$01
  sta SETINI                      ; interlace

  lda #$80
  sta VMAIN                       ; increment after $2119
  VRAM_AT $0000
  DMA0 $01, VMDATAL, bg1_map, 2048
  VRAM_AT $0400
  DMA0 $01, VMDATAL, bg2_map, 4096
  VRAM_AT $1000
  DMA0 $01, VMDATAL, bg1_chars, 16 * 32
  VRAM_AT $4000
  DMA0 $01, VMDATAL, obj_chars, 64       ; characters 0 and 1
  VRAM_AT $4100
  DMA0 $01, VMDATAL, obj_chars + 64, 64  ; characters 16 and 17
  stz CGADD
  DMA0 $00, CGDATA, palette, 512

  ; BG2's characters 0 and 1 blank, then one per glyph of the text.
  VRAM_AT $2000
  ldx #16
@blank:
  stz VMDATAL
  stz VMDATAH
  dex
  bne @blank
  ldy #0
@glyph:
  lda text,y
  sec
  sbc #$20
  rep #$20
  and #$00FF
  asl a
  asl a
  asl a
  tax
  sep #$20
  lda #8
  sta ROWS
@row:
  lda font,x                      ; colour 3 where the glyph is set
  sta VMDATAL
  sta VMDATAH
  inx
  dec ROWS
  bne @row
  iny
  cpy #256
  bne @glyph

  ldx #0
@oam:
  lda oam_init,x
  sta OAM_BUF,x
  inx
  cpx #544
  bne @oam

  lda RDNMI
  lda #$81                        ; NMI, joypad auto-read
  sta NMITIMEN
main:
  wai
  ; Sprite n moves right by 1 + (n AND 3) pixels.
  ldx #0
  ldy #0
@move:
  tya
  and #$03
  sec                             ; + 1
  adc OAM_BUF,x
  sta OAM_BUF,x
  inx
  inx
  inx
  inx
  iny
  cpy #SPRITES
  bne @move
  bra main

nmi:
  rep #$30
  pha
  phx
  sep #$20
  lda RDNMI
  lda #$0F
  sta INIDISP
  ldx #0
  stx OAMADDL
  DMA0 $00, OAMDATA, OAM_BUF, 544
  rep #$20
  lda SCROLL
  dec a                           ; the picture moves right
  and #$03FF
  sta SCROLL
  sep #$20
  sta BG1HOFS
  xba
  sta BG1HOFS
  rep #$20
  inc NMI_COUNT
  plx
  pla
  rti

irq:
  rti

.segment "RODATA"
; BG1: map entry (row, column) = characters 2 ((row + column) AND 7) and
; the next, palette 2 on even rows and 3 on odd ones.
bg1_map:
  .repeat 32, row
    .repeat 32, column
      .word (2 * ((row + column) & 7)) | ((2 + (row & 1)) << 10)
    .endrepeat
  .endrepeat

; BG2: text rows on map rows 8, 20, 32 and 44, high priority.
bg2_map:
  .repeat 64, row
    .if row = 8 || row = 20 || row = 32 || row = 44
      .repeat 32, k
        .word $2000 | (2 + 64 * ((row - 8) / 12) + 2 * k)
      .endrepeat
    .else
      .res 64, $00
    .endif
  .endrepeat

; BG1's characters 0-15: colour 1-8 in diagonal stripes two dots wide.
; One bitplane byte of row `row` of character `char`: bit `plane` of each
; dot's colour.
.macro STRIPE_PLANE char, row, plane
  .local bits
  bits .set 0
  .repeat 8, dot
    bits .set bits | ((((((dot + row + 3 * char) >> 1) & 7) + 1) >> plane) & 1) << (7 - dot)
  .endrepeat
  .byte bits
.endmacro
bg1_chars:
  .repeat 16, c
    .repeat 8, r
      STRIPE_PLANE c, r, 0
      STRIPE_PLANE c, r, 1
    .endrepeat
    .repeat 8, r
      STRIPE_PLANE c, r, 2
      STRIPE_PLANE c, r, 3
    .endrepeat
  .endrepeat

; A 16x16 sprite in characters 0, 1 (top) and 16, 17 (bottom): colour 2
; on its border, colour 1 inside.
obj_chars:
  .repeat 2, half
    .repeat 2, side
      .repeat 8, r
        .if (half = 0 && r = 0) || (half = 1 && r = 7)
          .byte $00, $FF          ; border row: colour 2
        .else
          .byte (side = 0) * $7F | (side = 1) * $FE, (side = 0) * $80 | (side = 1) * $01
        .endif
      .endrepeat
      .res 16, $00
    .endrepeat
  .endrepeat

; CGRAM: backdrop dark blue, BG2 colour 3 white, BG1 palettes 2 and 3
; (entries 33-40 and 49-56) two ramps, sprite palette 0 (129, 130) orange
; and yellow.
palette:
  .word 6 << 10, 0, 0, $7FFF
  .res 56, $00
  .repeat 16, i
    .word (2 * i) | (i << 5) | (16 << 10)
  .endrepeat
  .repeat 16, i
    .word 16 | (2 * i) << 5 | (i << 10)
  .endrepeat
  .res 128, $00
  .word 0, 31 | 16 << 5, 31 | 31 << 5
  .res 250, $00

; Sprites 0-15 on the picture, the others below it (Y 240); 0-15 large.
oam_init:
  .repeat SPRITES, n
    .byte 14 * n, 24 + 11 * n, 0, $10
  .endrepeat
  .repeat 128 - SPRITES
    .byte 0, 240, 0, $00
  .endrepeat
  .byte $AA, $AA, $AA, $AA
  .res 28, $00

; Four rows of 64 glyphs.
.macro TEXT_ROW string
  .byte string
  .res 64 - .strlen(string), ' '
.endmacro
text:
  TEXT_ROW "FABLEWICK HIRES TEXT: 512 DOTS A LINE OVER A MODE 5 BACKGROUND."
  TEXT_ROW "INTERLACE SHOWS 448 ROWS IN TWO FIELDS - SPRITES MOVE BENEATH."
  TEXT_ROW "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"
  TEXT_ROW "PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS - 16X8 TILES."

; 8x8 glyphs for $20-$5A (bit 7 is the left dot); the rest blank.
font:
  .res 8, $00                                              ; space
  .res 8 * 12, $00                                         ; ! to ,
  .byte $00, $00, $00, $F8, $00, $00, $00, $00             ; -
  .byte $00, $00, $00, $00, $00, $60, $60, $00             ; .
  .res 8, $00                                              ; /
  .byte $70, $88, $98, $A8, $C8, $88, $70, $00             ; 0
  .byte $20, $60, $20, $20, $20, $20, $70, $00             ; 1
  .byte $70, $88, $08, $10, $20, $40, $F8, $00             ; 2
  .byte $F8, $10, $20, $10, $08, $88, $70, $00             ; 3
  .byte $10, $30, $50, $90, $F8, $10, $10, $00             ; 4
  .byte $F8, $80, $F0, $08, $08, $88, $70, $00             ; 5
  .byte $30, $40, $80, $F0, $88, $88, $70, $00             ; 6
  .byte $F8, $08, $10, $20, $40, $40, $40, $00             ; 7
  .byte $70, $88, $88, $70, $88, $88, $70, $00             ; 8
  .byte $70, $88, $88, $78, $08, $10, $60, $00             ; 9
  .byte $00, $60, $60, $00, $60, $60, $00, $00             ; :
  .res 8 * 6, $00                                          ; ; to @
  .byte $20, $50, $88, $88, $F8, $88, $88, $00             ; A
  .byte $F0, $88, $88, $F0, $88, $88, $F0, $00             ; B
  .byte $70, $88, $80, $80, $80, $88, $70, $00             ; C
  .byte $F0, $88, $88, $88, $88, $88, $F0, $00             ; D
  .byte $F8, $80, $80, $F0, $80, $80, $F8, $00             ; E
  .byte $F8, $80, $80, $F0, $80, $80, $80, $00             ; F
  .byte $70, $88, $80, $B8, $88, $88, $78, $00             ; G
  .byte $88, $88, $88, $F8, $88, $88, $88, $00             ; H
  .byte $70, $20, $20, $20, $20, $20, $70, $00             ; I
  .byte $38, $10, $10, $10, $10, $90, $60, $00             ; J
  .byte $88, $90, $A0, $C0, $A0, $90, $88, $00             ; K
  .byte $80, $80, $80, $80, $80, $80, $F8, $00             ; L
  .byte $88, $D8, $A8, $A8, $88, $88, $88, $00             ; M
  .byte $88, $C8, $A8, $98, $88, $88, $88, $00             ; N
  .byte $70, $88, $88, $88, $88, $88, $70, $00             ; O
  .byte $F0, $88, $88, $F0, $80, $80, $80, $00             ; P
  .byte $70, $88, $88, $88, $A8, $90, $68, $00             ; Q
  .byte $F0, $88, $88, $F0, $A0, $90, $88, $00             ; R
  .byte $78, $80, $80, $70, $08, $08, $F0, $00             ; S
  .byte $F8, $20, $20, $20, $20, $20, $20, $00             ; T
  .byte $88, $88, $88, $88, $88, $88, $70, $00             ; U
  .byte $88, $88, $88, $88, $88, $50, $20, $00             ; V
  .byte $88, $88, $88, $A8, $A8, $A8, $50, $00             ; W
  .byte $88, $88, $50, $20, $50, $88, $88, $00             ; X
  .byte $88, $88, $50, $20, $20, $20, $20, $00             ; Y
  .byte $F8, $08, $10, $20, $40, $80, $F8, $00             ; Z

SNES_HEADER "FABLEWICK HIRES TEXT", $20, $00, $00
SNES_VECTORS reset, nmi, irq
