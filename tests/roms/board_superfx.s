; SuperFX fixture: the GSU draws into its RAM and the S-CPU shows the
; picture. Two GSU programs run, both with the GSU owning ROM and RAM (RON,
; RAN), so the S-CPU waits in work RAM:
;   1  draw: a filled 64 x 32 rectangle (colour 3), a diagonal line
;      (colour 5) and a line of slope -1/2 (colour 9), polled to its end
;      through SFR; on the way the S-CPU reads ROM and RAM while the GSU
;      owns them.
;   2  dots: fifteen 4 x 16 blocks in colours 1-15, ended by the GSU's
;      interrupt while the S-CPU waits (WAI).
; Then the 16 KiB bitmap (4 bits per pixel, 256 x 128, the GSU's character
; order: column-major) goes by DMA from $70:0000 to VRAM and BG1 shows it.
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT  16-bit NMIs taken
;   $0102 IRQ_COUNT  8-bit  GSU interrupts taken
;   $0103 IRQ_SFRH   8-bit  SFR high byte read by the interrupt ($80: IRQ)
;   $0104 PROBE_VEC  16-bit $00:FFEA read while the GSU owns ROM ($0108)
;   $0106 PROBE_RAM  8-bit  $70:0000 read while the GSU owns RAM (open bus)
;   $0107 DONE       8-bit  $A5 once the picture is up
;   $0108 RAM_FIRST  8-bit  $70:0000 after the GSU stopped
.include "header.inc"
.include "gsu.inc"
.p816
.smart

NMI_COUNT = $0100
IRQ_COUNT = $0102
IRQ_SFRH  = $0103
PROBE_VEC = $0104
PROBE_RAM = $0106
DONE      = $0107
RAM_FIRST = $0108
WRAM_CODE = $0200                 ; the wait routines run here

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  stz IRQ_COUNT

  COPY_TO_WRAM wram_code, wram_code_end, WRAM_CODE

  lda #$01
  sta GSU_CLSR                    ; 21 MHz
  lda #$80
  sta GSU_CFGR                    ; no interrupt for the first program
  stz GSU_SCBR                    ; screen at $70:0000
  lda #$19
  sta GSU_SCMR                    ; 4 bits per pixel, 128 lines, RAN, RON
  stz GSU_PBR

  lda #<draw
  sta GSU_R15L
  lda #>draw
  jsr WRAM_CODE                   ; start, probe, poll until the GSU stops

  stz GSU_CFGR                    ; the second program ends with an interrupt
  cli
  lda #<dots
  sta GSU_R15L
  lda #>dots
  jsr WRAM_CODE + (wram_wai - wram_code)  ; start, wait for the interrupt
  sei

  lda $700000
  sta RAM_FIRST

  ; The bitmap (16 KiB) to VRAM word $0000, the tilemap at word $6000.
  GSU_BITMAP_TO_VRAM $4000

  GSU_COLUMN_TILEMAP 16, 16, 1023, $6000  ; tile 1023: blank, below the bitmap

  stz $2121
  ldx #0
@palette:
  lda palette,x
  sta $2122
  inx
  cpx #32
  bne @palette

  BG1_ON 1, $6000
  FIXTURE_DONE DONE

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  pha
  lda GSU_SFRH                    ; acknowledges the interrupt
  sta IRQ_SFRH
  inc IRQ_COUNT
  pla
  rti

; Copied to work RAM: the S-CPU runs here while the GSU owns ROM and RAM,
; from the write that starts it (A: R15's high byte) until it stopped.
; Position-independent (relative branches only).
wram_code:
  sta GSU_R15H                    ; GO: from here on ROM and RAM are the GSU's
  lda $FFEA                       ; the NMI vector, as the S-CPU sees it now
  sta PROBE_VEC
  lda $FFEB
  sta PROBE_VEC+1
  lda $700000
  sta PROBE_RAM
@poll:
  lda GSU_SFR
  and #$20
  bne @poll
  rts
wram_wai:
  sta GSU_R15H
  wai                             ; until the GSU's interrupt
  rts
wram_code_end:

palette:
  .word $0000, $7FFF, $001F, $03E0, $7C00, $03FF, $7C1F, $7FE0
  .word $0010, $0200, $4000, $0210, $4010, $4200, $2108, $5294

; ---- GSU programs (the GSU reads them through its own bus, bank $00) ----

draw:
  GSU_IBT 0, 0
  GSU_CMODE                       ; no plot options
  GSU_IBT 0, 3
  GSU_COLOR
  GSU_IBT 2, 8                    ; y
  GSU_IBT 3, 32                   ; rows
  GSU_FILL_ROWS 16, 64            ; x 16-79

  GSU_IBT 0, 5                    ; diagonal: (96, 0) down-right, 100 pixels
  GSU_COLOR
  GSU_IBT 1, 96
  GSU_IBT 2, 0
  GSU_IBT 12, 100
  GSU_IWT 13, draw_diagonal
draw_diagonal:
  GSU_PLOT
  GSU_LOOP
  GSU_INC 2                       ; the delay slot steps y

  GSU_IBT 0, 9                    ; y = 127 - x / 2 for x = 0-199
  GSU_COLOR
  GSU_HALF_SLOPE 127, 200
  GSU_RPIX                        ; the pixel caches out to RAM
  GSU_STOP
  GSU_NOP

dots:
  GSU_IBT 0, 1                    ; colour
  GSU_IWT 4, 136                  ; x of the block
  GSU_IBT 5, 15                   ; blocks
dots_block:
  GSU_COLOR
  GSU_IBT 2, 100                  ; y
  GSU_IBT 3, 16                   ; rows
dots_row:
  GSU_MOVE 1, 4
  GSU_PLOT
  GSU_PLOT
  GSU_PLOT
  GSU_PLOT
  GSU_INC 2
  GSU_DEC 3
  GSU_BNE dots_row
  GSU_NOP
  GSU_WITH 4
  GSU_ADDI 8
  GSU_INC 0
  GSU_DEC 5
  GSU_BNE dots_block
  GSU_NOP
  GSU_RPIX
  GSU_STOP
  GSU_NOP

SNES_HEADER "FABLEWICK SUPERFX", $20, $15, $00
SNES_EXPANSION_HEADER $05       ; 32 KiB of GSU RAM
SNES_VECTORS reset, nmi, irq
