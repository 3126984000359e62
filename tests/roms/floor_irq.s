; Interrupt fixture for the interpreter floor: a main line that sleeps in
; WAI with decimal mode on, an NMI that starts each frame, a V-timer IRQ in
; the middle of the display that changes the backdrop colour, and HDMA that
; steps the screen brightness in bands. The screen shows only the backdrop.
;
; Work RAM (bank $7E, used through the $00:0000 mirror):
;   $0100 NMI_COUNT  16-bit  NMIs taken
;   $0102 IRQ_COUNT  16-bit  timer IRQs taken
;   $0104 MAIN_LOOPS 16-bit  main-line wake-ups (one per interrupt)
;   $0106 MAIN_BCD   8-bit   the same count in BCD (ADC in decimal mode), mod 100
;   $0107 IRQ_P      8-bit   P as the IRQ handler found it (after its REP #$30)
;   $0108 IRQ_SUM    8-bit   9 + 1 computed by ADC in the IRQ handler
;   $0109 IRQ_STACK  4 bytes what the IRQ pushed: P, PC low, PC high, PB
;
; Picture: backdrop red from the NMI until line IRQ_LINE, blue below it;
; brightness 15 for the first 32 lines, 7 for the next 32, then 15 again.
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT  = $0100
IRQ_COUNT  = $0102
MAIN_LOOPS = $0104
MAIN_BCD   = $0106
IRQ_P      = $0107
IRQ_SUM    = $0108
IRQ_STACK  = $0109

IRQ_LINE   = 112

RED  = $001F
BLUE = $7C00

.segment "CODE"
reset:
  sei
  clc
  xce                             ; native mode
  rep #$30
  ldx #$1FFF
  txs
  lda #$0000
  tcd
  sep #$20
  pha
  plb                             ; data bank $00
  lda #$8F
  sta INIDISP                     ; forced blank
  stz TM                          ; nothing on the main screen: backdrop only
  ldx #0
@clear:
  stz NMI_COUNT,x
  inx
  cpx #16
  bne @clear

  ; HDMA channel 1: one register ($2100), table in bank $00.
  stz DMAP1
  stz BBAD1
  ldx #brightness_bands
  stx A1T1L
  stz A1B1

  ldx #IRQ_LINE
  stx VTIMEL                      ; VTIMEL/VTIMEH
  lda RDNMI
  lda #$A1                        ; NMI, V-timer IRQ, joypad auto-read
  sta NMITIMEN
  cli
  sed                             ; the main line runs in decimal mode

main:
  wai
  lda MAIN_BCD
  clc
  adc #$01                        ; BCD: 09 + 1 = 10
  sta MAIN_BCD
  rep #$20
  inc MAIN_LOOPS
  sep #$20
  bra main

nmi:
  rep #$30
  pha
  phx
  sep #$20
  lda RDNMI
  lda #$0F
  sta INIDISP
  lda #$02
  sta HDMAEN
  ldx #RED
  jsr set_backdrop
  rep #$30
  inc NMI_COUNT
  plx
  pla
  rti

irq:
  rep #$30
  pha
  phx
  php
  sep #$20
  pla
  sta IRQ_P
  ; What the interrupt pushed sits above the two saved registers:
  ; P at 5,S, then PC low, PC high and PB.
  lda $05,s
  sta IRQ_STACK
  lda $06,s
  sta IRQ_STACK+1
  lda $07,s
  sta IRQ_STACK+2
  lda $08,s
  sta IRQ_STACK+3
  lda #$09
  clc
  adc #$01                        ; $0A unless decimal mode leaked in
  sta IRQ_SUM
  lda TIMEUP
  ldx #BLUE
  jsr set_backdrop
  rep #$30
  inc IRQ_COUNT
  plx
  pla
  rti

; CGRAM colour 0 = X. A 8-bit; X 16-bit.
set_backdrop:
  stz CGADD
  rep #$20
  txa
  sep #$20
  sta CGDATA                      ; low byte, then the high byte from B
  xba
  sta CGDATA
  rts

.segment "RODATA"
brightness_bands:
  .byte 32, $0F
  .byte 32, $07
  .byte 1, $0F
  .byte 0

SNES_HEADER "FABLEWICK FLOOR IRQ", $20, $00, $00
SNES_VECTORS reset, nmi, irq
