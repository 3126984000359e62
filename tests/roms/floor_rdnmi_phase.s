; RDNMI ($4210) read at every phase across the start of VBlank. Each frame
; an H/V timer IRQ on line 224 ends the main line's WAI; its handler reads
; $4210 twice in a row, latches the H/V counters right after, and keeps the
; four bytes as one row of a table. HTIME grows by one a frame (a dot: 4
; master cycles, 6 at dots 323 and 327), so over 40 frames (HTIME 300 to
; 339, the line's last dot) the first read sweeps from
; well before line 225 begins to past the first cycles of line 225, where
; the flag rises. NMIs stay off; after the last row the IRQ goes off too.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 ROWS    8-bit   rows written
;   $0101 HTIME   8-bit   HTIME - 256 of the next IRQ
;   $0200 TABLE   4 bytes a row: first $4210, second $4210, OPHCT low, OPVCT low
.include "header.inc"
.include "regs.inc"
.p816
.smart

ROWS   = $0100
HTIME  = $0101
TABLE  = $0200

FIRST_HTIME = 300
LAST_HTIME  = 339
IRQ_LINE    = 224

.segment "CODE"
reset:
  RESET_PROLOGUE
  sep #$30
  stz ROWS
  lda #<FIRST_HTIME
  sta HTIME
  sta HTIMEL
  lda #>FIRST_HTIME
  sta HTIMEH
  lda #IRQ_LINE
  sta VTIMEL
  stz VTIMEH
  SLEEP_WITH_INTERRUPTS $30       ; H and V timer IRQ, no NMI

irq:
  lda RDNMI                       ; the two reads, back to back
  ldy RDNMI
  bit SLHV                        ; and where they were
  bit STAT78                      ; counters' low bytes next
  xba
  lda ROWS
  asl
  asl
  tax
  xba
  sta TABLE,x
  tya
  sta TABLE+1,x
  lda OPHCT
  sta TABLE+2,x
  lda OPVCT
  sta TABLE+3,x
  lda TIMEUP                      ; acknowledge
  inc ROWS
  inc HTIME
  lda HTIME
  sta HTIMEL
  cmp #<(LAST_HTIME + 1)
  bne @more
  stz NMITIMEN                    ; all rows taken
@more:
  rti

nmi:
  rti

SNES_HEADER "FABLEWICK RDNMI PHASE", $20, $00, $00
SNES_VECTORS reset, nmi, irq
