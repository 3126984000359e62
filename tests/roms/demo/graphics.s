; Graphics data of the demo ROM: 4bpp tiles drawn as text, palettes, the
; row patterns main.s expands into the BG1 and BG2 tilemaps, and the orbs'
; path. All art is simple geometry made for this program.
;
; Tiles are written one string per pixel row, one hex digit per pixel
; (the colour index in the tile's 16-colour palette, 0 = transparent).

.linecont +                       ; multi-line tile rows

.export bg_tiles, bg_tiles_size
.export obj_tiles_top, obj_tiles_top_size, obj_tiles_bottom, obj_tiles_bottom_size
.export bg_palette, obj_palettes
.export bg1_row_kinds, bg1_patterns, bg2_row_kinds, bg2_patterns
.export orb_path_x, orb_path_y

; Emits one bit plane of one pixel row: pixels col0..col0+7 of str.
.macro gfx_plane_byte str, col0, plane
  .assert .strlen(str) >= (col0) + 8, error, "tile row too short"
  gfx_byte_ .set 0
  .repeat 8, I
    gfx_char_ .set .strat(str, (col0) + I)
    .assert (gfx_char_ >= '0' && gfx_char_ <= '9') || (gfx_char_ >= 'A' && gfx_char_ <= 'F'), error, "tile pixels are hex digits"
    .if gfx_char_ <= '9'
      gfx_pix_ .set gfx_char_ - '0'
    .else
      gfx_pix_ .set gfx_char_ - 'A' + 10
    .endif
    gfx_byte_ .set gfx_byte_ | (((gfx_pix_ >> (plane)) & 1) << (7 - I))
  .endrepeat
  .byte gfx_byte_
.endmacro

; Emits planes lo and lo + 1 of each row string given, row after row.
.macro gfx_row_planes col0, lo, r0, r1, r2, r3, r4, r5, r6, r7
  .ifnblank r0
    gfx_plane_byte r0, col0, lo
    gfx_plane_byte r0, col0, lo + 1
    gfx_row_planes col0, lo, r1, r2, r3, r4, r5, r6, r7
  .endif
.endmacro

; One 4bpp tile (32 bytes) from columns col0..col0+7 of eight row strings:
; planes 0/1 interleaved per row, then planes 2/3.
.macro gfx_tile4 col0, r0, r1, r2, r3, r4, r5, r6, r7
  .ifblank r7
    .error "a tile needs eight rows"
  .endif
  gfx_row_planes col0, 0, r0, r1, r2, r3, r4, r5, r6, r7
  gfx_row_planes col0, 2, r0, r1, r2, r3, r4, r5, r6, r7
.endmacro

; Eight rows of a 16-pixel-wide picture as two tiles side by side.
.macro gfx_tile4_pair r0, r1, r2, r3, r4, r5, r6, r7
  gfx_tile4 0, r0, r1, r2, r3, r4, r5, r6, r7
  gfx_tile4 8, r0, r1, r2, r3, r4, r5, r6, r7
.endmacro

; BGR555 colour from 8-bit components.
.macro gfx_rgb r, g, b
  .word (((b) >> 3) << 10) | (((g) >> 3) << 5) | ((r) >> 3)
.endmacro

.segment "RODATA"

; --- background tiles (VRAM $0000, shared by BG1 and BG2, palette 0) ----------
bg_tiles:
  gfx_tile4 0, "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000", "00000000" ; 0 empty
  gfx_tile4 0, "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111", "11111111" ; 1 sky, dark
  gfx_tile4 0, "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222", "22222222" ; 2 sky, light
  gfx_tile4 0, "33333333", "34333343", "44344434", "44444444", "45444454", "55455545", "55555555", "66666666" ; 3 grass edge
  gfx_tile4 0, "55555556", "55555556", "55555556", "66666666", "55565555", "55565555", "55565555", "66666666" ; 4 brick
  gfx_tile4 0, "88888887", "87777779", "87777779", "87777779", "87777779", "87777779", "87777779", "79999999" ; 5 stone block
  gfx_tile4 0, "00000000", "00B0B000", "000A0000", "00B0B000", "00040000", "00404000", "00044000", "00040000" ; 6 flower
  gfx_tile4 0, "11111111", "1111111C", "111111CC", "11111CCC", "1111CCCC", "111CCCCC", "11CCCCCC", "1CCCCCCC" ; 7 hill, rising
  gfx_tile4 0, "11111111", "D1111111", "DD111111", "CDD11111", "CCDD1111", "CCCDD111", "CCCCDD11", "CCCCCDD1" ; 8 hill, falling
  gfx_tile4 0, "CCCCCCCC", "CCCDCCCC", "CCCCCCCC", "CCCCCCDC", "CDCCCCCC", "CCCCCCCC", "CCCCDCCC", "CCCCCCCC" ; 9 hill body
bg_tiles_end:
bg_tiles_size = bg_tiles_end - bg_tiles

; --- sprite tiles (VRAM $2000) -------------------------------------------------
; Tiles 0, 1, 16, 17 form the 16x16 player (OBJ palette 0); tiles 2 and 3
; are the orb's two animation frames (OBJ palette 1). Tiles 16 and 17 sit a
; name-table row below, so the bottom half is uploaded separately.
obj_tiles_top:
  gfx_tile4_pair \
    "0000011111100000", \
    "0001122222211000", \
    "0012233222222100", \
    "0123332222222210", \
    "0123222222222210", \
    "1222221441144221", \
    "1222221451145221", \
    "1222221451145221"
  gfx_tile4 0, "00011000", "00122100", "01233210", "12333321", "12333321", "01233210", "00122100", "00011000" ; 2 orb
  gfx_tile4 0, "00011000", "00011000", "00133100", "11333311", "11333311", "00133100", "00011000", "00011000" ; 3 orb, sparkle
obj_tiles_top_end:
obj_tiles_top_size = obj_tiles_top_end - obj_tiles_top

obj_tiles_bottom:
  gfx_tile4_pair \
    "1222221441144221", \
    "1222222222222221", \
    "0122222666622210", \
    "0122222266222210", \
    "0012222222222100", \
    "0001122222211000", \
    "0000111001110000", \
    "0001111001111000"
obj_tiles_bottom_end:
obj_tiles_bottom_size = obj_tiles_bottom_end - obj_tiles_bottom

; --- palettes ------------------------------------------------------------------
bg_palette:                       ; CGRAM 0-15
  gfx_rgb  16,  16,  48           ; 0 backdrop
  gfx_rgb  56,  88, 200           ; 1 sky, dark
  gfx_rgb  88, 128, 232           ; 2 sky, light
  gfx_rgb  96, 208,  72           ; 3 grass, light
  gfx_rgb  40, 136,  48           ; 4 grass, dark
  gfx_rgb 176, 104,  56           ; 5 brick
  gfx_rgb 104,  56,  32           ; 6 mortar
  gfx_rgb 136, 136, 152           ; 7 stone
  gfx_rgb 200, 200, 216           ; 8 stone, lit edge
  gfx_rgb  72,  72,  88           ; 9 stone, shadow
  gfx_rgb 248, 216,  64           ; A flower centre
  gfx_rgb 224,  64,  80           ; B petals
  gfx_rgb  96,  80, 168           ; C hills
  gfx_rgb  64,  56, 128           ; D hills, shade
  gfx_rgb 248, 248, 248           ; E white
  gfx_rgb   0,   0,   0           ; F black

obj_palettes:                     ; CGRAM 128-159
  gfx_rgb   0,   0,   0           ; palette 0 (player): 0 transparent
  gfx_rgb  40,  24,  24           ; 1 outline
  gfx_rgb 240, 136,  40           ; 2 body
  gfx_rgb 255, 224, 136           ; 3 highlight
  gfx_rgb 248, 248, 248           ; 4 eye
  gfx_rgb  24,  24,  40           ; 5 pupil
  gfx_rgb 208,  40,  56           ; 6 mouth
  .res 9 * 2, 0
  gfx_rgb   0,   0,   0           ; palette 1 (orbs): 0 transparent
  gfx_rgb  24,  96, 120           ; 1 rim
  gfx_rgb  64, 200, 232           ; 2 glow
  gfx_rgb 232, 248, 255           ; 3 core
  .res 12 * 2, 0

; --- tilemaps --------------------------------------------------------------------
; Each tilemap is 32x32 entries; row r uses pattern kind[r], a 16-entry
; row of tile numbers repeated twice across.

; BG1, the foreground: stone platforms, flowers, a grass edge, brick ground.
BG1_EMPTY    = 0
BG1_PLATFORM = 1
BG1_FLOWERS  = 2
BG1_GRASS    = 3
BG1_BRICK    = 4
bg1_row_kinds:
  .repeat 15
    .byte BG1_EMPTY               ; rows 0-14
  .endrepeat
  .byte BG1_PLATFORM              ; row 15
  .byte BG1_EMPTY, BG1_EMPTY, BG1_EMPTY
  .byte BG1_FLOWERS               ; row 19
  .byte BG1_GRASS                 ; row 20 (y 160)
  .repeat 11
    .byte BG1_BRICK               ; rows 21-31
  .endrepeat
bg1_patterns:
  .byte 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0
  .byte 0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0
  .byte 0, 0, 6, 0, 0, 0, 0, 6, 0, 0, 0, 6, 0, 0, 0, 0
  .byte 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3
  .byte 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4

; BG2, the far layer: a checkerboard sky of 16-pixel squares over a band of
; hills.
BG2_CHECK_A = 0
BG2_CHECK_B = 1
BG2_PEAKS   = 2
BG2_HILL    = 3
bg2_row_kinds:
  .repeat 17, R                   ; rows 0-16
    .byte BG2_CHECK_A + ((R >> 1) & 1)
  .endrepeat
  .byte BG2_PEAKS                 ; row 17 (y 136)
  .repeat 14
    .byte BG2_HILL                ; rows 18-31
  .endrepeat
bg2_patterns:
  .byte 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2
  .byte 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1
  .byte 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8, 7, 8
  .byte 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9

; --- orb path ----------------------------------------------------------------------
; An ellipse of 64 points: x = 124 + 40 sin(k), y = 56 + 24 cos(k),
; k = 2 pi n / 64 (OAM coordinates of an 8x8 sprite).
orb_path_x:
  .byte 124, 128, 132, 136, 139, 143, 146, 149, 152, 155, 157, 159, 161, 162, 163, 164
  .byte 164, 164, 163, 162, 161, 159, 157, 155, 152, 149, 146, 143, 139, 136, 132, 128
  .byte 124, 120, 116, 112, 109, 105, 102,  99,  96,  93,  91,  89,  87,  86,  85,  84
  .byte  84,  84,  85,  86,  87,  89,  91,  93,  96,  99, 102, 105, 109, 112, 116, 120
orb_path_y:
  .byte  80,  80,  80,  79,  78,  77,  76,  75,  73,  71,  69,  67,  65,  63,  61,  58
  .byte  56,  54,  51,  49,  47,  45,  43,  41,  39,  37,  36,  35,  34,  33,  32,  32
  .byte  32,  32,  32,  33,  34,  35,  36,  37,  39,  41,  43,  45,  47,  49,  51,  54
  .byte  56,  58,  61,  63,  65,  67,  69,  71,  73,  75,  76,  77,  78,  79,  80,  80

.assert bg1_patterns - bg1_row_kinds = 32, error, "BG1 needs 32 row kinds"
.assert bg2_patterns - bg2_row_kinds = 32, error, "BG2 needs 32 row kinds"
.assert orb_path_y - orb_path_x = 64, error, "orb path has 64 points"
