; SuperFX load for the benchmark: the GSU fills its whole 256 x 128 screen
; (4 bits per pixel, 21 MHz) with one colour and stops with its interrupt;
; the S-CPU's interrupt handler starts it again at once with the next
; colour, so the GSU is busy all frame. The S-CPU waits in work RAM (the GSU
; owns ROM and RAM while it runs); its NMI handler lives in work RAM at
; $0108, where the NMI vector points while the GSU owns ROM.
;
; Work RAM (bank $7E):
;   $0100 PASSES  16-bit fills finished
;   $0102 FRAMES  16-bit NMIs taken
.include "header.inc"
.include "gsu.inc"
.p816
.smart

PASSES    = $0100
FRAMES    = $0102
WRAM_LOOP = $0200
WRAM_GO   = WRAM_LOOP + (wram_go - wram_loop)
WRAM_NMI  = $0108                 ; the vector the GSU hands out for NMI

.segment "CODE"
reset:
  RESET_PROLOGUE
  lda #$8F
  sta $2100
  COPY_TO_WRAM wram_loop, wram_loop_end, WRAM_LOOP
  COPY_TO_WRAM wram_nmi, wram_nmi_end, WRAM_NMI
  rep #$20
  stz PASSES
  stz FRAMES
  sep #$20

  lda #$01
  sta GSU_CLSR
  stz GSU_CFGR                    ; the interrupt at every STOP
  stz GSU_SCBR
  lda #$19
  sta GSU_SCMR
  stz GSU_PBR
  lda #$0F
  sta $2100
  lda $4210
  lda #$80
  sta $4200
  stz GSU_R0L
  stz GSU_R0L+1
  lda #<fill
  sta GSU_R15L
  lda #>fill
  cli
  jmp WRAM_LOOP                   ; starts the first fill

nmi:
  jmp WRAM_NMI                    ; the same handler when the GSU is idle

; The GSU stopped: the next colour, and off again.
irq:
  pha
  lda GSU_SFRH                    ; acknowledges
  rep #$20
  inc PASSES
  sep #$20
  lda PASSES
  and #$0F
  sta GSU_R0L
  stz GSU_R0L+1
  lda #<fill
  sta GSU_R15L
  lda #>fill
  jmp WRAM_GO

; Copied to $0200.
wram_loop:
  sta GSU_R15H                    ; GO
@wait:
  wai
  bra @wait
wram_go:
  sta GSU_R15H                    ; GO: ROM is the GSU's from here
  pla
  rti
wram_loop_end:

; Copied to $0108.
wram_nmi:
  rep #$20
  inc FRAMES
  sep #$20
  rti
wram_nmi_end:

fill:
  GSU_CACHE
  GSU_COLOR                       ; R0
  GSU_IBT 2, 0
  GSU_IWT 3, 128
  GSU_FILL_ROWS 0, 256
  GSU_RPIX
  GSU_STOP
  GSU_NOP

SNES_HEADER "FABLEWICK GSU BUSY", $20, $14, $00
SNES_VECTORS reset, nmi, irq
