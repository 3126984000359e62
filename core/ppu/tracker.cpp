// Sprite motion tracker: at the first rendered line of each frame every
// sprite is compared with the previous frame. A sprite that kept its tile,
// attributes, Y and size and moved 1-31 pixels sideways counts as moving
// for four frames; the widescreen sprite wrap lets a moving sprite show in
// the left margin and hides a still one parked there.
#include "core/ppu/tracker.h"

#include <cstdlib>
#include <cstring>

#include "core/ppu/ppu.h"
#include "core/ppu/render.h"

namespace {

constexpr uint8_t kMovingFrames = 4;
constexpr int kMaxStep = 31;  // pixels per frame; a bigger jump is a teleport, not motion

// Size bit (bit 24), second OAM word: tile and attributes (bits 8-23), Y (bits 0-7).
uint32_t sprite_identity(const Ppu* p, int index) {
  const uint8_t* o = &p->oam[index * 4];
  const uint32_t size = (p->oam[PPU_OAM_HIGH_TABLE + (index >> 2)] >> ((index & 3) * 2 + 1)) & 1;
  return size << 24 | uint32_t(o[3]) << 16 | uint32_t(o[2]) << 8 | o[1];
}

}  // namespace

void ppu_track_sprite_motion(Ppu* p, int line) {
  const int last = p->tracker_last_line;
  if (last >= 0 && last <= line && (line != 0 || last == 0)) {
    p->tracker_last_line = int16_t(line);
    return;
  }
  // The first line of a new frame (or the first call): examine every sprite.
  p->tracker_last_line = int16_t(line);
  for (int index = 0; index < 128; ++index) {
    const int x = ppu_obj_x(p, index * 2);
    const uint32_t identity = sprite_identity(p, index);
    uint8_t& seen = p->tracker_seen[index >> 3];
    const uint8_t bit = uint8_t(1u << (index & 7));
    uint8_t& countdown = p->tracker_countdown[index];
    if (!(seen & bit) || p->tracker_identity[index] != identity) {
      countdown = 0;
      seen |= bit;
    } else {
      const int step = std::abs(x - p->tracker_last_x[index]);
      if (step >= 1 && step <= kMaxStep) countdown = kMovingFrames;
      else if (countdown > 0) --countdown;
    }
    p->tracker_last_x[index] = int16_t(x);
    p->tracker_identity[index] = identity;
  }
}

void ppu_reset_sprite_tracker(Ppu* ppu) {
  if (!ppu) return;
  ppu->tracker_on = 1;
  ppu->tracker_last_line = -1;
  std::memset(ppu->tracker_last_x, 0, sizeof ppu->tracker_last_x);
  std::memset(ppu->tracker_identity, 0, sizeof ppu->tracker_identity);
  std::memset(ppu->tracker_seen, 0, sizeof ppu->tracker_seen);
  std::memset(ppu->tracker_countdown, 0, sizeof ppu->tracker_countdown);
}
