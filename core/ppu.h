// Ppu: the picture unit as seen from the bus: the register ports
// $2100-$213F with their latches, VRAM, OAM and CGRAM, reset, the "PPU0"
// save-state block, the host's output binding and the frame-edge latches.
// Register writes first pass through the replay log and journal
// (core/ppu_replay.h). Rendering fields are added by the renderer's files.
#pragma once
#include <cstdint>

struct SaveStream;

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

// The PPU's part of the run-ahead / rewind snapshot trailer (920 bytes).
struct PpuRenderState {
  uint8_t oam_address;
  uint8_t oam_high_table;  // 0/1
  uint8_t oam_flip;        // 0/1
  uint8_t oam_low_latch;
  int16_t last_tracked_line;
  int16_t last_x[128];
  uint8_t padding[2];
  uint32_t sprite_identity[128];
  uint8_t seen_mask[16];
  uint8_t motion_countdown[128];
};
static_assert(sizeof(PpuRenderState) == 920, "PpuRenderState is a 920-byte trailer block");

constexpr uint32_t PPU_VRAM_WORDS = 32768;
constexpr uint32_t PPU_OAM_BYTES = 544;  // 512-byte low table + 32-byte high table

// Called for every VRAM data byte written through $2118/$2119, with the VRAM
// byte address (word address x 2, + 1 for the high byte). Game side; null = none.
typedef void (*PpuVramWriteObserver)(uint32_t vram_byte_address, uint8_t value);
extern PpuVramWriteObserver ppu_vram_write_observer;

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

  // Output binding set by the host.
  uint32_t* output;           // 32-bit pixels 0x00RRGGBB
  int32_t output_pitch;       // bytes
  uint32_t render_flags;

  int32_t vram_write_count;
  int32_t oam_write_count;

  uint16_t cgram[256];
  uint8_t oam[PPU_OAM_BYTES];
  uint16_t vram[PPU_VRAM_WORDS];
};

void ppu_write_register(Ppu* ppu, uint8_t reg, uint8_t value);  // reg: low byte of $21xx
uint8_t ppu_read_register(Ppu* ppu, uint8_t reg);
uint16_t ppu_vram_remap_address(const Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_serialize(Ppu* ppu, SaveStream* stream);
void ppu_set_output(Ppu* ppu, uint32_t* pixels, int32_t pitch_bytes, uint32_t flags);
void ppu_latch_overscan(Ppu* ppu);
void ppu_begin_vblank(Ppu* ppu);
void ppu_export_render_state(const Ppu* ppu, PpuRenderState* out);
void ppu_import_render_state(Ppu* ppu, const PpuRenderState* in);
