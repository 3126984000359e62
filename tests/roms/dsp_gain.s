; S-DSP out of reset: a sound program that sets voice 0's GAIN (direct,
; $40) but never writes ADSR1 or ADSR2 keys the voice on. ADSR1 reads 0
; after reset, which is GAIN mode, so the voice must sound at the GAIN
; level: envelope $400 (ENVX $40) on a constant sample of 1,024.
;
; Work RAM at $7E:0100: $5A once the program runs, then, kept current by
; the main loop, voice 0's ENVX ($0101) and OUTX ($0102) as the SPC700
; reads them.
.include "header.inc"
.p816
.smart

.include "apu_ipl.inc"

RESULT = $0100          ; work RAM (bank $00 mirror)

.segment "CODE"
reset:
  RESET_PROLOGUE

  APU_BOOT sample_data, sample_data_end, sound_program, sound_program_end

@report:
  lda APUIO0
  cmp #$5A
  bne @report
  sta RESULT
@watch:
  lda APUIO1
  sta RESULT+1
  lda APUIO2
  sta RESULT+2
  bra @watch

APU_UPLOAD_BLOCK

nmi:
irq:
  rti

.segment "RODATA"
; Voice 0 keyed on with only volume, pitch and GAIN written; then $5A on
; port 0 and, for ever, ENVX on port 1 and OUTX on port 2.
sound_program:
  .byte $8F, $6C, $F2, $8F, $20, $F3  ; FLG = $20: unmuted, echo writes off
  .byte $8F, $5D, $F2, $8F, $03, $F3  ; DIR = $03
  .byte $8F, $00, $F2, $8F, $7F, $F3  ; V0VOLL
  .byte $8F, $01, $F2, $8F, $7F, $F3  ; V0VOLR
  .byte $8F, $03, $F2, $8F, $10, $F3  ; V0PITCHH: one sample a frame
  .byte $8F, $07, $F2, $8F, $40, $F3  ; V0GAIN: direct, $40 x 16
  .byte $8F, $0C, $F2, $8F, $7F, $F3  ; MVOLL
  .byte $8F, $1C, $F2, $8F, $7F, $F3  ; MVOLR
  .byte $8F, $4C, $F2, $8F, $01, $F3  ; KON voice 0
  .byte $8F, $5A, $F4                 ; port 0 = $5A
@loop:
  .byte $8F, $08, $F2, $E4, $F3, $C4, $F5  ; port 1 = V0ENVX
  .byte $8F, $09, $F2, $E4, $F3, $C4, $F6  ; port 2 = V0OUTX
  .byte $2F, <(@loop - sound_program_end)  ; BRA @loop
sound_program_end:

; Directory entry 0 at $0300 (start and loop $0310), one looping BRR block
; of constant 1,024 (range 11, filter 0, every nibble 1).
sample_data:
  .byte $10, $03, $10, $03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $B3, $11, $11, $11, $11, $11, $11, $11, $11
sample_data_end:

SNES_HEADER "FABLEWICK DSP GAIN", $20, $00, $00
SNES_VECTORS reset, nmi, irq
