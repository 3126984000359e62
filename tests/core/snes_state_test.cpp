// The console's save-state walk: block order and sizes, the timing block's
// bytes, a full round trip, the older layouts of versions 6-9, dry runs, the
// PPU block's marker and the checks a load applies to the console record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/joypad/joypad.h"
#include "core/chips/msu1/msu1.h"
#include "tests/core/snes_state_rig.h"
#include "tests/support/rom_builder.h"

namespace snes_state_test {

namespace {

using namespace snes_state_rig;

// The WRAM block's length in the image, also the span compared byte for byte after each load.
constexpr uint32_t kWramBytes = 128 * 1024;
// Current and older DMA block lengths; old_dma_block shows how the first 208 bytes are shared and
// the tail differs.
constexpr uint64_t kDmaBytes = 222, kOldDmaBytes = 216;
// The PPU block is an 8-byte header (a marker at its start, a size field at byte 4, as the PPU
// block test patches them) followed by the payload; the PPU registers start right after the
// header.
constexpr uint64_t kPpuBytes = 8 + PPU_STATE_PAYLOAD_LATCHES;
// The current timing block and the older one read by the old-layout test when old_timing is set.
constexpr uint64_t kTimingBytes = 96, kOldTimingBytes = 40;

// Where each block of a current image of this console starts.
struct Layout {
  // Byte offsets into an image of one console; end is the image's total length, so msu1..end is
  // the MSU-1's block.
  uint64_t dma, ppu, cart, timing, wram, wram_port, pad, ports, nmi_flag, msu1, end;
};

// Most offsets come from asking the walk where a given field of a given length lands; ppu and cart
// are instead derived by adding block sizes to dma, which holds only while the PPU block follows
// DMA and the cart block follows the PPU block directly, as BlocksFollowEachOtherInOrder checks.
Layout layout_of(TestConsole& tc) {
  Snes* s = &tc.snes;
  Layout l;
  // The first channel's B address is the first byte of the DMA block.
  l.dma = snes_state_offset_of(s, &tc.dma.channels[0].b_address, 1);
  l.ppu = l.dma + kDmaBytes;
  l.cart = l.ppu + kPpuBytes;
  l.timing = snes_state_offset_of(s, &s->hpos, 2);
  l.wram = snes_state_offset_of(s, s->wram, kWramBytes);
  l.wram_port = snes_state_offset_of(s, &s->wram_port, 4);
  l.pad = snes_state_offset_of(s, &s->pad_latch, 1);
  l.ports = snes_state_offset_of(s, joypad_ports()->pad, sizeof joypad_ports()->pad);
  l.nmi_flag = snes_state_offset_of(s, &s->nmi_flag, 1);
  l.msu1 = l.nmi_flag + 1;  // the MSU-1's block closes the image
  l.end = image_size(s);
  return l;
}

// The console record's fields of the timing block, comparable as a whole.
struct Timing {
  // The members and their order mirror the timing block's fields so the defaulted == compares all
  // of them at once, which lets one EXPECT_EQ cover the whole block and gtest print both sides on
  // failure.
  uint16_t hpos, vpos, timeup_line, timeup_pos;
  double apu_cycles_owed;
  uint8_t h_irq_enable, v_irq_enable, nmi_enable;
  uint16_t htime, vtime;
  uint8_t nmi_taken, timeup;
  uint32_t irq_count, irq_silent_frames;
  uint16_t irq_silent_vtime;
  uint8_t irq_fired;
  uint32_t irq_late_count, irq_late_key;
  uint16_t irq_late_line, irq_late_by;
  uint32_t vtime_behind_count;
  uint16_t vtime_behind_value, vtime_behind_line;
  uint8_t in_vblank, inline_hdma_off, auto_joypad_enable;
  uint16_t auto_joypad_busy;
  uint8_t wrio_bit7, wrmpya;
  uint16_t rdmpy, wrdiv, rddiv;
  bool operator==(const Timing&) const = default;
};

Timing timing_of(const Snes& s) {
  // The initializer is positional, so its order must follow the members of Timing exactly; a swap
  // of two same-typed fields would compile and silently compare the wrong pairs.
  return {s.hpos,           s.vpos,           s.timeup_line,      s.timeup_pos,      s.apu_cycles_owed,
          s.h_irq_enable,   s.v_irq_enable,   s.nmi_enable,       s.htime,           s.vtime,
          s.nmi_taken,      s.timeup,         s.irq_count,        s.irq_silent_frames, s.irq_silent_vtime,
          s.irq_fired,      s.irq_late_count, s.irq_late_key,     s.irq_late_line,   s.irq_late_by,
          s.vtime_behind_count, s.vtime_behind_value, s.vtime_behind_line, s.in_vblank, s.inline_hdma_off,
          s.auto_joypad_enable, s.auto_joypad_busy, s.wrio_bit7,  s.wrmpya,          s.rdmpy,
          s.wrdiv,          s.rddiv};
}

// A console whose every saved field holds a distinct value a running console
// could hold (so a load keeps it as it is).
void fill_console(TestConsole& tc) {
  Snes& s = tc.snes;
  // Positional values for the 24-byte register record at the image's start; X and Y are kept below
  // 0x100 so they stay valid whatever the X flag says, and a load's range check cannot alter them.
  tc.regs = CpuRegs{0x1234, 0x0056, 0x0078, 0x01F0, 0x8123, 0x2100, 0x80, 0x7E, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0x5A};
  // The pattern changes with both the byte and its 512-byte page (i = 0 gives 0x00, i = 512 gives
  // 0x01), so a block copied to a shifted offset cannot match by chance.
  for (uint32_t i = 0; i < kWramBytes; ++i) s.wram[i] = uint8_t(i * 7 + (i >> 9));
  // Within the 17-bit range a load enforces (at most 0x1FFFF); it is written as four little-endian
  // bytes CD AB 01 00.
  s.wram_port = 0x1ABCD;
  // Every field is offset by the channel number, so channels read back in the wrong order or at
  // the wrong stride show up in the memcmp of all eight.
  for (uint32_t ch = 0; ch < 8; ++ch) {
    DmaChannel& c = tc.dma.channels[ch];
    c.b_address = uint8_t(0x18 + ch);
    c.a_address = uint16_t(0x4000 + ch * 0x111);
    c.a_bank = uint8_t(0x7E + (ch & 1));
    c.size = uint16_t(0x0200 + ch);
    c.table_address = uint16_t(0x9000 + ch);
    c.line_counter = uint8_t(0x80 | ch);
    c.mode = uint8_t(ch);
    c.unit_index = uint8_t(ch & 3);
    c.hdma_enabled = ch & 1;
    c.hdma_do_transfer = (ch >> 1) & 1;
  }
  tc.dma.dma_countdown = 22;
  tc.dma.dma_active = 1;
  tc.dma.hdma_pending = 0x5A;
  // One PPU register, one VRAM word and one APU RAM byte are enough to show those blocks travel
  // with the image.
  tc.ppu->regs.bgmode = 0x09;
  tc.ppu->vram[0x1234] = 0xBEEF;
  tc.apu.ram[0x0345] = 0x67;

  s.hpos = 1000;
  s.vpos = 230;
  s.timeup_line = 0x00AB;
  s.timeup_pos = 0x0154;
  // 12.375 is exact in binary, so its eight bytes compare exactly after a round trip and against
  // expected_timing_block.
  s.apu_cycles_owed = 12.375;
  s.h_irq_enable = 1;
  s.v_irq_enable = 0;
  s.nmi_enable = 1;
  s.htime = 0x155;
  s.vtime = 0x0AA;
  s.nmi_taken = 1;
  s.timeup = 1;
  // Multi-byte counters use four distinct bytes each, so a swapped byte order or a field placed at
  // the wrong offset in the block is visible.
  s.irq_count = 0x01020304;
  s.irq_silent_frames = 0x0A0B0C0D;
  s.irq_silent_vtime = 0x0111;
  s.irq_fired = 1;
  s.irq_late_count = 0x21222324;
  s.irq_late_key = 0x00E60154;
  s.irq_late_line = 0x00E6;
  s.irq_late_by = 0x0033;
  s.vtime_behind_count = 0x31323334;
  s.vtime_behind_value = 0x0041;
  s.vtime_behind_line = 0x0052;
  s.in_vblank = 1;
  s.inline_hdma_off = 1;
  s.auto_joypad_enable = 1;
  s.auto_joypad_busy = 3000;
  s.wrio_bit7 = 1;
  s.wrmpya = 0x77;
  s.rdmpy = 0x8899;
  s.wrdiv = 0xAABB;
  s.rddiv = 0xCCDD;

  // The 7-byte pad block: the latch, the two bit counts (a load caps them at 16) and the two
  // 16-bit shift registers.
  s.pad_latch = 1;
  s.pad_bit_count[0] = 9;
  s.pad_bit_count[1] = 16;
  s.pad_shift[0] = 0x0F0F;
  s.pad_shift[1] = 0x0A50;
  s.nmi_flag = 1;

  // The joypad ports live outside the Snes record and are shared; creating another test console
  // resets them, so tests snapshot them before making a second console.
  JoypadPorts* p = joypad_ports();
  for (int i = 0; i < 8; ++i) {
    p->pad[i] = uint16_t(0x0100 + i);
    p->latched[i] = uint16_t(0x0200 + i);
    p->present[i] = i < 5;
  }
  p->multitap[0] = 1;
  p->select[1] = 1;
  p->bit_position[2] = 7;
  p->auto_word[3] = 0x8001;
  p->auto_valid = 1;
}

// Copies in host byte order, which matches the image only on a little-endian host, as the image's
// wram_port bytes show.
void put16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, 2); }
void put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// The 96-byte timing block of fill_console's record, byte by byte.
std::vector<uint8_t> expected_timing_block(const Snes& s) {
  // Zero-filled, so the gaps the writer leaves (bytes 19, 26-27, 39, 60-79, 83, 94-95) must also
  // be zero in the image for the comparison to pass.
  std::vector<uint8_t> b(kTimingBytes, 0);
  put16(&b[0], s.hpos);
  put16(&b[2], s.vpos);
  put16(&b[4], s.timeup_line);
  put16(&b[6], s.timeup_pos);
  // The double's eight raw bytes, as the writer stores it.
  std::memcpy(&b[8], &s.apu_cycles_owed, 8);
  b[16] = s.h_irq_enable;
  b[17] = s.v_irq_enable;
  b[18] = s.nmi_enable;
  put16(&b[20], s.htime);
  put16(&b[22], s.vtime);
  b[24] = s.nmi_taken;
  b[25] = s.timeup;
  put32(&b[28], s.irq_count);
  put32(&b[32], s.irq_silent_frames);
  put16(&b[36], s.irq_silent_vtime);
  b[38] = s.irq_fired;
  put32(&b[40], s.irq_late_count);
  put32(&b[44], s.irq_late_key);
  put16(&b[48], s.irq_late_line);
  put16(&b[50], s.irq_late_by);
  put32(&b[52], s.vtime_behind_count);
  put16(&b[56], s.vtime_behind_value);
  put16(&b[58], s.vtime_behind_line);
  b[80] = s.in_vblank;
  b[81] = s.inline_hdma_off;
  b[82] = s.auto_joypad_enable;
  put16(&b[84], s.auto_joypad_busy);
  b[86] = s.wrio_bit7;
  b[87] = s.wrmpya;
  put16(&b[88], s.rdmpy);
  put16(&b[90], s.wrdiv);
  put16(&b[92], s.rddiv);
  return b;
}

