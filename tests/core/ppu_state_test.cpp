// The PPU's "PPU0" save-state block and its run-ahead render state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/ppu.h"

namespace {

// The block is an 8-byte header (a four-byte tag and a 32-bit little-endian payload size) followed
// by the payload, so the whole image is 8 bytes longer than the payload.
constexpr size_t kBlock = 8 + PPU_STATE_PAYLOAD;

// Fills each memory with a pattern that changes from index to index, so a byte written at the
// wrong offset shows up. For example, VRAM word 1000 holds 1000 * 7 + 3 = 7003. A few registers
// are also set to non-zero values.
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
  return p;
}

// The buffer is exactly one block long. The position check proves that serializing fills it
// exactly, with no bytes left over and no attempt to write past the end.
std::vector<uint8_t> save(Ppu* p) {
  std::vector<uint8_t> image(kBlock);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  ppu_serialize(p, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  return image;
}

// The same ppu_serialize call both saves and loads; the kind of stream decides which. Any problem
// shows up only as the stream's failed flag, which this returns inverted.
bool load(Ppu* p, const std::vector<uint8_t>& image) {
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  ppu_serialize(p, &s);
  return !s.failed;
}

// Reads a little-endian word. The top byte is widened before the 24-bit shift so the shift is done
// in unsigned arithmetic.
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(PpuState, BlockLayoutAndRoundTrip) {
  auto p = busy_ppu();
  const std::vector<uint8_t> image = save(p.get());
  // Both this check and the next assert the same tag: once read as a little-endian word, once as
  // four bytes in order.
  EXPECT_EQ(get32(image, 0), 0x30555050u);
  EXPECT_EQ(std::memcmp(image.data(), "PPU0", 4), 0);
  EXPECT_EQ(get32(image, 4), 66656u);
  // The payload holds the 64 register bytes at 8, CGRAM (512 bytes) at 72, OAM (544 bytes) at 584
  // and VRAM from 1128 to the end: 64 + 512 + 544 + 65536 = 66656. Words are stored low byte
  // first.
  EXPECT_EQ(std::memcmp(&image[8], &p->regs, 64), 0);
  EXPECT_EQ(image[72 + 2 * 5], uint8_t(5 * 129));
  // OAM byte 100 holds 500 truncated to 8 bits.
  EXPECT_EQ(image[584 + 100], uint8_t(500));
  // VRAM word 1000 holds 7003; its high byte sits at 1128 + 2001.
  EXPECT_EQ(image[1128 + 2 * 1000 + 1], uint8_t((1000 * 7 + 3) >> 8));

  std::unique_ptr<Ppu> q(new Ppu{});
  ppu_reset(q.get());
  ASSERT_TRUE(load(q.get(), image));
  EXPECT_EQ(std::memcmp(&q->regs, &p->regs, sizeof p->regs), 0);
  EXPECT_EQ(std::memcmp(q->vram, p->vram, sizeof p->vram), 0);
  EXPECT_EQ(std::memcmp(q->oam, p->oam, sizeof p->oam), 0);
  EXPECT_EQ(std::memcmp(q->cgram, p->cgram, sizeof p->cgram), 0);
}

// Each write counter rises by one for each load that changes that memory, not for each byte. A
// load whose contents already match leaves both counters alone.
TEST(PpuState, ALoadCountsOneWriteForEachMemoryItChanged) {
  auto p = busy_ppu();
  const std::vector<uint8_t> image = save(p.get());
  EXPECT_EQ(p->vram_write_count, 0) << "saving changes nothing";

  ASSERT_TRUE(load(p.get(), image));
  EXPECT_EQ(p->vram_write_count, 0);
  EXPECT_EQ(p->oam_write_count, 0);

  p->vram[77] ^= 1;
  ASSERT_TRUE(load(p.get(), image));
  EXPECT_EQ(p->vram_write_count, 1);
  EXPECT_EQ(p->oam_write_count, 0);

  // VRAM already matches the image again, so this load moves only the OAM counter.
  p->oam[543] ^= 1;
  ASSERT_TRUE(load(p.get(), image));
  EXPECT_EQ(p->vram_write_count, 1);
  EXPECT_EQ(p->oam_write_count, 1);
}

TEST(PpuState, AForeignHeaderFailsTheStreamAndLoadsNothing) {
  const struct {
    const char* name;
    size_t offset;
    uint8_t value;
  } corruptions[] = {{"magic", 3, '1'}, {"payload size", 4, 0x61}};
  for (const auto& c : corruptions) {
    SCOPED_TRACE(c.name);
    auto source = busy_ppu();
    std::vector<uint8_t> image = save(source.get());
    image[c.offset] = c.value;

    // A reset leaves these fields at zero, so any partial load before the header is refused would
    // show in the checks below.
    std::unique_ptr<Ppu> p(new Ppu{});
    ppu_reset(p.get());
    EXPECT_FALSE(load(p.get(), image));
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
    std::fclose(f);
    EXPECT_TRUE(fs.failed);
    EXPECT_EQ(p->vram[1000], 0);
    EXPECT_EQ(p->regs.bgmode, 0);
  }
}

// On load, each register is masked to its width: a horizontal BG offset keeps 10 bits (0x3FF), the
// fixed colour 15 bits (0x7FFF), and M7HOFS 13 bits (0x1FFF).
TEST(PpuState, LoadedRegistersAreMaskedToTheirWidths) {
  auto p = busy_ppu();
  std::vector<uint8_t> image = save(p.get());
  const size_t regs = 8;
  image[regs + 14] = image[regs + 15] = 0xFF;  // BG1HOFS
  image[regs + 46] = image[regs + 47] = 0xFF;  // fixed colour
  image[regs + 42] = image[regs + 43] = 0xFF;  // M7HOFS
  ASSERT_TRUE(load(p.get(), image));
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
  // Filling with 0xEE makes any byte the export leaves unwritten stand out. Byte 262 reading 0
  // shows that the padding is written too.
  std::memset(&state, 0xEE, sizeof state);
  ppu_export_render_state(p.get(), &state);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&state);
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

  // Each call passes a null pointer and must return without effect. The final check shows that a
  // null import leaves q as it was loaded.
  ppu_export_render_state(nullptr, &state);
  ppu_export_render_state(p.get(), nullptr);
  ppu_import_render_state(q.get(), nullptr);
  EXPECT_EQ(q->oam_address, 0x81);
}

}  // namespace
