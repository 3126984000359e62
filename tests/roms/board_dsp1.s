; DSP-1 fixture: a sequence of DSP-1 commands through the data and status
; registers, every output kept in work RAM and the first 15 words shown as
; colour bars. Assembled twice: for a LoROM board (the DSP-1 at
; $30:8000/$30:C000, battery RAM at $70:0000) and, with HIROM defined, for a
; HiROM board (the DSP-1 at $00:6000/$00:7000, battery RAM at $20:6000).
;
; Commands (inputs -> outputs): $00 and $20 ($4000 x $4000), $10 inverse of
; ($3000, 2), $04 ($2000, $1000), $08 ($100, $200, $300), $28 distance
; ($400, $300, 0), $0C rotate ($4000, $1000, $800), $02 projection
; parameters, $06 projection of ($100, $200, 0).
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT    16-bit NMIs taken
;   $0102 DONE         8-bit  $A5 once every command answered
;   $0103 SRAM_BACK    8-bit  battery RAM after the program wrote $5A
;   $0104 RESULT_BYTES 16-bit output bytes read
;   $0110 RESULTS      the outputs, words in command order
.include "header.inc"
.include "show.inc"
.p816
.smart

.ifdef HIROM
DSP_DR    = $006000
DSP_SR    = $007000
SRAM_BYTE = $206000
.else
DSP_DR    = $308000
DSP_SR    = $30C000
SRAM_BYTE = $700000
.endif

NMI_COUNT    = $0100
DONE         = $0102
SRAM_BACK    = $0103
RESULT_BYTES = $0104
COUNT_IN     = $0106
COUNT_OUT    = $0107
RESULTS      = $0110

.ifdef HIROM
.segment "LOWDATA"
  .byte 0
.endif

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  lda #$5A
  sta f:SRAM_BYTE
  lda f:SRAM_BYTE
  sta SRAM_BACK

  ldy #0                          ; table offset
  ldx #0                          ; result offset
@command:
  lda commands,y
  cmp #$FF
  beq @done
  jsr dsp_send
  iny
  lda commands,y
  sta COUNT_IN
  iny
  lda commands,y
  sta COUNT_OUT
  iny
@input:
  lda COUNT_IN
  beq @output
  lda commands,y                  ; low byte first
  jsr dsp_send
  iny
  lda commands,y
  jsr dsp_send
  iny
  dec COUNT_IN
  bra @input
@output:
  lda COUNT_OUT
  beq @command
  jsr dsp_read
  sta RESULTS,x
  inx
  jsr dsp_read
  sta RESULTS,x
  inx
  dec COUNT_OUT
  bra @output
@done:
  stx RESULT_BYTES

  SHOW_SETUP
  SHOW_COLOURS RESULTS
  FIXTURE_DONE DONE

; A byte to the data register once the DSP-1 asks for it (SR bit 7, RQM).
dsp_send:
  xba
@wait:
  lda f:DSP_SR
  bpl @wait
  xba
  sta f:DSP_DR
  rts

; A byte from the data register once it is there.
dsp_read:
@wait:
  lda f:DSP_SR
  bpl @wait
  lda f:DSP_DR
  rts

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  rti

SHOW_PLANES

; Command, input words, output words, then the inputs; $FF ends.
commands:
  .byte $00, 2, 1
  .word $4000, $4000
  .byte $20, 2, 1
  .word $4000, $4000
  .byte $10, 2, 2
  .word $3000, $0002
  .byte $04, 2, 2
  .word $2000, $1000
  .byte $08, 3, 2
  .word $0100, $0200, $0300
  .byte $28, 3, 1
  .word $0400, $0300, $0000
  .byte $0C, 3, 2
  .word $4000, $1000, $0800
  .byte $02, 7, 4
  .word $0000, $0000, $0100, $0400, $0200, $1000, $0800
  .byte $06, 3, 3
  .word $0100, $0200, $0000
  .byte $FF

.ifdef HIROM
SNES_HEADER "FABLEWICK DSP-1 HIROM", $21, $05, $01
.else
SNES_HEADER "FABLEWICK DSP-1", $20, $05, $01
.endif
SNES_VECTORS reset, nmi, irq
