// A small game side for the start-up tests of the executable: SnesInit builds
// a LoROM console with 8 KiB of battery RAM around the ROM it is given, and
// each frame moves the guest clock on by one frame and counts itself in the
// first four bytes of the battery RAM (little-endian), so a test can see the
// battery save read at start and written at exit, and again at $7E1F00 in
// work RAM, which only a save state carries from one run to the next.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/cpu/regs.h"
#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "core/apu/spc700.h"
#include "runtime/game_side.h"

namespace {

constexpr uint32_t kSramBytes = 8192;

struct Console {
  Snes snes;
  CpuRegs regs;
  Apu apu;
  Spc spc;
  Dma dma;
  Cart cart;
  Ppu ppu;
  Dsp dsp;
  uint8_t sram[kSramBytes];
};

Console* g_console;  // lives for the process, as a game side's console does
std::vector<uint8_t> g_rom;

uint32_t load_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void store_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

constexpr uint32_t kWramFrames = 0x1F00;

void test_frame(void) {
  store_le32(g_sram, load_le32(g_sram) + 1);
  store_le32(WRAM + kWramFrames, load_le32(WRAM + kWramFrames) + 1);
  g_cpu_state.master_clock += MASTER_CYCLES_PER_FRAME;
  snes_catch_up(g_snes, g_cpu_state.master_clock);
}

void test_reset(void) { recomp_cpu_state_power_on(&g_cpu_state); }

GameInfo g_game_info = [] {
  GameInfo info{};
  info.name = "fablewick-test";
  info.state_prefix = "save";
  info.frame_entry = test_frame;
  info.reset_hook = test_reset;
  return info;
}();

constexpr char kTooSmall[] = "the ROM image is smaller than 32 KiB";

// What SnesInit would say, with its 8 KiB of battery RAM for any ROM it takes.
bool test_rom_check(const uint8_t* rom, uint32_t size, uint32_t* battery_bytes, char* why, size_t why_size) {
  if (!rom || size < 0x8000) {
    if (why && why_size) std::snprintf(why, why_size, "%s", kTooSmall);
    return false;
  }
  if (battery_bytes) *battery_bytes = kSramBytes;
  return true;
}

GameSideExports g_exports = [] {
  GameSideExports e = game_side_exports_base(&g_game_info, SnesInit);
  e.rom_check = test_rom_check;
  return e;
}();

}  // namespace

extern "C" const GameSideExports* game_side_exports(void) { return &g_exports; }

extern "C" bool SnesInit(const uint8_t* rom, uint32_t size) {
  if (!rom || size < 0x8000) {
    recomp_refuse_rom(kTooSmall);
    return false;
  }
  g_rom.assign(rom, rom + size);
  Console* c = new Console{};
  g_console = c;
  cart_setup(&c->cart, CART_LOROM, g_rom.data(), uint32_t(g_rom.size()), c->sram, kSramBytes);
  c->spc.apu = &c->apu;
  c->apu.spc = &c->spc;
  c->dsp.apu_ram = c->apu.ram;
  c->apu.dsp = &c->dsp;
  dsp_reset(&c->dsp);
  c->dma.snes = &c->snes;
  c->snes.cpu_regs = &c->regs;
  c->snes.apu = &c->apu;
  c->snes.ppu = &c->ppu;
  c->snes.dma = &c->dma;
  c->snes.cart = &c->cart;
  c->snes.wram = WRAM;
  g_snes = &c->snes;
  g_ppu = &c->ppu;
  g_cpu_regs = &c->regs;
  g_sram = c->cart.sram;
  g_sram_size = c->cart.sram_size;
  snes_reset(&c->snes, true);
  recomp_cpu_state_power_on(&g_cpu_state);
  g_cpu_state.wram = WRAM;
  return true;
}
