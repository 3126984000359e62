; A program without an internal cartridge header, as homebrew often is: the
; header's 32 bytes are zero, only the vectors are there. It shows a green
; backdrop and leaves a marker in work RAM, then idles.
;
; Work RAM: $7E0010 16-bit $4E48 once the program ran.
.include "header.inc"
.include "regs.inc"
.p816
.smart

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP                     ; forced blank while CGRAM is written
  stz TM                          ; backdrop only
  stz CGADD
  lda #$E0                        ; colour $03E0: full green
  sta CGDATA
  lda #$03
  sta CGDATA
  lda #$0F
  sta INIDISP                     ; display on, full brightness
  rep #$20
  lda #$4E48
  sta $7E0010
  sep #$20
@idle:
  bra @idle
nmi:
irq:
  rti

.segment "HEADER"
  .res 32, $00                    ; no header: title, map mode, checksum all zero

SNES_VECTORS reset, nmi, irq
