; Fablewick demo ROM: LoROM, 65816 native mode, mode 1 with two parallax
; layers, a player sprite on the d-pad, eight orbs circling, and a short tune
; played by an SPC700 driver (sound.s).
;
; Work RAM that tests read (bank $7E; the low 8 KiB are also at $00:0000):
;   $7E:0100 PLAYER_X     16-bit  player OAM X, 0-240, 1 px per frame
;   $7E:0102 PLAYER_Y     16-bit  player OAM Y, 0-208, 1 px per frame
;   $7E:0104 FRAME_COUNT  16-bit  incremented by every NMI
;   $7E:0106 JOYPAD       16-bit  joypad 1 ($4218) read this frame
;   $7E:0108 BG1_HOFS     16-bit  BG1 scroll, 2 * FRAME_COUNT (10 bits)
;   $7E:010A BG2_HOFS     16-bit  BG2 scroll, FRAME_COUNT / 2 (10 bits)
;   $7E:010C TUNE_STARTED 8-bit   1 once the tune's start command was sent
; demo_ram.inc holds these and the rest of the layout.
;
; Frame: NMI n copies the OAM shadow, sets FRAME_COUNT = n and both scroll
; registers from it. The main loop then reads the joypad, moves the player,
; sends the tune's start command when FRAME_COUNT reaches TUNE_START_FRAME,
; and rebuilds the OAM shadow for NMI n + 1.

.p816
.smart
.include "header.inc"
.include "demo_ram.inc"

.import bg_tiles, bg_tiles_size
.import obj_tiles_top, obj_tiles_top_size, obj_tiles_bottom, obj_tiles_bottom_size
.import bg_palette, obj_palettes
.import bg1_row_kinds, bg1_patterns, bg2_row_kinds, bg2_patterns
.import orb_path_x, orb_path_y
.import spc_image, spc_image_size, spc_entry

; --- PPU registers ---------------------------------------------------------------
INIDISP  = $2100
OBSEL    = $2101
OAMADDL  = $2102
OAMADDH  = $2103
BGMODE   = $2105
MOSAIC   = $2106
BG1SC    = $2107
BG2SC    = $2108
BG3SC    = $2109
BG4SC    = $210A
BG12NBA  = $210B
BG34NBA  = $210C
BG1HOFS  = $210D                  ; $210D-$2114: H/V scroll of BG1-BG4, two writes each
BG2HOFS  = $210F
VMAIN    = $2115
VMADDL   = $2116
VMADDH   = $2117
VMDATAL  = $2118
VMDATAH  = $2119
M7SEL    = $211A
M7A      = $211B
M7B      = $211C
M7C      = $211D
M7D      = $211E
M7X      = $211F
M7Y      = $2120
CGADD    = $2121
W12SEL   = $2123                  ; $2123-$212B: window settings
TM       = $212C
TS       = $212D
TMW      = $212E
TSW      = $212F
CGWSEL   = $2130
CGADSUB  = $2131
COLDATA  = $2132
SETINI   = $2133
APUIO0   = $2140
APUIO1   = $2141
APUIO2   = $2142
APUIO3   = $2143
WMADDL   = $2181
WMADDH   = $2183

; --- CPU registers -----------------------------------------------------------------
NMITIMEN = $4200
WRIO     = $4201
WRMPYA   = $4202                  ; $4202-$420A: multiplier, divider, H/V timers
MDMAEN   = $420B
HDMAEN   = $420C
MEMSEL   = $420D
RDNMI    = $4210
HVBJOY   = $4212
JOY1L    = $4218
DMAP0    = $4300
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305

; --- VRAM layout (word addresses) --------------------------------------------------
VRAM_BG_TILES  = $0000            ; BG1 and BG2 characters
VRAM_BG1_MAP   = $1000            ; 32x32
VRAM_BG2_MAP   = $1400            ; 32x32
VRAM_OBJ_TILES = $2000            ; sprite characters, 16 per name-table row

OBJ_PLAYER_TILE = 0               ; 16x16: tiles 0, 1, 16, 17
OBJ_PLAYER_ATTR = $30             ; priority 3, palette 0
OBJ_ORB_TILE    = 2               ; 8x8, frames 2 and 3
OBJ_ORB_ATTR    = $32             ; priority 3, palette 1
ORB_COUNT       = 8

JOY_RIGHT = $0100
JOY_LEFT  = $0200
JOY_DOWN  = $0400
JOY_UP    = $0800