// The older 40-byte timing block of the same record; nonzero flag bytes other
// than 1 stand where the older writer kept any true value.
std::vector<uint8_t> old_timing_block(const Snes& s) {
  // Bytes 0-25 (hpos through timeup) are laid out as in the current block, so they are taken from
  // it; bytes 38-39 stay zero.
  std::vector<uint8_t> b(kOldTimingBytes, 0);
  const std::vector<uint8_t> full = expected_timing_block(s);
  std::memcpy(b.data(), full.data(), 26);
  // 0x80 and 0x04 are the older writer's true values; the old-layout test expects both fields to
  // come back as 1.
  b[26] = s.in_vblank ? 0x80 : 0;
  b[27] = s.auto_joypad_enable ? 0x04 : 0;
  put16(&b[28], s.auto_joypad_busy);
  // Filled with a non-zero byte so that a loader reading them into any field would break the
  // timing comparison, which expects every field the older block lacks to be zero.
  b[30] = 0xEE;  // skipped
  b[31] = 0xEE;
  put16(&b[32], s.rdmpy);
  put16(&b[34], s.wrdiv);
  put16(&b[36], s.rddiv);
  return b;
}

// The older 216-byte DMA block made from a current 222-byte one.
std::vector<uint8_t> old_dma_block(const uint8_t* current) {
  // Current bytes 208-209 have no place in the older block: the countdown moves from 210-213 to
  // 208-211, and byte 213 onwards stays zero apart from the active flag at 212.
  std::vector<uint8_t> b(kOldDmaBytes, 0);
  std::memcpy(b.data(), current, 208);
  std::memcpy(&b[208], current + 210, 4);  // dma_countdown
  // The old-layout test expects dma_active 1 after a load, so the loader must turn 0x40 into 1.
  b[212] = current[214] ? 0x40 : 0;        // dma_active: any nonzero byte
  return b;
}

