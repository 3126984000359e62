; Coverage fixture for the interpreter floor. With no translated code every
; call and indirect jump leaves for a target without a body, so each one is
; a discovery site; the routine copied to work RAM is fingerprinted, and its
; immediate operand is changed between its two runs.
;
; Sites, in the order the guest reaches them (the tests name these
; addresses; the asserts below keep them in place):
;   $00:8043 JSL $7E2000    call, A 8-bit, X 16-bit (M1X0), taken twice
;   $00:8050 JSR sub        call, M1X0
;   $00:805A JSR sub        call, A 16-bit (M0X0)
;   $00:805F JMP ($0010)    indirect jump to $00:8062, M1X0
; then the main line spins at $8062 with interrupts off.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0010 JMP_VECTOR 16-bit target of the indirect jump
;   $0100 RAM_RESULT 8-bit  what the routine in work RAM stored last ($34)
;   $2000 RAM_CODE          the routine: LDA #$12 / STA $0100 / RTL
.include "header.inc"
.p816
.smart

JMP_VECTOR = $0010
RAM_RESULT = $0100
RAM_CODE   = $7E2000

.segment "CODE"
reset:
  RESET_PROLOGUE                  ; A 8-bit, X and Y 16-bit
  ldx #$0000
copy:
  lda ram_routine,x
  sta f:RAM_CODE,x
  inx
  cpx #RAM_ROUTINE_LEN
  bne copy
  jmp main
  .res $40 - (* - reset)          ; main at $8040

main:
  ldy #$0002
call_ram:
  jsl RAM_CODE                    ; $8043
  lda #$34
  sta f:RAM_CODE + 1              ; the routine's immediate: $12 -> $34
  dey
  bne call_ram
call_sub_m1:
  jsr sub                         ; $8050
  rep #$20
  lda #.loword(spin)
  sta JMP_VECTOR
call_sub_m0:
  jsr sub                         ; $805A
  sep #$20
jump:
  jmp (JMP_VECTOR)                ; $805F
spin:
  bra spin                        ; $8062
  .res $70 - (* - reset)          ; sub at $8070

sub:
  rts

; Copied to $7E:2000 and run there with an 8-bit accumulator.
ram_routine:
  .a8
  lda #$12
  sta RAM_RESULT
  rtl
RAM_ROUTINE_LEN = * - ram_routine

.assert call_ram = $8043, error, "site moved: the coverage tests name $8043"
.assert call_sub_m1 = $8050, error, "site moved: the coverage tests name $8050"
.assert call_sub_m0 = $805A, error, "site moved: the coverage tests name $805A"
.assert jump = $805F, error, "site moved: the coverage tests name $805F"
.assert spin = $8062, error, "target moved: the coverage tests name $8062"
.assert sub = $8070, error, "target moved: the coverage tests name $8070"

nmi:
irq:
  rti

SNES_HEADER "FABLEWICK FLOOR COV", $20, $00, $00
SNES_VECTORS reset, nmi, irq
