; Long DMAs and the sound's clock: with NMI on, every third wake-up of the
; main line starts a general DMA from a table of eight lengths (one to three
; channels of 256 bytes up to 64 KiB into VRAM, a quarter of a frame up to
; more than four frames of bus time), so many frames are pushed past their
; VBlank and many VBlanks fall inside a transfer. The APU runs its boot ROM
; and the S-DSP makes its samples all along.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT  16-bit NMIs taken
;   $0102 DMA_COUNT  16-bit transfers started
;   $0104 WAIT       8-bit  wake-ups until the next transfer
;   $0105 NEXT       8-bit  next table entry (x 4)
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT = $0100
DMA_COUNT = $0102
WAIT      = $0104
NEXT      = $0105

.segment "CODE"
reset:
  RESET_PROLOGUE
  rep #$10
  sep #$20
  ldx #0
  stx NMI_COUNT
  stx DMA_COUNT
  stz NEXT
  lda #1
  sta WAIT
  lda #$8F
  sta INIDISP                     ; forced blank
  lda #$80
  sta VMAIN                       ; increment after $2119
  VRAM_DMA_CHANNELS                ; 0-2; each transfer sets its own length
  lda RDNMI
  lda #$80                        ; NMI on
  sta NMITIMEN
main:
  wai
  dec WAIT
  bne main
  lda #3
  sta WAIT
  ; The next length: every channel of the entry's mask moves that many bytes.
  ldx #0
  lda NEXT
  tax
  rep #$20
  lda lengths+1,x
  sta $4305
  sta $4315
  sta $4325
  sep #$20
  lda lengths,x
  sta MDMAEN
  rep #$20
  inc DMA_COUNT
  sep #$20
  lda NEXT
  clc
  adc #4
  and #$1F
  sta NEXT
  bra main

nmi:
  rep #$20
  inc NMI_COUNT
  sep #$20
  rti

irq:
  rti

; Channel mask, 16-bit length (0 is 64 KiB), a pad byte.
lengths:
  .byte $01
  .word $6000
  .byte 0
  .byte $03
  .word $9000
  .byte 0
  .byte $07
  .word $0000
  .byte 0
  .byte $01
  .word $E123
  .byte 0
  .byte $03
  .word $4567
  .byte 0
  .byte $01
  .word $0100
  .byte 0
  .byte $07
  .word $B000
  .byte 0
  .byte $03
  .word $F000
  .byte 0

SNES_HEADER "FABLEWICK DMA SOUND", $20, $00, $00
SNES_VECTORS reset, nmi, irq