// Raw byte append, used to splice blocks of a current image into an older layout.
void append(std::vector<uint8_t>* out, const uint8_t* from, size_t n) { out->insert(out->end(), from, from + n); }

TEST(SnesStateLayout, BlocksFollowEachOtherInOrder) {
  // A LoROM cart with 0x2000 bytes of SRAM gives the cart block a known size for the offsets
  // below.
  TestConsole tc(RomBuilder(RomMapping::LoRom, 0x20000).build(), {CART_LOROM, 0x2000});
  const Layout l = layout_of(tc);
  Snes* s = &tc.snes;
  // The CPU register record is the image's first 24 bytes, and the APU block follows it directly.
  EXPECT_EQ(snes_state_offset_of(s, &tc.regs, 24), 0u);
  EXPECT_EQ(snes_state_offset_of(s, tc.apu.ram, sizeof tc.apu.ram), 24u);
  // The DMA block starts after the registers and the APU's fixed-size blocks; these sums pin down
  // each of their sizes.
  EXPECT_EQ(l.dma, 24u + 65576 + 33664 + 15);
  EXPECT_EQ(snes_state_offset_of(s, &tc.ppu->regs, sizeof tc.ppu->regs), l.ppu + 8);
  EXPECT_EQ(snes_state_offset_of(s, tc.cart.sram, tc.cart.sram_size), l.cart);
  // Here the cart block is exactly the SRAM, so the timing block starts 0x2000 bytes after the
  // cart block.
  EXPECT_EQ(l.timing, l.cart + 0x2000);
  EXPECT_EQ(l.wram, l.timing + kTimingBytes);
  EXPECT_EQ(l.wram_port, l.wram + kWramBytes);
  EXPECT_EQ(l.pad, l.wram_port + 4);
  // The pad block is 7 bytes and the joypad ports block 58, so the RDNMI flag byte sits 65 bytes
  // after the pad block.
  EXPECT_EQ(l.ports, l.pad + 7);
  EXPECT_EQ(l.nmi_flag, l.ports + 58);
  EXPECT_EQ(l.end, l.msu1 + MSU1_STATE_BYTES);
  // The whole image as a fixed base plus the parts that vary: the PPU latch tail, the SRAM and the
  // MSU-1 block.
  EXPECT_EQ(l.end, 297403u + PPU_LATCH_BYTES + 0x2000 + MSU1_STATE_BYTES);
}

