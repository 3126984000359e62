// A whole APU for tests: the Apu record with its SPC700 and S-DSP, reset,
// plus helpers to place SPC700 code, run it and move the save blocks.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/apu/spc700.h"

namespace apu_test {

// Save-block sizes: the APU's own block, then the S-DSP's, then the SPC700's.
constexpr uint64_t kApuBlockBytes = 65576;
constexpr uint64_t kDspBlockBytes = 33664;
constexpr uint64_t kSpcBlockBytes = 15;
constexpr uint64_t kAllBlockBytes = kApuBlockBytes + kDspBlockBytes + kSpcBlockBytes;

constexpr uint16_t kCode = 0x0200;  // where tests put SPC700 code

struct ApuRig {
  std::unique_ptr<Apu> apu_rec = std::make_unique<Apu>();
  std::unique_ptr<Spc> spc_rec = std::make_unique<Spc>();
  std::unique_ptr<Dsp> dsp_rec = std::make_unique<Dsp>();
  Apu& apu = *apu_rec;
  Spc& spc = *spc_rec;
  Dsp& dsp = *dsp_rec;

  ApuRig() {
    apu.spc = &spc;
    apu.dsp = &dsp;
    spc.apu = &apu;
    dsp.apu_ram = apu.ram;
    apu_reset(&apu);
  }
  ~ApuRig() { dsp_free_attachments(&dsp); }
  ApuRig(const ApuRig&) = delete;
  ApuRig& operator=(const ApuRig&) = delete;

  void poke(uint16_t at, std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) apu.ram[at++] = b;
  }
  void poke(uint16_t at, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) apu.ram[at++] = b;
  }
  // Places code at kCode and points the SPC700 at it; the APU starts the
  // first instruction on its next cycle.
  void code(std::initializer_list<uint8_t> bytes) {
    poke(kCode, bytes);
    spc.pc = kCode;
    apu.spc_cycles_left = 0;
  }
  uint8_t step() { return spc_step(&spc); }
  // Parks the SPC700 so that only the clock, the timers and the S-DSP move.
  void park() { spc.halted = 1; }

  // The three save blocks as one byte image.
  std::vector<uint8_t> save() {
    std::vector<uint8_t> image(kAllBlockBytes + 64);
    SaveStream s = save_stream_builder(image.data(), image.size(), 0);
    apu_serialize(&apu, &s);
    image.resize(s.failed ? 0 : s.position);
    return image;
  }
  bool load(const std::vector<uint8_t>& image) {
    SaveStream s = save_stream_loader(image.data(), image.size(), 0);
    apu_serialize(&apu, &s);
    return !s.failed && s.position == image.size();
  }
};

// The state two APUs must share to have run identically: the save blocks,
// the port queue image with the clock and anchors, and the S-DSP ring.
inline std::vector<uint8_t> full_state(ApuRig& r) {
  std::vector<uint8_t> out = r.save();
  auto snap = std::make_unique<ApuPortQueueSnapshot>();
  apu_port_queue_capture(&r.apu, snap.get());
  out.insert(out.end(), snap->bytes, snap->bytes + sizeof snap->bytes);
  auto ring = std::make_unique<DspRingSnapshot>();
  dsp_ring_capture(&r.dsp, ring.get());
  const uint8_t* rb = reinterpret_cast<const uint8_t*>(ring.get());
  out.insert(out.end(), rb, rb + sizeof *ring);
  return out;
}

// SPC700 program used by the upload tests: sets up voice 0 on a looping BRR
// sample (directory at $0300, sample at $0310), keys it on, then reports $A5
// on port 1 and $5A on port 0 and spins.
inline const std::vector<uint8_t>& sound_program() {
  static const std::vector<uint8_t> p = {
      0x8F, 0x6C, 0xF2, 0x8F, 0x20, 0xF3,  // FLG = $20: unmuted, echo writes off
      0x8F, 0x5D, 0xF2, 0x8F, 0x03, 0xF3,  // DIR = $03
      0x8F, 0x00, 0xF2, 0x8F, 0x7F, 0xF3,  // V0VOLL
      0x8F, 0x01, 0xF2, 0x8F, 0x7F, 0xF3,  // V0VOLR
      0x8F, 0x02, 0xF2, 0x8F, 0x00, 0xF3,  // V0PITCHL
      0x8F, 0x03, 0xF2, 0x8F, 0x10, 0xF3,  // V0PITCHH: $1000, one sample per frame
      0x8F, 0x04, 0xF2, 0x8F, 0x00, 0xF3,  // V0SRCN 0
      0x8F, 0x05, 0xF2, 0x8F, 0x00, 0xF3,  // V0ADSR1: GAIN mode
      0x8F, 0x07, 0xF2, 0x8F, 0x7F, 0xF3,  // V0GAIN: direct, full
      0x8F, 0x0C, 0xF2, 0x8F, 0x7F, 0xF3,  // MVOLL
      0x8F, 0x1C, 0xF2, 0x8F, 0x7F, 0xF3,  // MVOLR
      0x8F, 0x4C, 0xF2, 0x8F, 0x01, 0xF3,  // KON voice 0
      0x8F, 0xA5, 0xF5,                    // port 1 = $A5
      0x8F, 0x5A, 0xF4,                    // port 0 = $5A, last: the report is complete
      0x2F, 0xFE,                          // BRA $
  };
  return p;
}
constexpr uint16_t kSoundProgramAt = 0x0200;
// Directory entry 0 (start and loop $0310) and one looping BRR block.
inline const std::vector<uint8_t>& sound_data() {
  static const std::vector<uint8_t> d = {
      0x10, 0x03, 0x10, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // $0300 directory
      0xB3, 0x77, 0x77, 0x77, 0x77, 0x99, 0x99, 0x99, 0x99,        // $0310 range 11, loop, end
  };
  return d;
}
constexpr uint16_t kSoundDataAt = 0x0300;

}  // namespace apu_test
