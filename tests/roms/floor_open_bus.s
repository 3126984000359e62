; Open-bus fixture: RDNMI ($4210), TIMEUP ($4211) and HVBJOY ($4212) drive
; only some of their bits; the rest read as the last byte on the bus, which
; after an absolute read is the operand's high byte ($42). BIT $4210 then
; sets V from open-bus bit 6.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 P_AFTER_BIT  P pushed right after BIT $4210
;   $0101 TIMEUP_READ  LDA $4211
;   $0102 HVBJOY_READ  LDA $4212
;   $0103 RDNMI_LONG   LDA $004210 (the last operand byte is $00)
;   $0104 DONE         1 once the reads ran
.include "header.inc"
.p816
.smart

P_AFTER_BIT = $0100
TIMEUP_READ = $0101
HVBJOY_READ = $0102
RDNMI_LONG  = $0103
DONE        = $0104

.segment "CODE"
reset:
  RESET_PROLOGUE
  sep #$30
  clv
  bit $4210
  php
  pla
  sta P_AFTER_BIT
  lda $4211
  sta TIMEUP_READ
  lda $4212
  sta HVBJOY_READ
  lda f:$004210
  sta RDNMI_LONG
  lda #1
  sta DONE
forever:
  bra forever

nmi:
irq:
  rti

SNES_HEADER "FABLEWICK OPEN BUS", $20, $00, $00
SNES_VECTORS reset, nmi, irq
