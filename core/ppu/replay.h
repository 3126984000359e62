// PPU register-write replay and journal. While a frame's CPU work runs,
// rendering-relevant PPU register writes and CGRAM words are logged with
// their scanline and OAM is snapshotted; the frame renderer replays them
// line by line.
// The journal keeps the last 131,072 register writes for diagnostics.
//
// Lines are stored rebased so that a frame's log runs from its VBlank on:
// lines 225-261 become 0-36 and display lines 0-224 become 37-261.
#pragma once
#include <cstdint>

#include "core/ppu/ppu.h"

// Who made the write being logged.
enum PpuSource : uint8_t {
  PPU_SOURCE_CPU = 0,
  PPU_SOURCE_DMA = 1,
  PPU_SOURCE_HDMA = 2,
  PPU_SOURCE_REPLAY = 3,
};
extern uint8_t ppu_source_tag;  // PpuSource of the write in progress
// Game-side input: nonzero turns arming, logging, the VBlank switch, the
// replay reset and the journal off.
extern uint8_t ppu_replay_off;

struct PpuJournalEntry {
  uint32_t frame;
  int16_t line;
  uint16_t address;  // $21xx or $420C
  uint8_t value;
  uint8_t source;    // PpuSource
  uint8_t reserved[2];
};
static_assert(sizeof(PpuJournalEntry) == 12, "journal entries are 12 bytes");

constexpr uint32_t PPU_JOURNAL_ENTRIES = 0x20000;
constexpr uint32_t PPU_REPLAY_MAX_WRITES = 4096;  // logged writes per frame
constexpr uint32_t PPU_REPLAY_MAX_SNAPSHOTS = 8;  // OAM snapshots per frame
// CGRAM words logged per frame: a 128-colour palette change on every line.
constexpr uint32_t PPU_REPLAY_MAX_CGRAM_WRITES = 32768;

struct PpuReplayWrite {
  uint16_t line;     // rebased
  uint16_t address;  // $21xx or $420C
  uint8_t value;
};

struct PpuOamSnapshot {
  uint16_t line;  // rebased line of the run of writes it closes
  uint8_t oam[PPU_OAM_BYTES];
};

// A CGRAM word as a $2122 write stored it.
struct PpuCgramWrite {
  uint16_t line;  // rebased
  uint16_t color;
  uint8_t index;
};

// One frame's log: its starting state, the writes, the CGRAM words and the
// OAM snapshots.
struct PpuReplayFrame {
  PpuRegisters regs;  // at the moment logging into this buffer began
  uint8_t scroll_latch, hscroll_latch, m7_latch;
  int32_t write_count;
  int32_t overflow_count;
  PpuReplayWrite writes[PPU_REPLAY_MAX_WRITES];
  uint8_t oam_start[PPU_OAM_BYTES];
  int32_t oam_count, oam_pending, oam_overflow;
  PpuOamSnapshot oam_snaps[PPU_REPLAY_MAX_SNAPSHOTS];
  uint16_t cgram_start[256];
  int32_t cgram_count;     // CGRAM words logged
  int32_t cgram_overflow;  // words past the log; from the first one's line the frame shows cgram_end
  uint16_t cgram_lost_line;
  uint16_t cgram_end[256];  // CGRAM at the VBlank that closed an overflowed frame
  PpuCgramWrite cgram_writes[PPU_REPLAY_MAX_CGRAM_WRITES];
};

void ppu_replay_arm(Ppu* ppu);          // at the start of each CPU frame
void ppu_replay_vblank_swap(void);      // when line 224 ends
void ppu_replay_log_write(uint16_t address, uint16_t line, uint8_t value);  // $420C with the console's V
void ppu_replay_begin(Ppu* ppu);
void ppu_replay_until_line(Ppu* ppu, int32_t line);
int ppu_replay_take_hdmaen(uint8_t* out);  // 1 and the pending $420C value once, else 0
void ppu_replay_end(Ppu* ppu);
void ppu_replay_reset(void);
uint16_t ppu_log_line(void);  // the scanline a write made now belongs to
uint16_t ppu_rebase_line(uint32_t line);  // scanline -> rebased line
void ppu_journal_append(uint16_t address, uint8_t value);
uint32_t ppu_journal_query(int32_t frame, PpuJournalEntry* out, uint32_t max, int* truncated);

// The first two steps of every $21xx write (ppu_write_register): the journal
// and the replay log with its OAM/CGRAM snapshots.
void ppu_replay_note_write(Ppu* ppu, uint8_t reg, uint8_t value);
// Stamps later journal entries with this line and the current frame
// (ppu_render_line, with the rendered line + 1).
void ppu_journal_stamp_line(int32_t line);

// Snapshots (PpuRenderState.replay). At a frame boundary the frame being
// logged holds nothing yet but its start, and that start is the PPU's state
// itself (registers, BGnxOFS and Mode 7 latches, OAM, CGRAM): that is the one
// form a snapshot carries. ppu_replay_snapshot describes the replay in
// PPU_RENDER_REPLAY_* bits and is false when the frame being logged holds
// writes or starts elsewhere; ppu_replay_resume puts a replay so described
// back, seeding the frame being logged from the (restored) PPU. Nothing
// closed waits to be drawn afterwards: the next VBlank closes the frame.
bool ppu_replay_snapshot(const Ppu* ppu, uint8_t* flags);
void ppu_replay_resume(Ppu* ppu, uint8_t flags);

// Read-only views for diagnostics: the two log buffers (0, 1) and which one
// is logging; null / -1 while the replay is not armed.
const PpuReplayFrame* ppu_replay_frame(int index);
int ppu_replay_logging_index(void);