TEST(SnesStateLayout, TimingAndPadBlocksHoldTheirFieldsAtFixedBytes) {
  auto tc = make_test_console();
  fill_console(*tc);
  const Layout l = layout_of(*tc);
  const std::vector<uint8_t> image = save_image(&tc->snes);
  const std::vector<uint8_t> timing(image.begin() + l.timing, image.begin() + l.timing + kTimingBytes);
  EXPECT_EQ(timing, expected_timing_block(tc->snes));
  // Latch 1, counts 9 and 16, then the shift registers 0x0F0F and 0x0A50 in little-endian order.
  const uint8_t pad[7] = {1, 9, 16, 0x0F, 0x0F, 0x50, 0x0A};
  EXPECT_EQ(std::memcmp(&image[l.pad], pad, 7), 0);
  EXPECT_EQ(image[l.nmi_flag], 1);
  const uint8_t port[4] = {0xCD, 0xAB, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(&image[l.wram_port], port, 4), 0);
}

// A save of a fully filled console loaded into a fresh one must restore every field, and saving
// that console again must give back the same image except for the emulation flag.
TEST(SnesStateRoundTrip, EveryFieldComesBackAndEIsClearedByBothWalks) {
  auto from = make_test_console();
  fill_console(*from);
  const Timing timing = timing_of(from->snes);
  const JoypadPorts ports = *joypad_ports();
  std::vector<uint8_t> image = save_image(&from->snes);
  EXPECT_EQ(from->regs.flag_e, 0) << "saving leaves emulation mode";
  // Byte 22 of the register record holds the E flag; setting it imitates a state saved in
  // emulation mode, which the load must clear.
  image[22] = 1;  // a state saved in emulation mode

  auto to = make_test_console();  // resets the ports
  const SaveStream in = load_image(&to->snes, image);
  ASSERT_FALSE(in.failed);
  EXPECT_EQ(in.position, image.size());
  // A whole-record compare works because the save cleared E in from and the load clears it in to.
  EXPECT_EQ(std::memcmp(&to->regs, &from->regs, sizeof(CpuRegs)), 0);
  EXPECT_EQ(to->regs.flag_e, 0);
  EXPECT_EQ(timing_of(to->snes), timing);
  EXPECT_EQ(std::memcmp(to->snes.wram, from->snes.wram, kWramBytes), 0);
  EXPECT_EQ(to->snes.wram_port, 0x1ABCDu);
  EXPECT_EQ(std::memcmp(to->dma.channels, from->dma.channels, sizeof from->dma.channels), 0);
  EXPECT_EQ(to->dma.dma_countdown, 22u);
  EXPECT_EQ(to->dma.dma_active, 1);
  EXPECT_EQ(to->snes.pad_latch, 1);
  EXPECT_EQ(to->snes.pad_bit_count[0], 9);
  EXPECT_EQ(to->snes.pad_bit_count[1], 16);
  EXPECT_EQ(to->snes.pad_shift[0], 0x0F0F);
  EXPECT_EQ(to->snes.pad_shift[1], 0x0A50);
  EXPECT_EQ(to->snes.nmi_flag, 1);
  // The ports snapshot was taken before to was created, since creating it reset the shared ports.
  EXPECT_EQ(std::memcmp(joypad_ports(), &ports, sizeof ports), 0);
  EXPECT_EQ(to->apu.ram[0x0345], 0x67);
  EXPECT_EQ(to->ppu->regs.bgmode, 0x09);
  EXPECT_EQ(to->ppu->vram[0x1234], 0xBEEF);

  // A state the console wrote passes the load's checks unchanged.
  std::vector<uint8_t> expected = image;
  expected[22] = 0;  // the reloaded console is out of emulation mode
  // A re-save equal to the patched image shows that the load's range checks changed no value
  // fill_console chose.
  EXPECT_EQ(save_image(&to->snes), expected);
}

