#include "runtime/apu_sync.h"

#include "core/apu.h"
#include "core/snes.h"
#include "host/apustats.h"
#include "host/emu_lock.h"
#include "runtime/game_side.h"

// Untimed for now: the write applies at once. The timed queue, the guest
// clock anchors and the mod write filter arrive with the APU sync module.
void recomp_apu_port_write(uint16_t address, uint8_t value) {
  if (io_ignored) return;
  bool swallowed = false;
  for (uint32_t i = 0; i < recomp_apu_write_hook_count && i < RECOMP_APU_HOOK_SLOTS; ++i) {
    if (recomp_apu_write_hook_table[i] && recomp_apu_write_hook_table[i](address, value)) swallowed = true;
  }
  if (swallowed) return;
  host_emulation_lock();
  const uint8_t port = address & 3;
  apustats_cpu_port_write_request(port, value);
  if (g_snes && g_snes->apu) apu_write_port_now(g_snes->apu, port, value);
  host_emulation_unlock();
}

void recomp_apu_sync_cpu_port(void) {
  if (g_snes) snes_run_apu_pending(g_snes);
}

uint8_t recomp_apu_port_read_hooks(uint16_t address, uint8_t byte) {
  if (io_ignored) return byte;
  uint8_t copy = byte;
  for (uint32_t i = 0; i < recomp_apu_read_hook_count && i < RECOMP_APU_HOOK_SLOTS; ++i) {
    if (recomp_apu_read_hook_table[i] && recomp_apu_read_hook_table[i](address, &copy)) break;
  }
  return copy;
}
