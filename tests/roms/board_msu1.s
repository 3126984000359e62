; MSU-1 fixture: the data file read a word per frame, a track playing. At
; reset: the identification, a seek to 0, track 1 with play and repeat at
; volume $C0. Each NMI then reads the next two data bytes and keeps them
; as one of 15 colours shown as bars, so the picture follows the data
; position (a state load must put it back).
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 IDENT     8-bit  1 when $2002-$2007 read "S-MSU1"
;   $0103 STATUS    8-bit  $2000 in the last NMI ($31: playing, repeat)
;   $0104 LAST      16-bit the last data word read
;   $0106 SLOT      8-bit  the colour slot the next word goes to (0-14)
;   $0110 COLOURS   15 words
.include "header.inc"
.include "regs.inc"
.include "show.inc"
.p816
.smart

NMI_COUNT = $0100
IDENT     = $0102
STATUS    = $0103
LAST      = $0104
SLOT      = $0106
COLOURS   = $0110

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  rep #$20
  stz LAST
  sep #$20
  stz SLOT
  ldx #0
@clear:
  stz COLOURS,x
  inx
  cpx #30
  bne @clear

  stz IDENT
  ldx #0
@ident:
  lda $2002,x
  cmp ident,x
  bne @no_msu
  inx
  cpx #6
  bne @ident
  inc IDENT
@no_msu:
  stz MSU_STATUS
  stz MSU_STATUS+1
  stz MSU_STATUS+2
  stz MSU_SEEK3
  lda #$01
  sta MSU_TRACKL
  stz MSU_TRACKH
  lda #$C0
  sta MSU_VOLUME
  lda #$03
  sta MSU_CTRL

  SHOW_SETUP
  SCREEN_ON_AND_WAIT

nmi:
  rep #$30
  pha
  phx
  sep #$20
  inc NMI_COUNT
  bne :+
  inc NMI_COUNT+1
: lda MSU_STATUS
  sta STATUS
  lda MSU_DATA
  sta LAST
  lda MSU_DATA
  sta LAST+1
  rep #$20
  lda SLOT
  and #$00FF
  asl a
  tax
  lda LAST
  sta COLOURS,x
  sep #$20
  lda SLOT
  inc a
  cmp #15
  bcc :+
  lda #0
: sta SLOT
  SHOW_COLOURS COLOURS
  rep #$30
  plx
  pla
  rti

irq:
  rti

ident:
  .byte "S-MSU1"

SHOW_PLANES

SNES_HEADER "FABLEWICK MSU-1", $20, $00, $00
SNES_VECTORS reset, nmi, irq
