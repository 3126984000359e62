// Snapshots: a state image, the game side's snapshot block and the "RBRS"
// trailer, built and loaded in memory.
#include "host/saves/snapshot.h"

#include <bit>
#include <cstring>

#include "base/emu_lock.h"
#include "core/dma/dma.h"
#include "core/snes.h"
#include "host/saves/savestate.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/io_dispatch.h"

// Snapshots are laid out as a state image, the game side's optional block, that block's length as
// a 32-bit word, then a trailer of CPU and host timing state. snapshot_save builds the image
// through savestate_build_image, appends the game block and captures the trailer under the
// emulation lock. snapshot_load_result checks the trailer and the length first, loads the image
// with audio kept and the state generation unchanged, hands the game block to the game side, then
// restores the trailer under the lock. g_trailer is the scratch record both directions copy
// through.
static_assert(std::endian::native == std::endian::little, "the trailer is stored in host byte order");
static_assert(sizeof(CpuState) <= SNAPSHOT_CPU_STATE_BYTES, "CpuState fits its trailer field");

namespace {

// Trailers are copied through this record: the one inside a snapshot need
// not be aligned for it.
SnapshotTrailer g_trailer;

bool console_present(void) { return g_snes && g_snes->apu && g_snes->ppu && g_snes->dma; }

// For example, a = UINT64_MAX - 1 and b = 5 give UINT64_MAX instead of wrapping around to 3.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

// The most bytes a snapshot can take: the image budget and the length word with the trailer, plus
// whatever the game's snapshot_size and the extra-state hook report, capped at UINT64_MAX.
uint64_t snapshot_size_bound(void) {
  const GameInfo* g = recomp_game_info();
  uint64_t bound = SNAPSHOT_IMAGE_BUDGET + SNAPSHOT_EXTRA_BYTES;
  if (g && g->snapshot_size) bound = saturating_add(bound, g->snapshot_size());
  if (RecompExtraStateHook extra = recomp_extra_state_hook()) bound = saturating_add(bound, extra());
  return bound;
}

// The trailer is zeroed first, so fields and padding that nothing sets are stored as zero bytes.
// The result is false only when the PPU's render state cannot be exported; a missing console or
// APU just records zero or null-handled values.
bool host_state_capture(SnapshotTrailer* t) {
  std::memset(t, 0, sizeof *t);
  t->magic = SNAPSHOT_TRAILER_MAGIC;
  t->version = SNAPSHOT_TRAILER_VERSION;
  std::memcpy(t->cpu_state, &g_cpu_state, sizeof g_cpu_state);
  Snes* s = g_snes;
  apu_port_queue_capture(s ? s->apu : nullptr, &t->apu_queue);
  t->master_cycles = s ? s->master_cycles : 0;
  t->apu_port_access_count = recomp_apu_port_access_count();
  recomp_apu_touch_get(&t->last_counted, &t->touch_anchor);
  const RecompFrameClock* clock = recomp_frame_clock();
  t->frame_start_clock = clock->frame_start_clock;
  t->io_access_count = recomp_io_access_count();
  t->frame_counter = recomp_frame_counter();
  t->frame_clock_anchored = recomp_in_frame() ? 1 : 0;
  interp_bridge_state_save(t->bridge, sizeof t->bridge);
  t->fastrom = recomp_io_fastrom() ? 1 : 0;
  t->last_hdmaen = snes_last_hdmaen();
  t->bridge_active = interp_bridge_active() ? 1 : 0;
  recomp_dram_refresh_get(&t->refresh_remainder, &t->refresh_anchor);
  t->hdma_pending = dma_hdma_pending_mask(s ? s->dma : nullptr);
  // With no console or no PPU there is no render state to lose, so that counts as success.
  const bool render_ok = !s || !s->ppu || ppu_export_render_state(s->ppu, &t->render);
  t->guest_anchor = clock->guest_anchor;
  t->apu_anchor = clock->apu_anchor;
  t->apu_target = clock->apu_target;
  t->last_frame_clocks = clock->last_frame_clocks;
  t->apu_exact = clock->apu_exact;
  t->apu_fraction = clock->apu_fraction;
  t->apu_min_clock = clock->apu_min_clock;
  return render_ok;
}

void host_state_restore(const SnapshotTrailer* t) {
  // The raw copy carries a WRAM pointer from the save; the live pointer is put back so the
  // restored state keeps using the current buffer.
  uint8_t* const wram = g_cpu_state.wram;
  std::memcpy(&g_cpu_state, t->cpu_state, sizeof g_cpu_state);
  g_cpu_state.wram = wram;
  Snes* s = g_snes;
  apu_port_queue_restore(s ? s->apu : nullptr, &t->apu_queue);
  if (s) s->master_cycles = t->master_cycles;
  recomp_set_frame_counter(t->frame_counter);
  recomp_io_counters_set(t->io_access_count, t->apu_port_access_count);
  recomp_apu_touch_set(t->last_counted, t->touch_anchor);
  recomp_set_in_frame(t->frame_clock_anchored != 0);
  recomp_io_set_fastrom(t->fastrom != 0);
  snes_set_last_hdmaen(t->last_hdmaen);
  RecompFrameClock* clock = recomp_frame_clock();
  clock->frame_start_clock = t->frame_start_clock;
  interp_bridge_set_active(t->bridge_active);
  recomp_dram_refresh_set(t->refresh_remainder, t->refresh_anchor);
  interp_bridge_state_load(t->bridge, sizeof t->bridge);
  dma_set_hdma_pending_mask(s ? s->dma : nullptr, t->hdma_pending);
  if (s && s->ppu) ppu_import_render_state(s->ppu, &t->render);
  clock->guest_anchor = t->guest_anchor;
  clock->apu_anchor = t->apu_anchor;
  clock->apu_target = t->apu_target;
  clock->last_frame_clocks = t->last_frame_clocks;
  clock->apu_exact = t->apu_exact;
  // Taking the value modulo MASTER_CYCLES_PER_FRAME keeps the restored fraction below one frame's
  // cycles, whatever the trailer holds.
  clock->apu_fraction = t->apu_fraction % MASTER_CYCLES_PER_FRAME;
  clock->apu_min_clock = t->apu_min_clock;
}

uint64_t snapshot_save(uint8_t* buffer, uint64_t capacity) {
  if (!buffer || !console_present() || capacity < SNAPSHOT_EXTRA_BYTES) return 0;
  // The image may only use the room left after the length word and the trailer are reserved.
  const uint64_t image = savestate_build_image(buffer, capacity - SNAPSHOT_EXTRA_BYTES);
  if (image == 0) return 0;
  uint64_t game = 0;
  const GameInfo* g = recomp_game_info();
  if (g && g->snapshot_write) {
    const uint64_t room = capacity - SNAPSHOT_EXTRA_BYTES - image;
    game = g->snapshot_write(buffer + image, size_t(room));
    // The hook must write between 1 byte and the room left, and no more than fits the 32-bit
    // length word; a 0 from it counts as a refusal.
    if (game == 0 || game > room || game > UINT32_MAX) return 0;
  }
  const uint32_t game_bytes = uint32_t(game);
  // The length word follows the game block directly; it is 0 when the game has no snapshot_write
  // hook.
  std::memcpy(buffer + image + game, &game_bytes, sizeof game_bytes);
  host_emulation_lock();
  const bool captured = host_state_capture(&g_trailer);
  host_emulation_unlock();
  if (!captured) return 0;
  std::memcpy(buffer + image + game + 4, &g_trailer, sizeof g_trailer);
  return image + game + SNAPSHOT_EXTRA_BYTES;
}

// The size must exceed the length word plus the trailer, so at least one image byte remains.
SnapshotLoad snapshot_load_result(const uint8_t* buffer, uint64_t size) {
  if (!buffer || !console_present() || size <= SNAPSHOT_EXTRA_BYTES) return SNAPSHOT_REFUSED;
  std::memcpy(&g_trailer, buffer + size - SNAPSHOT_TRAILER_BYTES, sizeof g_trailer);
  if (g_trailer.magic != SNAPSHOT_TRAILER_MAGIC || g_trailer.version != SNAPSHOT_TRAILER_VERSION)
    return SNAPSHOT_REFUSED;
  const uint64_t body = size - SNAPSHOT_EXTRA_BYTES;  // the image and the game block
  uint32_t game;
  std::memcpy(&game, buffer + body, sizeof game);
  // This keeps body - game from underflowing when the image size is computed below.
  if (game > body) return SNAPSHOT_REFUSED;
  const GameInfo* g = recomp_game_info();
  // A game block nobody can read is refused before anything is loaded.
  if (game && !(g && g->snapshot_read)) return SNAPSHOT_REFUSED;

  // The load keeps the S-DSP ring and skips the audio restart, and the generation that
  // savestate_load_memory bumps is set back, so a snapshot load does not count as a new state.
  // Both settings are restored on failure too.
  const bool preserve = savestate_preserve_audio();
  const uint64_t generation = recomp_state_generation();
  savestate_set_preserve_audio(true);
  const bool loaded = savestate_load_memory(buffer, body - game);
  savestate_set_preserve_audio(preserve);
  recomp_state_generation_set(generation);
  if (!loaded) return SNAPSHOT_REFUSED;

  // The console is already loaded at this point, so a game block the game side refuses is reported
  // separately and does not undo that load.
  const bool game_ok = game == 0 || g->snapshot_read(buffer + body - game, game);
  // The trailer belongs with the console just loaded, whatever the game
  // side's own block did.
  host_emulation_lock();
  host_state_restore(&g_trailer);
  host_emulation_unlock();
  return game_ok ? SNAPSHOT_LOADED : SNAPSHOT_GAME_BLOCK_REFUSED;
}

// True only when both the console and the game block loaded.
bool snapshot_load(const uint8_t* buffer, uint64_t size) {
  return snapshot_load_result(buffer, size) == SNAPSHOT_LOADED;
}
