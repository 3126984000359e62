; SA-1 fixture: the S-CPU starts the SA-1 and drives it through numbered
; commands passed in the CCNT / SCNT message nibbles. Each command exercises
; one part of the board; the SA-1 acknowledges by echoing the number.
;
;   1  arithmetic unit: multiply, divide, cumulative sum     -> I-RAM $10-$1F
;   2  SA-1 IRQ toward the S-CPU (SCNT bit 7)                 -> WRAM $0100/$0101/$0104
;   3  S-CPU NMI vector replaced by SNV (SCNT bit 4)          -> WRAM $0102
;   4  NMI toward the SA-1 (CCNT bit 4); vector switch off     -> I-RAM $20/$21, WRAM $0103
;   5  IRQ toward the SA-1 (CCNT bit 7)                       -> I-RAM $22/$23
;   6  character conversion read by the S-CPU (4 bpp, 2 wide) -> WRAM $0110-$014F, $0105
;   7  ROM to I-RAM DMA and variable-length bit reads          -> I-RAM $40-$50, $30-$37
;   8  the SA-1 stops; the S-CPU marks $01F0 = $A5 and stops
;
; The test rig raises the S-CPU's NMI whenever the S-CPU waits (WAI).
.include "header.inc"
.p816
.smart

.include "sa1.inc"

; S-CPU results in work RAM (bank 0 mirror)
snes_irq_count  = $0100
snes_irq_sfr    = $0101
snes_alt_nmis   = $0102
snes_rom_nmis   = $0103
snes_sfr_acked  = $0104
snes_sfr_conv   = $0105
snes_tiles      = $0110
snes_done       = $01F0

; SA-1 variables and results in I-RAM (direct page 0)
sa1_tmp         = $08
sa1_mul         = $10
sa1_div         = $15
sa1_sum         = $1A
sa1_of          = $1F
sa1_nmi_count   = $20
sa1_nmi_cfr     = $21
sa1_irq_count   = $22
sa1_irq_cfr     = $23
sa1_last_cmd    = $24
sa1_varlen      = $30
sa1_dma_dest    = $40
sa1_dma_cfr     = $50

; Sends a command and waits for the SA-1 to echo its number.
.macro COMMAND value
  .local wait
  lda #value
  sta CCNT
wait:
  lda SFR
  and #$0F
  cmp #(value & $0F)
  bne wait
.endmacro

; Native mode, binary arithmetic, 8-bit A, 16-bit X/Y, direct page 0 and the
; stack at the given top.
.macro NATIVE_START stack_top
  clc
  xce
  rep #$38
  ldx #stack_top
  txs
  lda #$0000
  tcd
  sep #$20
  .a8
  .i16
.endmacro

.segment "CODE"
; ---------------------------------------------------------------- S-CPU
reset:
  sei
  NATIVE_START $1FFF
  ldx #sa1_reset
  stx CRV
  ldx #sa1_nmi
  stx CNV
  ldx #sa1_irq
  stx CIV
  lda #$80
  sta SBWE
  lda #$FF
  sta SIWP
  lda #$80            ; SA-1 IRQs reach the S-CPU; conversion IRQs do not
  sta SIE
  stz CCNT            ; release the SA-1

  COMMAND $01

  cli
  COMMAND $02
@wait_irq:
  lda snes_irq_count
  beq @wait_irq
  sei

  COMMAND $03
  wai                 ; NMI through SNV

  COMMAND $14
  wai                 ; NMI through the ROM vector again

  COMMAND $85

  COMMAND $06
  ldx #0
@copy:
  lda $400100,x       ; BW-RAM bitmap, converted on the fly
  sta snes_tiles,x
  inx
  cpx #64
  bne @copy
  lda #$80
  sta CDMA            ; conversion done
  lda #$20
  sta SIC
  lda SFR
  sta snes_sfr_conv

  COMMAND $07
  COMMAND $08
  lda #$A5
  sta snes_done
  stp

  .a8
  .i16
snes_irq:
  pha
  lda SFR
  sta snes_irq_sfr
  lda #$80
  sta SIC
  lda SFR
  sta snes_sfr_acked
  inc snes_irq_count
  pla
  rti

snes_nmi:
  inc snes_rom_nmis
  rti

snes_nmi_alt:
  inc snes_alt_nmis
  rti

; ---------------------------------------------------------------- SA-1
sa1_reset:
  NATIVE_START $07FF  ; stack at the top of I-RAM
  lda #$FF
  sta CIWP            ; which the SA-1 may write once CIWP allows it
  lda #$90            ; IRQ and NMI from the S-CPU
  sta CIE
  stz sa1_last_cmd
  cli
sa1_loop:
  lda CFR
  and #$0F
  cmp sa1_last_cmd
  beq sa1_loop
  sta sa1_last_cmd
  rep #$20
  and #$000F
  asl a
  tax
  sep #$20
  jmp (sa1_commands,x)

