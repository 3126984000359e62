; STP fixture for the interpreter floor: the main line counts NMIs and stops
; the CPU with STP after the third. A stopped CPU takes no further NMI and
; runs nothing until the console is reset.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 AFTER_STP 16-bit passes of the code after STP (stays 0)
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT = $0100
AFTER_STP = $0102

.segment "CODE"
reset:
  RESET_PROLOGUE
  stz NMI_COUNT
  stz NMI_COUNT+1
  stz AFTER_STP
  stz AFTER_STP+1
  lda RDNMI
  lda #$80                        ; NMI on
  sta NMITIMEN
  rep #$20
wait:
  lda NMI_COUNT
  cmp #3
  bcc wait
  stp
after:
  inc AFTER_STP
  bra after

nmi:
  rep #$20
  inc NMI_COUNT
  rti

irq:
  rti

SNES_HEADER "FABLEWICK FLOOR STP", $20, $00, $00
SNES_VECTORS reset, nmi, irq
