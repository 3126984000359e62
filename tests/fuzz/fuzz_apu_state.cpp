// Loads corrupted APU save blocks (the APU's own block, then the S-DSP's and
// the SPC700's), then runs the APU with queued port writes: whatever a state
// file holds, the loaded APU must run without touching memory outside its
// records and keep its invariants. The blocks come from a running APU with
// the input's patches applied, so short inputs reach every field.
//
// Input: bytes 0-2 (little-endian), when nonzero, cut the image to that many
// bytes (a failed, partial load); then 4-byte patches: image offset (u24,
// modulo the image size) and the new byte.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/apu/spc700.h"

namespace {

// Timers, ports, the S-DSP registers and a loop that touches all of them.
const uint8_t kProgram[] = {
    0x8F, 0x03, 0xFA, 0x8F, 0x05, 0xFC, 0x8F, 0x07, 0xF1,  // targets, timers on
    0xE4, 0xFF, 0x84, 0x20, 0xC4, 0x20,                    // loop: A = $FF + $20 -> $20
    0xE4, 0xF4, 0xC4, 0xF5, 0x8F, 0x0C, 0xF2, 0xC4, 0xF3,  // port 0 -> port 1 and MVOLL
    0xE4, 0xFD, 0x5D, 0xD5, 0x00, 0x30, 0x2F, 0xE9,        // $FD -> X; $3000+X = A; BRA loop
};

struct Machine {
  std::unique_ptr<Apu> apu = std::make_unique<Apu>();
  std::unique_ptr<Spc> spc = std::make_unique<Spc>();
  std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();
  Machine() {
    apu->spc = spc.get();
    apu->dsp = dsp.get();
  }
};

std::vector<uint8_t> save_image(Machine& m) {
  SaveStream sizer = save_stream_sizer(0);
  apu_serialize(m.apu.get(), &sizer);
  std::vector<uint8_t> image(sizer.position);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  apu_serialize(m.apu.get(), &s);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> base;
  static Machine m;
  if (base.empty()) {
    apu_reset(m.apu.get());
    for (size_t i = 0; i < sizeof kProgram; ++i) m.apu->ram[0x0200 + i] = kProgram[i];
    m.spc->pc = 0x0200;
    m.apu->spc_cycles_left = 0;
    apu_run(m.apu.get(), 5000);
    base = save_image(m);
  }
  if (size < 3) return 0;

  std::vector<uint8_t> image = base;
  size_t length = size_t(data[0] | data[1] << 8 | data[2] << 16);
  if (length == 0 || length > image.size()) length = image.size();
  for (size_t i = 3; i + 4 <= size; i += 4) {
    image[size_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16) % image.size()] = data[i + 3];
  }

  apu_reset(m.apu.get());
  SaveStream s = save_stream_loader(image.data(), length, 0);
  apu_serialize(m.apu.get(), &s);

  for (uint32_t k = 0; k < 8; ++k) {
    apu_queue_port_write(m.apu.get(), uint8_t(k), uint8_t(k * 37), 100 + k * 300);
  }
  if (!apu_run_to_clock(m.apu.get(), 3000, 20000)) __builtin_trap();
  apu_run(m.apu.get(), 3000);
  const Apu& a = *m.apu;
  if (a.queue_head != a.queue_tail) __builtin_trap();  // every write was due
  if (a.ipl_enabled > 1) __builtin_trap();
  for (const ApuTimer& t : a.timers) {
    if (t.counter > 15 || t.enabled > 1) __builtin_trap();
  }
  return 0;
}
