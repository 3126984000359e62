; VBlank found by polling RDNMI ($4210) while HDMA runs on every visible
; line. Channel 0 moves one byte to COLDATA ($2132) on lines 0-224 from a
; table of three entries (112, 112 and 1 lines). NMI and IRQs stay off; the
; main line calls a subroutine that polls $4210 and returns on a read that
; shows the flag, then latches the H/V counters, keeps one row and calls it
; again.
;
; Built in variants (ca65 -D): HDMA_LINES = 130 runs the channel on lines
; 0-129 only (entries of 112 and 18 lines), HDMA_LINES = 0 runs no HDMA;
; POLL_HVBJOY = 1 polls HVBJOY's VBlank bit ($4212 bit 7) instead, and after
; each sighting calls a second subroutine that waits for the bit to clear.
; CHANNELS = n (1-8) runs channels 0..n-1 alike, each from the same table;
; INDIRECT = 1 makes every channel indirect, its entries pointing at one
; block of 112 zero bytes after the table's end; FASTROM = 1 runs the code
; from bank $80 at 6 master cycles a ROM byte.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 ROW    16-bit  4 x rows written
;   $0200 TABLE  4 bytes a row: STAT78, OPHCT low, OPHCT high bit, OPVCT low
.include "header.inc"
.include "regs.inc"
.p816
.smart

.ifndef HDMA_LINES
HDMA_LINES = 225
.endif
.ifndef POLL_HVBJOY
POLL_HVBJOY = 0
.endif
.ifndef CHANNELS
CHANNELS = 1
.endif
.ifndef INDIRECT
INDIRECT = 0
.endif
.ifndef FASTROM
FASTROM = 0
.endif

ROW   = $0100
TABLE = $0200
ROWS  = 200

.segment "CODE"
reset:
  RESET_PROLOGUE
.if FASTROM
  lda #$01
  sta MEMSEL                      ; 6-cycle ROM from bank $80 on
  jml $800000 | fast              ; on in bank $80
fast:
.endif
  ldx #$0000
  stx ROW
  stz NMITIMEN
.repeat CHANNELS, k
.if INDIRECT
  lda #$40
  sta $4300 + $10 * k             ; mode 0, indirect
  stz $4307 + $10 * k             ; the data's bank
.else
  stz $4300 + $10 * k             ; mode 0, direct
.endif
  lda #$32
  sta $4301 + $10 * k             ; COLDATA
  ldx #hdma_table
  stx $4302 + $10 * k
  stz $4304 + $10 * k
.endrepeat
.if HDMA_LINES > 0
  lda #(1 << CHANNELS) - 1
  sta HDMAEN
.endif
main:
  jsr wait_flag                   ; the poll, a subroutine: translated code runs it
  bit SLHV
  ldx ROW
  lda STAT78                      ; the field; resets the counters' read order
  sta TABLE,x
  lda OPHCT
  sta TABLE+1,x
  lda OPHCT
  sta TABLE+2,x
  lda OPVCT
  sta TABLE+3,x
  inx
  inx
  inx
  inx
  stx ROW
  cpx #4 * ROWS
  bcs done
.if POLL_HVBJOY
  jsr wait_clear
.endif
  bra main
done:
  wai
  bra done

wait_flag:
.if POLL_HVBJOY
  lda HVBJOY
.else
  lda RDNMI
.endif
  bpl wait_flag
  rts

.if POLL_HVBJOY
wait_clear:                       ; VBlank's end
  lda HVBJOY
  bmi wait_clear
  rts
.endif

nmi:
irq:
  rti

.segment "RODATA"
hdma_table:
.if INDIRECT
  .byte $F0                       ; 112 lines, a byte each from the block
  .word hdma_data
.if HDMA_LINES = 130
  .byte $92                       ; lines 112-129
  .word hdma_data
.else
  .byte $F0
  .word hdma_data
  .byte $81                       ; line 224
  .word hdma_data
.endif
  .byte $00                       ; the end
hdma_data:
  .res 112, $00
.else
  .byte $F0                       ; 112 lines, a byte each
  .res 112, $00
.if HDMA_LINES = 130
  .byte $92                       ; lines 112-129
  .res 18, $00
.else
  .byte $F0
  .res 112, $00
  .byte $81                       ; line 224
  .byte $00
.endif
  .byte $00                       ; the end
.endif

.if POLL_HVBJOY
SNES_HEADER "FABLEWICK HVBJOY POLL", $20 | $10 * FASTROM, $00, $00
.elseif HDMA_LINES = 0
SNES_HEADER "FABLEWICK RDNMI POLL", $20 | $10 * FASTROM, $00, $00
.elseif HDMA_LINES = 130
SNES_HEADER "FABLEWICK HDMA 130", $20 | $10 * FASTROM, $00, $00
.else
SNES_HEADER "FABLEWICK HDMA POLL", $20 | $10 * FASTROM, $00, $00
.endif
SNES_VECTORS reset, nmi, irq
