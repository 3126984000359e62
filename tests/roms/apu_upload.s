; APU upload fixture: sends a sound program and its sample data to the
; SPC700 through the four APU ports with the boot ROM's protocol, starts the
; program, waits for its ready report ($5A on port 0) and stores ports 0 and
; 1 in work RAM at $7E:0100. Ends with STP.
.include "header.inc"
.p816
.smart

.include "apu_ipl.inc"

RESULT = $0100          ; work RAM (bank $00 mirror)

.segment "CODE"
reset:
  RESET_PROLOGUE

  APU_BOOT sample_data, sample_data_end, sound_program, sound_program_end

  ; The program reports once it has set up the S-DSP.
@report:
  lda APUIO0
  cmp #$5A
  bne @report
  sta RESULT
  lda APUIO1
  sta RESULT+1
  stp

APU_UPLOAD_BLOCK

nmi:
irq:
  rti

.segment "RODATA"
; Voice 0 on a looping sample, keyed on; then $5A / $A5 on ports 0 / 1.
sound_program:
  .byte $8F, $6C, $F2, $8F, $20, $F3  ; FLG = $20: unmuted, echo writes off
  .byte $8F, $5D, $F2, $8F, $03, $F3  ; DIR = $03
  .byte $8F, $00, $F2, $8F, $7F, $F3  ; V0VOLL
  .byte $8F, $01, $F2, $8F, $7F, $F3  ; V0VOLR
  .byte $8F, $02, $F2, $8F, $00, $F3  ; V0PITCHL
  .byte $8F, $03, $F2, $8F, $10, $F3  ; V0PITCHH
  .byte $8F, $04, $F2, $8F, $00, $F3  ; V0SRCN
  .byte $8F, $05, $F2, $8F, $00, $F3  ; V0ADSR1: GAIN mode
  .byte $8F, $07, $F2, $8F, $7F, $F3  ; V0GAIN: direct, full
  .byte $8F, $0C, $F2, $8F, $7F, $F3  ; MVOLL
  .byte $8F, $1C, $F2, $8F, $7F, $F3  ; MVOLR
  .byte $8F, $4C, $F2, $8F, $01, $F3  ; KON voice 0
  .byte $8F, $A5, $F5                 ; port 1 = $A5
  .byte $8F, $5A, $F4                 ; port 0 = $5A
  .byte $2F, $FE                      ; BRA $
sound_program_end:

; Directory entry 0 at $0300 (start and loop $0310), one looping BRR block.
sample_data:
  .byte $10, $03, $10, $03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte $B3, $77, $77, $77, $77, $99, $99, $99, $99
sample_data_end:

SNES_HEADER "FABLEWICK APU UPLOAD", $20, $00, $00
SNES_VECTORS reset, nmi, irq