TEST(SnesStateRoundTrip, ASaveAndALoadInsideTheSa1BoardCarryItsBlock) {
  // An SA-1 board whose cart block carries its own state: the CPU access address and the last SRAM
  // byte (index 0x1FFF of 0x2000) must come back, and a re-save must be byte-identical.
  TestConsole from(RomBuilder(RomMapping::LoRom, 0x40000).build(), {CART_SA1, 0x2000});
  from.cart.cpu_access_address = 0x00223F;
  from.sram[0x1FFF] = 0x5C;
  const std::vector<uint8_t> image = save_image(&from.snes);
  TestConsole to(RomBuilder(RomMapping::LoRom, 0x40000).build(), {CART_SA1, 0x2000});
  const SaveStream in = load_image(&to.snes, image);
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(in.position, image.size());
  EXPECT_EQ(to.cart.cpu_access_address, 0x00223Fu);
  EXPECT_EQ(to.sram[0x1FFF], 0x5C);
  EXPECT_EQ(save_image(&to.snes), image);
}

// A dry run walks a full image to check its length and framing, yet must leave the console and the
// shared ports exactly as they were.
TEST(SnesStateDryRun, WalksTheImageWithoutTouchingTheConsole) {
  auto from = make_test_console();
  fill_console(*from);
  const std::vector<uint8_t> image = save_image(&from->snes);

  auto to = make_test_console();
  // E is set so the test can tell whether the dry walk applied the load's clearing of it.
  to->regs.flag_e = 1;
  const std::vector<uint8_t> before = save_image(&to->snes);
  to->regs.flag_e = 1;  // the save above cleared it
  const JoypadPorts ports = *joypad_ports();
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  snes_serialize(&to->snes, &dry);
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(dry.position, image.size());
  // Still set: the dry walk did not run the steps a real load applies to the record.
  EXPECT_EQ(to->regs.flag_e, 1);
  EXPECT_EQ(std::memcmp(joypad_ports(), &ports, sizeof ports), 0);
  EXPECT_EQ(save_image(&to->snes), before);

  // One byte short fails the dry walk too, so a dry run can reject a truncated file before
  // anything is loaded.
  SaveStream short_dry = save_stream_dry_run(image.data(), image.size() - 1, 0);
  snes_serialize(&to->snes, &short_dry);
  EXPECT_TRUE(short_dry.failed);
}

