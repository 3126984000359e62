; SA-1 fixture: work on the SA-1's own CPU, interrupts both ways.
;   1  The S-CPU leaves a seed in I-RAM and releases the SA-1.
;   2  The SA-1 computes 15 colours seed x i (i = 1-15) with its
;      multiplier, keeps them in I-RAM and BW-RAM, and interrupts the
;      S-CPU (message 1).
;   3  The S-CPU answers with an interrupt to the SA-1 (message 2); the
;      SA-1's handler flips the red bits of every colour, notes the message
;      and interrupts the S-CPU again (message 2).
;   4  The S-CPU reads the colours from BW-RAM ($40:0000) and shows them
;      as 15 colour bars.
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 IRQ_COUNT 8-bit  SA-1 interrupts taken by the S-CPU
;   $0103 SFR_1     8-bit  SFR at the first interrupt ($81: IRQ, message 1)
;   $0104 SFR_2     8-bit  SFR at the second ($82)
;   $0105 SA1_CFR   8-bit  CFR as the SA-1's handler read it ($82)
;   $0106 DONE      8-bit  $A5 once the bars are up
;   $0110 COLOURS   15 words from BW-RAM
.include "header.inc"
.include "show.inc"
.p816
.smart

.include "sa1.inc"

NMI_COUNT = $0100
IRQ_COUNT = $0102
SFR_1     = $0103
SFR_2     = $0104
SA1_CFR   = $0105
DONE      = $0106
COLOURS   = $0110

; I-RAM as the S-CPU sees it ($3000) and as the SA-1 does ($0000).
IRAM_SEED    = $00                ; 16-bit seed
IRAM_CFR     = $02                ; the SA-1 handler's CFR
IRAM_COLOURS = $20                ; 15 words

.segment "CODE"
; ---------------------------------------------------------------- S-CPU
reset:
  FIXTURE_START NMI_COUNT
  rep #$20
  lda #sa1_reset
  sta CRV
  lda #sa1_nmi
  sta CNV
  lda #sa1_irq
  sta CIV
  sep #$20
  stz IRQ_COUNT
  lda #$FF
  sta SIWP                        ; I-RAM writable from here
  lda #$80
  sta SIE                         ; SA-1 interrupts reach the S-CPU
  rep #$20
  lda #$1234
  sta $3000 + IRAM_SEED
  sep #$20
  cli
  stz CCNT                        ; release the SA-1
@first:
  wai
  lda IRQ_COUNT
  beq @first

  lda #$82                        ; interrupt the SA-1, message 2
  sta CCNT
@second:
  wai
  lda IRQ_COUNT
  cmp #2
  bne @second
  sei

  lda $3000 + IRAM_CFR
  sta SA1_CFR
  ldx #0
@colours:
  lda $400000,x                   ; BW-RAM
  sta COLOURS,x
  inx
  cpx #30
  bne @colours

  SHOW_SETUP
  SHOW_COLOURS COLOURS
  FIXTURE_DONE DONE

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  pha
  lda IRQ_COUNT
  bne @later
  lda SFR
  sta SFR_1
  bra @ack
@later:
  lda SFR
  sta SFR_2
@ack:
  lda #$80
  sta SIC                         ; acknowledge
  inc IRQ_COUNT
  pla
  rti

SHOW_PLANES

; ---------------------------------------------------------------- SA-1
sa1_reset:
  clc
  xce
  rep #$38
  ldx #$07FF                      ; stack at the top of I-RAM
  txs
  lda #$0000
  tcd
  sep #$20
  lda #$FF
  sta CIWP                        ; the SA-1 may write all of I-RAM (its stack is there)
  lda #$80
  sta CBWE                        ; and BW-RAM's protected area (BWPA: all of it)
  lda #$80
  sta CIE                         ; interrupts from the S-CPU
  ldx #0
  ldy #1
@colour:
  stz MCNT                        ; multiply
  rep #$20
  lda IRAM_SEED
  sta MA
  tya
  sta MB                          ; the high byte starts it
  lda MR
  and #$7FFF
  sta IRAM_COLOURS,x
  sta $6000,x                     ; BW-RAM block 0
  sep #$20
  inx
  inx
  iny
  cpy #16
  bne @colour
  lda #$81                        ; interrupt the S-CPU, message 1
  sta SCNT
  cli
@idle:
  wai
  bra @idle

sa1_irq:
  rep #$30
  pha
  phx
  sep #$20
  lda CFR
  sta IRAM_CFR
  lda #$80
  sta CIC                         ; acknowledge
  ldx #0
  rep #$20
@flip:
  lda IRAM_COLOURS,x
  eor #$001F
  sta IRAM_COLOURS,x
  sta $6000,x
  inx
  inx
  cpx #30
  bne @flip
  sep #$20
  lda #$82                        ; interrupt the S-CPU, message 2
  sta SCNT
  rep #$30
  plx
  pla
  rti

sa1_nmi:
  rti

SNES_HEADER "FABLEWICK SA-1", $23, $35, $03
SNES_VECTORS reset, nmi, irq
