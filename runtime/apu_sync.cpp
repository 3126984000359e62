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

namespace {
bool g_timed_mode;  // set once by the host; never cleared
constexpr uint64_t kRunToBudget = 1031488;  // APU clocks after the first step: 1,048,576 in all
}  // namespace

void recomp_apu_timed_mode_on(void) { g_timed_mode = true; }
bool recomp_apu_timed_mode(void) { return g_timed_mode; }

bool recomp_apu_run_to(uint64_t target) {
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  if (!apu) return true;
  bool reached = apu_run_to_clock(apu, target, APU_CLOCKS_PER_FRAME);
  uint64_t budget = kRunToBudget;
  while (!reached && budget > 0) {
    host_emulation_unlock();  // the audio thread may drain the ring here
    host_emulation_lock();
    const uint64_t step = budget < APU_CLOCKS_PER_FRAME ? budget : APU_CLOCKS_PER_FRAME;
    budget -= step;
    reached = apu_run_to_clock(apu, target, uint32_t(step));
  }
  return reached;
}

// The untimed sync's touch anchor and stall watch arrive with it.
void recomp_apu_sync_reset(uint64_t) {}
