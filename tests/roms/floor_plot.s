; CPU-heavy fixture for the interpreter floor: the main line never waits. It
; plots a turning Lissajous curve into a 128x128 2bpp bitmap in work RAM,
; point after point, and once a frame moves 128 sprites; the NMI copies the
; bitmap (4 KiB) to VRAM and the sprite table to OAM by DMA and scrolls BG1.
; Everything after the reset jump runs from bank $80 with FastROM on, and
; the main line keeps DB = $7E, so instruction fetches, ROM tables, the
; bitmap and the sprite table are all plain memory reads and writes.
;
; Mode 1, 8x8 characters. BG1 (4bpp): a checkerboard scrolling left one
; pixel a frame. BG3 (2bpp, on top through BGMODE bit 3): the bitmap, a
; 16x16 block of characters 0-255 at screen (64, 48). Sprites: 128 small
; (8x8) ones in four shapes and palettes, bouncing off the screen edges.
;
; Work RAM (bank $7E):
;   $0000 FRAME_COUNT 16-bit  NMIs taken
;   $0002 SEEN_FRAME  16-bit  the frame whose sprites the main line moved last
;   $0004 T           16-bit  curve parameter, 0-255
;   $0006 PHASE       16-bit  turns the curve by one step each time T wraps
;   $0008 PLOTS       16-bit  points plotted (wraps)
;   $000A PLOT_X      16-bit  last point, 0-127
;   $000C PLOT_Y      16-bit
;   $000E COLOR       16-bit  colour of the points, 0-3, next one after each T wrap
;   $0200 OAM_SHADOW  544     sprite table copied to OAM every NMI
;   $0500 VELOCITY    256     per sprite: signed X step, signed Y step
;   $2000 BITMAP      4096    characters 0-255 of BG3, 16 bytes each
.include "header.inc"
.include "regs.inc"
.p816
.smart

FRAME_COUNT = $00
SEEN_FRAME  = $02
T           = $04
PHASE       = $06
PLOTS       = $08
PLOT_X      = $0A
PLOT_Y      = $0C
COLOR       = $0E
TMP         = $10

OAM_SHADOW  = $0200
OAM_SIZE    = 544
VELOCITY    = $0500
BITMAP      = $2000
BITMAP_SIZE = 4096
SPRITES     = 128

FAST = $800000                    ; bank $80: the same ROM with FastROM timing

VRAM_BG1_TILES = $0000            ; word addresses
VRAM_BG1_MAP   = $1000
VRAM_BG3_MAP   = $1400
VRAM_BG3_TILES = $2000            ; the bitmap; character 256 stays blank
VRAM_OBJ_TILES = $4000

BLANK_TILE = 256
BITMAP_COL = 8                    ; tilemap position of the bitmap's first character
BITMAP_ROW = 6

.segment "CODE"

; The vectors point into bank $00; both entries continue in bank $80.
reset:
  RESET_PROLOGUE
  jml FAST + reset_fast

nmi:
  jml FAST + nmi_fast

irq:
  rti

reset_fast:
  lda #$80
  pha
  plb                             ; DB = $80: registers and ROM
  lda #$8F
  sta INIDISP                     ; forced blank
  stz NMITIMEN
  lda #$01
  sta MEMSEL                      ; FastROM

  WRITE_REGISTERS reg_init

  ; The bitmap starts empty: zeros into $7E:2000 through WMDATA.
  ldx #BITMAP
  stx WMADDL
  stz WMADDH
  ldx #$8008                      ; fixed source, one register; B address $80
  stx DMAP0
  ldx #zero_word
  stx A1T0L
  lda #^FAST
  sta A1B0
  ldx #BITMAP_SIZE
  stx DAS0L
  lda #$01
  sta MDMAEN

  ; Palettes: colours 0-31, then the sprites' 128-191.
  stz CGADD
  ldx #0
@cg_low:
  lda bg_palette,x
  sta CGDATA
  inx
  cpx #64
  bne @cg_low
  lda #$80
  sta CGADD
  ldx #0
@cg_obj:
  lda obj_palette,x
  sta CGDATA
  inx
  cpx #128
  bne @cg_obj

  ; Characters: BG1's two, the sprites' four, and the blank one of BG3.
  ldx #VRAM_BG1_TILES
  stx VMADDL
  ldx #0
