// The S-DD1 over outside input: a corrupted save block, then compressed
// streams from the ROM image decoded through the DMA and CPU paths. Every
// loaded value that sizes a transfer or indexes a buffer must have been
// brought into range, and no stream may make the decoder read or write
// outside its buffers.
//
// Input: bytes 0-1 (little-endian), when nonzero, cut the block to that many
// bytes (a failed, partial load); byte 2 counts 3-byte patches that follow
// (block offset u16 modulo the block size, new byte); the rest is ROM data
// at $C0:0000 onward, where every channel's stream starts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/sdd1/sdd1.h"

namespace {

constexpr uint32_t kRomBytes = 0x20000;

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(kRomBytes);
  Sdd1 sdd1{};
  Board() {
    sdd1.rom = rom.data();
    sdd1.rom_size = kRomBytes;
    sdd1_reset(&sdd1);
  }
};

// A block from a board with channels in every state a save can see.
std::vector<uint8_t> base_image() {
  Board b;
  Sdd1* s = &b.sdd1;
  sdd1_write_register(s, 0x4800, 0xFF);
  sdd1_write_register(s, 0x4801, 0xFF);
  sdd1_write_register(s, 0x4805, 0x81);
  for (uint32_t ch = 0; ch < 8; ++ch) sdd1_arm_channel(s, ch, 0xC00000 + ch * 0x100, 16u << ch);
  for (uint32_t ch = 0; ch < 4; ++ch) sdd1_dma_read(s, ch, 0xC0, 0x18);
  std::vector<uint8_t> image(SDD1_STATE_BYTES);
  SaveStream out = save_stream_builder(image.data(), image.size(), 0);
  sdd1_serialize(s, &out);
  sdd1_free_buffers(s);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  static Board board;
  if (size < 3) return 0;

  std::vector<uint8_t> image = base;
  size_t length = size_t(data[0] | data[1] << 8);
  if (length == 0 || length > image.size()) length = image.size();
  size_t at = 3;
  for (uint32_t i = 0; i < data[2] && at + 3 <= size; ++i, at += 3)
    image[size_t(data[at] | data[at + 1] << 8) % image.size()] = data[at + 2];
  std::memset(board.rom.data(), 0, kRomBytes);
  std::memcpy(board.rom.data(), data + at, std::min<size_t>(size - at, kRomBytes));

  Sdd1* s = &board.sdd1;
  sdd1_reset(s);
  SaveStream in = save_stream_loader(image.data(), length, 0);
  sdd1_serialize(s, &in);

  // DMA: a few bytes of every channel, then whatever is armed to its end.
  for (uint32_t ch = 0; ch < 8; ++ch)
    for (int i = 0; i < 3; ++i) (void)sdd1_dma_read(s, ch, 0xC0, 0x18);
  for (uint32_t ch = 0; ch < 8; ++ch)
    while (sdd1_channel_armed(s, ch)) (void)sdd1_dma_read(s, ch, 0xC0, 0x18);

  // CPU reads of a block sized by the input, on a channel the input picks.
  const uint32_t ch = data[0] & 7;
  sdd1_snoop_dma_register(s, uint16_t(0x4302 | ch << 4), 0x00);
  sdd1_snoop_dma_register(s, uint16_t(0x4303 | ch << 4), 0x00);
  sdd1_snoop_dma_register(s, uint16_t(0x4304 | ch << 4), 0xC0);
  sdd1_snoop_dma_register(s, uint16_t(0x4305 | ch << 4), data[1]);
  sdd1_snoop_dma_register(s, uint16_t(0x4306 | ch << 4), data[2] & 0x0F);
  sdd1_write_register(s, 0x4800, uint8_t(1u << ch));
  sdd1_write_register(s, 0x4801, uint8_t(1u << ch));
  uint8_t v;
  for (int i = 0; i < 5000 && sdd1_cpu_read(s, 0xC00000, &v); ++i) {
  }
  sdd1_free_buffers(s);
  return 0;
}