// Versions 6-9 and the older DMA and timing blocks.
struct OldLayoutCase {
  const char* what;
  uint32_t version;
  bool old_dma;      // the 216-byte DMA block (the PPU marker sits 216 bytes on)
  bool old_timing;   // the 40-byte timing block
  bool pad_block;    // block 11
  bool ports_block;  // block 12
  bool nmi_block;    // block 13
};

// Versions 6 and 7 exist with either DMA block, and the short DMA block there comes with the short
// timing block; version 8 pairs the short DMA block with the current timing block. No image built
// here carries the MSU-1 block.
const OldLayoutCase kOldLayouts[] = {
    {"version 6", 6, false, false, false, false, false},
    {"version 6, short DMA block", 6, true, true, false, false, false},
    {"version 7", 7, false, false, true, false, false},
    {"version 7, short DMA block", 7, true, true, true, false, false},
    {"version 8, short DMA block", 8, true, false, true, true, false},
    {"version 9", 9, false, false, true, true, false},
    {"version 10", 10, false, false, true, true, true},
};

// Each case splices an older image from the blocks of a current one, loads it as that version and
// checks that blocks present come back while fields with no block are reset or left untouched as
// the loader decides.
TEST(SnesStateOldLayouts, EachVersionLoadsWhatItHasAndSetsTheRest) {
  for (const OldLayoutCase& c : kOldLayouts) {
    SCOPED_TRACE(c.what);
    auto from = make_test_console();
    fill_console(*from);
    const Layout l = layout_of(*from);
    const std::vector<uint8_t> current = save_image(&from->snes);
    const Snes& fs = from->snes;
    const JoypadPorts saved_ports = *joypad_ports();

    std::vector<uint8_t> image;
    // Everything before DMA (registers, APU) is the same in every version.
    append(&image, current.data(), l.dma);
    if (c.old_dma) {
      const std::vector<uint8_t> b = old_dma_block(&current[l.dma]);
      image.insert(image.end(), b.begin(), b.end());
    } else {
      append(&image, &current[l.dma], kDmaBytes);
    }
    // Every older build wrote the PPU block without its latch tail.
    const std::vector<uint8_t> ppu = snes_state_old_ppu_block(&current[l.ppu]);
    image.insert(image.end(), ppu.begin(), ppu.end());
    append(&image, &current[l.cart], l.timing - l.cart);
    if (c.old_timing) {
      const std::vector<uint8_t> b = old_timing_block(fs);
      image.insert(image.end(), b.begin(), b.end());
    } else {
      append(&image, &current[l.timing], kTimingBytes);
    }
    // WRAM and the WRAM port run up to the pad block in every layout.
    append(&image, &current[l.wram], l.pad - l.wram);
    if (c.pad_block) append(&image, &current[l.pad], 7);
    if (c.ports_block) append(&image, &current[l.ports], 58);
    if (c.nmi_block) append(&image, &current[l.nmi_flag], 1);

    // The target starts with sentinel values so that fields an older image lacks show whether the
    // load resets them or leaves them alone.
    auto to = make_test_console();
    JoypadPorts sentinel{};
    for (int i = 0; i < 8; ++i) sentinel.pad[i] = uint16_t(0x0ABC - i);
    sentinel.multitap[1] = 1;
    *joypad_ports() = sentinel;
    to->dma.hdma_pending = 0x33;
    to->snes.nmi_flag = 1;
    to->snes.pad_latch = 1;
    to->snes.pad_shift[1] = 0x1111;

    const SaveStream in = load_image(&to->snes, image, c.version);
    ASSERT_FALSE(in.failed);
    EXPECT_EQ(in.position, image.size());

    EXPECT_EQ(std::memcmp(&to->regs, &from->regs, sizeof(CpuRegs)), 0);
    EXPECT_EQ(std::memcmp(to->dma.channels, from->dma.channels, sizeof from->dma.channels), 0);
    EXPECT_EQ(to->dma.dma_countdown, 22u);
    EXPECT_EQ(to->dma.dma_active, 1);
    // Channels waiting for the next HDMA line are in no layout; the older
    // states' loader dropped them.
    EXPECT_EQ(to->dma.hdma_pending, c.old_timing ? 0 : 0x33);
    EXPECT_EQ(to->ppu->vram[0x1234], 0xBEEF);

    // Fields the 40-byte block has no room for must come back zero, while in_vblank and
    // auto_joypad_enable, stored as 0x80 and 0x04, must come back as 1.
    Timing want = timing_of(fs);
    if (c.old_timing) {
      want.irq_count = want.irq_silent_frames = 0;
      want.irq_silent_vtime = 0;
      want.irq_fired = 0;
      want.irq_late_count = want.irq_late_key = 0;
      want.irq_late_line = want.irq_late_by = 0;
      want.vtime_behind_count = 0;
      want.vtime_behind_value = want.vtime_behind_line = 0;
      want.inline_hdma_off = 0;
      want.wrio_bit7 = want.wrmpya = 0;
    }
    EXPECT_EQ(timing_of(to->snes), want);
    EXPECT_EQ(std::memcmp(to->snes.wram, fs.wram, kWramBytes), 0);
    EXPECT_EQ(to->snes.wram_port, fs.wram_port);

    if (c.pad_block) {
      EXPECT_EQ(to->snes.pad_latch, 1);
      EXPECT_EQ(to->snes.pad_bit_count[0], 9);
      EXPECT_EQ(to->snes.pad_shift[1], 0x0A50);
    } else {
      // Without a pad block the load resets the latch, counts and shifts, overwriting the
      // sentinels.
      EXPECT_EQ(to->snes.pad_latch, 0);
      EXPECT_EQ(to->snes.pad_bit_count[0] | to->snes.pad_bit_count[1], 0);
      EXPECT_EQ(to->snes.pad_shift[0] | to->snes.pad_shift[1], 0);
    }
    // Without a ports block the shared ports keep the sentinel rather than being reset.
    const JoypadPorts& want_ports = c.ports_block ? saved_ports : sentinel;
    EXPECT_EQ(std::memcmp(joypad_ports(), &want_ports, sizeof want_ports), 0);
    EXPECT_EQ(to->snes.nmi_flag, c.nmi_block ? 1 : 0);
    EXPECT_EQ(to->regs.flag_e, 0);
  }
}