@bg1_chr:
  lda bg1_tiles,x
  sta VMDATAL
  lda bg1_tiles+1,x
  sta VMDATAL+1
  inx
  inx
  cpx #64
  bne @bg1_chr
  ldx #VRAM_OBJ_TILES
  stx VMADDL
  ldx #0
@obj_chr:
  lda obj_tiles,x
  sta VMDATAL
  lda obj_tiles+1,x
  sta VMDATAL+1
  inx
  inx
  cpx #128
  bne @obj_chr
  ldx #VRAM_BG3_TILES + BLANK_TILE * 8
  stx VMADDL
  ldx #8
@blank:
  stz VMDATAL
  stz VMDATAL+1
  dex
  bne @blank

  ; BG1's map: a checkerboard of its two characters in palette 1.
  rep #$20
  ldx #VRAM_BG1_MAP
  stx VMADDL
  ldx #0
@bg1_map:
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a                           ; row
  sta TMP
  txa
  eor TMP
  and #$0001
  ora #$0400                      ; palette 1
  sta VMDATAL
  inx
  cpx #1024
  bne @bg1_map

  ; BG3's map: the bitmap's characters in a 16x16 block, high priority;
  ; the blank character elsewhere.
  ldx #VRAM_BG3_MAP
  stx VMADDL
  ldx #0
@bg3_map:
  txa
  and #$001F
  sec
  sbc #BITMAP_COL
  cmp #16
  bcs @bg3_blank                  ; column outside (unsigned: below wraps high)
  sta TMP
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a
  sec
  sbc #BITMAP_ROW
  cmp #16
  bcs @bg3_blank
  asl a
  asl a
  asl a
  asl a
  ora TMP
  ora #$2000                      ; priority
  bra @bg3_put
@bg3_blank:
  lda #BLANK_TILE
@bg3_put:
  sta VMDATAL
  inx
  cpx #1024
  bne @bg3_map

  ; Sprite table and velocities from ROM, then DB = $7E for the main line.
  sep #$20
  lda #$7E
  pha
  plb
  ldx #0
@oam:
  lda f:FAST + oam_init,x
  sta OAM_SHADOW,x
  inx
  cpx #OAM_SIZE
  bne @oam
  ldx #0
@vel:
  lda f:FAST + velocity_init,x
  sta VELOCITY,x
  inx
  cpx #2 * SPRITES
  bne @vel

  rep #$20
  stz FRAME_COUNT
  stz SEEN_FRAME
  stz T
  stz PHASE
  stz PLOTS
  lda #1
  sta COLOR
  sep #$20
  lda f:RDNMI                     ; drop a stale VBlank flag
  lda #$80                        ; NMI on
  sta f:NMITIMEN
  rep #$20

main:
  lda FRAME_COUNT
  cmp SEEN_FRAME
  beq @plot
  sta SEEN_FRAME
  jsr move_sprites
@plot:
  jsr plot_next
  bra main

; One point of the curve x = S(3T + PHASE), y = S(2T), S a sine from 0 to
; 127, in COLOR. A and X/Y 16-bit, DB = $7E.
plot_next:
  .a16
  .i16
  lda T
  asl a
  adc T                           ; 3T (C clear: T < 256)
  clc
  adc PHASE
  and #$00FF
  asl a
  tax
  lda f:FAST + sine,x
  sta PLOT_X
  lda T
  asl a
  and #$00FF
  asl a
  tax
  lda f:FAST + sine,x
  sta PLOT_Y
  ; Byte offset of the point's row in the bitmap: character (y / 8) * 16 +
  ; x / 8, 16 bytes each, two per pixel row.
  and #$0078
  asl a
  asl a
  asl a
  asl a
  asl a
  sta TMP
  lda PLOT_Y
  and #$0007
  asl a
  ora TMP
  sta TMP
  lda PLOT_X
  and #$0078
  asl a
  ora TMP
  tay
  ; The row's two planes as one word: clear the pixel, then set its colour.
  lda COLOR
  asl a
  asl a
  asl a
  asl a
  sta TMP
  lda PLOT_X
  and #$0007
  asl a
  tax
  ora TMP
  sta TMP
  lda BITMAP,y
  and f:FAST + pixel_clear,x
  ldx TMP
  ora f:FAST + pixel_set,x
  sta BITMAP,y
  inc PLOTS
  lda T
  inc a
  and #$00FF
  sta T
  bne @done
  inc PHASE
  lda COLOR
  inc a
  and #$0003
  sta COLOR