; Runs DMA channel 0 from bank $00: param = DMAP | BBAD << 8, len 0 = 64 KiB.
; Leaves A 8-bit.
.macro DMA0 param, src, len
  rep #$20
  lda #(param)
  ldx #(src)
  ldy #(len)
  jsr dma0
  sep #$20
.endmacro

; Copies len bytes from src to VRAM word address vaddr.
.macro VRAM_COPY vaddr, src, len
  ldx #(vaddr)
  stx VMADDL
  DMA0 $1801, src, len            ; two registers, $2118/$2119
.endmacro

.segment "CODE"

reset:
  sei
  clc
  xce                             ; native mode
  rep #$38                        ; 16-bit A/X/Y, binary arithmetic
  ldx #STACK_TOP
  txs
  lda #$0000
  tcd                             ; direct page $0000
  sep #$20
  pha
  plb                             ; data bank $00
  lda #$8F
  sta INIDISP                     ; forced blank
  stz NMITIMEN

  ; Known values in every writable PPU and CPU control register.
  WRITE_REGISTERS reg_init

  ; Work RAM, all 128 KiB, from one zero byte through WMDATA. Inline rather
  ; than through dma0: the clear wipes the stack.
  ldx #$0000
  stx WMADDL
  stz WMADDH
  ldx #$8008                      ; DMAP $08: fixed source, one register; BBAD $80
  stx DMAP0
  ldx #zero_word
  stx A1T0L
  stz A1B0
  ldx #$0000
  stx DAS0L                       ; 64 KiB
  lda #$01
  sta MDMAEN                      ; $7E:0000-$7E:FFFF
  sta MDMAEN                      ; $7F:0000-$7F:FFFF (DAS is 0 again)

  ; VRAM and CGRAM cleared, then palettes and characters loaded.
  ldx #$0000
  stx VMADDL
  DMA0 $1809, zero_word, 0        ; fixed source, $2118/$2119: 64 KiB
  stz CGADD
  DMA0 $2208, zero_word, 512      ; fixed source, $2122
  stz CGADD
  DMA0 $2200, bg_palette, 32
  lda #$80
  sta CGADD
  DMA0 $2200, obj_palettes, 64
  VRAM_COPY VRAM_BG_TILES, bg_tiles, bg_tiles_size
  VRAM_COPY VRAM_OBJ_TILES, obj_tiles_top, obj_tiles_top_size
  VRAM_COPY VRAM_OBJ_TILES + 16 * 16, obj_tiles_bottom, obj_tiles_bottom_size

  ldx #bg1_row_kinds
  stx TM_ROWS
  ldx #bg1_patterns
  stx TM_PATTERNS
  ldx #VRAM_BG1_MAP
  jsr build_tilemap
  ldx #bg2_row_kinds
  stx TM_ROWS
  ldx #bg2_patterns
  stx TM_PATTERNS
  ldx #VRAM_BG2_MAP
  jsr build_tilemap

  ; Every sprite below the screen (Y = 240, small); the player is 16x16.
  ldx #1
  lda #$F0
@oam_y:
  sta OAM_SHADOW,x
  inx
  inx
  inx
  inx
  cpx #512
  bcc @oam_y
  lda #$02                        ; sprite 0: large, X bit 8 clear
  sta OAM_SHADOW+512

  ldx #PLAYER_START_X
  stx PLAYER_X
  ldx #PLAYER_START_Y
  stx PLAYER_Y
  jsr update_sprites
  ldx #$0000
  stx OAMADDL
  DMA0 $0400, OAM_SHADOW, OAM_SIZE

  jsr apu_upload

  lda #$13                        ; main screen: BG1, BG2, sprites
  sta TM
  lda #$0F                        ; the first NMI ends forced blank
  sta INIDISP_SHADOW
  lda RDNMI                       ; drop a stale vblank flag
  lda #$81                        ; NMI and joypad auto-read
  sta NMITIMEN

main_loop:
  ldx FRAME_COUNT
@wait:
  wai
  cpx FRAME_COUNT
  beq @wait
  jsr read_joypad
  jsr start_tune
  jsr move_player
  jsr update_sprites
  bra main_loop

; Joypad 1 once the auto-read that starts the vblank is done.
read_joypad:
  .a8
  .i16
@busy:
  lda HVBJOY
  lsr a                           ; bit 0: auto-read in progress
  bcs @busy
  ldx JOY1L
  stx JOYPAD
  rts

