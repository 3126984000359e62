; MSU-1 track timing: at the first NMI, track 1 starts without repeat at
; full volume; every later NMI reads the status and counts the NMIs that
; still see the playing bit. The track plays in the console's sound frames
; (32,040 a second, 534 a frame), so the count follows from the track's
; length alone. The S-DSP stays in its reset state (muted), so the sound
; output is the track by itself.
;
; Work RAM (bank $7E):
;   $0100 PLAYING   16-bit NMIs after the start that saw the playing bit
;   $0102 DONE      8-bit  $A5 once an NMI saw it clear
;   $0103 STARTED   8-bit  1 once the track was started
;   $0104 FIRST     8-bit  $2000 right after the start ($11: revision 1, playing)
;   $0105 LAST      8-bit  $2000 in the last NMI
;   $0106 NMI_COUNT 16-bit NMIs taken
.include "header.inc"
.include "regs.inc"
.p816
.smart

PLAYING   = $0100
DONE      = $0102
STARTED   = $0103
FIRST     = $0104
LAST      = $0105
NMI_COUNT = $0106

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  rep #$20
  stz PLAYING
  sep #$20
  stz DONE
  stz STARTED
  stz FIRST
  stz LAST
  SCREEN_ON_AND_WAIT

nmi:
  rep #$30
  pha
  sep #$20
  lda $4210                       ; acknowledge
  rep #$20
  inc NMI_COUNT
  sep #$20
  lda STARTED
  bne @poll
  lda #$01
  sta MSU_TRACKL
  stz MSU_TRACKH
  lda #$FF
  sta MSU_VOLUME
  lda #$01                        ; play, no repeat
  sta MSU_CTRL
  inc STARTED
  lda MSU_STATUS
  sta FIRST
  bra @out
@poll:
  lda MSU_STATUS
  sta LAST
  and #$10
  beq @stopped
  rep #$20
  inc PLAYING
  sep #$20
  bra @out
@stopped:
  lda #$A5
  sta DONE
@out:
  rep #$30
  pla
  rti

irq:
  rti

SNES_HEADER "FABLEWICK MSU1 TRACK", $20, $00, $00
SNES_VECTORS reset, nmi, irq
