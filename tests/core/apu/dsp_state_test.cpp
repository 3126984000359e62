#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/save_stream.h"
#include "tests/core/apu/dsp_rig.h"

namespace dsp_state_test {

namespace {

using namespace dsp_test;

constexpr size_t kBlock = 33664;

std::vector<uint8_t> save(Dsp* d) {
  std::vector<uint8_t> image(kBlock);
  SaveStream s = save_stream_builder(image.data(), image.size(), 0);
  dsp_serialize(d, &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  return image;
}

bool load(Dsp* d, const std::vector<uint8_t>& image) {
  SaveStream s = save_stream_loader(image.data(), image.size(), 0);
  dsp_serialize(d, &s);
  return !s.failed;
}

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// A rig with every unit busy: a looping voice, noise, pitch modulation,
// echo with feedback, some frames consumed from the ring.
void busy(DspRig& rig) {
  rig.constant_voice(0);
  rig.constant_voice(1);
  rig.wv(1, ADSR1, 0xAF);
  rig.wv(1, ADSR2, 0x34);
  rig.w(PMON, 0x02);
  rig.w(NON, 0x04);
  rig.wv(2, ADSR1, 0x00);
  rig.wv(2, GAIN, 0x30);
  rig.wv(2, VOLL, 10);
  rig.w(EON, 0x07);
  rig.w(ESA, 0x40);
  rig.w(EDL, 2);
  rig.w(EFB, 0x30);
  rig.w(EVOLL, 0x40);
  rig.w(EVOLR, 0xC0);
  for (int k = 0; k < 8; ++k) rig.w(uint8_t(k << 4 | FIR), uint8_t(k * 9 - 20));
  rig.w(FLG, 0x1C);
  rig.w(KON, 0x07);
  rig.run(1500);
  dsp_ring_consume(rig.dsp.get(), 700);
}

TEST(DspState, BlockIs33664BytesInTheDocumentedLayout) {
  DspRig rig;
  busy(rig);
  SaveStream sizer = save_stream_sizer(0);
  dsp_serialize(rig.dsp.get(), &sizer);
  EXPECT_EQ(sizer.position, kBlock);

  const std::vector<uint8_t> image = save(rig.dsp.get());
  EXPECT_EQ(std::memcmp(&image[0], rig.dsp->regs, 128), 0);
  const size_t v1 = 128 + 86;  // voice 1's record
  EXPECT_EQ(image[v1 + 76] | image[v1 + 77] << 8, rig.voice(1).env);
  EXPECT_EQ(image[v1 + 2] | image[v1 + 3] << 8, rig.voice(1).pitch_counter);
  EXPECT_EQ(image[v1 + 66], rig.voice(1).env_state);
  EXPECT_EQ(image[816] | image[817] << 8, rig.dsp->dir_base);
  EXPECT_EQ(image[836] | image[837] << 8, rig.dsp->echo_length);
  EXPECT_EQ(image[842], rig.dsp->fir_pos);
  EXPECT_EQ(get32(image, 33652), rig.dsp->ring_write);
  EXPECT_EQ(get32(image, 33656), rig.dsp->ring_read);
  for (size_t pad : {size_t(823), size_t(851), kBlock - 4, kBlock - 1, size_t(128 + 5), size_t(128 + 85)})
    EXPECT_EQ(image[pad], 0) << pad;
}

TEST(DspState, RoundTripContinuesIdentically) {
  DspRig a;
  busy(a);
  const std::vector<uint8_t> image = save(a.dsp.get());

  DspRig b;
  b.ram = a.ram;  // the APU block carries RAM; the S-DSP block does not
  b.dsp->apu_ram = b.ram.data();
  ASSERT_TRUE(load(b.dsp.get(), image));
  EXPECT_EQ(save(b.dsp.get()), image);

  a.run(2000);
  b.run(2000);
  EXPECT_EQ(save(a.dsp.get()), save(b.dsp.get()));
  EXPECT_EQ(a.ram, b.ram);
}

// Values that index memory or pick code paths come back in range from a
// corrupted block, before the next frame uses them.
TEST(DspState, CorruptedBlockIsSanitized) {
  DspRig a;
  busy(a);
  std::vector<uint8_t> image = save(a.dsp.get());
  image[842] = 0xC9;                 // fir_pos
  image[128 + 66] = 3;               // voice 0 env_state: no such phase
  image[128 + 86 * 5 + 66] = 0xFF;   // voice 5
  put16(image, 836, 0);              // echo_length
  const uint32_t read = get32(image, 33656);
  put32(image, 33652, read + 100000);  // ring_write far past a full ring

  DspRig b;
  ASSERT_TRUE(load(b.dsp.get(), image));
  EXPECT_EQ(b.dsp->fir_pos, 0xC9 & 7);
  EXPECT_EQ(b.voice(0).env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(b.voice(5).env_state, DSP_ENV_RELEASE);
  EXPECT_EQ(b.voice(1).env_state, a.voice(1).env_state);
  EXPECT_EQ(b.dsp->echo_length, 1);
  EXPECT_EQ(dsp_ring_available(b.dsp.get()), DSP_RING_FRAMES);
  b.run(3000);

  put32(image, 33652, read - 5);  // write behind read: an empty ring
  DspRig c;
  ASSERT_TRUE(load(c.dsp.get(), image));
  EXPECT_EQ(dsp_ring_available(c.dsp.get()), 0u);
}

// The envelope fields are caches of ADSR1, ADSR2 and GAIN: a block whose
// cached fields disagree with its register bytes (as one saved by a build
// that cleared them at reset) loads into what writes of those bytes give.
TEST(DspState, EnvelopeFieldsFollowTheRegisterBytesOnLoad) {
  DspRig a;
  busy(a);
  a.wv(3, GAIN, 0xC5);  // bent line up at rate 5: sets the GAIN type and period
  std::vector<uint8_t> image = save(a.dsp.get());
  for (int v = 0; v < 8; ++v) {
    const size_t at = 128 + 86 * size_t(v);
    for (size_t p = 56; p < 62; ++p) image[at + p] = 0x5A;  // attack, decay, sustain periods
    put16(image, at + 68, 0x1234);                          // sustain_level
    image[at + 70] ^= 1;                                    // gain_mode
    image[at + 72] ^= 1;                                    // direct_gain
    const bool direct = !(a.dsp->regs[v << 4 | GAIN] & 0x80);
    if (direct) put16(image, at + 74, 0x7FF);  // direct_level (kept from the load otherwise)
    else {
      put16(image, at + 62, 0);  // the GAIN period and type
      image[at + 71] = 0;
    }
  }
  DspRig b;
  b.ram = a.ram;
  b.dsp->apu_ram = b.ram.data();
  ASSERT_TRUE(load(b.dsp.get(), image));
  for (int v = 0; v < 8; ++v) {
    const DspVoice &want = a.voice(v), &got = b.voice(v);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(got.period[p], want.period[p]) << "voice " << v << " period " << p;
    EXPECT_EQ(got.sustain_level, want.sustain_level) << v;
    EXPECT_EQ(got.gain_mode, want.gain_mode) << v;
    EXPECT_EQ(got.direct_gain, want.direct_gain) << v;
    EXPECT_EQ(got.direct_level, want.direct_level) << v;
    EXPECT_EQ(got.gain_type, want.gain_type) << v;
  }
  a.run(2000);
  b.run(2000);
  EXPECT_EQ(save(b.dsp.get()), save(a.dsp.get()));
}

// A block cut short still loads what it holds, and what it held is checked.
TEST(DspState, TruncatedBlockFailsButIsSanitized) {
  DspRig a;
  busy(a);
  std::vector<uint8_t> image = save(a.dsp.get());
  image[842] = 0xFF;
  image.resize(900);
  DspRig b;
  EXPECT_FALSE(load(b.dsp.get(), image));
  EXPECT_EQ(b.dsp->fir_pos, 7);
  b.run(10);
}

// A dry run proves an image parses without touching the live record.
TEST(DspState, DryRunLeavesTheRecordAlone) {
  DspRig a;
  busy(a);
  std::vector<uint8_t> image = save(a.dsp.get());
  image[842] = 0xC9;
  DspRig b;
  busy(b);
  const std::vector<uint8_t> before = save(b.dsp.get());
  SaveStream s = save_stream_dry_run(image.data(), image.size(), 0);
  dsp_serialize(b.dsp.get(), &s);
  EXPECT_FALSE(s.failed);
  EXPECT_EQ(s.position, kBlock);
  EXPECT_EQ(save(b.dsp.get()), before);
}

}  // namespace

}  // namespace dsp_state_test
