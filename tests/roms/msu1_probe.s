; MSU-1 through the guest bus: the identification, data bytes after a seek,
; a track started with repeat and a missing one. The test provides the
; pack: data bytes 0, 1, 2, ... in base.msu and track 1 only.
;
; Work RAM at $7E:0100:
;   $0100-$0105  $2002-$2007 ("S-MSU1")
;   $0106-$0109  four bytes of $2001 after a seek to $00000004
;   $010A        $2000 after track 1 with play and repeat ($31)
;   $010B        $2000 after track 2 with play ($09: missing, refused)
;   $010C        $A5 once done
.include "header.inc"
.include "regs.inc"
.p816
.smart

RESULT     = $0100      ; work RAM (bank $00 mirror)

.segment "CODE"
reset:
  RESET_PROLOGUE

  ldx #$0000
@ident:
  lda MSU_SEEK2,x
  sta RESULT,x
  inx
  cpx #6
  bne @ident

  lda #$04
  sta MSU_STATUS
  stz MSU_SEEK1
  stz MSU_SEEK2
  stz MSU_SEEK3         ; the seek happens on the last byte
  ldx #$0000
@data:
  lda MSU_SEEK1
  sta RESULT+6,x
  inx
  cpx #4
  bne @data

  lda #$01
  sta MSU_TRACKL
  stz MSU_TRACKH        ; the high byte selects the track
  lda #$FF
  sta MSU_VOLUME
  lda #$03
  sta MSU_CTRL
  lda MSU_STATUS
  sta RESULT+10

  lda #$02
  sta MSU_TRACKL
  stz MSU_TRACKH
  lda #$01
  sta MSU_CTRL
  lda MSU_STATUS
  sta RESULT+11

  lda #$A5
  sta RESULT+12
@idle:
  bra @idle

nmi:
irq:
  rti

SNES_HEADER "FABLEWICK MSU1 PROBE", $20, $00, $00
SNES_VECTORS reset, nmi, irq