; Sends the start command once FRAME_COUNT reaches TUNE_START_FRAME.
start_tune:
  .a8
  .i16
  lda TUNE_STARTED
  bne @done
  ldx FRAME_COUNT
  cpx #TUNE_START_FRAME
  bcc @done
  lda #SPC_CMD_START
  sta APUIO1
  lda #1
  sta TUNE_STARTED
@done:
  rts

; D-pad moves the player 1 px per frame, kept on screen.
move_player:
  .a8
  .i16
  rep #$20
  lda JOYPAD
  bit #JOY_RIGHT
  beq :+
  inc PLAYER_X
: bit #JOY_LEFT
  beq :+
  dec PLAYER_X
: bit #JOY_DOWN
  beq :+
  inc PLAYER_Y
: bit #JOY_UP
  beq :+
  dec PLAYER_Y
: ldx #2                          ; PLAYER_Y, then PLAYER_X
@clamp:
  lda PLAYER_X,x
  bpl :+
  lda #0                          ; stepped past the left or top edge
: cmp player_max,x
  bcc :+
  lda player_max,x
: sta PLAYER_X,x
  dex
  dex
  bpl @clamp
  sep #$20
  rts

; OAM shadow entries 0-8 from the player position and FRAME_COUNT. The orbs
; sit 8 path points apart, advance one point every 2 frames and swap
; animation frames every 8 frames, neighbours out of step.
update_sprites:
  .a8
  .i16
  lda PLAYER_X
  sta OAM_SHADOW+0
  lda PLAYER_Y
  sta OAM_SHADOW+1
  lda #OBJ_PLAYER_TILE
  sta OAM_SHADOW+2
  lda #OBJ_PLAYER_ATTR
  sta OAM_SHADOW+3

  rep #$20
  lda FRAME_COUNT
  lsr a
  and #$003F
  sta ORB_K
  lda FRAME_COUNT
  lsr a
  lsr a
  lsr a
  and #$0001
  sta ORB_ANIM
  ldx #4                          ; OAM entry 1
@orb:
  ldy ORB_K
  sep #$20
  lda orb_path_x,y
  sta OAM_SHADOW+0,x
  lda orb_path_y,y
  sta OAM_SHADOW+1,x
  lda ORB_ANIM
  clc
  adc #OBJ_ORB_TILE
  sta OAM_SHADOW+2,x
  lda #OBJ_ORB_ATTR
  sta OAM_SHADOW+3,x
  rep #$20
  lda ORB_K
  clc
  adc #64 / ORB_COUNT
  and #$003F
  sta ORB_K
  lda ORB_ANIM
  eor #$0001
  sta ORB_ANIM
  txa
  clc
  adc #4
  tax
  cpx #4 * (ORB_COUNT + 1)
  bne @orb
  sep #$20
  rts

; Writes a 32x32 tilemap at VRAM word address X: row r repeats, twice
; across, the 16 tile numbers at TM_PATTERNS + 16 * kind, where kind is byte
; r at TM_ROWS. Entries use palette 0, priority 0, no flips.
build_tilemap:
  .a8
  .i16
  stx VMADDL
  ldy #0
@row:
  lda (TM_ROWS),y
  rep #$20
  and #$00FF
  asl a
  asl a
  asl a
  asl a
  clc
  adc TM_PATTERNS
  sta TM_ROWPTR
  sep #$20
  phy
  ldx #2
@half:
  ldy #0
@col:
  lda (TM_ROWPTR),y
  sta VMDATAL
  stz VMDATAH                     ; high byte written last: VMADD steps
  iny
  cpy #16
  bne @col
  dex
  bne @half
  ply
  iny
  cpy #32
  bne @row
  rts

; Uploads the sound driver through the IPL boot handshake and starts it:
;   wait for $BBAA in $2140/$2141; destination to $2142/$2143, non-zero to
;   $2141, $CC to $2140, wait for the echo; then per byte: data to $2141,
;   index (from 0, low 8 bits) to $2140, wait for the echo; finally the entry
;   address to $2142/$2143, zero to $2141 and index + 1 (never 0) to $2140,
;   which makes the IPL jump. Returns once the driver reports SPC_READY.
apu_upload:
  .a8
  .i16
  rep #$20
  lda #$BBAA
@ipl:
  cmp APUIO0
  bne @ipl
  sep #$20
  ldx #SPC_LOAD
  stx APUIO2
  lda #$01
  sta APUIO1
  lda #$CC
  sta APUIO0
