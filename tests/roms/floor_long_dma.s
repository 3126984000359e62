; Long-DMA fixture: with NMI on, one $420B write starts three 64 KiB VRAM
; transfers (about 4.4 frames of bus time). The VBlanks that fall inside
; the transfer are frames like any other; their NMI is taken once, when the
; CPU is free again. Afterwards the main line sleeps in WAI.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT  16-bit NMIs taken
;   $0102 DMA_DONE   16-bit 1 once the transfer ended
;   $0104 WAKE_COUNT 16-bit main-line wake-ups
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT  = $0100
DMA_DONE   = $0102
WAKE_COUNT = $0104

.segment "CODE"
reset:
  RESET_PROLOGUE
  ldx #0
@clear:
  stz NMI_COUNT,x                 ; the three counters
  inx
  cpx #6
  bne @clear
  lda #$8F
  sta INIDISP                     ; forced blank
  lda #$80
  sta VMAIN                       ; increment after $2119
  lda RDNMI
  lda #$80                        ; NMI on
  sta NMITIMEN
  VRAM_DMA_CHANNELS                ; 0-2, 65536 bytes each
  lda #$07
  sta MDMAEN
  rep #$20
  inc DMA_DONE
main:
  wai
  inc WAKE_COUNT
  bra main

nmi:
  rep #$20
  inc NMI_COUNT
  rti

irq:
  rti

SNES_HEADER "FABLEWICK LONG DMA", $20, $00, $00
SNES_VECTORS reset, nmi, irq