TEST(SnesStateOldLayouts, AVersion8StateWithoutTheMarkerReadsTheCurrentBlocks) {
  // Without "PPU0" 216 bytes on, the DMA block is the 222-byte one in every
  // version; a current image read as version 8 just stops before the RDNMI
  // flag (and the MSU-1's block after it).
  auto from = make_test_console();
  fill_console(*from);
  std::vector<uint8_t> image = save_image(&from->snes);
  // Drops the RDNMI flag byte and the MSU-1 block, which version 8 does not have.
  image.erase(image.end() - (1 + MSU1_STATE_BYTES), image.end());
  auto to = make_test_console();
  const SaveStream in = load_image(&to->snes, image, 8);
  EXPECT_FALSE(in.failed);
  EXPECT_EQ(in.position, image.size());
  // The current 96-byte timing block is read in full, so every timing field matches.
  EXPECT_EQ(timing_of(to->snes), timing_of(from->snes));
  EXPECT_EQ(to->dma.hdma_pending, 0);  // as the reset left it
}

TEST(SnesStatePpuBlock, AWrongMarkerOrSizeFailsTheLoadAndLeavesThePpuAlone) {
  auto from = make_test_console();
  fill_console(*from);
  const Layout l = layout_of(*from);
  const std::vector<uint8_t> good = save_image(&from->snes);
  struct Patch {
    const char* what;
    uint64_t at;
    uint8_t value;
  } patches[] = {{"marker", l.ppu + 3, 'X'}, {"size", l.ppu + 4, 0x21}};
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    std::vector<uint8_t> image = good;
    image[p.at] = p.value;
    auto to = make_test_console();
    // A sentinel VRAM word and the reset BG mode show the PPU received nothing from the rejected
    // block.
    to->ppu->vram[0x1234] = 0x1111;
    const SaveStream in = load_image(&to->snes, image);
    EXPECT_TRUE(in.failed);
    EXPECT_EQ(to->ppu->vram[0x1234], 0x1111);
    EXPECT_EQ(to->ppu->regs.bgmode, 0);
  }
}

