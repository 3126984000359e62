; Cx4 fixture: a Cx4 program over the data ROM (which the test supplies as
; cx4.rom beside the ROM: a synthetic table, no real dump). The program
; sums data ROM entries 0-15 in a loop (RDROM at A, a compare and two
; jumps), multiplies the sum by $12, and writes both 24-bit results to the
; Cx4's data RAM, then halts. It runs twice: polled through the status
; register, then ended by the Cx4's interrupt while the S-CPU waits.
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 IRQ_COUNT 8-bit  Cx4 interrupts taken
;   $0103 DONE      8-bit  $A5 once the bars are up
;   $0104 STATUS    8-bit  $7F5E after the first run (0: stopped)
;   $0110 RESULTS   data RAM $000-$005 (sum, product; 3 bytes each, low
;                   first), then R0 from the register window (3 bytes)
.include "header.inc"
.include "show.inc"
.p816
.smart

NMI_COUNT = $0100
IRQ_COUNT = $0102
DONE      = $0103
STATUS    = $0104
RESULTS   = $0110

CX4_ROM_BASE = $7F49              ; 3 bytes: where program pages start (Cx4 bus address)
CX4_PAGE     = $7F4D              ; 2 bytes: the page to run
CX4_START    = $7F4F              ; the instruction index; starts the program
CX4_IRQ_MASK = $7F51              ; b0 masks the interrupt
CX4_STATUS   = $7F5E              ; read: b6 running; write: acknowledges the interrupt
CX4_R0       = $7F80              ; R0, 3 bytes

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  stz IRQ_COUNT
  stz $2121
  ldx #0
@clear:
  stz RESULTS,x
  inx
  cpx #32
  bne @clear

  lda #$01
  sta CX4_IRQ_MASK                ; first run: polled
  jsr start
@poll:
  lda CX4_STATUS
  and #$40
  bne @poll
  lda CX4_STATUS
  sta STATUS

  stz CX4_IRQ_MASK                ; second run: ends with the interrupt
  cli
  jsr start
@wait:
  wai
  lda IRQ_COUNT
  beq @wait
  sei

  ldx #0
@copy:
  lda $6000,x                     ; data RAM
  sta RESULTS,x
  inx
  cpx #6
  bne @copy
  lda CX4_R0
  sta RESULTS+6
  lda CX4_R0+1
  sta RESULTS+7
  lda CX4_R0+2
  sta RESULTS+8

  SHOW_SETUP
  SHOW_COLOURS RESULTS
  FIXTURE_DONE DONE

; The program's first page is at its ROM address (bank $00, LoROM).
start:
  lda #<program
  sta CX4_ROM_BASE
  lda #>program
  sta CX4_ROM_BASE+1
  stz CX4_ROM_BASE+2
  stz CX4_PAGE
  stz CX4_PAGE+1
  stz CX4_START
  rts

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  pha
  sta CX4_STATUS                  ; acknowledge
  inc IRQ_COUNT
  pla
  rti

SHOW_PLANES

; ---- the Cx4 program: 16-bit words, run from instruction 0 of page 0 ----
; Encoding: bits 10-15 the group, bits 8-9 a selector, bits 0-7 an
; immediate or register (R0-R15 are $60-$6F; $08 the data ROM word, $0C
; the data RAM lanes, $1C the data RAM pointer, $01/$02 the product).
program:
  .word $F800                     ; 0  clear A, P, the RAM lanes and DPR
  .word $E060                     ; 1  R0 = A (the sum)
  .word $6410                     ; 2  A = 16
  .word $E063                     ; 3  R3 = A (the index)
loop:                             ; 4
  .word $6063                     ;    A = R3
  .word $9401                     ;    A = A - 1
  .word $E063                     ;    R3 = A
  .word $7000                     ;    RDROM at A
  .word $6008                     ;    A = the data ROM word
  .word $8060                     ;    A = A + R0
  .word $E060                     ;    R0 = A
  .word $6063                     ;    A = R3
  .word $5400                     ;    compare A with 0
  .word $0C00 + 15                ; 13 JZ done
  .word $0800 + 4                 ; 14 JMP loop
done:                             ; 15
  .word $6060                     ;    A = R0
  .word $E00C                     ;    the RAM lanes = A
  .word $EC00                     ;    data RAM [DPR + 0] = lane 0
  .word $ED01                     ;    [DPR + 1] = lane 1
  .word $EE02                     ;    [DPR + 2] = lane 2
  .word $6412                     ;    A = $12
  .word $9860                     ;    product = A x R0
  .word $6002                     ;    A = its low 24 bits
  .word $E00C
  .word $EC03
  .word $ED04
  .word $EE05
  .word $FC00                     ;    halt

SNES_HEADER "FABLEWICK CX4", $20, $F3, $00
SNES_VECTORS reset, nmi, irq
