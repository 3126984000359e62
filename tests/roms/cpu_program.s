; 65816 core fixture: a mix of loops, 16-bit arithmetic, decimal mode,
; subroutine calls, a block move and stack operations. Each part stores its
; result in work RAM from $7E:0100 on; the program ends with STP.
.include "header.inc"
.p816
.smart

RES = $0100             ; results (bank $00 mirror of $7E:0000-$1FFF)
TMP = $10               ; direct-page scratch

.segment "CODE"
reset:
  sei
  clc
  xce                   ; native mode
  rep #$30              ; 16-bit A, X, Y
  ldx #$1FFF
  txs
  lda #$0000
  tcd

  ; Sum of 1..100 in 16 bits: 5050 = $13BA.
  lda #0
  ldx #100
@sum:
  stx TMP
  clc
  adc TMP
  dex
  bne @sum
  sta RES+0

  ; $1234 * 10 by shifts: x*8 + x*2 = $B608.
  lda #$1234
  asl a
  sta TMP
  asl a
  asl a
  clc
  adc TMP
  sta RES+2

  ; Borrow across the byte boundary: $1000 - 1 = $0FFF.
  sec
  lda #$1000
  sbc #$0001
  sta RES+4

  ; Decimal mode, 8 then 16 bits.
  sep #$20
  sed
  clc
  lda #$58
  adc #$46              ; $04, carry out
  sta RES+6
  lda #$00
  adc #$00              ; the carry: $01
  sta RES+7
  rep #$20
  sec
  lda #$2000
  sbc #$0001            ; $1999
  sta RES+8
  clc
  lda #$4567
  adc #$5555            ; $0122, carry out
  sta RES+10
  cld

  ; Near and far calls: (3 * 2) * 3 = 18.
  lda #3
  jsr double
  jsl triple_far
  sta RES+12

  ; Block move of the 8-byte table into work RAM.
  ldx #.loword(table)
  ldy #RES+16
  lda #7
  mvn #^table, #$7E
  phk
  plb                   ; DB back to 0 (MVN left it at $7E)
  sty RES+24            ; Y ends one past the destination: $0118

  ; Stack operations.
  pea $BEEF
  pla
  sta RES+26            ; $BEEF
  phd
  lda #$1234
  pha
  plx
  pld
  txa
  xba
  sta RES+28            ; $3412

  ; 8-bit loop: bits set in $A5.
  sep #$30
  lda #$A5
  ldx #0
  ldy #8
@bits:
  lsr a
  bcc @clear
  inx
@clear:
  dey
  bne @bits
  stx RES+30            ; 4

  ; Sum of the table through a long pointer, [dp],Y.
  rep #$20
  lda #.loword(table)
  sta TMP
  sep #$20
  lda #^table
  sta TMP+2
  ldy #0
  lda #0
  clc
@tsum:
  adc [TMP],y
  iny
  cpy #8
  bne @tsum
  sta RES+31            ; 36 = $24

  lda #$A5
  sta RES+32            ; reached the end
  stp

.a16
.i16
double:
  asl a
  rts

triple_far:
  sta TMP
  asl a
  clc
  adc TMP
  rtl

nmi:
irq:
  rti

.segment "RODATA"
table:
  .byte $01, $02, $03, $04, $05, $06, $07, $08

SNES_HEADER "FABLEWICK CPU", $20, $00, $00
SNES_VECTORS reset, nmi, irq
