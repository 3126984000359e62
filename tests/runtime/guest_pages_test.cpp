// The guest bus's page table against the byte-by-byte path it stands in for:
// with the table on and off, every board gives the same bytes, open bus,
// noted address, costs and memory afterwards over a table of addresses
// (bank edges, $xxFFFF pairs, mirrors, battery RAM, both FastROM settings),
// and a program run through the interpreter bridge ends with the same
// clocks, counters, registers and memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/checksums.h"
#include "runtime/guest_pages.h"
#include "runtime/interp_bridge.h"
#include "tests/runtime/guest_bus_rig.h"
#include "tests/support/rom_builder.h"

namespace guest_pages_test {

namespace {

using bus_test::Board;
using bus_test::board_name;
using bus_test::BusRig;
using bus_test::g_watched;
using bus_test::WatchedGameSide;

// Every board, battery RAM smaller and larger than a page, images whose
// size is not a power of two, not a multiple of a page, or under a page.
const Board kBoards[] = {
    {CART_NONE, 0, 0x100000},        {CART_LOROM, 0, 0x100000},       {CART_LOROM, 0x8000, 0x0C0000},
    {CART_LOROM, 0x800, 0x8000},     {CART_LOROM, 0x2000, 0x5000},    {CART_LOROM, 0, 0x1800},
    {CART_HIROM, 0x2000, 0x100000},  {CART_HIROM, 0x800, 0x0C0000},   {CART_HIROM, 0x8000, 0x10000},
    {CART_SUPERFX, 0x8000, 0x100000}, {CART_CX4, 0x2000, 0x100000},  {CART_DSP1_LOROM, 0x800, 0x100000},
    {CART_DSP1_HIROM, 0x800, 0x0C0000}, {CART_SA1, 0x2000, 0x100000}, {CART_SDD1, 0x2000, 0x100000},
};

inline bool io_window(uint32_t a) {
  const uint16_t o = uint16_t(a);
  return !(a & 0x400000) && o >= 0x2000 && o < 0x6000;
}

// The edges of pages and banks in banks that differ in mapping, their
// mirrors, and a spread of addresses in between.
std::vector<uint32_t> table_addresses(void) {
  static const uint8_t kBanks[] = {0x00, 0x01, 0x17, 0x1F, 0x20, 0x3F, 0x40, 0x5F, 0x6F, 0x70, 0x71,
                                   0x7D, 0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xEF, 0xF0,
                                   0xF1, 0xFD, 0xFE, 0xFF};
  static const uint16_t kOffsets[] = {0x0000, 0x0001, 0x0FFF, 0x1000, 0x1E71, 0x1E72, 0x1E79, 0x1FFE,
                                      0x1FFF, 0x2000, 0x5FFF, 0x6000, 0x6001, 0x6FFF, 0x7000, 0x7FFE,
                                      0x7FFF, 0x8000, 0x9FFF, 0xA000, 0xBFFF, 0xDFFF, 0xE000, 0xFFBF,
                                      0xFFC0, 0xFFFE, 0xFFFF};
  std::vector<uint32_t> out;
  for (uint8_t bank : kBanks)
    for (uint16_t o : kOffsets) out.push_back(uint32_t(bank) << 16 | o);
  for (uint32_t i = 0; i < 512; ++i) out.push_back((i * 0x9E3779B1u >> 8) & 0xFFFFFF);
  return out;
}

// Everything one access left behind.
struct Seen {
  uint32_t value, open_bus, noted, cost;
  bool operator==(const Seen&) const = default;
};

struct BusTrace {
  std::vector<Seen> steps;
  uint32_t wram_crc, sram_crc, rom_crc;
};

// Reads every address as a byte and as a pair, writes the ones that are
// memory (and ROM, which keeps nothing), then reads them again.
BusTrace trace_bus(const Board& board, bool fastrom, bool pages) {
  guest_pages_set_enabled(pages);
  BusRig rig(board.type, board.sram_size, board.rom_size);
  for (uint32_t i = 0; i < rig.tc->sram.size(); ++i) rig.tc->sram[i] = uint8_t(0x5A ^ i * 3);
  for (uint32_t i = 0; i < WRAM_SIZE; ++i) rig.tc->wram[i] = uint8_t(i * 11 + 1);
  recomp_io_set_fastrom(fastrom);
  const Cart* c = rig.cart();
  BusTrace t;
  // The noted address has a reader on the SA-1 board only.
  const auto note = [&](uint32_t value, uint32_t address) {
    const uint32_t noted = c->type == CART_SA1 ? c->cpu_access_address : 0;
    t.steps.push_back(Seen{value, g_cpu_state.open_bus, noted, recomp_bus_access_cycles(address)});
  };
  const std::vector<uint32_t> addresses = table_addresses();
  for (uint32_t a : addresses) {
    note(BusRig::r8(a), a);
    note(BusRig::r16(a), a);
    note(interp_bridge_access_cost(a), a);
  }
  for (uint32_t a : addresses) {
    const uint8_t bank = uint8_t(a >> 16);
    const uint16_t o = uint16_t(a);
    const bool memory = recomp_bus_wram_offset(bank, o) >= 0 || recomp_bus_sram_offset(bank, o) >= 0;
    const bool rom = cart_map(c, bank, o).kind == CART_MAP_ROM && c->type != CART_SA1 && c->type != CART_SUPERFX;
    if (io_window(a) || !(memory || rom)) continue;
    BusRig::w8(a, uint8_t(a * 7 + 3));
    note(BusRig::r8(a), a);
    if (!io_window((a & 0xFF0000) | uint16_t(a + 1))) {
      BusRig::w16(a, uint16_t(a * 13 + 5));
      note(BusRig::r16(a), a);
    }
  }
  t.wram_crc = crc32(rig.tc->wram.data(), rig.tc->wram.size());
  t.sram_crc = crc32(rig.tc->sram.data(), rig.tc->sram.size());
  t.rom_crc = crc32(rig.tc->rom.data(), rig.tc->rom.size());
  recomp_io_set_fastrom(false);
  guest_pages_set_enabled(true);
  return t;
}

TEST(GuestPages, TheTableAndTheByteByByteBusAgreeOnEveryBoard) {
  for (const Board& board : kBoards) {
    for (const bool fastrom : {false, true}) {
      SCOPED_TRACE(board_name(board) + (fastrom ? ", FastROM" : ", slow ROM"));
      const BusTrace slow = trace_bus(board, fastrom, false);
      const BusTrace paged = trace_bus(board, fastrom, true);
      ASSERT_EQ(paged.steps.size(), slow.steps.size());
      for (size_t i = 0; i < slow.steps.size(); ++i) ASSERT_EQ(paged.steps[i], slow.steps[i]) << "step " << i;
      EXPECT_EQ(paged.wram_crc, slow.wram_crc);
      EXPECT_EQ(paged.sram_crc, slow.sram_crc);
      EXPECT_EQ(paged.rom_crc, slow.rom_crc);
    }
  }
}

// A page with a pointer charges what the cost model gives every byte of it,
// in both FastROM settings, and the boards the table serves have such pages.
TEST(GuestPages, DirectPagesCostWhatTheModelGivesEachOfTheirBytes) {
  for (const Board& board : kBoards) {
    SCOPED_TRACE(board_name(board));
    BusRig rig(board.type, board.sram_size, board.rom_size);
    uint32_t direct = 0;
    for (const bool fastrom : {false, true}) {
      recomp_io_set_fastrom(fastrom);
      guest_pages_build(&g_cpu_state);
      for (uint32_t i = 0; i < GUEST_PAGES; ++i) {
        const GuestPage& p = g_guest_pages.page[i];
        if (!(p.flags & GUEST_PAGE_READ)) continue;
        ++direct;
        for (uint32_t a = i << GUEST_PAGE_SHIFT; a < (i + 1) << GUEST_PAGE_SHIFT; a += 0x200)
          ASSERT_EQ(p.cost, recomp_bus_access_cycles(a)) << std::hex << "$" << a;
      }
    }
    recomp_io_set_fastrom(false);
    // Work RAM on every board; plain ROM on the boards the table maps.
    EXPECT_GE(direct, 2u * (2 * 64 + 2 * 8)) << "work RAM pages";
    const bool maps_rom = board.type == CART_LOROM || board.type == CART_HIROM || board.type == CART_CX4 ||
                          board.type == CART_DSP1_LOROM || board.type == CART_DSP1_HIROM;
    if (maps_rom && board.rom_size >= 0x10000) {
      EXPECT_GT(direct, 2u * 400);
    }
  }
}

TEST(GuestPages, ANewCartridgeOrWorkRamIsSeenAtTheNextAccess) {
  std::vector<uint8_t> rom_a(0x8000, 0xAA), rom_b(0x8000, 0xBB);
  {
    RuntimeTestConsole a(rom_a);
    g_cpu_state = CpuState{};
    g_cpu_state.wram = a.snes.wram;
    EXPECT_EQ(BusRig::r8(0x008000), 0xAA);
  }
  {
    RuntimeTestConsole b(rom_b);  // may reuse the first console's storage
    g_cpu_state = CpuState{};
    g_cpu_state.wram = b.snes.wram;
    EXPECT_EQ(BusRig::r8(0x008000), 0xBB);
    std::vector<uint8_t> other_wram(WRAM_SIZE, 0x77);
    g_cpu_state.wram = other_wram.data();
    EXPECT_EQ(BusRig::r8(0x7E1234), 0x77);
    BusRig::w8(0x000010, 0x12);
    EXPECT_EQ(other_wram[0x10], 0x12);
    EXPECT_EQ(b.snes.wram[0x10], 0);
  }
  g_cpu_state = CpuState{};
}

// The SA-1 is told where the CPU is at each catch-up, and saves it: on its
// board every access notes its address, work RAM included.
TEST(GuestPages, OnAnSa1BoardEveryAccessTellsTheCartridgeWhereTheCpuIs) {
  BusRig rig(CART_SA1, 0x2000, 0x100000);
  const Cart* c = rig.cart();
  struct Access {
    uint32_t address;
    int kind;  // 0 read8, 1 read16, 2 write8, 3 write16
  } accesses[] = {{0x7E1234, 0}, {0x001FF0, 2}, {0x7F0010, 1}, {0x000100, 3}, {0x00C000, 0}, {0x7EFFFF, 0}};
  for (const Access& a : accesses) {
    switch (a.kind) {
      case 0: BusRig::r8(a.address); break;
      case 1: BusRig::r16(a.address); break;
      case 2: BusRig::w8(a.address, 0x5A); break;
      default: BusRig::w16(a.address, 0x1234); break;
    }
    EXPECT_EQ(c->cpu_access_address, a.address) << std::hex << a.address;
  }
  // Only work RAM, which the SA-1 never sees, has direct pages there, and
  // they are noted.
  uint32_t direct = 0;
  for (uint32_t i = 0; i < GUEST_PAGES; ++i) {
    const GuestPage& p = g_guest_pages.page[i];
    if (!(p.flags & GUEST_PAGE_READ)) continue;
    ++direct;
    ASSERT_GE(recomp_bus_wram_offset(uint8_t(i >> 3), uint16_t(i << GUEST_PAGE_SHIFT)), 0) << i;
    ASSERT_TRUE(p.flags & GUEST_PAGE_NOTED) << i;
  }
  EXPECT_EQ(direct, 2u * 64 + 2 * 8) << "work RAM pages: the low-RAM mirror in 128 banks, banks $7E-$7F";
}

// ---- a program through the interpreter bridge ------------------------------------

// Native mode, 16-bit A and index registers, entered as a JSR target at
// $00:8000 and left with RTS: long accesses across bank ends ($7E:FFFF,
// $xx:FFFF into the next bank, $FF:FFFF into $00:0000), the low-RAM mirror's
// end against the I/O window, ROM mirrors, battery-RAM windows, a write to
// ROM, FastROM switched on and off around code in bank $80, a block move
// from bank $7E to $7F, a routine copied into work RAM and called there
// (it writes a watched byte), direct page and stack, and an indexed pair
// across a bank.
std::vector<uint8_t> bridge_program(void) {
  std::vector<uint8_t> p = {
      0xC2, 0x30,              // REP #$30
      0xA9, 0x34, 0x12,        // LDA #$1234
      0x8F, 0xFF, 0xFF, 0x7E,  // STA $7EFFFF
      0xAF, 0xFF, 0xFF, 0x7E,  // LDA $7EFFFF
      0xAF, 0xFF, 0xFF, 0x00,  // LDA $00FFFF
      0xAF, 0xFE, 0xFF, 0x80,  // LDA $80FFFE
      0xAF, 0xFF, 0x1F, 0x00,  // LDA $001FFF
      0xAF, 0x00, 0x80, 0x40,  // LDA $408000
      0xAF, 0x00, 0x80, 0xC0,  // LDA $C08000
      0xAF, 0xFF, 0xFF, 0xC0,  // LDA $C0FFFF
      0xAF, 0xFF, 0xFF, 0x3F,  // LDA $3FFFFF
      0xAF, 0xFF, 0xFF, 0x7D,  // LDA $7DFFFF
      0xAF, 0xFF, 0xFF, 0xBF,  // LDA $BFFFFF
      0xAF, 0xFF, 0xFF, 0xFF,  // LDA $FFFFFF
      0xAF, 0xFF, 0xFF, 0x17,  // LDA $17FFFF
      0xAF, 0x00, 0x00, 0x70,  // LDA $700000
      0x8F, 0xFE, 0x7F, 0x70,  // STA $707FFE
      0xAF, 0x00, 0x60, 0x20,  // LDA $206000
      0x8F, 0xFE, 0x7F, 0x30,  // STA $307FFE
      0x8F, 0x00, 0x80, 0x00,  // STA $008000
      0x8F, 0xFF, 0x1F, 0x00,  // STA $001FFF
      0xE2, 0x20,              // SEP #$20
      0xA9, 0x01,              // LDA #$01
      0x8D, 0x0D, 0x42,        // STA $420D
      0x5C, 0x00, 0x00, 0x80,  // JML $80:next (patched below)
  };
  const size_t jml = p.size() - 3;
  const uint16_t next = uint16_t(0x8000 + p.size());
  p[jml] = uint8_t(next);
  p[jml + 1] = uint8_t(next >> 8);
  const uint8_t rest[] = {
      0xC2, 0x20,              // REP #$20
      0xAF, 0xFE, 0xFF, 0x80,  // LDA $80FFFE
      0xA2, 0xF0, 0xFF,        // LDX #$FFF0
      0xA0, 0x00, 0x01,        // LDY #$0100
      0xA9, 0x0F, 0x00,        // LDA #$000F
      0x54, 0x7F, 0x7E,        // MVN $7E -> $7F
      0x4B,                    // PHK
      0xAB,                    // PLB
      0xA9, 0xE2, 0x20,        // LDA #$20E2   SEP #$20
      0x8F, 0x00, 0x20, 0x7E,  // STA $7E2000
      0xA9, 0xA9, 0x42,        // LDA #$42A9   LDA #$42
      0x8F, 0x02, 0x20, 0x7E,  // STA $7E2002
      0xA9, 0x8F, 0x72,        // LDA #$728F   STA $001E72
      0x8F, 0x04, 0x20, 0x7E,  // STA $7E2004
      0xA9, 0x1E, 0x00,        // LDA #$001E
      0x8F, 0x06, 0x20, 0x7E,  // STA $7E2006
      0xA9, 0xC2, 0x20,        // LDA #$20C2   REP #$20
      0x8F, 0x08, 0x20, 0x7E,  // STA $7E2008
      0xA9, 0x6B, 0x00,        // LDA #$006B   RTL
      0x8F, 0x0A, 0x20, 0x7E,  // STA $7E200A
      0x22, 0x00, 0x20, 0x7E,  // JSL $7E2000
      0xD4, 0x10,              // PEI ($10)
      0x68,                    // PLA
      0xA5, 0x10,              // LDA $10
      0x85, 0x12,              // STA $12
      0xE6, 0x14,              // INC $14
      0xE2, 0x20,              // SEP #$20
      0xA9, 0x7E,              // LDA #$7E
      0x48,                    // PHA
      0xAB,                    // PLB
      0xC2, 0x20,              // REP #$20
      0xA2, 0x01, 0x00,        // LDX #$0001
      0xBD, 0xFE, 0xFF,        // LDA $FFFE,X
      0xE2, 0x20,              // SEP #$20
      0xA9, 0x00,              // LDA #$00
      0x8F, 0x0D, 0x42, 0x00,  // STA $00420D
      0xC2, 0x20,              // REP #$20
      0x60,                    // RTS
  };
  p.insert(p.end(), rest, rest + sizeof rest);
  return p;
}

struct BridgeResult {
  uint64_t master_clock, cpu_cycles, steps, non_rom_reads;
  int result;
  uint16_t a, x, y, s, d;
  uint8_t db, pb, p, open_bus;
  uint32_t noted, wram_crc, sram_crc;
  std::vector<uint8_t> record;   // the bridge's "SRBI" state
  std::vector<uint32_t> watched;  // offsets the WRAM watch hook was told of
  bool operator==(const BridgeResult&) const = default;
};

BridgeResult run_program(const Board& board, bool pages) {
  guest_pages_set_enabled(pages);
  const std::vector<uint8_t> code = bridge_program();
  const bool hirom = board.type == CART_HIROM || board.type == CART_DSP1_HIROM;
  uint32_t built = hirom ? 0x10000 : 0x8000;
  while (built < board.rom_size) built <<= 1;
  RomBuilder rom(hirom ? RomMapping::HiRom : RomMapping::LoRom, built);
  rom.fill_pattern().put(0x008000, code.data(), uint32_t(code.size()));
  std::vector<uint8_t> image = rom.build();
  image.resize(board.rom_size);  // sizes that are not a power of two: the image's end
  TestConsoleOptions options;
  options.cart_type = board.type;
  options.sram_size = board.sram_size;
  RuntimeTestConsole tc(image, options);
  WatchedGameSide side;
  tc.snes.inline_hdma_off = 1;  // as the floor runs it
  g_cpu_state = CpuState{};
  g_cpu_state.wram = tc.snes.wram;
  g_cpu_state.s = 0x1FF0;
  g_cpu_state.flag_i = 1;
  recomp_set_in_frame(false);
  recomp_dram_refresh_set(0, 0);
  recomp_io_set_fastrom(false);
  uint8_t zero[INTERP_BRIDGE_STATE_BYTES] = {};
  zero[0] = 'S', zero[1] = 'R', zero[2] = 'B', zero[3] = 'I';
  interp_bridge_state_load(zero, sizeof zero);
  for (uint32_t i = 0; i < WRAM_SIZE; ++i) tc.wram[i] = uint8_t(i * 5 + 9);

  g_cpu_state.wram[g_cpu_state.s--] = 0xC0;  // the caller's return address, as JSR pushes it
  g_cpu_state.wram[g_cpu_state.s--] = 0xDE;
  const uint64_t steps_before = interp_bridge_counters()->steps;
  const uint64_t non_rom_before = interp_bridge_counters()->non_rom_reads;
  BridgeResult r{};
  r.result = interp_bridge_enter(&g_cpu_state, 0x008000, g_cpu_state.s, nullptr, nullptr, INTERP_MODE_CALL, 0, 0,
                                 false, nullptr, 0, false);
  const CpuState& c = g_cpu_state;
  r.master_clock = c.master_clock;
  r.cpu_cycles = c.cpu_cycles;
  r.steps = interp_bridge_counters()->steps - steps_before;
  // On the SA-1 board the table answers only work RAM, whose reads still
  // count as the byte path's; elsewhere it answers what the count leaves out.
  if (board.type == CART_SA1) r.non_rom_reads = interp_bridge_counters()->non_rom_reads - non_rom_before;
  r.a = c.a, r.x = c.x, r.y = c.y, r.s = c.s, r.d = c.d;
  r.db = c.db, r.pb = c.pb, r.p = c.p, r.open_bus = c.open_bus;
  r.noted = board.type == CART_SA1 ? tc.cart.cpu_access_address : 0;  // read by the SA-1 only
  r.wram_crc = crc32(tc.wram.data(), tc.wram.size());
  r.sram_crc = crc32(tc.sram.data(), tc.sram.size());
  r.record.resize(INTERP_BRIDGE_STATE_BYTES);
  interp_bridge_state_save(r.record.data(), r.record.size());
  r.watched = g_watched;
  recomp_io_set_fastrom(false);
  g_cpu_state = CpuState{};
  guest_pages_set_enabled(true);
  return r;
}

TEST(GuestPages, AProgramThroughTheBridgeRunsTheSameWithAndWithoutTheTable) {
  for (const Board& board : kBoards) {
    const bool hirom = board.type == CART_HIROM || board.type == CART_DSP1_HIROM;
    if (board.rom_size < (hirom ? 0x10000u : 0x1000u)) continue;  // too small for the program
    SCOPED_TRACE(board_name(board));
    const BridgeResult slow = run_program(board, false);
    const BridgeResult paged = run_program(board, true);
    EXPECT_EQ(paged.master_clock, slow.master_clock);
    EXPECT_EQ(paged.cpu_cycles, slow.cpu_cycles);
    EXPECT_EQ(paged.steps, slow.steps);
    EXPECT_EQ(paged.wram_crc, slow.wram_crc);
    EXPECT_EQ(paged.sram_crc, slow.sram_crc);
    EXPECT_EQ(paged.record, slow.record) << "bus cycles, write and polled counts, polled values";
    EXPECT_EQ(paged.non_rom_reads, slow.non_rom_reads);
    EXPECT_EQ(paged.noted, slow.noted);
    EXPECT_EQ(paged, slow);
    if (board.type == CART_LOROM || board.type == CART_HIROM || board.type == CART_SA1) {
      // The program ran to its RTS on the plain boards and the SA-1's (whose
      // work RAM pages are direct but noted).
      EXPECT_EQ(paged.result, 1);
      EXPECT_GT(paged.steps, 80u);
      EXPECT_EQ(paged.s, 0x1FF0);
      EXPECT_EQ(paged.watched, std::vector<uint32_t>{0x1E72}) << "the routine in work RAM wrote a watched byte";
    }
  }
}

}  // namespace

}  // namespace guest_pages_test
