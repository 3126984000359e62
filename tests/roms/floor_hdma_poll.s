; VBlank found by polling RDNMI ($4210) while HDMA runs on every visible
; line. Channel 0 moves one byte to COLDATA ($2132) on lines 0-224 from a
; table of three entries (112, 112 and 1 lines). NMI and IRQs stay off; the
; main line polls $4210 and, for each read that shows the flag, latches the
; H/V counters and keeps one row, then polls again.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 ROW    16-bit  4 x rows written
;   $0200 TABLE  4 bytes a row: STAT78, OPHCT low, OPHCT high bit, OPVCT low
.include "header.inc"
.p816
.smart

ROW   = $0100
TABLE = $0200
ROWS  = 200

SLHV     = $2137
OPHCT    = $213C
OPVCT    = $213D
STAT78   = $213F
NMITIMEN = $4200
HDMAEN   = $420C
RDNMI    = $4210

.segment "CODE"
reset:
  RESET_PROLOGUE
  ldx #$0000
  stx ROW
  stz NMITIMEN
  stz $4300                       ; mode 0, direct
  lda #$32
  sta $4301                       ; COLDATA
  ldx #hdma_table
  stx $4302
  stz $4304
  lda #$01
  sta HDMAEN
poll:
  lda RDNMI
  bpl poll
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
  bcc poll
done:
  wai
  bra done

nmi:
irq:
  rti

.segment "RODATA"
hdma_table:
  .byte $F0                       ; 112 lines, a byte each
  .res 112, $00
  .byte $F0
  .res 112, $00
  .byte $81                       ; line 224
  .byte $00
  .byte $00                       ; the end

SNES_HEADER "FABLEWICK HDMA POLL", $20, $00, $00
SNES_VECTORS reset, nmi, irq
