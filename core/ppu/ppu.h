// Ppu: the picture unit as seen from the bus: the register ports
// $2100-$213F with their latches, VRAM, OAM and CGRAM, reset, the "PPU0"
// save-state block, the host's output binding and the frame-edge latches.
// Register writes first pass through the replay log and journal
// (core/ppu/replay.h). The renderer's entry points are in core/ppu/render.h.
//
// One record exists per console. The game side allocates it and publishes it
// through the console record and g_ppu; the fields marked "game-side input"
// are written only by the game side, and zero or null leaves the feature off.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveStream;
struct Ppu;

// Register block, 64 bytes in this order: copied whole into replay frames and
// into the save state.
struct PpuRegisters {
  uint8_t inidisp, obsel, oamaddl, oamaddh, bgmode, mosaic;
  uint8_t bgsc[4];       // BG1SC-BG4SC
  uint16_t bg_nba;       // BG12NBA low byte, BG34NBA high byte
  uint8_t m7sel, setini;
  uint16_t bg_hofs[4];   // 10 bits used
  uint16_t bg_vofs[4];   // 10 bits used
  int16_t m7a, m7b, m7c, m7d;
  int16_t m7x, m7y;      // 13 bits
  int16_t m7hofs, m7vofs;  // 13 bits
  uint16_t fixed_color;  // BGR555: red 0-4, green 5-9, blue 10-14
  uint32_t window_sel;   // W12SEL bits 0-7, W34SEL 8-15, WOBJSEL 16-23
  uint8_t wh[4];         // WH0-WH3
  uint16_t window_logic; // WBGLOG low, WOBJLOG high
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub, cgwsel;  // CGADSUB precedes CGWSEL
};
static_assert(sizeof(PpuRegisters) == 64, "the PPU register block is 64 bytes");
static_assert(offsetof(PpuRegisters, bg_nba) == 10 && offsetof(PpuRegisters, bg_hofs) == 14 &&
                  offsetof(PpuRegisters, m7a) == 30 && offsetof(PpuRegisters, fixed_color) == 46 &&
                  offsetof(PpuRegisters, window_sel) == 48 && offsetof(PpuRegisters, wh) == 52 &&
                  offsetof(PpuRegisters, window_logic) == 56 && offsetof(PpuRegisters, tm) == 58 &&
                  offsetof(PpuRegisters, cgadsub) == 62,
              "PPU register block field order");

// The PPU's part of the run-ahead snapshot trailer (920 bytes): the OAM port,
// the register-write replay's state and the sprite motion tracker.
struct PpuRenderState {
  uint8_t oam_address;
  uint8_t oam_high_table;  // 0/1
  uint8_t oam_flip;        // 0/1
  uint8_t oam_low_latch;
  int16_t last_tracked_line;
  int16_t last_x[128];
  uint8_t replay;          // PPU_RENDER_REPLAY_* bits
  uint8_t padding;
  uint32_t sprite_identity[128];
  uint8_t seen_mask[16];
  uint8_t motion_countdown[128];
};
static_assert(sizeof(PpuRenderState) == 920, "PpuRenderState is a 920-byte trailer block");
static_assert(offsetof(PpuRenderState, last_x) == 6 && offsetof(PpuRenderState, replay) == 262 &&
                  offsetof(PpuRenderState, sprite_identity) == 264 &&
                  offsetof(PpuRenderState, seen_mask) == 776 && offsetof(PpuRenderState, motion_countdown) == 792,
              "PpuRenderState field offsets");

// PpuRenderState.replay: the register-write replay of the console's PPU.
constexpr uint8_t PPU_RENDER_REPLAY_KEPT = 1u << 0;     // the bits below describe it
constexpr uint8_t PPU_RENDER_REPLAY_ARMED = 1u << 1;    // it logs this frame's writes
constexpr uint8_t PPU_RENDER_REPLAY_LOGGING = 1u << 2;  // index of the buffer it logs into

constexpr uint32_t PPU_VRAM_WORDS = 32768;
constexpr uint32_t PPU_OAM_BYTES = 544;  // 512-byte low table + 32-byte high table
constexpr uint32_t PPU_OAM_HIGH_TABLE = 512;  // byte offset of the high table in oam[]

// Tagged line buffers: index = PPU_LINE_ORIGIN + screen X, screen X -272..527.
constexpr int PPU_LINE_PIXELS = 800;
constexpr int PPU_LINE_ORIGIN = 272;
constexpr int PPU_MAX_MARGIN = 272;    // widest widescreen margin per side, pixels
constexpr uint16_t PPU_BACKDROP = 0x0500;  // tagged backdrop pixel: z 0, layer 5, CGRAM index 0
constexpr int PPU_CAPTURE_LAYERS = 5;  // BG1-BG4 and sprites

