; HiROM fixture for the floor game side: reads its own ROM through the high
; banks, uses the 2 KiB of battery RAM at $30:6000, and counts frames in
; its NMI with the display on (a green backdrop).
;
; Work RAM (bank $7E):
;   $0010 NMI_COUNT 16-bit NMIs taken
;   $0012 HIGH_BYTES 2 bytes read from $C0:0000 (the image's first bytes: "HI")
;   $0014 SRAM_BACK  8-bit  what battery RAM held after the program wrote $A5
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT  = $0010
HIGH_BYTES = $0012
SRAM_BACK  = $0014

.segment "LOWDATA"
  .byte "HI"

.segment "CODE"
reset:
  sei
  clc
  xce                             ; native mode
  rep #$30
  ldx #$1FFF
  txs
  sep #$20
  lda #$8F
  sta INIDISP
  stz CGADD
  lda #$E0                        ; green: $03E0
  sta CGDATA
  lda #$03
  sta CGDATA
  stz NMI_COUNT
  stz NMI_COUNT+1
  lda $C00000
  sta HIGH_BYTES
  lda $C00001
  sta HIGH_BYTES+1
  lda #$A5
  sta $306000
  lda $306000
  sta SRAM_BACK
  lda RDNMI
  lda #$80
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$20
  pha
  inc NMI_COUNT
  sep #$20
  lda #$0F
  sta INIDISP
  rep #$20
  pla
  rti

irq:
  rti

SNES_HEADER "FABLEWICK FLOOR HIROM", $21, $02, $01
SNES_VECTORS reset, nmi, irq
