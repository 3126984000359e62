// The runtime's side of the game-side interface: the records the game side
// fills, the install call that takes a game side's exports, and the install
// of its GameInfo.
#include "runtime/game_side.h"

#include <cstdio>
#include <cstring>

#include "core/dma/dma.h"
#include "core/chips/msu1/msu1.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "runtime/call_stack.h"
#include "runtime/console_link.h"
#include "runtime/dispatch.h"
#include "runtime/frame_driver.h"
#include "runtime/tier2_coverage.h"

extern "C" {
CpuState g_cpu_state;
uint8_t WRAM[WRAM_SIZE];
uint8_t* g_sram;
uint32_t g_sram_size;
uint8_t io_ignored;
int32_t abort_countdown;

ApuPortWriteHook recomp_apu_write_hook_table[RECOMP_APU_HOOK_SLOTS];
uint32_t recomp_apu_write_hook_count;
ApuPortReadHook recomp_apu_read_hook_table[RECOMP_APU_HOOK_SLOTS];
uint32_t recomp_apu_read_hook_count;
}

namespace {
const GameSideExports* g_installed;
const GameInfo* g_game_info;  // null until recomp_install_game_info
char g_rom_refusal[1024];     // the game side's reason for refusing the ROM; "" when none
char g_state_refusal[256];    // its reason for refusing a state image; "" when none
char g_rom_path[4096];        // the ROM being started; "" when unknown

// Copies up to the slot count; a count beyond the slots is cut to them.
template <typename Hook>
uint32_t copy_hooks(Hook (&dst)[RECOMP_APU_HOOK_SLOTS], const Hook (&src)[RECOMP_APU_HOOK_SLOTS], uint32_t count) {
  // The count is clamped to the slots, and every slot past it is set to null so that hooks from an
  // earlier install never linger. For example, a count of 12 gives n = 8, and a count of 3 fills
  // slots 0 to 2 and clears slots 3 to 7.
  const uint32_t n = count < RECOMP_APU_HOOK_SLOTS ? count : RECOMP_APU_HOOK_SLOTS;
  for (uint32_t i = 0; i < RECOMP_APU_HOOK_SLOTS; ++i) dst[i] = i < n ? src[i] : nullptr;
  return n;
}
}  // namespace

bool recomp_install_game_side(const GameSideExports* exports) {
  // The version and size are checked before any other field is read, because a record laid out for
  // another ABI would put its slots at other offsets.
  if (!exports || exports->abi_version != GAME_SIDE_ABI_VERSION || exports->struct_size != sizeof(GameSideExports))
    return false;
  // Every refusal returns before any global is touched, so a refused record leaves the earlier
  // install in place.
  if (!exports->game_info || !exports->game_info->frame_entry || !exports->snes_init) return false;

  // This is set before the dispatch install, and that install can end the program on a table out
  // of order.
  g_installed = exports;
  recomp_dispatch_install(exports->dispatch_table, exports->dispatch_count, exports->guard_table,
                          exports->guard_count);
  recomp_apu_write_hook_count =
      copy_hooks(recomp_apu_write_hook_table, exports->apu_port_write_hooks, exports->apu_port_write_hook_count);
  recomp_apu_read_hook_count =
      copy_hooks(recomp_apu_read_hook_table, exports->apu_port_read_hooks, exports->apu_port_read_hook_count);

  // The console hooks are copied even when null, so an install without a hook clears any hook
  // installed earlier.
  snes_dma_time_hook = exports->snes_dma_time_hook;
  snes_write_watch_hook = exports->snes_write_watch_hook;
  snes_vram_dma_hook = exports->snes_vram_dma_hook;
  ppu_vram_write_observer = exports->ppu_vram_write_observer;
  Msu1State* msu = msu1_state();
  msu->track_resolver = exports->msu1_track_resolver;
  msu->track_resolver_ctx = exports->msu1_track_resolver_ctx;
  return true;
}

const GameSideExports* recomp_game_side(void) { return g_installed; }

void recomp_cpu_state_power_on(CpuState* ctx) {
  ctx->a = ctx->x = ctx->y = 0;
  ctx->s = 0x01FF;
  ctx->d = 0;
  ctx->db = ctx->pb = 0;
  ctx->flag_e = ctx->flag_m = ctx->flag_x = ctx->flag_i = 1;
  ctx->flag_d = 0;
  ctx->flag_n = ctx->flag_v = ctx->flag_z = ctx->flag_c = 0;
  ctx->p = recomp_cpu_state_packed_p(ctx);
}

void recomp_refuse_rom(const char* why) {
  // Formatting through "%s" cuts long reasons to fit and keeps the terminator. A null reason
  // stores "", which clears the refusal.
  std::snprintf(g_rom_refusal, sizeof g_rom_refusal, "%s", why ? why : "");
}

const char* recomp_rom_refusal(void) { return g_rom_refusal[0] ? g_rom_refusal : nullptr; }

void recomp_set_rom_path(const char* path) {
  const size_t n = path ? std::strlen(path) : 0;
  // The length must leave room for the terminator: 4,095 characters fit, 4,096 do not. On refusal
  // the stored path becomes "" and the MSU-1 is not told.
  if (n >= sizeof g_rom_path) {
    std::fprintf(stderr, "[runtime] the ROM path is %zu characters long; files beside it are not looked for\n", n);
    g_rom_path[0] = '\0';
    return;
  }
  // Copying n + 1 bytes brings the terminator along, and a null path stores "".
  std::memcpy(g_rom_path, path ? path : "", n + 1);
  msu1_set_rom_path(g_rom_path);
}

const char* recomp_rom_path(void) { return g_rom_path; }

void recomp_refuse_state(const char* why) {
  std::snprintf(g_state_refusal, sizeof g_state_refusal, "%s", why ? why : "");
}

const char* recomp_state_refusal(void) { return g_state_refusal[0] ? g_state_refusal : nullptr; }

void recomp_install_game_info(GameInfo* info) {
  g_game_info = info;
  // The refusal is cleared here, before SnesInit runs, so a reason left over from an earlier ROM
  // never shows for this one.
  g_rom_refusal[0] = '\0';
  recomp_set_extra_state_hook(nullptr);
  // A null GameInfo turns coverage capture off.
  tier2_set_game_request(info && info->coverage_request != 0);
  msu1_init();
  recomp_install_console_hooks();
  recomp_frame_wire_crash_sources();
  recomp_stack_wire_crash_sources();
  tier2_wire_crash_sources();
}

const GameInfo* recomp_game_info(void) { return g_game_info; }
