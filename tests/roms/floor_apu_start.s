; The sound CPU's time from the frame's start: an SPC700 program counts
; 15-cycle loop rounds between two port-0 values from the 65816. The NMI at
; the start of a frame (line 225) writes $11, a V-timer IRQ at line 100 of the
; same floor frame (137 lines later) writes $22; the program then reports its
; count on ports 2 and 3 and $33 on port 0, which a later NMI keeps.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 STATE  8-bit   0 waiting for the first NMI, 1 counting, 2 done, 3 kept
;   $0102 COUNT  16-bit  the SPC700's count
.include "header.inc"
.include "regs.inc"
.include "apu_ipl.inc"
.p816
.smart

STATE = $0100
COUNT = $0102

IRQ_LINE = 100

.segment "CODE"
reset:
  RESET_PROLOGUE
  rep #$10
  sep #$20
  stz STATE
  APU_BOOT data, data_end, program, program_end
ready:
  lda APUIO0
  cmp #$77
  bne ready
  lda #IRQ_LINE
  sta VTIMEL
  stz VTIMEH
  lda TIMEUP
  lda RDNMI
  lda #$A0                        ; NMI and V-timer IRQ
  sta NMITIMEN
  cli
main:
  wai
  bra main

APU_UPLOAD_BLOCK

nmi:
  lda STATE
  bne @later
  lda #$11                        ; the frame starts: count from here
  sta APUIO0
  inc STATE
  rti
@later:
  cmp #2
  bne @out
  lda APUIO0
  cmp #$33
  bne @out
  rep #$20
  lda APUIO2
  sta COUNT
  sep #$20
  inc STATE
@out:
  rti

irq:
  lda TIMEUP
  lda STATE
  cmp #1
  bne @out
  lda #$22                        ; line 100: stop counting
  sta APUIO0
  inc STATE
@out:
  rti

; SPC700 program at $0200: ready ($77 on port 0), wait for $11 on port 0,
; then count rounds of INCW/MOV/CMP/BNE (6 + 3 + 2 + 4 = 15 cycles) until
; port 0 reads $22; the count goes to ports 2 and 3, then $33 to port 0.
program:
  .byte $8F, $00, $00             ; $0200 MOV $00, #0
  .byte $8F, $00, $01             ; $0203 MOV $01, #0
  .byte $8F, $77, $F4             ; $0206 MOV $F4, #$77
  .byte $E4, $F4                  ; $0209 MOV A, $F4
  .byte $68, $11                  ; $020B CMP A, #$11
  .byte $D0, $FA                  ; $020D BNE $0209
  .byte $3A, $00                  ; $020F INCW $00
  .byte $E4, $F4                  ; $0211 MOV A, $F4
  .byte $68, $22                  ; $0213 CMP A, #$22
  .byte $D0, $F8                  ; $0215 BNE $020F
  .byte $BA, $00                  ; $0217 MOVW YA, $00
  .byte $DA, $F6                  ; $0219 MOVW $F6, YA
  .byte $8F, $33, $F4             ; $021B MOV $F4, #$33
  .byte $2F, $FE                  ; $021E BRA $
program_end:
data:
  .byte $00
data_end:

SNES_HEADER "FABLEWICK APU START", $20, $00, $00
SNES_VECTORS reset, nmi, irq
