; Wait-loop fixture for the interpreter floor: the main line spends almost
; all its time waiting, in turn on each kind of wait loop, and does a little
; work after each wait (a counter, a delay loop, the backdrop colour):
;   1. a work-RAM flag the NMI sets (LDA dp / BEQ)
;   2. VBlank through $4212 (out of VBlank, then into it)
;   3. a high work-RAM flag read with a long address (LDA $7E2000 / BEQ)
;   4. a flag the V-timer IRQ sets, with IRQs enabled
;   5. WAI
;   6. a 16-bit flag (LDA abs / BEQ, 16-bit A)
;   7. the D9 wait at $C0:84B2 (LDA $D9 / BEQ) with the V-IRQ at line 216
;      and IRQs enabled; the IRQ handler sets $D9
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0010 NMI_FLAG   8-bit   set by the NMI
;   $0012 IRQ_FLAG   8-bit   set by the IRQ
;   $0014 FLAG16     16-bit  set by the NMI
;   $0020 NMI_COUNT  16-bit
;   $0022 IRQ_COUNT  16-bit
;   $0024 WORK       16-bit  one per wait that ended
;   $0026 DELAY_SUM  16-bit  what the delay loops added up
;   $00D9 D9_FLAG    8-bit   set by the IRQ
;   $7E:2000 HIGH_FLAG 8-bit set by the NMI
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_FLAG  = $0010
IRQ_FLAG  = $0012
FLAG16    = $0014
NMI_COUNT = $0020
IRQ_COUNT = $0022
WORK      = $0024
DELAY_SUM = $0026
D9_FLAG   = $00D9
HIGH_FLAG = $7E2000

.segment "LOWDATA"                ; (unused)

.segment "CODE"
; The D9 wait must sit at $84B2: pad up to it (the code segment starts at $8000).
  .res $04B2, $00
d9_loop:
  lda D9_FLAG                     ; $84B2
  beq d9_loop                     ; $84B4
  sei                             ; $84B6
  jml d9_done

reset:
  RESET_PROLOGUE
  lda #$8F
  sta INIDISP
  stz TM                          ; backdrop only
  ldx #0
@clear:
  stz $00,x
  inx
  cpx #$100
  bne @clear
  lda #0
  sta f:HIGH_FLAG
  ldx #216
  stx VTIMEL                      ; VTIMEL/VTIMEH
  lda RDNMI
  lda #$A1                        ; NMI, V-timer IRQ, joypad auto-read
  sta NMITIMEN
  lda #$0F
  sta INIDISP

main:
  ; 1. a work-RAM flag
  stz NMI_FLAG
@w1:
  lda NMI_FLAG
  beq @w1
  jsr work

  ; 2. VBlank through $4212: wait for its end, then for its start
@w2a:
  lda HVBJOY
  bmi @w2a
@w2b:
  lda HVBJOY
  bpl @w2b
  jsr work

  ; 3. a high work-RAM flag, long address
  lda #0
  sta f:HIGH_FLAG
@w3:
  lda f:HIGH_FLAG
  beq @w3
  jsr work

  ; 4. the IRQ's flag with IRQs on
  stz IRQ_FLAG
  lda TIMEUP                      ; drop an IRQ that came while masked
  cli
@w4:
  lda IRQ_FLAG
  beq @w4
  sei
  jsr work

  ; 5. WAI (an NMI or the pending IRQ line ends it)
  wai
  jsr work

  ; 6. a 16-bit flag
  rep #$20
  stz FLAG16
@w6:
  lda FLAG16
  beq @w6
  sep #$20
  jsr work

  ; 7. the D9 wait, in bank $C0 with IRQs on
  stz D9_FLAG
  lda TIMEUP
  cli
  jml $C00000 + d9_loop
d9_done:
  jsr work
  jmp main

; One unit of work: count it, run a delay loop that depends on the count,
; and show the count as the backdrop colour.
work:
  rep #$30
  inc WORK
  lda WORK
  and #$003F
  tax
@delay:
  txa
  clc
  adc DELAY_SUM
  sta DELAY_SUM
  dex
  bpl @delay
  sep #$20
  stz CGADD
  lda WORK
  sta CGDATA
  lda WORK+1
  and #$7F
  sta CGDATA
  rts

nmi:
  rep #$30
  pha
  sep #$20
  lda RDNMI
  lda #1
  sta NMI_FLAG
  sta f:HIGH_FLAG
  sta FLAG16+1
  rep #$20
  inc NMI_COUNT
  pla
  rti

irq:
  rep #$30
  pha
  sep #$20
  lda TIMEUP
  lda #1
  sta IRQ_FLAG
  sta D9_FLAG
  rep #$20
  inc IRQ_COUNT
  pla
  rti

SNES_HEADER "FABLEWICK FLOOR WAIT", $21, $00, $00
SNES_VECTORS reset, nmi, irq
