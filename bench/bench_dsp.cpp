// S-DSP throughput: stereo frames per second with all eight voices playing
// looped BRR samples through ADSR envelopes, pitch modulation and the echo
// unit (longest buffer, FIR and feedback). The console needs 32,040 frames a
// second; "x_realtime" reports the multiple of that.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/apu/dsp.h"

namespace {

constexpr double kRealtimeRate = 32040.0;  // frames per second the console makes
constexpr int kBlocksPerSample = 64;

struct BenchRig {
  std::vector<uint8_t> ram = std::vector<uint8_t>(65536);
  std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();

  void w(uint8_t reg, uint8_t v) { dsp_write_register(dsp.get(), reg, v); }

  BenchRig() {
    dsp->apu_ram = ram.data();
    dsp_reset(dsp.get());
    // Eight samples of 64 blocks from $0200 on, each with its own filter and
    // range, filled with a fixed pseudo-random pattern; the last block loops.
    uint32_t seed = 0x12345678;
    uint16_t addr = 0x0200;
    for (int s = 0; s < 8; ++s) {
      const uint16_t start = addr;
      for (int b = 0; b < kBlocksPerSample; ++b) {
        const uint8_t range = uint8_t(6 + s % 5);
        const uint8_t filter = uint8_t(s & 3);
        ram[addr++] = uint8_t(range << 4 | filter << 2 | (b == kBlocksPerSample - 1 ? 3 : 0));
        for (int k = 0; k < 8; ++k) {
          seed = seed * 1664525u + 1013904223u;
          ram[addr++] = uint8_t(seed >> 24);
        }
      }
      ram[0x0100 + s * 4] = uint8_t(start);  // directory at $0100
      ram[0x0101 + s * 4] = uint8_t(start >> 8);
      ram[0x0102 + s * 4] = uint8_t(start);
      ram[0x0103 + s * 4] = uint8_t(start >> 8);
    }
    w(0x5D, 0x01);  // DIR
    for (int v = 0; v < 8; ++v) {
      const uint8_t base = uint8_t(v << 4);
      const uint16_t pitch = uint16_t(0x0800 + v * 0x0500);
      w(base | 0x0, uint8_t(40 + v * 5));  // VOLL
      w(base | 0x1, uint8_t(70 - v * 5));  // VOLR
      w(base | 0x2, uint8_t(pitch));
      w(base | 0x3, uint8_t(pitch >> 8));
      w(base | 0x4, uint8_t(v));     // SRCN
      w(base | 0x5, 0xFA);           // ADSR: attack 10, decay 7
      w(base | 0x6, 0xA0 | 0x0C);    // sustain level 5, sustain rate 12
      w(base | 0xF, uint8_t(v == 0 ? 0x50 : v == 1 ? 0x20 : 0x08));  // FIR
    }
    w(0x0C, 0x60);  // MVOL
    w(0x1C, 0x60);
    w(0x2C, 0x30);  // EVOL
    w(0x3C, 0x30);
    w(0x0D, 0x40);  // EFB
    w(0x6D, 0x80);  // ESA $8000
    w(0x7D, 0x0F);  // EDL 15: 30 KiB, 7,680 frames
    w(0x2D, 0x20);  // PMON on voice 5
    w(0x4D, 0xFF);  // EON
    w(0x6C, 0x00);  // FLG: running, echo writes on
    w(0x4C, 0xFF);  // KON
  }
};

void BM_DspEightVoicesWithEcho(benchmark::State& state) {
  dsp_set_interpolation_mode(int(state.range(0)));
  BenchRig rig;
  Dsp* d = rig.dsp.get();
  int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) dsp_produce_sample(d);
    dsp_ring_consume(d, dsp_ring_available(d));  // as the audio thread would
    frames += 1024;
  }
  benchmark::DoNotOptimize(d->ring[0]);
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] =
      benchmark::Counter(double(frames) / kRealtimeRate, benchmark::Counter::kIsRate);
  state.SetLabel(dsp_interpolation_mode_name(int(state.range(0))));
  dsp_set_interpolation_mode(DSP_INTERP_GAUSSIAN);
}
BENCHMARK(BM_DspEightVoicesWithEcho)->Arg(DSP_INTERP_GAUSSIAN)->Arg(DSP_INTERP_CUBIC)->Arg(DSP_INTERP_SINC);

}  // namespace
