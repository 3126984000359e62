; Port-latch fixture: the PPU's ports are set up once at boot, and every
; frame's NMI goes on from where the one before left them: a VRAM word
; through $2118/$2119 (VMAIN $81: the address steps by 32 words after
; $2119), a VRAM read through $2139/$213A (the prefetch, and another step),
; one CGRAM byte through $2122 and one OAM byte through $2104 (a colour or
; an OAM word takes two frames), one BG1HOFS byte and one M7A byte (both
; registers take two writes). A machine put back with other latches writes
; elsewhere from its first frame on. The display stays in forced blank.
;
; Work RAM (bank $7E, through the $00:0000 mirror):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 VRAM_READ  8-bit the last byte read through $213A
.include "header.inc"
.include "regs.inc"
.p816
.smart

NMI_COUNT = $0100
VRAM_READ = $0102

.segment "CODE"
reset:
  RESET_PROLOGUE
  rep #$20
  stz NMI_COUNT
  sep #$20
  lda #$8F
  sta INIDISP                     ; forced blank
  lda #$81
  sta VMAIN                       ; increment after $2119, by 32 words
  ldx #$1234
  stx VMADDL
  lda #$10
  sta CGADD
  stz OAMADDL
  stz OAMADDH
  lda RDNMI
  lda #$80                        ; NMI on
  sta NMITIMEN
main:
  wai
  bra main

nmi:
  rep #$20
  inc NMI_COUNT
  sep #$20
  lda NMI_COUNT
  sta VMDATAL
  eor #$FF
  sta VMDATAH
  lda RDVRAML
  lda RDVRAMH
  sta VRAM_READ
  lda NMI_COUNT
  sta CGDATA
  sta OAMDATA
  sta BG1HOFS
  sta M7A
  rti

irq:
  rti

SNES_HEADER "FABLEWICK FLOOR LATCH", $20, $00, $00
SNES_VECTORS reset, nmi, irq
