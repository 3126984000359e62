// The PPU's save-state block ("PPU1", and the older "PPU0" without the
// latches) and its run-ahead render state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/ppu/ppu.h"

namespace ppu_state_test {

namespace {

// A full "PPU1" block is an 8-byte header (four magic bytes, then a 32-bit little-endian payload
// size) followed by the payload with its latch tail; save() sizes its buffer to exactly this.
constexpr size_t kBlock = 8 + PPU_STATE_PAYLOAD_LATCHES;
// An older "PPU0" block ends at this offset, so truncating a PPU1 image here and rewriting the
// header gives a valid PPU0 block.
constexpr size_t kLatches = 8 + PPU_STATE_PAYLOAD;  // where the latch tail starts

// Fills every memory with an index-derived pattern and sets each latch away from its reset value,
// so a field that a save or load dropped or shifted shows up as a mismatch. For example, VRAM word
// 1000 holds 1000*7+3 = 7003, and OAM byte 100 holds 500 truncated to 8 bits.
std::unique_ptr<Ppu> busy_ppu() {
  std::unique_ptr<Ppu> p(new Ppu{});
  ppu_reset(p.get());
  for (uint32_t i = 0; i < PPU_VRAM_WORDS; ++i) p->vram[i] = uint16_t(i * 7 + 3);
  for (int i = 0; i < 256; ++i) p->cgram[i] = uint16_t(i * 129);
  for (uint32_t i = 0; i < PPU_OAM_BYTES; ++i) p->oam[i] = uint8_t(i * 5);
  p->regs.bgmode = 0x09;
  p->regs.bg_hofs[2] = 0x2A5;
  p->regs.fixed_color = 0x1234;
  p->regs.cgwsel = 0x42;
  // Port and frame latches a game leaves set between frames.
  ppu_write_register(p.get(), 0x15, 0x8D);  // VMAIN: after $2119, 4 bpp translation, step 32
  p->vram_address = 0x5A3C;
  p->vram_prefetch = 0xC0DE;
  p->cgram_address = 0x7E;
  p->cgram_flip = 1;
  p->cgram_latch = 0x1F;
  p->oam_address = 0x41;
  p->oam_high_table = 1;
  p->oam_flip = 1;
  p->oam_latch = 0x99;
  p->time_over = 1;
  p->scroll_latch = 0x12;
  p->hscroll_latch = 0x05;
  p->mosaic_start_line = 1;
  p->m7_latch = 0xA7;
  p->interlace_field = 1;
  p->interlace_latch = 1;
  p->counters_latched = 1;
  p->ophct = 0x155;
  p->opvct = 0x0E1;
  p->opvct_flip = 1;
  return p;
}

// The port and frame latches, comparable as a whole.
struct Latches {
  uint16_t vram_address, vram_prefetch;
  uint8_t vmain_inc_high, vmain_translation, vmain_step;
  uint8_t cgram_address, cgram_flip, cgram_latch;
  uint8_t oam_address, oam_high_table, oam_flip, oam_latch;
  uint8_t time_over, range_over, scroll_latch, hscroll_latch, mosaic_start_line, m7_latch;
  uint8_t interlace_field, overscan_latch, interlace_latch, counters_latched;
  uint16_t ophct, opvct;
  uint8_t ophct_flip, opvct_flip;
  // The defaulted comparison checks every member in declaration order, so one EXPECT_EQ covers all
  // the latches.
  bool operator==(const Latches&) const = default;
};

// Brace initialisation is positional and most members are uint8_t, so this list must follow the
// struct's member order exactly; a swap would still compile but compare the wrong fields.
Latches latches_of(const Ppu& p) {
  return {p.vram_address,     p.vram_prefetch,  p.vmain_inc_high,   p.vmain_translation, p.vmain_step,
          p.cgram_address,    p.cgram_flip,     p.cgram_latch,      p.oam_address,       p.oam_high_table,
          p.oam_flip,         p.oam_latch,      p.time_over,        p.range_over,        p.scroll_latch,
          p.hscroll_latch,    p.mosaic_start_line, p.m7_latch,      p.interlace_field,   p.overscan_latch,
          p.interlace_latch,  p.counters_latched, p.ophct,          p.opvct,             p.ophct_flip,
          p.opvct_flip};
}

// Expecting the position to equal kBlock catches a serializer that writes either less or more than
// a full PPU1 block.
std::vector<uint8_t> save(Ppu* p) {
  std::vector<uint8_t> image(kBlock);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  ppu_serialize(p, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  return image;
}

// Callers rely on the stream's failed flag to tell a refused image from one that loaded.
bool load(Ppu* p, const std::vector<uint8_t>& image) {
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  ppu_serialize(p, &s);
  return !s.failed;
}

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to uint32_t before the shift because a promoted int shifted left by 24
  // overflows for bytes of 0x80 and above.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(PpuState, BlockLayoutAndRoundTrip) {
  auto p = busy_ppu();
  const std::vector<uint8_t> image = save(p.get());
  // Read little-endian, the bytes 'P' 0x50, 'P' 0x50, 'U' 0x55, '1' 0x31 give 0x31555050.
  EXPECT_EQ(get32(image, 0), 0x31555050u);
  EXPECT_EQ(std::memcmp(image.data(), "PPU1", 4), 0);
  // The payload size follows from the offsets below: 64 bytes of registers, 512 of CGRAM (from
  // 72), 544 of OAM (from 584), 65536 of VRAM (from 1128) and a 32-byte latch tail, giving 66688.
  EXPECT_EQ(get32(image, 4), 66688u);
  // The registers are stored as the raw 64-byte image of the regs struct, starting right after the
  // header.
  EXPECT_EQ(std::memcmp(&image[8], &p->regs, 64), 0);
  // CGRAM words are stored little-endian, so entry 5 has its low byte at 72+10; 5*129 = 645
  // truncates to 0x85.
  EXPECT_EQ(image[72 + 2 * 5], uint8_t(5 * 129));
  EXPECT_EQ(image[584 + 100], uint8_t(500));
  // The high byte of VRAM word 1000 is 7003 >> 8 = 27.
  EXPECT_EQ(image[1128 + 2 * 1000 + 1], uint8_t((1000 * 7 + 3) >> 8));
  // The latch tail.
  const uint8_t want[PPU_LATCH_BYTES] = {0x3C, 0x5A, 0xDE, 0xC0, 0x8D, 0x7E, 1,    0x1F, 0x41, 1,    1,
                                         0x99, 1,    0,    0x12, 0x05, 1,    0xA7, 1,    0,    1,    1,
                                         0x55, 0x01, 0xE1, 0x00, 0,    1,    0,    0,    0,    0};
  // The tail holds, in order: the VRAM address and prefetch (both little-endian), packed VMAIN,
  // the CGRAM address, flip and latch, the OAM address, high table, flip and latch, then time and
  // range over, the two scroll latches, mosaic, Mode 7 latch, interlace field, overscan, interlace
  // latch, counters latched, ophct and opvct as little-endian words, their two flips, and four
  // zero bytes.
  EXPECT_EQ(std::memcmp(&image[kLatches], want, sizeof want), 0);

  // A freshly reset PPU is used so that every compared field must have come from the image.
  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  ASSERT_TRUE(load(q.get(), image));
  EXPECT_EQ(std::memcmp(&q->regs, &p->regs, sizeof p->regs), 0);
  EXPECT_EQ(std::memcmp(q->vram, p->vram, sizeof p->vram), 0);
  EXPECT_EQ(std::memcmp(q->oam, p->oam, sizeof p->oam), 0);
  EXPECT_EQ(std::memcmp(q->cgram, p->cgram, sizeof p->cgram), 0);
  EXPECT_EQ(latches_of(*q), latches_of(*p));
}

// A console that sets VMAIN once at boot writes VRAM the same way after a
// state is loaded into a fresh one.
TEST(PpuState, TheLatchesComeBackAndThePortsGoOnAsBefore) {
  auto p = busy_ppu();
  const std::vector<uint8_t> image = save(p.get());
  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  ASSERT_TRUE(load(q.get(), image));
  // Both consoles get identical writes, so any latch that did not come back makes their memories
  // or latches diverge.
  for (Ppu* x : {p.get(), q.get()}) {
    ppu_write_register(x, 0x18, 0x11);  // $2118, $2119: one word, then the step
    ppu_write_register(x, 0x19, 0x22);
    ppu_write_register(x, 0x19, 0x33);
    // Because cgram_flip is 1, this write is the second byte of a pair, and the entry is completed
    // using the restored latch 0x1F.
    ppu_write_register(x, 0x22, 0x44);  // the second CGRAM byte of a pair
    ppu_write_register(x, 0x04, 0x55);  // the second high-table byte
  }
  EXPECT_EQ(std::memcmp(q->vram, p->vram, sizeof p->vram), 0);
  EXPECT_EQ(std::memcmp(q->cgram, p->cgram, sizeof p->cgram), 0);
  EXPECT_EQ(std::memcmp(q->oam, p->oam, sizeof p->oam), 0);
  EXPECT_EQ(latches_of(*q), latches_of(*p));
  // What the $213A read port returns depends on the restored prefetch, so a prefetch that was not
  // reloaded shows up here.
  EXPECT_EQ(ppu_read_register(q.get(), 0x3A), ppu_read_register(p.get(), 0x3A));  // the prefetch
}

// States written before the latch tail load as they always did: registers
// and memories, the latches left as the console had them.
TEST(PpuState, AnOlderBlockLoadsWithoutTouchingTheLatches) {
  auto p = busy_ppu();
  std::vector<uint8_t> image = save(p.get());
  // Cutting the image at kLatches drops the latch tail.
  image.resize(kLatches);
  std::memcpy(image.data(), "PPU0", 4);
  // The declared size is rewritten as the payload without the tail, as a 24-bit little-endian
  // value with the top byte set to zero.
  image[4] = uint8_t(PPU_STATE_PAYLOAD), image[5] = uint8_t(PPU_STATE_PAYLOAD >> 8);
  image[6] = uint8_t(PPU_STATE_PAYLOAD >> 16), image[7] = 0;

  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  // These latches are moved away from their reset values so that any write to them by the
  // older-format load would be detected.
  q->vram_address = 0x0102;
  q->m7_latch = 0x33;
  const Latches before = latches_of(*q);
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  ppu_serialize(q.get(), &s);
  ASSERT_FALSE(s.failed);
  // The loader consumes exactly the shorter block and does not read past it.
  EXPECT_EQ(s.position, image.size());
  EXPECT_EQ(std::memcmp(q->vram, p->vram, sizeof p->vram), 0);
  EXPECT_EQ(std::memcmp(&q->regs, &p->regs, sizeof p->regs), 0);
  EXPECT_EQ(latches_of(*q), before);

  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  ppu_serialize(q.get(), &dry);
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(dry.position, image.size());
}

// Loaded latches take the values their registers can produce.
TEST(PpuState, LoadedLatchesAreBroughtIntoRange) {
  auto p = busy_ppu();
  std::vector<uint8_t> image = save(p.get());
  // Every byte of the latch tail is set to 0xFF, the widest possible input.
  for (size_t i = kLatches; i < image.size(); ++i) image[i] = 0xFF;
  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  ASSERT_TRUE(load(q.get(), image));
  EXPECT_EQ(q->vmain_step, 128);  // VMAIN $FF: step code 3
  EXPECT_EQ(q->vmain_translation, 3);
  EXPECT_EQ(q->vmain_inc_high, 1);
  const uint8_t flags[] = {q->cgram_flip,  q->oam_high_table,  q->oam_flip,        q->time_over,
                           q->range_over,  q->interlace_field, q->overscan_latch,  q->interlace_latch,
                           q->counters_latched, q->ophct_flip, q->opvct_flip};
  // Each flag is reduced to 1 rather than kept as 0xFF.
  for (uint8_t f : flags) EXPECT_EQ(f, 1);
  EXPECT_EQ(q->mosaic_start_line, 1);
  // The little-endian 0xFFFF is masked to 9 bits, giving 0x1FF for both counters.
  EXPECT_EQ(q->ophct, 0x1FF);
  EXPECT_EQ(q->opvct, 0x1FF);
}

TEST(PpuState, ALoadCountsOneWriteForEachMemoryItChanged) {
  auto p = busy_ppu();
  const std::vector<uint8_t> image = save(p.get());
  EXPECT_EQ(p->vram_write_count, 0) << "saving changes nothing";

  // The load compares contents, so loading an image that matches the current memories counts
  // nothing.
  ASSERT_TRUE(load(p.get(), image));
  EXPECT_EQ(p->vram_write_count, 0);
  EXPECT_EQ(p->oam_write_count, 0);

  p->vram[77] ^= 1;
  ASSERT_TRUE(load(p.get(), image));
  // One changed word counts as a single write for the whole memory, not one per word.
  EXPECT_EQ(p->vram_write_count, 1);
  EXPECT_EQ(p->oam_write_count, 0);

  p->oam[543] ^= 1;
  ASSERT_TRUE(load(p.get(), image));
  // The count for VRAM stays at 1 because VRAM already matched the image on this load, while OAM
  // now differed once.
  EXPECT_EQ(p->vram_write_count, 1);
  EXPECT_EQ(p->oam_write_count, 1);
}

TEST(PpuState, AForeignHeaderFailsTheStreamAndLoadsNothing) {
  const struct {
    const char* name;
    size_t offset;
    uint8_t value;
  } corruptions[] = {{"magic", 3, 'X'}, {"payload size", 4, 0x61}, {"PPU0 with the latch tail", 3, '0'}};
  for (const auto& c : corruptions) {
    SCOPED_TRACE(c.name);
    auto source = busy_ppu();
    std::vector<uint8_t> image = save(source.get());
    image[c.offset] = c.value;

    std::unique_ptr<Ppu> p(new Ppu{});
    ppu_reset(p.get());
    EXPECT_FALSE(load(p.get(), image));
    // Reset values that are still in place show that a refused header loads nothing, not even part
    // of the payload.
    EXPECT_EQ(p->vram[1000], 0);
    EXPECT_EQ(p->regs.bgmode, 0);

    SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
    ppu_serialize(p.get(), &dry);
    EXPECT_TRUE(dry.failed);

    // A file stream cannot look ahead: the header is read, then refused.
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(image.data(), 1, image.size(), f);
    std::rewind(f);
    SaveStream fs = save_stream_from_file(f);
    ppu_serialize(p.get(), &fs);
    // The temporary file is removed on close; the checks after this use only the stream's flag and
    // the PPU.
    std::fclose(f);
    EXPECT_TRUE(fs.failed);
    EXPECT_EQ(p->vram[1000], 0);
    EXPECT_EQ(p->regs.bgmode, 0);
  }
}

TEST(PpuState, LoadedRegistersAreMaskedToTheirWidths) {
  auto p = busy_ppu();
  std::vector<uint8_t> image = save(p.get());
  const size_t regs = 8;
  // Within the 64-byte register image, BG1HOFS sits at offset 14, the fixed colour at 46 and
  // M7HOFS at 42.
  image[regs + 14] = image[regs + 15] = 0xFF;  // BG1HOFS
  image[regs + 46] = image[regs + 47] = 0xFF;  // fixed colour
  image[regs + 42] = image[regs + 43] = 0xFF;  // M7HOFS
  ASSERT_TRUE(load(p.get(), image));
  // These are masked to 10, 15 and 13 bits respectively.
  EXPECT_EQ(p->regs.bg_hofs[0], 0x3FF);
  EXPECT_EQ(p->regs.fixed_color, 0x7FFF);
  EXPECT_EQ(p->regs.m7hofs, 0x1FFF);

  // A dry run proves the image parses and touches nothing.
  p->regs.bg_hofs[0] = 0x155;
  SaveStream dry = save_stream_dry_run(image.data(), image.size(), 0);
  ppu_serialize(p.get(), &dry);
  EXPECT_FALSE(dry.failed);
  EXPECT_EQ(p->regs.bg_hofs[0], 0x155);
}

TEST(PpuState, RenderStateRoundTripsTheOamPortAndTracker) {
  auto p = busy_ppu();
  p->oam_address = 0x81;
  p->oam_high_table = 1;
  p->oam_flip = 1;
  p->oam_latch = 0x5C;
  p->tracker_last_line = 37;
  p->tracker_last_x[127] = -12;
  p->tracker_identity[3] = 0x01ABCDEF;
  p->tracker_seen[15] = 0x80;
  p->tracker_countdown[64] = 4;

  PpuRenderState state;
  // The 0xEE fill exposes any byte that the export leaves unwritten, including padding.
  std::memset(&state, 0xEE, sizeof state);
  ppu_export_render_state(p.get(), &state);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&state);
  // In the exported struct the OAM address is at byte 0, the OAM latch at byte 3, and the
  // countdowns start at byte 792.
  EXPECT_EQ(raw[0], 0x81);
  EXPECT_EQ(raw[3], 0x5C);
  EXPECT_EQ(raw[262], 0) << "padding is zero";
  EXPECT_EQ(raw[792 + 64], 4);

  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  ppu_import_render_state(q.get(), &state);
  EXPECT_EQ(q->oam_address, 0x81);
  EXPECT_EQ(q->oam_high_table, 1);
  EXPECT_EQ(q->oam_flip, 1);
  EXPECT_EQ(q->oam_latch, 0x5C);
  EXPECT_EQ(q->tracker_last_line, 37);
  EXPECT_EQ(q->tracker_last_x[127], -12);
  EXPECT_EQ(q->tracker_identity[3], 0x01ABCDEFu);
  EXPECT_EQ(q->tracker_seen[15], 0x80);

  // A null pointer on either side does nothing, so the state imported into q stays as it was.
  ppu_export_render_state(nullptr, &state);
  ppu_export_render_state(p.get(), nullptr);
  ppu_import_render_state(q.get(), nullptr);
  EXPECT_EQ(q->oam_address, 0x81);
}

}  // namespace

}  // namespace ppu_state_test