@done:
  rts

; Every sprite steps by its velocity and turns back at the screen's edges
; (X 248 and up, Y 216 and up; a step below 0 wraps there too). A 16-bit on
; entry and exit, DB = $7E.
move_sprites:
  .a16
  .i16
  sep #$20
  ldx #0                          ; sprite table offset
  ldy #0                          ; velocity offset
@sprite:
  lda OAM_SHADOW,x
  clc
  adc VELOCITY,y
  sta OAM_SHADOW,x
  cmp #248
  bcc @x_in
  lda VELOCITY,y
  eor #$FF
  inc a
  sta VELOCITY,y
@x_in:
  lda OAM_SHADOW+1,x
  clc
  adc VELOCITY+1,y
  sta OAM_SHADOW+1,x
  cmp #216
  bcc @y_in
  lda VELOCITY+1,y
  eor #$FF
  inc a
  sta VELOCITY+1,y
@y_in:
  inx
  inx
  inx
  inx
  iny
  iny
  cpx #4 * SPRITES
  bne @sprite
  rep #$20
  rts

; Bitmap to BG3's characters and the sprite table to OAM (channels 0 and 1
; in one MDMAEN write), BG1 one pixel further left.
nmi_fast:
  NMI_PROLOGUE
  lda #$80
  pha
  plb
  lda RDNMI                       ; acknowledge
  ldx #VRAM_BG3_TILES
  stx VMADDL
  ldx #$1801                      ; two registers, $2118/$2119
  stx DMAP0
  ldx #BITMAP
  stx A1T0L
  lda #$7E
  sta A1B0
  ldx #BITMAP_SIZE
  stx DAS0L
  ldx #$0000
  stx OAMADDL
  ldx #$0400                      ; one register, $2104
  stx DMAP1
  ldx #OAM_SHADOW
  stx A1T1L
  lda #$7E
  sta A1B1
  ldx #OAM_SIZE
  stx DAS1L
  lda #$03
  sta MDMAEN
  rep #$20
  inc FRAME_COUNT
  lda FRAME_COUNT
  sep #$20
  sta BG1HOFS
  xba
  and #$03
  sta BG1HOFS
  lda #$0F
  sta INIDISP
  NMI_EPILOGUE

.segment "RODATA"

zero_word:
  .word 0

reg_init:
  REG OBSEL,   VRAM_OBJ_TILES >> 13 ; 8x8 and 16x16 sprites
  REG BGMODE,  $09                ; mode 1, BG3 priority tiles on top
  REG BG1SC,   VRAM_BG1_MAP >> 8
  REG BG3SC,   VRAM_BG3_MAP >> 8
  REG BG12NBA, VRAM_BG1_TILES >> 12
  REG BG34NBA, VRAM_BG3_TILES >> 12
  REG VMAIN,   $80                ; step after the high byte, by one word
  REG TM,      $15                ; BG1, BG3, sprites
  .word 0

; A sine from 0 to 127 over 256 steps.
sine:
  .word  64,  65,  67,  68,  70,  71,  73,  74,  76,  77,  79,  80,  82,  83,  85,  86
  .word  88,  89,  91,  92,  93,  95,  96,  97,  99, 100, 101, 103, 104, 105, 106, 107
  .word 108, 109, 111, 112, 113, 114, 114, 115, 116, 117, 118, 119, 119, 120, 121, 122
  .word 122, 123, 123, 124, 124, 125, 125, 125, 126, 126, 126, 127, 127, 127, 127, 127
  .word 127, 127, 127, 127, 127, 127, 126, 126, 126, 125, 125, 125, 124, 124, 123, 123
  .word 122, 122, 121, 120, 119, 119, 118, 117, 116, 115, 114, 114, 113, 112, 111, 109
  .word 108, 107, 106, 105, 104, 103, 101, 100,  99,  97,  96,  95,  93,  92,  91,  89
  .word  88,  86,  85,  83,  82,  80,  79,  77,  76,  74,  73,  71,  70,  68,  67,  65
  .word  64,  62,  60,  59,  57,  56,  54,  53,  51,  50,  48,  47,  45,  44,  42,  41
  .word  39,  38,  36,  35,  34,  32,  31,  30,  28,  27,  26,  24,  23,  22,  21,  20
  .word  19,  18,  16,  15,  14,  13,  13,  12,  11,  10,   9,   8,   8,   7,   6,   5
  .word   5,   4,   4,   3,   3,   2,   2,   2,   1,   1,   1,   0,   0,   0,   0,   0
  .word   0,   0,   0,   0,   0,   0,   1,   1,   1,   2,   2,   2,   3,   3,   4,   4
  .word   5,   5,   6,   7,   8,   8,   9,  10,  11,  12,  13,  13,  14,  15,  16,  18
  .word  19,  20,  21,  22,  23,  24,  26,  27,  28,  30,  31,  32,  34,  35,  36,  38
  .word  39,  41,  42,  44,  45,  47,  48,  50,  51,  53,  54,  56,  57,  59,  60,  62

