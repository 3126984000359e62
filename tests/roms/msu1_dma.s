; MSU-1 data port through DMA: 64 bytes of $2001 moved by a general DMA
; (channel 0, A address fixed at $00:2001) through WMDATA ($2180) into work
; RAM, then the same 64 bytes read again by the CPU after a fresh seek, and
; the byte after them read by the CPU after a second DMA (the DMA leaves
; the data position where a CPU read would).
;
; Work RAM (bank $7E):
;   $0100 DONE      8-bit  $A5 once done
;   $0101 MISMATCH  8-bit  bytes where DMA and CPU read differently
;   $0102 NEXT      8-bit  $2001 read by the CPU after the second DMA
;   $0200-$023F     the DMA's bytes (data file bytes 0-63)
;   $0300-$033F     the CPU's bytes (data file bytes 0-63)
.include "header.inc"
.include "regs.inc"
.p816
.smart

DONE      = $0100
MISMATCH  = $0101
NEXT      = $0102
BY_DMA    = $0200
BY_CPU    = $0300
COUNT     = 64

.segment "CODE"
reset:
  RESET_PROLOGUE
  stz DONE
  stz MISMATCH

  jsr seek_0
  lda #$08                        ; A to B, A address fixed, one register
  sta $4300
  lda #$80                        ; WMDATA
  sta $4301
  jsr dma_to_wram

  jsr seek_0
  ldx #0
@cpu:
  lda MSU_DATA
  sta BY_CPU,x
  inx
  cpx #COUNT
  bne @cpu

  ldx #0
@compare:
  lda BY_DMA,x
  cmp BY_CPU,x
  beq :+
  inc MISMATCH
: inx
  cpx #COUNT
  bne @compare

  jsr seek_0
  jsr dma_to_wram                 ; the same bytes again ...
  lda MSU_DATA                    ; ... and the CPU goes on after them
  sta NEXT

  lda #$A5
  sta DONE
@idle:
  bra @idle

; The data position to 0 ($2003 seeks).
seek_0:
  stz $2000
  stz $2001
  stz $2002
  stz $2003
  rts

; Channel 0: 64 bytes from $00:2001 to work RAM at $7E:0200.
dma_to_wram:
  ldx #BY_DMA
  stx $2181
  stz $2183
  ldx #MSU_DATA
  stx $4302
  stz $4304
  ldx #COUNT
  stx $4305
  lda #$01
  sta $420B
  rts

nmi:
irq:
  rti

SNES_HEADER "FABLEWICK MSU1 DMA", $20, $00, $00
SNES_VECTORS reset, nmi, irq