// Render flags (ppu_set_output).
constexpr uint32_t PPU_RENDER_LAYERED = 1u << 0;   // the layered fast path may run
constexpr uint32_t PPU_RENDER_NO_LIMITS = 1u << 3; // lift the 32-sprite and 34-tile line limits

// Called for every VRAM data byte written through $2118/$2119, with the VRAM
// byte address (word address x 2, + 1 for the high byte). Game side; null = none.
typedef void (*PpuVramWriteObserver)(uint32_t vram_byte_address, uint8_t value);
extern PpuVramWriteObserver ppu_vram_write_observer;

// Layers the renderer may draw: bits 0-3 BG1-BG4, bit 4 sprites (default
// 0xFF). CORVELQUIN_LAYER_MASK replaces it at the first ppu_set_output.
extern uint8_t ppu_layer_mask;

// Draws into the widescreen margins after a screen's layers (screen 0 main,
// 1 sub). Game-side input.
typedef void (*PpuMarginHook)(Ppu* ppu, int line, int screen, void* context);

// A sprite picture supplied by the game side, drawn with the console's
// sprites of its line (game-side input, see ppu_draw_overlay_sprites).
struct PpuOverlaySprite {
  int32_t x, y;            // screen position of the top-left pixel
  uint16_t width, height;  // pixels
  uint16_t stride;         // pixels per row of `pixels`
  uint8_t priority;        // 0-3, as a console sprite's priority
  uint8_t math;            // nonzero: takes part in colour math like palettes 4-7
  int8_t oam_index;        // the console sprite it sits under; negative = off
  uint32_t id;             // 0 = off; orders overlays of the same OAM index
  const uint16_t* pixels;  // BGR555, bit 15 = opaque
};

// Where a layer's pixels are also captured for the game side.
struct PpuCaptureRect {
  int16_t x0, x1, y0, y1;  // screen columns [x0, x1) and lines [y0, y1) (line - 1)
  uint8_t flags;           // bit 0: hide the captured pixels from the picture
  uint8_t first_sprite;    // sprite capture: first sprite index
  uint8_t sprite_count;    // sprite capture: number of sprites from first_sprite
};

// One stretch span of a widescreen stretch region: source screen columns
// [src_x0, src_x1) drawn over destination columns [dst_x0, dst_x1).
struct PpuWsStretchSpan {
  int16_t src_x0, src_x1, dst_x0, dst_x1;
};

// The per-title widescreen clip configuration (game-side inputs; index
// [n] = BG layer n, 0-3 BG1-BG4). Line ranges [start, end) count when
// start < end. Cleared by ppu_set_widescreen_margin.
struct PpuWsClip {
  uint8_t keep256_mask;      // bits 0-3: the layer never extends into the margins
  uint8_t mirror_fill_mask;  // bits 0-3: margins mirror the screen
  uint8_t wrap_fill_mask;    // bits 0-3: margins wrap the screen
  // 256-pixel line ranges: range 0 keeps the layer at 256 pixels, range 1
  // wraps it across the full margin, range 2 scales the line.
  uint8_t range_start[3][4], range_end[3][4];
  // HUD table, two entries per layer: lines [line_start, line_end), screen
  // columns [column_start, column_end) (an entry with column_start 0 is off).
  uint8_t hud_line_start[2][4], hud_line_end[2][4];
  uint8_t hud_column_start[2][4], hud_column_end[2][4];
  uint8_t edge_left[4], edge_right[4];  // pixels the margin parts sample further out
  // Mirror regions, two per layer: lines, and the source span in tilemap X.
  uint8_t mirror_line_start[2][4], mirror_line_end[2][4];
  uint16_t mirror_source_start[2][4], mirror_source_end[2][4];
  // Stretch regions, six per layer; a span count of 0 is off.
  uint8_t stretch_line_start[6][4], stretch_line_end[6][4], stretch_count[6][4];
  PpuWsStretchSpan stretch_spans[6][4][8];
  // Columns a layer keeps while the margin hook draws: [left, 256 - right).
  uint8_t hook_free_left[4], hook_free_right[4];
  uint8_t widen_layers;  // bits 0-5 BG1-BG4, sprites, colour window: windows widen by the margin
  uint8_t widen_select;  // bit 0 W1, bit 1 W2
};

struct Ppu {
  PpuRegisters regs;

