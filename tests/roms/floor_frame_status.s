; PPU status at the start of every frame: STAT77 ($213E) and STAT78 ($213F)
; read at each NMI. Interlace is on. The first frames show 40 large (16x16)
; sprites on the same lines: more than 32 sprites and more than 34 tiles on a
; line, so range-over and time-over are set; the sixth NMI moves every sprite
; below the picture, after which no line has a sprite. The flags belong to
; the frame just shown: they clear at each frame's start, and the field bit
; flips there.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 COUNT  8-bit   NMIs taken (stops at ROWS)
;   $0200 TABLE  2 bytes a row: STAT77, STAT78
.include "header.inc"
.include "regs.inc"
.p816
.smart

COUNT = $0100
TABLE = $0200
ROWS  = 16
HIDE_AT = 6                       ; the NMI that moves the sprites away

SHOWN_Y  = 100
HIDDEN_Y = $F0                    ; lines 240-255: below the picture
SPRITES  = 40

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP
  stz COUNT
  stz OBSEL                       ; 8x8 small, 16x16 large, characters at word 0
  lda #$10
  sta TM                          ; sprites only
  lda #$01
  sta SETINI                      ; interlace
  lda #SHOWN_Y
  jsr write_oam
  lda #$0F
  sta INIDISP
  lda RDNMI
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

; OAM: sprites 0-39 large at Y = A, X = 6 n; the rest small at HIDDEN_Y.
; A 8-bit, X/Y 16-bit.
write_oam:
  ldx #$0000
  stx OAMADDL
  tay                             ; Y: the shown sprites' line
  ldx #$0000
@low:
  txa
  asl
  sta a:0                         ; scratch: X = 6 n (wraps; only the count matters)
  asl
  clc
  adc a:0
  sta OAMDATA                     ; X
  cpx #SPRITES
  bcc @shown
  lda #HIDDEN_Y
  bra @y
@shown:
  tya
@y:
  sta OAMDATA                     ; Y
  stz OAMDATA                     ; character 0
  lda #$30
  sta OAMDATA                     ; priority 3
  inx
  cpx #128
  bne @low
  ldx #$0000
@high:
  lda #$AA                        ; four large sprites
  cpx #SPRITES / 4
  bcc @size
  lda #$00
@size:
  sta OAMDATA
  inx
  cpx #32
  bne @high
  rts

nmi:
  NMI_PROLOGUE
  lda COUNT
  cmp #ROWS
  bcs @done
  asl
  tax
  lda STAT77
  sta TABLE,x
  lda STAT78
  sta TABLE+1,x
  inc COUNT
  lda COUNT
  cmp #HIDE_AT
  bne @done
  lda #HIDDEN_Y
  jsr write_oam
@done:
  NMI_EPILOGUE

irq:
  rti

SNES_HEADER "FABLEWICK FRAME STAT", $20, $00, $00
SNES_VECTORS reset, nmi, irq
