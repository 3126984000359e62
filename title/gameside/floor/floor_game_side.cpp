// The floor game side: no translated code at all. Every routine of the ROM
// runs on the 65816 interpreter through the interpreter floor, so any
// cartridge of a board the console has plays: LoROM, HiROM, SuperFX, SA-1,
// S-DD1, DSP-1 and Cx4. SnesInit builds the console and the board's
// coprocessor for the ROM; the save-state block carries what the console's
// own blocks leave out (the guest registers and clock, the floor's resume
// point, the bridge's state) and the board it was saved on, and the reset
// hook puts the CPU back to power-on.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/checksums.h"
#include "base/host_log.h"
#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/cart/cart.h"
#include "core/cpu/cpu.h"
#include "core/cpu/regs.h"
#include "core/chips/cx4/cx4.h"
#include "core/dma/dma.h"
#include "core/apu/dsp.h"
#include "core/chips/dsp1/dsp1.h"
#include "core/ppu/ppu.h"
#include "core/ppu/replay.h"
#include "core/chips/sa1/sa1.h"
#include "core/chips/sa1/bus.h"
#include "core/chips/sdd1/sdd1.h"
#include "core/snes.h"
#include "core/apu/spc700.h"
#include "core/chips/superfx/superfx.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"
#include "runtime/guest_bus.h"
#include "runtime/interp_bridge.h"
#include "runtime/interp_floor.h"
#include "runtime/io_dispatch.h"
#include "title/gameside/floor/floor_cart.h"
#include "title/gameside/floor/floor_firmware.h"
#include "title/gameside/floor/floor_game_side.h"

