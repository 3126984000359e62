; S-DD1 fixture: two compressed blocks reach VRAM through the decompressor
; on the DMA path, one of them through a bank register moved first.
;   1  $D0:xxxx reads through bank register 1 ($4805, 1 after reset: the
;      second MiB, beyond this 32 KiB image); after $4805 = 0 it reads the
;      image's first MiB.
;   2  DMA channel 0 from $C0:xxxx (bank register 0) decompresses the tiles
;      (64 tiles, 2 bits per pixel) into VRAM word $0000.
;   3  DMA channel 1 from $D0:xxxx decompresses the tilemap (32 x 28) into
;      VRAM word $0400. BG1 in mode 0 shows them.
; The blocks come from fw_sdd1pack (sdd1_blocks.inc, in the build folder).
;
; Work RAM (bank $7E):
;   $0100 NMI_COUNT 16-bit NMIs taken
;   $0102 BEFORE    8-bit  $D0:xxxx before $4805 = 0 (0: nothing there)
;   $0103 AFTER     8-bit  the same address after (the tilemap's header byte)
;   $0104 PENDING   8-bit  $4801 after both transfers (0: both used up)
;   $0105 DONE      8-bit  $A5 once the picture is up
.include "header.inc"
.p816
.smart

NMI_COUNT = $0100
BEFORE    = $0102
AFTER     = $0103
PENDING   = $0104
DONE      = $0105

.segment "CODE"
reset:
  FIXTURE_START NMI_COUNT

  lda f:$D00000 + (sdd1_tilemap - $8000)
  sta BEFORE
  stz $4805                       ; banks $D0-$DF: the first MiB
  lda f:$D00000 + (sdd1_tilemap - $8000)
  sta AFTER

  lda #$80
  sta $2115
  stz $2116
  stz $2117
  lda #$01
  sta $4800                       ; channel 0 may decompress
  sta $4801                       ; and will
  sta $4300                       ; two registers
  lda #$18
  sta $4301
  rep #$20
  lda #sdd1_tiles - $8000
  sta $4302
  lda #SDD1_TILES_SIZE
  sta $4305
  sep #$20
  lda #$C0
  sta $4304
  lda #$01
  sta $420B

  rep #$20
  lda #$0400
  sta $2116
  sep #$20
  lda #$02
  sta $4800
  sta $4801
  lda #$01
  sta $4310
  lda #$18
  sta $4311
  rep #$20
  lda #sdd1_tilemap - $8000
  sta $4312
  lda #SDD1_TILEMAP_SIZE
  sta $4315
  sep #$20
  lda #$D0
  sta $4314
  lda #$02
  sta $420B
  lda $4801
  sta PENDING

  stz $2121
  ldx #0
@palette:
  lda palette,x
  sta $2122
  inx
  cpx #8
  bne @palette
  BG1_ON 0, $0400
  FIXTURE_DONE DONE

nmi:
  NMI_COUNTER NMI_COUNT

irq:
  rti

palette:
  .word $0C63, $7FFF, $03FF, $7C00

.include "sdd1_blocks.inc"

SNES_HEADER "FABLEWICK S-DD1", $22, $43, $00
SNES_VECTORS reset, nmi, irq
