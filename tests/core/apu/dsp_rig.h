// A bare S-DSP on 64 KiB of APU RAM, with helpers to program it the way a
// sound driver would. The RAM is exactly 65,536 bytes so that AddressSanitizer
// sees any access that fails to wrap.
#pragma once
#include <cstdint>
#include <cstring>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "core/apu/dsp.h"

namespace dsp_test {

// Registers used by the tests.
enum : uint8_t {
  VOLL = 0x00, VOLR = 0x01, PL = 0x02, PH = 0x03, SRCN = 0x04, ADSR1 = 0x05, ADSR2 = 0x06, GAIN = 0x07,
  ENVX = 0x08, OUTX = 0x09,
  MVOLL = 0x0C, MVOLR = 0x1C, EVOLL = 0x2C, EVOLR = 0x3C, KON = 0x4C, KOFF = 0x5C, FLG = 0x6C, ENDX = 0x7C,
  EFB = 0x0D, PMON = 0x2D, NON = 0x3D, EON = 0x4D, DIR = 0x5D, ESA = 0x6D, EDL = 0x7D, FIR = 0x0F,
};

// Sample directory at $7F00, samples from $8000 on: clear of echo buffers the
// tests put at $4000 and at $FF00 (which wraps into $0000-$06FF).
constexpr uint16_t kDirPage = 0x7F;
constexpr uint16_t kSample = 0x8000;

struct DspRig {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();

  DspRig() {
    dsp->apu_ram = ram.data();
    dsp_reset(dsp.get());
  }
  ~DspRig() {
    dsp_free_attachments(dsp.get());
    dsp_set_interpolation_mode(DSP_INTERP_GAUSSIAN);  // the mode is process-wide
  }

  void w(uint8_t reg, uint8_t value) { dsp_write_register(dsp.get(), reg, value); }
  void wv(int voice, uint8_t reg, uint8_t value) { w(uint8_t(voice << 4 | reg), value); }
  uint8_t r(uint8_t reg) const { return dsp_read_register(dsp.get(), reg); }
  void run(int frames) {
    for (int i = 0; i < frames; ++i) dsp_produce_sample(dsp.get());
  }
  DspVoice& voice(int v) { return dsp->voices[v]; }

  void poke16(uint32_t addr, uint16_t value) {
    ram[addr & 0xFFFF] = uint8_t(value);
    ram[(addr + 1) & 0xFFFF] = uint8_t(value >> 8);
  }
  // Directory entry srcn of the page kDirPage: start and loop addresses.
  void dir_entry(uint8_t srcn, uint16_t start, uint16_t loop) {
    poke16(kDirPage * 256u + srcn * 4u, start);
    poke16(kDirPage * 256u + srcn * 4u + 2, loop);
  }
  // One 9-byte BRR block: header, then eight bytes of two nibbles each.
  void brr_block(uint16_t addr, uint8_t header, const uint8_t (&data)[8]) {
    ram[addr] = header;
    std::memcpy(&ram[addr + 1], data, 8);
  }

  // Out of reset, running, not muted, echo writes off, noise still.
  void start() { w(FLG, 0x20); }
  // Writes KON for the voice and runs until the key-on has been acted on;
  // the frame that acted on it is the last one run.
  void key_on(int v) {
    w(KON, uint8_t(1 << v));
    while (dsp->voices[v].key_on) run(1);
  }
  // The frames waiting in the ring, oldest first, then consumed.
  std::vector<DspFrame> drain() {
    std::vector<DspFrame> out(dsp_ring_available(dsp.get()));
    for (uint32_t i = 0; i < out.size(); ++i) dsp_ring_peek(dsp.get(), i, &out[i].left, &out[i].right);
    dsp_ring_consume(dsp.get(), uint32_t(out.size()));
    return out;
  }

  // Voice v plays a looping block of constant 1,024 (range 11, nibbles 1) at
  // one sample per frame, with direct GAIN $7F (level 2,032), volumes 64/32
  // and main volumes 64. ENDX is cleared. Nothing is keyed on yet.
  void constant_voice(int v) {
    const uint8_t ones[8] = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
    brr_block(kSample, 0xB3, ones);  // range 11, filter 0, loop + end
    dir_entry(0, kSample, kSample);
    w(DIR, kDirPage);
    wv(v, SRCN, 0);
    wv(v, PL, 0x00);
    wv(v, PH, 0x10);
    wv(v, ADSR1, 0x00);
    wv(v, GAIN, 0x7F);
    wv(v, VOLL, 64);
    wv(v, VOLR, 32);
    w(MVOLL, 64);
    w(MVOLR, 64);
    w(ENDX, 0);
  }
  // constant_voice 0 keyed on with EON, its echo buffer at page esa (one
  // frame long unless EDL is written), FLG as given.
  void echoed_voice(uint8_t esa, uint8_t flg) {
    constant_voice(0);
    w(EON, 1);
    w(ESA, esa);
    w(FLG, flg);
    w(KON, 1);
  }
};

// A gtest parameter name from a case's description.
inline std::string case_name(const char* text) {
  std::string n = text;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

}  // namespace dsp_test