// Each case writes bad bytes into one spot of a clean image and loads it into the same console;
// the load must succeed and every checked value must end up in range, whichever field was damaged.
TEST(SnesStateChecks, LoadedRecordValuesAreBroughtIntoRange) {
  auto tc = make_test_console();
  const Layout l = layout_of(*tc);
  const std::vector<uint8_t> good = save_image(&tc->snes);
  // NaN, infinity and a negative value each must be replaced by a finite, non-negative APU debt.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    uint64_t at;                // image offset
    std::vector<uint8_t> bytes;  // written there
  };
  auto bytes_of = [](double d) {
    std::vector<uint8_t> b(8);
    std::memcpy(b.data(), &d, 8);
    return b;
  };
  // For example vpos 0x0107 (263) and hpos 0xFFFF must be brought below the frame and line
  // lengths, and flag bytes such as 0x80 or 0xFE down to 0 or 1.
  const Case cases[] = {
      {"hpos", l.timing + 0, {0xFF, 0xFF}},
      {"vpos", l.timing + 2, {0x07, 0x01}},
      {"apu_cycles_owed NaN", l.timing + 8, bytes_of(nan)},
      {"apu_cycles_owed inf", l.timing + 8, bytes_of(inf)},
      {"apu_cycles_owed negative", l.timing + 8, bytes_of(-5.0)},
      {"h_irq_enable", l.timing + 16, {0x80}},
      {"htime", l.timing + 20, {0xFF, 0xFF}},
      {"vtime", l.timing + 22, {0x00, 0x12}},
      {"timeup", l.timing + 25, {0x02}},
      {"in_vblank", l.timing + 80, {0x03}},
      {"inline_hdma_off", l.timing + 81, {0xFE}},
      {"auto_joypad_busy", l.timing + 84, {0xFF, 0xFF}},
      {"wrio_bit7", l.timing + 86, {0x80}},
      {"wram_port", l.wram_port, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"pad_latch", l.pad, {0x10}},
      {"pad_bit_count", l.pad + 1, {0xC8, 0x11}},
      {"nmi_flag", l.nmi_flag, {0x81}},
      {"CPU flag bytes", 14, {2, 3, 4, 0xFF, 0x80, 0x10, 7, 9, 0x40}},
      {"16-bit X and Y under X = 1", 2, {0x34, 0x12, 0x78, 0x56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image = good;
    std::memcpy(&image[c.at], c.bytes.data(), c.bytes.size());
    const SaveStream in = load_image(&tc->snes, image);
    // Out-of-range values must not fail the load; they are brought into range.
    ASSERT_FALSE(in.failed);
    const Snes& s = tc->snes;
    EXPECT_LT(s.hpos, MASTER_CYCLES_PER_LINE);
    EXPECT_LT(s.vpos, LINES_PER_FRAME);
    EXPECT_TRUE(std::isfinite(s.apu_cycles_owed) && s.apu_cycles_owed >= 0);
    EXPECT_LE(s.htime, 0x1FF);
    EXPECT_LE(s.vtime, 0x1FF);
    EXPECT_LE(s.wram_port, 0x1FFFFu);
    EXPECT_LE(s.auto_joypad_busy, AUTO_JOYPAD_BUSY_CYCLES);
    EXPECT_LE(s.pad_bit_count[0], 16);
    EXPECT_LE(s.pad_bit_count[1], 16);
    // in_vblank must agree with the loaded vpos, whatever mix of the two the image held.
    EXPECT_EQ(s.in_vblank, s.vpos >= VBLANK_START_LINE);
    for (uint8_t flag : {s.h_irq_enable, s.v_irq_enable, s.nmi_enable, s.nmi_taken, s.timeup, s.irq_fired,
                         s.inline_hdma_off, s.auto_joypad_enable, s.wrio_bit7, s.pad_latch, s.nmi_flag})
      EXPECT_LE(flag, 1);
    const CpuRegs& r = tc->regs;
    for (uint8_t flag : {r.flag_c, r.flag_z, r.flag_v, r.flag_n, r.flag_i, r.flag_d, r.flag_x, r.flag_m, r.flag_e})
      EXPECT_LE(flag, 1);
    // X and Y are checked only while the loaded X flag is set, when they are limited to 8 bits.
    if (r.flag_x) {
      EXPECT_LE(r.x | r.y, 0xFF);
    }
  }
}

}  // namespace

}  // namespace snes_state_test