; Per pixel column x & 7: the row word (plane 0 low, plane 1 high) with the
; pixel's two bits cleared.
pixel_clear:
  .repeat 8, I
    .word ($0101 * ($80 >> I)) ^ $FFFF
  .endrepeat
; Per colour c and pixel column i (index 16c + 2i): the pixel's bits of c.
pixel_set:
  .repeat 4, C
    .repeat 8, I
      .word ((C & 1) * ($80 >> I)) | ((C >> 1) * ($8000 >> I))
    .endrepeat
  .endrepeat

; Colour 0 the backdrop, 1-3 the bitmap's; 16-19 BG1's checkerboard.
bg_palette:
  .word $1084, $7FFF, $03FF, $001F
  .res 24, 0
  .word $0000, $0D43, $1E2A, $0000
  .res 24, 0
; Four sprite palettes of 16 colours, shape colour in entry 1.
obj_palette:
  .repeat 4, P
    .word $0000, ($03E0 >> (P * 2)) | ($7C00 >> (P * 3)) | $0010
    .res 28, 0
  .endrepeat

; BG1: character 0 colour 1 everywhere, character 1 colour 2 everywhere.
bg1_tiles:
  .repeat 8
    .byte $FF, $00                ; planes 0/1: colour 1 (plane 0 set)
  .endrepeat
  .res 16, $00
  .repeat 8
    .byte $00, $FF                ; planes 0/1: colour 2 (plane 1 set)
  .endrepeat
  .res 16, $00

; Sprites: four 8x8 shapes in colour 1 (plane 0 only).
.macro OBJ_TILE r0, r1, r2, r3, r4, r5, r6, r7
  .byte r0, 0, r1, 0, r2, 0, r3, 0, r4, 0, r5, 0, r6, 0, r7, 0
  .res 16, 0
.endmacro
obj_tiles:
  OBJ_TILE $18, $3C, $7E, $FF, $FF, $7E, $3C, $18   ; diamond
  OBJ_TILE $3C, $42, $81, $81, $81, $81, $42, $3C   ; ring
  OBJ_TILE $FF, $81, $BD, $A5, $A5, $BD, $81, $FF   ; box
  OBJ_TILE $18, $18, $18, $FF, $FF, $18, $18, $18   ; cross

; Sprite i: X = 37i mod 248, Y = 53i mod 216, character i mod 4, palette
; i mod 4, priority 3; all small with X bit 8 clear.
oam_init:
  .repeat SPRITES, I
    .byte (I * 37) .mod 248, (I * 53) .mod 216, I .mod 4, $30 | ((I .mod 4) << 1)
  .endrepeat
  .res 32, 0
; Velocities from 1 to 3 in both signs, mixed per sprite.
velocity_init:
  .repeat SPRITES, I
    .byte ((I .mod 3) + 1) * (1 - 2 * ((I >> 1) & 1)) & $FF
    .byte ((I .mod 5 .mod 3) + 1) * (1 - 2 * ((I >> 2) & 1)) & $FF
  .endrepeat

.assert VRAM_BG1_MAP & $03FF = 0 && VRAM_BG3_MAP & $03FF = 0, error, "tilemaps need 1 K-word alignment"
.assert VRAM_OBJ_TILES & $1FFF = 0, error, "sprite characters need 8 K-word alignment"

SNES_HEADER "FABLEWICK FLOOR PLOT", $30, $00, $00
SNES_VECTORS reset, nmi, irq
