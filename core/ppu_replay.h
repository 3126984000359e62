// PPU register-write replay and journal. While a frame's CPU work runs,
// rendering-relevant PPU register writes are logged with their scanline and
// OAM/CGRAM are snapshotted; the frame renderer replays them line by line.
// The journal keeps the last 131,072 register writes for diagnostics.
#pragma once
#include <cstdint>

struct Ppu;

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

void ppu_replay_arm(Ppu* ppu);          // at the start of each CPU frame
void ppu_replay_vblank_swap(void);      // when line 224 ends
void ppu_replay_log_write(uint16_t address, uint16_t line, uint8_t value);  // $420C with the console's V
void ppu_replay_begin(Ppu* ppu);
void ppu_replay_until_line(Ppu* ppu, int32_t line);
int ppu_replay_take_hdmaen(uint8_t* out);  // 1 and the pending $420C value once, else 0
void ppu_replay_end(Ppu* ppu);
void ppu_replay_reset(void);
uint16_t ppu_log_line(void);  // the scanline a write made now belongs to
void ppu_journal_append(uint16_t address, uint8_t value);
uint32_t ppu_journal_query(int32_t frame, PpuJournalEntry* out, uint32_t max, int* truncated);