  // Port latches.
  uint16_t vram_address;      // VRAM word address
  uint8_t vmain_inc_high;     // increment after the high byte
  uint8_t vmain_translation;  // address translation mode 0-3
  uint8_t vmain_step;         // 1, 32 or 128
  uint16_t vram_prefetch;     // VRAM read prefetch word
  uint8_t cgram_address;
  uint8_t cgram_flip;
  uint8_t cgram_latch;
  uint8_t oam_address;        // OAM internal word address
  uint8_t oam_high_table;
  uint8_t oam_flip;
  uint8_t oam_latch;
  uint8_t time_over;
  uint8_t range_over;
  uint8_t scroll_latch;       // shared by every BGnHOFS/BGnVOFS write
  uint8_t hscroll_latch;      // written only by BGnHOFS writes
  uint8_t mosaic_start_line;
  uint8_t m7_latch;

  int32_t m7_line_origin_x, m7_line_origin_y;  // per-pixel Mode 7 line origin

  // Frame latches.
  uint8_t interlace_field;    // toggles each frame
  uint8_t overscan_latch;     // overscan latched at frame start
  uint8_t interlace_latch;    // interlace bit latched at VBlank
  uint16_t ophct, opvct;      // 9 bits
  uint8_t ophct_flip, opvct_flip;
  uint8_t counters_latched;   // STAT78 bit 6

  // Widescreen margins, pixels per side (ppu_set_widescreen_margin); all
  // three equal after the call, 0-272.
  uint16_t margin_left, margin_right, margin;
  // HUD settings (game-side inputs, used by the widescreen rules).
  uint8_t hud_flags;            // bit 7 HUD anchoring on; bits 0-6 BG3 HUD line limit
  uint8_t hud_left_end_x;       // left HUD zone end X
  uint8_t hud_right_start_x;    // right HUD zone start X
  uint8_t hud_sprites1_first, hud_sprites1_count;
  uint8_t hud_line;
  uint8_t hud_sprites2_first, hud_sprites2_count;
  uint8_t ws_layer_enable;      // bits 0-3 BG1-BG4 may use the margins; 0 = all
  uint8_t bg3_ws_start_line;    // BG3 extends into the margins from this line; 0 = never
  uint8_t capture_selector;     // index capture: layer + 1; 0 = off

  // Layer-capture planes, one row per output line: colour indices of the
  // selected layer, and BG1's palette bits.
  uint8_t capture_index_plane[224][256];
  uint8_t capture_palette_plane[224][256];

  PpuWsClip ws_clip;  // widescreen clip configuration (game-side input)

  // Sprite settings (game-side inputs, used by the widescreen rules).
  uint8_t sprite_wrap_on;
  uint8_t sprite_wrap_exempt[16];  // bit n: sprite n is exempt
  uint8_t right_list_on;           // sprites at X 256..256+right stay right only when listed
  uint8_t right_list[16];          // bit n: sprite n is listed

  // Sprite motion tracker.
  uint8_t tracker_on;
  int16_t tracker_last_line;      // -1 = none
  int16_t tracker_last_x[128];
  uint32_t tracker_identity[128];
  uint8_t tracker_seen[16];       // bit n: sprite n has a last state
  uint8_t tracker_countdown[128]; // frames a sprite still counts as moving

  // Render caches.
  uint8_t mosaic_built_size;      // mosaic size of mosaic_table (0 = never built)
  uint8_t brightness_built;       // INIDISP brightness of the tables, 0x80 | b (0 = never built)
  uint8_t sprite_line_valid;      // obj_line holds this line's sprites
  // The sprites each sprite line meets: bit n of obj_rows[line] (word n /
  // 64) is set when sprite n's rows cover the line. Built from the OAM and
  // the sizes of obj_rows_key (0x100 | OBSEL >> 5 << 1 | SETINI bit 1; 0 =
  // never built), kept in obj_rows_oam, again whenever either changed.
  uint64_t obj_rows[256][2];
  uint8_t obj_rows_oam[PPU_OAM_BYTES];
  uint16_t obj_rows_key;
  uint32_t render_flags;          // PPU_RENDER_*

  // Line buffers of tagged pixels.
  uint16_t main_line[PPU_LINE_PIXELS];
  uint16_t sub_line[PPU_LINE_PIXELS];
  uint16_t obj_line[PPU_LINE_PIXELS];
  const PpuOverlaySprite* overlay_sprites;  // game-side input; null = off
  uint32_t overlay_count;
  uint16_t overlay_color[PPU_LINE_PIXELS];  // BGR555 of an overlay pixel, bit 15 = present
  uint64_t overlay_order[PPU_LINE_PIXELS];  // order key of the pixel's owner; all ones = none
  uint16_t layer_lines[PPU_CAPTURE_LAYERS][PPU_LINE_PIXELS];  // per-layer scratch (the fifth: sprite capture)
  // Direct colour (CGWSEL bit 0) in modes 3 and 4: the palette bits of
  // BG1's tile at each column of the main and sub screens, as drawn.
  uint8_t bg1_palette[2][PPU_LINE_PIXELS];
  PpuCaptureRect capture_rects[PPU_CAPTURE_LAYERS];           // game-side input

