; SuperFX screen modes: the GSU plots, draws lines and fills at one colour
; depth and one screen height, and the S-CPU shows the bitmap on BG1.
; Assembled once per mode with BPP (2, 4, 8) and LINES (128, 160, 192).
; The GSU's characters run in columns of LINES / 8; the tilemap follows
; them: the tile of column x, row y is y + x * LINES / 8. BG1's vertical
; scroll of -1 puts bitmap line y on screen row y.
;
; The picture, drawn in this order (later pixels win):
;   fill      x 16-79, y 8-39 in C1
;   line      y = LINES - 1 - x / 2 for x = 0-199 in C2
;   diagonal  (64 + i, i) for i = 0 .. LINES - 1 in C3
;   corners   (0, 0), (255, 0), (0, LINES - 1), (255, LINES - 1) in C1
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT  16-bit NMIs taken
;   $0102 DONE       8-bit  $A5 once the picture is up
.include "header.inc"
.include "gsu.inc"
.p816
.smart

NMI_COUNT = $0100
DONE      = $0102
WRAM_CODE = $0200                 ; the wait routine runs here

ROWS = LINES / 8
.if BPP = 2
  DEPTH = 0                       ; SCMR b0-1
  MODE  = 0                       ; BG1 has 2 bits per pixel in mode 0
  C1 = 1
  C2 = 2
  C3 = 3
.elseif BPP = 4
  DEPTH = 1
  MODE  = 1
  C1 = 3
  C2 = 9
  C3 = 14
.else
  DEPTH = 3
  MODE  = 3
  C1 = $21
  C2 = $9A
  C3 = $F3
.endif
.if LINES = 128
  HEIGHT = $00                    ; SCMR b5, b2
.elseif LINES = 160
  HEIGHT = $04
.else
  HEIGHT = $20
.endif
BITMAP_BYTES = 32 * ROWS * BPP * 8
BLANK_TILE = 1023                 ; below the bitmap: past every character in use
CHAR_WORDS = BPP * 4

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT

  COPY_TO_WRAM wram_code, wram_code_end, WRAM_CODE

  lda #$01
  sta GSU_CLSR                    ; 21 MHz
  lda #$80
  sta GSU_CFGR                    ; no interrupt
  stz GSU_SCBR                    ; screen at $70:0000
  lda #(DEPTH | HEIGHT | $18)
  sta GSU_SCMR                    ; depth, height, RAN, RON
  stz GSU_PBR
  lda #<draw
  sta GSU_R15L
  lda #>draw
  jsr WRAM_CODE                   ; start and poll until the GSU stops

  ; The bitmap to VRAM word $0000, the tilemap at word $6000.
  GSU_BITMAP_TO_VRAM BITMAP_BYTES

  GSU_COLUMN_TILEMAP ROWS, CHAR_WORDS, BLANK_TILE, $6000

  ldx #0
@palette:
  lda palette,x                   ; CGRAM index, then the colour's two bytes
  sta $2121
  lda palette+1,x
  sta $2122
  lda palette+2,x
  sta $2122
  inx
  inx
  inx
  cpx #palette_end - palette
  bne @palette

  lda #$FF
  sta $210E                       ; BG1 vertical scroll -1: line 0 on row 0
  lda #$03
  sta $210E
  BG1_ON MODE, $6000
  FIXTURE_DONE DONE

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  rti

; Copied to work RAM: the S-CPU runs here while the GSU owns ROM and RAM,
; from the write that starts it (A: R15's high byte) until it stopped.
wram_code:
  sta GSU_R15H
@poll:
  lda GSU_SFR
  and #$20
  bne @poll
  rts
wram_code_end:

palette:
  .byte 0
  .word $0000
  .byte C1
  .word $001F                     ; red
  .byte C2
  .word $03E0                     ; green
  .byte C3
  .word $7FFF                     ; white
palette_end:

; ---- GSU program (read through its own bus, bank $00) ----

draw:
  GSU_IBT 0, 0
  GSU_CMODE                       ; no plot options
  GSU_IWT 0, C1                   ; fill
  GSU_COLOR
  GSU_IBT 2, 8                    ; y
  GSU_IBT 3, 32                   ; rows
  GSU_FILL_ROWS 16, 64            ; x 16-79

  GSU_IWT 0, C2                   ; line: y = LINES - 1 - x / 2
  GSU_COLOR
  GSU_HALF_SLOPE LINES - 1, 200

  GSU_IWT 0, C3                   ; diagonal down to the last line
  GSU_COLOR
  GSU_IBT 1, 64
  GSU_IBT 2, 0
  GSU_IWT 12, LINES
  GSU_IWT 13, diagonal_step
diagonal_step:
  GSU_PLOT
  GSU_LOOP
  GSU_INC 2                       ; the delay slot steps y

  GSU_IWT 0, C1                   ; the corners
  GSU_COLOR
  GSU_IBT 1, 0
  GSU_IBT 2, 0
  GSU_PLOT
  GSU_IWT 1, 255
  GSU_PLOT
  GSU_IWT 2, LINES - 1
  GSU_IBT 1, 0
  GSU_PLOT
  GSU_IWT 1, 255
  GSU_PLOT
  GSU_RPIX                        ; the pixel caches out to RAM
  GSU_STOP
  GSU_NOP

SNES_HEADER "FABLEWICK GSU MODES", $20, $15, $00
SNES_EXPANSION_HEADER $06       ; 64 KiB of GSU RAM
SNES_VECTORS reset, nmi, irq