sa1_commands:
  .word sa1_loop, cmd_arith, cmd_irq_snes, cmd_nmi_vector, cmd_nmi_sa1
  .word cmd_irq_sa1, cmd_charconv, cmd_dma_varlen, cmd_done

; Copies the 5 result bytes to I-RAM at X.
copy_mr:
  ldy #0
@next:
  lda MR,y
  sta a:$0000,x
  inx
  iny
  cpy #5
  bne @next
  rts

cmd_arith:
  stz MCNT            ; multiply
  ldx #($10000 - 1234)
  stx MA
  ldx #567
  stx MB
  ldx #sa1_mul
  jsr copy_mr
  lda #$01            ; divide
  sta MCNT
  ldx #($10000 - 1000)
  stx MA
  ldx #7
  stx MB
  ldx #sa1_div
  jsr copy_mr
  lda #$02            ; cumulative sum, cleared
  sta MCNT
  ldx #30000
  stx MA
  stx MB
  ldx #($10000 - 20000)
  stx MA
  ldx #20000
  stx MB
  ldx #sa1_sum
  jsr copy_mr
  lda OF
  sta sa1_of
  lda #$01
  sta SCNT
  jmp sa1_loop

cmd_irq_snes:
  lda #$82            ; IRQ to the S-CPU, message 2
  sta SCNT
  jmp sa1_loop

cmd_nmi_vector:
  ldx #snes_nmi_alt
  stx SNV
  lda #$13            ; S-CPU NMI vector from SNV, message 3
  sta SCNT
  jmp sa1_loop

cmd_nmi_sa1:
@wait:
  lda sa1_nmi_count
  beq @wait
  lda #$04            ; vector switch off, message 4
  sta SCNT
  jmp sa1_loop

cmd_irq_sa1:
@wait:
  lda sa1_irq_count
  beq @wait
  lda #$05
  sta SCNT
  jmp sa1_loop

cmd_charconv:
  stz BBF             ; bitmap view: 4 bits per pixel
  ldx #0
@pixel:               ; pixel i of a 16 x 8 bitmap = (x + y) & 15
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  sta sa1_tmp
  txa
  clc
  adc sa1_tmp
  and #$0F
  sta $600200,x       ; pixel $200 is BW-RAM byte $100
  inx
  cpx #128
  bne @pixel
  lda #$B0            ; DMA on, character conversion, read by the S-CPU
  sta DCNT
  lda #$05            ; 4 bpp, 2 characters per row
  sta CDMA
  stz SDA
  lda #$01
  sta SDA+1
  lda #$40
  sta SDA+2           ; source: BW-RAM $400100
  stz DDA
  lda #$31
  sta DDA+1           ; buffer at I-RAM $3100; the S-CPU may read now
  lda #$06
  sta SCNT
  jmp sa1_loop

cmd_dma_varlen:
  lda #$80            ; DMA on: ROM to I-RAM
  sta DCNT
  ldx #16
  stx DTC
  ldx #.loword(dma_source)
  stx SDA
  lda #^dma_source
  sta SDA+2
  ldx #sa1_dma_dest
  stx DDA             ; the $2236 write runs it
@wait:
  lda CFR
  and #$20
  beq @wait
  lda CFR
  sta sa1_dma_cfr
  lda #$20
  sta CIC

  lda #$85            ; auto-increment, 5 bits
  sta VBD
  ldx #.loword(bit_stream)
  stx VDA
  lda #^bit_stream
  sta VDA+2
  ldx VDP             ; reading $230D moves on 5 bits
  stx sa1_varlen
  ldx VDP
  stx sa1_varlen+2
  lda #$03            ; fixed mode: this write moves on 3 bits
  sta VBD
  ldx VDP
  stx sa1_varlen+4
  lda #$0C            ; and this one 12
  sta VBD
  ldx VDP
  stx sa1_varlen+6
  lda #$07
  sta SCNT
  jmp sa1_loop

cmd_done:
  lda #$08
  sta SCNT
  stp

sa1_nmi:
  sep #$20
  pha
  lda CFR
  sta sa1_nmi_cfr
  lda #$10
  sta CIC
  inc sa1_nmi_count
  pla
  rti

sa1_irq:
  sep #$20
  pha
  lda CFR
  sta sa1_irq_cfr
  lda #$80
  sta CIC
  inc sa1_irq_count
  pla
  rti

.segment "RODATA"
dma_source:
  .byte $10, $21, $32, $43, $54, $65, $76, $87, $98, $A9, $BA, $CB, $DC, $ED, $FE, $0F
bit_stream:
  .byte $B5, $6C, $E3, $1F, $A7, $42, $99, $00

SNES_HEADER "FABLEWICK SA1", $23, $35, $03
SNES_VECTORS reset, snes_nmi, snes_irq
