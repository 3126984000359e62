// Loads corrupted DSP-1 save blocks, then drives the unit through DR/SR
// with a clock: every loaded value that indexes RAM, ROM, the stack, the
// word buffer or the history, or that counts cycles, must have been brought
// into range by the load, and the command math must stay free of undefined
// behaviour whatever the loaded math state holds. The block is a real one
// (parameters set, a projection half-way) with the input's patches applied.
//
// Input: byte 0 chooses the path (bit 0: high level; bit 1: firmware
// present); bytes 1-2 (little-endian), when nonzero, cut the block to that
// many bytes; byte 3 counts the 3-byte patches that follow (block offset
// u16 modulo the block size, new byte); the rest are host steps of two
// bytes: op (0 DR write, 1 DR read, 2 SR read, 3 clock advance, 4 SR write,
// 5 reset) and value.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/chips/dsp1/dsp1.h"

namespace {

void write_word(Dsp1* d, uint64_t* t, uint16_t w) {
  for (int i = 0; i < 2; ++i) {
    *t += 4000;
    dsp1_run_to_clock(d, *t);
    dsp1_write(d, 0, uint8_t(w >> (8 * i)));
  }
}

std::vector<uint8_t> base_image() {
  std::unique_ptr<Dsp1> d(new Dsp1{});
  d->hle = 1;
  dsp1_reset(d.get());
  uint64_t t = 100;
  dsp1_run_to_clock(d.get(), t);
  dsp1_write(d.get(), 0, 0x02);
  for (uint16_t w : {0x0EE0, 0x0100, 0x0040, 0x0200, 0x0180, 0x00C0, 0x0800}) write_word(d.get(), &t, w);
  for (int i = 0; i < 8; ++i) {
    t += 4000;
    dsp1_run_to_clock(d.get(), t);
    dsp1_read(d.get(), 0);
  }
  t += 4000;
  dsp1_run_to_clock(d.get(), t);
  dsp1_write(d.get(), 0, 0x06);
  write_word(d.get(), &t, 0x0E60);
  std::vector<uint8_t> image(DSP1_STATE_BYTES);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  dsp1_serialize(d.get(), &s);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> base = base_image();
  static std::unique_ptr<Dsp1> unit = [] {
    std::unique_ptr<Dsp1> d(new Dsp1{});
    uint32_t seed = 11;  // a fixed, arbitrary program for the interpreter
    for (uint32_t& w : d->prog_rom) {
      seed = seed * 1664525u + 1013904223u;
      w = seed >> 8;
    }
    for (uint16_t& w : d->data_rom) {
      seed = seed * 1664525u + 1013904223u;
      w = uint16_t(seed >> 16);
    }
    return d;
  }();
  if (size < 4) return 0;

  Dsp1* d = unit.get();
  d->hle = data[0] & 1;
  d->has_firmware = (data[0] >> 1) & 1;
  dsp1_reset(d);

  std::vector<uint8_t> image = base;
  size_t length = size_t(data[1] | data[2] << 8);
  if (length == 0 || length > image.size()) length = image.size();
  size_t at = 4;
  for (uint32_t n = 0; n < data[3] && at + 3 <= size; ++n, at += 3)
    image[size_t(data[at] | data[at + 1] << 8) % image.size()] = data[at + 2];
  SaveStream in = save_stream_loader(image.data(), length, 0);
  dsp1_serialize(d, &in);

  uint64_t t = 1'000'000;
  dsp1_run_to_clock(d, t);
  for (; at + 2 <= size; at += 2) {
    const uint8_t value = data[at + 1];
    switch (data[at] % 6) {
      case 0: dsp1_write(d, 0, value); break;
      case 1: (void)dsp1_read(d, 0); break;
      case 2: (void)dsp1_read(d, 1); break;
      case 3:
        t += uint64_t(value) * 37;
        dsp1_run_to_clock(d, t);
        break;
      case 4: dsp1_write(d, 1, value); break;
      default: dsp1_reset(d); break;
    }
  }
  std::vector<uint8_t> out(DSP1_STATE_BYTES);
  SaveStream s = save_stream_builder(out.data(), out.size(), 0);
  dsp1_serialize(d, &s);
  return 0;
}
