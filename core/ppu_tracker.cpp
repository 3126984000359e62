// The tracker's comparison is filled in by its own change; its state lives
// in the Ppu record and travels with PpuRenderState already.
#include "core/ppu_tracker.h"

#include <cstring>

#include "core/ppu.h"

void ppu_track_sprite_motion(Ppu* ppu, int line) {}

void ppu_reset_sprite_tracker(Ppu* ppu) {
  if (!ppu) return;
  ppu->tracker_on = 1;
  ppu->tracker_last_line = -1;
  std::memset(ppu->tracker_last_x, 0, sizeof ppu->tracker_last_x);
  std::memset(ppu->tracker_identity, 0, sizeof ppu->tracker_identity);
  std::memset(ppu->tracker_seen, 0, sizeof ppu->tracker_seen);
  std::memset(ppu->tracker_countdown, 0, sizeof ppu->tracker_countdown);
}
