// Placeholder: the register-write replay and the journal are filled in by
// the PPU's change. Nothing is logged and the journal stays empty.
#include "core/ppu_replay.h"

uint8_t ppu_source_tag;
uint8_t ppu_replay_off;

void ppu_replay_arm(Ppu* ppu) {}
void ppu_replay_vblank_swap(void) {}
void ppu_replay_log_write(uint16_t address, uint16_t line, uint8_t value) {}
void ppu_replay_begin(Ppu* ppu) {}
void ppu_replay_until_line(Ppu* ppu, int32_t line) {}
int ppu_replay_take_hdmaen(uint8_t* out) { return 0; }
void ppu_replay_end(Ppu* ppu) {}
void ppu_replay_reset(void) {}
uint16_t ppu_log_line(void) { return 0; }
void ppu_journal_append(uint16_t address, uint8_t value) {}
uint32_t ppu_journal_query(int32_t frame, PpuJournalEntry* out, uint32_t max, int* truncated) {
  if (truncated) *truncated = 0;
  return 0;
}