  // Output binding.
  int32_t output_pitch;       // bytes between output rows
  uint32_t* output;           // 32-bit pixels 0x00RRGGBB, 224 rows
  uint32_t* hd7_pixels;       // HD Mode 7 surface; null = off (game-side input)
  int64_t hd7_stride;         // bytes between sub-rows
  uint32_t hd7_width, hd7_lines, hd7_scale;
  const uint16_t* vram_override;  // when set, renderer VRAM fetches read here
  uint32_t capture_width[PPU_CAPTURE_LAYERS];    // bytes per capture-surface row
  uint32_t* capture_surface[PPU_CAPTURE_LAYERS]; // 224 rows each; null = off

  // Colour tables for the current INIDISP brightness, per 5-bit channel:
  // saturating (entry i = scaled min(i, 31)) and halving (entry s = scaled s / 2).
  uint8_t bright_table[64];
  uint8_t half_table[64];
  uint8_t mosaic_table[256];  // screen column -> first column of its mosaic block
  // Every CGRAM entry through bright_table, for pixels without colour math:
  // kept with the CGRAM words and brightness it was made from, so a line
  // converts only the entries that changed since the line before.
  uint32_t plain_colors[256];
  uint32_t cgram_channels[256];  // every CGRAM entry's channels 10 bits apart (ppu_math::spread)
  uint16_t plain_cgram[256];
  uint16_t plain_brightness;  // 0x100 | INIDISP brightness; 0 = never made

  PpuMarginHook margin_hook;  // game-side input
  void* margin_hook_context;

  int32_t vram_write_count;
  int32_t oam_write_count;

  uint16_t cgram[256];
  uint8_t oam[PPU_OAM_BYTES];
  uint16_t vram[PPU_VRAM_WORDS];
};
static_assert(offsetof(Ppu, regs) == 0, "the register block leads the record");

void ppu_write_register(Ppu* ppu, uint8_t reg, uint8_t value);  // reg: low byte of $21xx
uint8_t ppu_read_register(Ppu* ppu, uint8_t reg);
uint16_t ppu_vram_remap_address(const Ppu* ppu);
void ppu_reset(Ppu* ppu);
// Moves the PPU's save-state block in the stream's direction: an 8-byte
// header, the registers, CGRAM, OAM and VRAM, and in the "PPU1" form the port
// and frame latches (PPU_LATCH_BYTES, below). Saving writes "PPU1"; loading
// takes "PPU1" or the older "PPU0", which leaves the latches as they are. A
// load whose header is neither (or whose payload size does not match its
// magic) sets the stream's failed flag and loads nothing. A load counts as one
// write to VRAM and to OAM when it changed them.
void ppu_serialize(Ppu* ppu, SaveStream* stream);
void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch_bytes, uint32_t flags);
void ppu_latch_overscan(Ppu* ppu);
void ppu_begin_vblank(Ppu* ppu);
// The render state out of the record and back in; null arguments do nothing.
// For the console's PPU the export also describes the register-write replay,
// and fails (false, `out` still filled) when the frame being logged holds
// writes a snapshot cannot carry (see ppu_replay_snapshot); the import puts
// the replay back as described.
bool ppu_export_render_state(const Ppu* ppu, PpuRenderState* out);
void ppu_import_render_state(Ppu* ppu, const PpuRenderState* in);

constexpr uint32_t PPU_STATE_MAGIC = 0x30555050;  // "PPU0": registers and memories
constexpr uint32_t PPU_STATE_PAYLOAD = 66656;     // registers + CGRAM + OAM + VRAM
constexpr uint32_t PPU_STATE_MAGIC_LATCHES = 0x31555050;  // "PPU1": "PPU0" plus the latches
// The latch tail of "PPU1", little-endian: VRAM address (0-1), VRAM read
// prefetch (2-3), VMAIN as written (4); CGRAM address, byte flip, low latch
// (5-7); OAM address, high-table flag, byte flip, low latch (8-11); time over,
// range over (12-13); the BGnxOFS and BGnHOFS latches, mosaic start line
// (0/1), Mode 7 latch (14-17); interlace field, overscan latch, interlace latch,
// counters-latched flag (18-21); OPHCT, OPVCT (22-25) and their flips
// (26-27); 4 zero bytes.
constexpr uint32_t PPU_LATCH_BYTES = 32;
constexpr uint32_t PPU_STATE_PAYLOAD_LATCHES = PPU_STATE_PAYLOAD + PPU_LATCH_BYTES;
// True for the header of a block ppu_serialize loads.
bool ppu_state_header_known(uint32_t magic, uint32_t payload);
