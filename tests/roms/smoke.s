; Smallest fixture: proves the ca65 pipeline. Writes a marker to work RAM
; and stops.
.include "header.inc"
.p816
.smart

.segment "CODE"
reset:
  sei
  clc
  xce                 ; native mode
  rep #$30
  lda #$1234
  sta $7E0010         ; marker in work RAM
  sep #$20
  lda #$5A
  sta $7E0012
  stp
nmi:
irq:
  rti

SNES_HEADER "FABLEWICK SMOKE", $20, $00, $00
SNES_VECTORS reset, nmi, irq