@kick:
  cmp APUIO0
  bne @kick
  ldx #$0000
@byte:
  lda spc_image,x
  sta APUIO1                      ; data before index: the IPL reads it on the index change
  txa
  sta APUIO0
@ack:
  cmp APUIO0
  bne @ack
  inx
  cpx #spc_image_size
  bne @byte
  ldy #spc_entry
  sty APUIO2
  stz APUIO1
  txa                             ; the index the IPL expects next
  inc a                           ; one past it ends the block
  bne :+
  inc a
: sta APUIO0
  lda #SPC_READY
@ready:
  cmp APUIO3
  bne @ready
  rts

; DMA channel 0: A = DMAP | BBAD << 8, X = source in bank $00, Y = length.
dma0:
  .a16
  .i16
  sta DMAP0
  stx A1T0L
  sty DAS0L
  sep #$20
  stz A1B0
  lda #$01
  sta MDMAEN
  rep #$20
  rts

nmi:
  NMI_PROLOGUE
  pha
  plb
  lda RDNMI                       ; acknowledge
  ldx #$0000
  stx OAMADDL
  DMA0 $0400, OAM_SHADOW, OAM_SIZE ; one register, $2104
  rep #$20
  inc FRAME_COUNT
  lda FRAME_COUNT
  asl a
  and #$03FF
  sta BG1_HOFS
  lda FRAME_COUNT
  lsr a
  and #$03FF
  sta BG2_HOFS
  sep #$20
  lda BG1_HOFS
  sta BG1HOFS
  lda BG1_HOFS+1
  sta BG1HOFS
  lda BG2_HOFS
  sta BG2HOFS
  lda BG2_HOFS+1
  sta BG2HOFS
  lda INIDISP_SHADOW
  sta INIDISP
  NMI_EPILOGUE

irq:
  rti

.segment "RODATA"

zero_word:
  .word 0

player_max:
  .word PLAYER_MAX_X, PLAYER_MAX_Y

reg_init:
  REG OBSEL,   (VRAM_OBJ_TILES >> 13) ; 8x8 and 16x16 sprites
  REG OAMADDL, $00
  REG OAMADDH, $00
  REG BGMODE,  $01                ; mode 1, 8x8 characters
  REG MOSAIC,  $00
  REG BG1SC,   VRAM_BG1_MAP >> 8  ; 32x32 map
  REG BG2SC,   VRAM_BG2_MAP >> 8
  REG BG3SC,   $00
  REG BG4SC,   $00
  REG BG12NBA, (VRAM_BG_TILES >> 12) * $11
  REG BG34NBA, $00
  .repeat 8, I                    ; scroll registers: low then high byte
    REG BG1HOFS + I, $00
    REG BG1HOFS + I, $00
  .endrepeat
  REG VMAIN,   $80                ; step after the high byte, by one word
  REG VMADDL,  $00
  REG VMADDH,  $00
  REG M7SEL,   $00
  REG M7A,     $00                ; identity matrix: A = D = $0100
  REG M7A,     $01
  .repeat 2, I
    REG M7B + I, $00
    REG M7B + I, $00
  .endrepeat
  REG M7D,     $00
  REG M7D,     $01
  .repeat 2, I
    REG M7X + I, $00
    REG M7X + I, $00
  .endrepeat
  REG CGADD,   $00
  .repeat 9, I
    REG W12SEL + I, $00
  .endrepeat
  REG TM,      $00
  REG TS,      $00
  REG TMW,     $00
  REG TSW,     $00
  REG CGWSEL,  $30                ; colour math off
  REG CGADSUB, $00
  REG COLDATA, $E0                ; fixed colour black
  REG SETINI,  $00
  REG WRIO,    $FF
  .repeat 9, I
    REG WRMPYA + I, $00
  .endrepeat
  REG MDMAEN,  $00
  REG HDMAEN,  $00
  REG MEMSEL,  $00                ; slow ROM timing
  .word 0

.assert VRAM_BG1_MAP & $03FF = 0 && VRAM_BG2_MAP & $03FF = 0, error, "tilemaps need 1 K-word alignment"
.assert VRAM_OBJ_TILES & $1FFF = 0, error, "sprite characters need 8 K-word alignment"

SNES_HEADER "FABLEWICK DEMO", $20, $00, $00
SNES_VECTORS reset, nmi, irq
