; $4218/$4219 read while the automatic joypad read fills them. Auto-joypad
; read and a V timer IRQ at line 225 (position 0) are on; the IRQ handler
; reads HVBJOY, then $4218 and $4219, in rounds of about 250 master cycles
; until HVBJOY bit 0 has been set and is clear again (at most ROUNDS rounds),
; keeping each round as one row of a table, and latches the H/V counters
; when it first sees bit 0 set. NMIs stay off; the main line sleeps in WAI.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 FRAMES   16-bit  IRQs taken
;   $0102 USED     16-bit  bytes of the table this frame
;   $0104 START_H  8-bit   OPHCT low when bit 0 was first seen
;   $0105 START_V  8-bit   OPVCT low then
;   $0200 TABLE    3 bytes a round: HVBJOY, $4218, $4219
.include "header.inc"
.include "regs.inc"
.p816
.smart

FRAMES  = $0100
USED    = $0102
START_H = $0104
START_V = $0105
TABLE   = $0200
ROUNDS  = 40

.segment "CODE"
reset:
  RESET_PROLOGUE
  rep #$10
  sep #$20
  ldx #0
  stx FRAMES
  stx USED
  stx START_H
  lda #225
  sta VTIMEL
  stz VTIMEH
  SLEEP_WITH_INTERRUPTS $21       ; V timer IRQ and the automatic joypad read

irq:
  rep #$10                        ; 16-bit X, 8-bit A
  sep #$20
  lda TIMEUP                      ; acknowledge
  ldx #0
  ldy #0                          ; Y: 0 before the read, 1 while busy, 2 once it is over
@round:
  lda HVBJOY
  sta TABLE,x
  bit #$01
  beq @not_busy
  cpy #0
  bne @read
  iny
  bit SLHV                        ; where the read was first seen busy
  bit STAT78
  lda OPHCT
  sta START_H
  lda OPVCT
  sta START_V
  bra @read
@not_busy:
  cpy #0
  beq @read
  iny                             ; busy and now done: this round is the last
@read:
  lda JOY1L
  sta TABLE+1,x
  lda JOY1H
  sta TABLE+2,x
  inx
  inx
  inx
  cpy #2
  beq @done
  cpx #ROUNDS * 3
  bne @round
@done:
  stx USED
  rep #$20
  inc FRAMES
  sep #$20
  rti

nmi:
  rti

SNES_HEADER "FABLEWICK JOYPAD FILL", $20, $00, $00
SNES_VECTORS reset, nmi, irq
