; Idle-frame fixture: after a short set-up the main line waits for a flag the
; NMI sets in work RAM (LDA dp / BEQ: no I/O, no write), clears it and waits
; again, so all of a frame but the NMI and one pass of the main line is that
; loop up to the frame's end. The loop runs from work RAM, as a coprocessor
; game's waits do (its chip may own the ROM), so not even its fetches leave
; work RAM. One source for four boards, told apart by the header alone
; (BOARD: 0 LoROM, 1 SuperFX, 2 SA-1, 3 Cx4); the coprocessor is never
; started (the SA-1 stays in reset, the GSU and the Cx4 stay stopped).
; HDMA = 1 (plain board) also runs an HDMA channel on every visible line
; (a byte to COLDATA), so HDMA stops the loop once a line.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0010 FLAG      8-bit  set by the NMI, cleared by the main line
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 WAITS     16-bit waits the main line ended
;   $0200 IDLE_RAM  the main line's loop, copied from ROM
.include "header.inc"
.include "regs.inc"
.p816
.smart

.ifndef HDMA
HDMA = 0
.endif

FLAG      = $0010
NMI_COUNT = $0100
WAITS     = $0102
IDLE_RAM  = $0200

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT
  stz FLAG
  rep #$20
  stz WAITS
  sep #$20
  lda #$0F
  sta $2100                       ; INIDISP: screen on, full brightness
  lda $4210                       ; RDNMI: acknowledge a pending NMI
.if HDMA
  stz DMAP0                       ; mode 0, direct
  lda #<COLDATA
  sta BBAD0
  rep #$20
  lda #hdma_table
  sta A1T0L
  sep #$20
  stz A1T0L + 2
  lda #$01
  sta HDMAEN
.endif
  COPY_TO_WRAM idle, idle_end, IDLE_RAM
  lda #$80
  sta $4200                       ; NMITIMEN: NMI on, no timer, no auto-read
  jmp IDLE_RAM

; Copied to IDLE_RAM: relative branches only.
idle:
  lda FLAG
  beq idle
  stz FLAG
  rep #$20
  inc WAITS
  sep #$20
  bra idle
idle_end:

nmi:
  rep #$20
  inc NMI_COUNT
  sep #$20
  pha
  lda #$01
  sta FLAG
  pla
  rti

irq:
  rti

.if HDMA
.segment "RODATA"
hdma_table:
  .byte $F0                       ; lines 0-111, a byte each (black)
  .res 112, $00
  .byte $F0                       ; lines 112-223
  .res 112, $00
  .byte $81                       ; line 224
  .byte $00
  .byte $00                       ; the end
.segment "CODE"
.endif

.if BOARD = 1
SNES_HEADER "FABLEWICK IDLE GSU", $20, $13, $00
.elseif BOARD = 2
SNES_HEADER "FABLEWICK IDLE SA-1", $23, $34, $03
.elseif BOARD = 3
SNES_HEADER "FABLEWICK IDLE CX4", $20, $F3, $00
.elseif HDMA
SNES_HEADER "FABLEWICK IDLE HDMA", $20, $00, $00
.else
SNES_HEADER "FABLEWICK IDLE", $20, $00, $00
.endif
SNES_VECTORS reset, nmi, irq