namespace {

// ---- the console's records (they live for the process) ----------------------

Snes g_console;
CpuRegs g_regs;
Apu g_apu;
Spc g_spc;
Dsp g_dsp;
Dma g_dma;
Cart g_cart;
Ppu* g_ppu_record;  // large: allocated once
uint8_t* g_rom;     // the image without its copier header
uint8_t* g_battery; // the board's RAM (battery RAM, GSU RAM or BW-RAM), or null
// The board's coprocessor; the one the cartridge names is attached to it.
Gsu g_gsu;
Sa1 g_sa1;
Cpu g_sa1_cpu;
Sdd1 g_sdd1;
Dsp1 g_dsp1;
Cx4 g_cx4;
// What the board is, for the state block: its type, the DSP-1's path (1 =
// the firmware runs) and the size of its RAM.
struct FloorBoard {
  uint8_t type;
  uint8_t variant;
  uint32_t ram_size;
};
FloorBoard g_board;
uint64_t g_loaded_console_lag;  // from the block just read, put back after the load
// Coverage identity: the running image's SHA-256 (lower-case hex) and board.
char g_rom_sha256[65];
char g_mapper[8] = "unknown";  // the board (mapper_name)

// $420B: the guest's clock pays for the transfer and the CPU's wait for its
// next cycle; the console catches up to it like to any other guest time,
// with its events and timer IRQs.
void dma_time(Snes*, uint64_t master_cycles) { g_cpu_state.master_clock += interp_bridge_dma_pause(master_cycles); }

// ---- save-state block -------------------------------------------------------

// "FLR3" adds the board the state was saved on; "FLR2" the console's lag
// behind the guest clock (a DMA holding the CPU past a VBlank); "FLR1"
// images load with none. Both older layouts come from LoROM and HiROM games
// only. The bridge's "SRBI" record closes every layout.
constexpr uint32_t kBlockMagicV1 = 0x31524C46;  // "FLR1"
constexpr uint32_t kBlockMagicV2 = 0x32524C46;  // "FLR2"
constexpr uint32_t kBlockMagic = 0x33524C46;    // "FLR3"
constexpr uint32_t kBlockMagics[] = {kBlockMagic, kBlockMagicV2, kBlockMagicV1};

// What the console's blocks leave out, in stream order.
struct FloorBlock {
  uint32_t magic;
  uint16_t a, x, y, s, d;
  uint8_t db, pb, call_kind, p;
  uint8_t flags[9];  // M, X, E, N, V, Z, C, I, D as CpuState orders them
  uint8_t open_bus;
  uint64_t cpu_cycles;
  uint64_t master_clock;
  uint32_t resume_pc;  // the floor's resume point
  uint8_t waiting;
  uint64_t refresh_remainder, refresh_anchor;  // DRAM refresh accounting
  uint8_t fastrom;                             // MEMSEL bit 0
  uint64_t console_lag;                        // "FLR2" on: master cycles the console is behind
  uint8_t board, board_variant;                // "FLR3": FloorBoard's type and variant ...
  uint32_t board_ram;                          // ... and RAM bytes
  uint8_t bridge[INTERP_BRIDGE_STATE_BYTES];   // the "SRBI" record
};

// The block in the layout its magic names (the current one when saving).
void move_block(SaveStream* s, FloorBlock* b) {
  stream_field(s, &b->magic);
  for (uint16_t* r : {&b->a, &b->x, &b->y, &b->s, &b->d}) stream_field(s, r);
  for (uint8_t* r : {&b->db, &b->pb, &b->call_kind, &b->p}) stream_field(s, r);
  stream_bytes(s, b->flags, sizeof b->flags);
  stream_field(s, &b->open_bus);
  stream_field(s, &b->cpu_cycles);
  stream_field(s, &b->master_clock);
  stream_field(s, &b->resume_pc);
  stream_field(s, &b->waiting);
  stream_field(s, &b->refresh_remainder);
  stream_field(s, &b->refresh_anchor);
  stream_field(s, &b->fastrom);
  if (b->magic != kBlockMagicV1) stream_field(s, &b->console_lag);
  if (b->magic == kBlockMagic) {
    stream_field(s, &b->board);
    stream_field(s, &b->board_variant);
    stream_field(s, &b->board_ram);
  }
  stream_bytes(s, b->bridge, sizeof b->bridge);
}

inline bool known_magic(uint32_t magic) {
  return std::find(std::begin(kBlockMagics), std::end(kBlockMagics), magic) != std::end(kBlockMagics);
}

// "a" or "an" before a board's name ("an SA-1", "an S-DD1").
const char* article(const char* name) { return name[0] == 'S' && (name[1] == '-' || name[1] == 'A') ? "an" : "a"; }

// Why a state saved on the block's board cannot load on this one, in words
// for the player (short: the host shows it in a toast), or null. Another
// board, or the same board with another RAM size, lays its cartridge blocks
// out differently; the DSP-1's two paths keep different state.
const char* board_refusal(const FloorBlock& b) {
  static char text[64];
  if (b.magic != kBlockMagic)
    return g_board.type == CART_LOROM || g_board.type == CART_HIROM ? nullptr
                                                                     : "it was saved on a LoROM or HiROM cartridge";
  if (b.board != g_board.type) {
    const char* name = floor_board_name(b.board);
    std::snprintf(text, sizeof text, "it was saved on %s %s cartridge", article(name), name);
    return text;
  }
  if (b.board_ram != g_board.ram_size) return "it was saved on another cartridge";
  if (b.board_variant != g_board.variant)
    return b.board_variant ? "it was saved with the DSP-1 firmware" : "it was saved without the DSP-1 firmware";
  return nullptr;
}

uint8_t* flag_bytes(CpuState* c) { return &c->flag_m; }  // nine bytes, flag_m .. flag_d

void state_write(SaveStream* s) {
  const CpuState& c = g_cpu_state;
  FloorBlock b{};
  b.magic = kBlockMagic;
  b.a = c.a, b.x = c.x, b.y = c.y, b.s = c.s, b.d = c.d;
  b.db = c.db, b.pb = c.pb, b.call_kind = c.call_kind, b.p = c.p;
  std::memcpy(b.flags, flag_bytes(&g_cpu_state), sizeof b.flags);
  b.open_bus = c.open_bus;
  b.cpu_cycles = c.cpu_cycles;
  b.master_clock = c.master_clock;
  const InterpFloorState floor = interp_floor_state_get();
  b.resume_pc = floor.resume_pc;
  b.waiting = floor.waiting;
  recomp_dram_refresh_get(&b.refresh_remainder, &b.refresh_anchor);
  b.fastrom = recomp_io_fastrom() ? 1 : 0;
  b.console_lag = interp_floor_console_lag();
  b.board = g_board.type;
  b.board_variant = g_board.variant;
  b.board_ram = g_board.ram_size;
  interp_bridge_state_save(b.bridge, sizeof b.bridge);
  move_block(s, &b);
}

// Read whole and checked before anything changes; a block that is not ours
// fails the load (the host then puts the machine back).
void state_read(SaveStream* s, int) {
  FloorBlock b{};
  move_block(s, &b);
  uint32_t bridge_magic;
  std::memcpy(&bridge_magic, b.bridge, sizeof bridge_magic);
  if (s->failed || !known_magic(b.magic) || bridge_magic != INTERP_BRIDGE_STATE_MAGIC || board_refusal(b)) {
    s->failed = 1;
    return;
  }
  if (!save_stream_loading(s)) return;

  CpuState& c = g_cpu_state;
  c.a = b.a, c.x = b.x, c.y = b.y, c.s = b.s, c.d = b.d;
  c.db = b.db, c.pb = b.pb, c.call_kind = b.call_kind;
  uint8_t* flags = flag_bytes(&c);
  for (size_t i = 0; i < sizeof b.flags; ++i) flags[i] = b.flags[i] ? 1 : 0;
  // The register widths the flags imply.
  if (c.flag_e) {
    c.flag_m = c.flag_x = 1;
    c.s = uint16_t(0x0100 | (c.s & 0xFF));
  }
  if (c.flag_x) {
    c.x &= 0xFF;
    c.y &= 0xFF;
  }
  c.p = recomp_cpu_state_packed_p(&c);
  c.open_bus = b.open_bus;
  c.cpu_cycles = b.cpu_cycles;
  c.master_clock = b.master_clock;
  c.wram = WRAM;
  recomp_dram_refresh_set(b.refresh_remainder % MASTER_CYCLES_PER_LINE, b.refresh_anchor);
  recomp_io_set_fastrom(b.fastrom != 0);
  interp_bridge_state_load(b.bridge, sizeof b.bridge);
  const InterpFloorState floor{b.resume_pc, b.waiting};
  interp_floor_state_set(&floor);  // after the bridge, which then agrees with it
  g_loaded_console_lag = b.console_lag;
}

// Stream bytes of the block in the layout `magic` names.
uint64_t block_bytes(uint32_t magic) {
  SaveStream s = save_stream_sizer(0);
  FloorBlock b{};
  b.magic = magic;
  move_block(&s, &b);
  return s.position;
}

// A state of this game side ends with its block, saved on this board. Any
// other image is refused before the load touches the machine: one without
// the block would load the console and leave the CPU and the floor where
// this run had them; one from another board would read its cartridge blocks
// in the wrong layout. A refusal for the board says why.
bool state_validate(const void* image, size_t length) {
  if (!image || length < INTERP_BRIDGE_STATE_BYTES) return false;
  const uint8_t* const end = static_cast<const uint8_t*>(image) + length;
  uint32_t bridge_magic;
  std::memcpy(&bridge_magic, end - INTERP_BRIDGE_STATE_BYTES, sizeof bridge_magic);
  if (bridge_magic != INTERP_BRIDGE_STATE_MAGIC) return false;
  for (const uint32_t magic : kBlockMagics) {
    const uint64_t n = block_bytes(magic);
    uint32_t found;
    if (length < n) continue;
    std::memcpy(&found, end - n, sizeof found);
    if (found != magic) continue;
    FloorBlock b{};
    SaveStream s = save_stream_loader(end - n, n, 0);
    move_block(&s, &b);
    if (s.failed) return false;
    if (const char* why = board_refusal(b)) {
      const char* name = floor_board_name(g_board.type);
      host_say(stderr, "[floor] state refused: %s; this game is on %s %s cartridge\n", why, article(name), name);
      recomp_refuse_state(why);
      return false;
    }
    return true;
  }
  return false;
}

// recomp_reset leaves the guest registers alone: a reset is a power-on for
// the CPU, and the next frame starts at the reset vector.
void reset_hook(void) {
  recomp_cpu_state_power_on(&g_cpu_state);
  interp_frame_state_reset();
  (void)interp_take_yield();  // a WAI of the old run ends with it
}

// The PPU log of the frame in progress began before the load, with the
// registers of the run that was left: it starts again from the loaded ones,
// so the first frame drawn after a load shows the loaded state.
void state_post_load(int) {
  interp_floor_restore_console_lag(g_loaded_console_lag);
  g_loaded_console_lag = 0;
  ppu_replay_reset();
  ppu_replay_arm(g_ppu);
}

GameInfo g_game_info = [] {
  GameInfo info{};
  info.name = "fablewick";
  info.state_prefix = "save";
  info.frame_entry = interp_run_frame;
  info.frame_render = interp_render_frame;
  info.frame_state_reset = interp_frame_state_reset;
  info.state_write = state_write;
  info.state_read = state_read;
  info.state_post_load = state_post_load;
  info.state_validate = state_validate;
  info.reset_hook = reset_hook;
  return info;
}();

// ---- the console for a ROM ---------------------------------------------------

// The firmware a board needs, found before anything of the old console is
// let go.
struct BoardFirmware {
  bool dsp1_lle = false;  // the DSP-1 runs `image` (else its high-level path)
  FloorFirmware image;    // the DSP-1's firmware or the Cx4's data ROM
};

// False, with the reason in `why`, when the board cannot run without a file
// that is not there.
bool find_firmware(const FloorCartInfo& info, BoardFirmware* out, std::string* why) {
  if (info.type == CART_DSP1_LOROM || info.type == CART_DSP1_HIROM)
    return floor_dsp1_setup(&out->dsp1_lle, &out->image, why);
  if (info.type == CART_CX4) return floor_cx4_setup(&out->image, why);
  return true;
}

// The floor's answer before a ROM is played: the same inspection and
// firmware search floor_snes_init makes, with nothing built.
bool floor_rom_check(const uint8_t* rom, uint32_t size, uint32_t* battery_bytes, char* why, size_t why_size) {
  FloorCartInfo info{};
  if (!floor_inspect_rom(rom, size, &info, why, why_size)) return false;
  BoardFirmware firmware;
  std::string missing;
  if (!find_firmware(info, &firmware, &missing)) {
    if (why && why_size) std::snprintf(why, why_size, "%s", missing.c_str());
    return false;
  }
  if (battery_bytes) *battery_bytes = info.battery ? info.sram_size : 0;
  return true;
}

// The tier-2 coverage identity of a board.
const char* mapper_name(uint8_t type) {
  switch (type) {
    case CART_HIROM: return "hirom";
    case CART_SUPERFX: return "superfx";
    case CART_CX4: return "cx4";
    case CART_DSP1_LOROM: return "dsp1lo";
    case CART_DSP1_HIROM: return "dsp1hi";
    case CART_SA1: return "sa1";
    case CART_SDD1: return "sdd1";
    default: return "lorom";
  }
}

// The board's coprocessor on the new image and RAM, attached to the
// cartridge record (which cart_setup has just cleared). The records of the
// other chips are cleared too: nothing of an earlier ROM's chip survives.
void attach_coprocessor(const FloorCartInfo& info, const BoardFirmware& fw, uint32_t ram_size) {
  sdd1_free_buffers(&g_sdd1);
  g_gsu = Gsu{};
  g_sa1 = Sa1{};
  g_sa1_cpu = Cpu{};
  g_sdd1 = Sdd1{};
  g_dsp1 = Dsp1{};
  g_cx4 = Cx4{};
  switch (info.type) {
    case CART_SUPERFX:
      g_gsu.rom = g_rom;
      g_gsu.rom_size = info.size;
      g_gsu.ram = g_battery;
      g_gsu.ram_size = ram_size;
      g_cart.gsu = &g_gsu;
      break;
    case CART_SA1:
      g_sa1.rom = g_rom;
      g_sa1.rom_size = info.size;
      g_sa1.bwram = g_battery;
      g_sa1.bwram_size = ram_size;
      sa1_bus_attach(&g_sa1, &g_sa1_cpu);
      g_cart.sa1 = &g_sa1;
      break;
    case CART_SDD1:
      g_sdd1.rom = g_rom;
      g_sdd1.rom_size = info.size;
      g_cart.sdd1 = &g_sdd1;
      break;
    case CART_DSP1_LOROM:
    case CART_DSP1_HIROM:
      g_dsp1.hle = fw.dsp1_lle ? 0 : 1;
      if (fw.dsp1_lle) (void)dsp1_load_firmware(&g_dsp1, fw.image.bytes.data(), fw.image.bytes.size());
      g_cart.dsp1 = &g_dsp1;
      break;
    case CART_CX4:
      g_cx4.rom = g_rom;
      g_cx4.rom_size = info.size;
      g_cx4.sram = g_battery;
      g_cx4.sram_size = ram_size;
      (void)cx4_load_firmware(&g_cx4, fw.image.bytes.data(), uint32_t(fw.image.bytes.size()));
      g_cart.cx4 = &g_cx4;
      break;
    default:
      break;
  }
}

// False (the console untouched) when memory runs out.
bool build_console(const uint8_t* image, const FloorCartInfo& info, const BoardFirmware& fw) {
  uint8_t* const rom = static_cast<uint8_t*>(std::malloc(info.size));
  uint8_t* const ram = info.sram_size ? static_cast<uint8_t*>(std::calloc(1, info.sram_size)) : nullptr;
  if (!g_ppu_record) g_ppu_record = static_cast<Ppu*>(std::calloc(1, sizeof(Ppu)));
  if (!rom || (info.sram_size && !ram) || !g_ppu_record) {
    std::free(rom);
    std::free(ram);
    recomp_refuse_rom("there is not enough memory for it");
    return false;
  }
  std::memcpy(rom, image, info.size);
  uint8_t digest[32];
  sha256_digest(rom, info.size, digest);
  hex_lower(digest, sizeof digest, g_rom_sha256);
  std::snprintf(g_mapper, sizeof g_mapper, "%s", mapper_name(info.type));
  std::free(g_rom);
  std::free(g_battery);
  g_rom = rom;
  g_battery = ram;
  const uint32_t ram_size = ram ? info.sram_size : 0;
  g_board = FloorBoard{info.type, uint8_t(fw.dsp1_lle ? 1 : 0), ram_size};

  dsp_free_attachments(&g_dsp);
  std::memset(g_ppu_record, 0, sizeof(Ppu));
  std::memset(&g_console, 0, sizeof g_console);
  std::memset(&g_regs, 0, sizeof g_regs);
  std::memset(&g_apu, 0, sizeof g_apu);
  std::memset(&g_spc, 0, sizeof g_spc);
  std::memset(&g_dsp, 0, sizeof g_dsp);
  std::memset(&g_dma, 0, sizeof g_dma);

  // The cartridge's RAM travels in its state block whatever it is; only
  // battery RAM is the game's save.
  cart_setup(&g_cart, info.type, g_rom, info.size, g_battery, ram_size);
  g_cart.sync_clock = &g_cpu_state.master_clock;  // coprocessors run to the guest's time
  attach_coprocessor(info, fw, ram_size);
  g_spc.apu = &g_apu;
  g_apu.spc = &g_spc;
  g_apu.dsp = &g_dsp;
  g_dsp.apu_ram = g_apu.ram;
  g_dma.snes = &g_console;
  g_console.cpu_regs = &g_regs;
  g_console.apu = &g_apu;
  g_console.ppu = g_ppu_record;
  g_console.dma = &g_dma;
  g_console.cart = &g_cart;
  g_console.wram = WRAM;

  g_snes = &g_console;
  g_ppu = g_ppu_record;
  g_cpu_regs = &g_regs;
  g_sram = info.battery ? g_battery : nullptr;
  g_sram_size = info.battery ? ram_size : 0;

  g_cpu_state = CpuState{};
  g_cpu_state.wram = WRAM;
  // The runtime's console reset: chips, work RAM, clocks and counters to
  // power-on, then the reset hook (CPU power-on, the floor from the reset
  // vector), which runs here even when another GameInfo is installed.
  recomp_reset(RECOMP_RESET_KEEP_SRAM);
  if (recomp_game_info() != &g_game_info) reset_hook();
  return true;
}

}  // namespace

GameSideExports floor_game_side_exports(void) {
  GameSideExports e = game_side_exports_base(&g_game_info, floor_snes_init);
  e.rom_check = floor_rom_check;
  e.snes_dma_time_hook = dma_time;
  e.tier2_rom_sha256 = g_rom_sha256;  // both filled when a ROM is loaded
  e.tier2_mapper = g_mapper;
  return e;
}

bool floor_snes_init(const uint8_t* rom, uint32_t size) {
  FloorCartInfo info{};
  char why[256];
  if (!floor_inspect_rom(rom, size, &info, why, sizeof why)) {
    recomp_refuse_rom(why);
    return false;
  }
  if (info.headerless)
    host_say(stderr, "[floor] no cartridge header found: playing the image as LoROM (reset vector $%04X)\n",
             unsigned(info.reset_vector));
  BoardFirmware firmware;
  std::string missing;
  if (!find_firmware(info, &firmware, &missing)) {
    recomp_refuse_rom(missing.c_str());
    return false;
  }
  return build_console(rom + info.skip, info, firmware);
}
