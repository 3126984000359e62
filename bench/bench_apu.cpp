// APU throughput.
//  - BM_SpcInstructions: SPC700 instructions per second on a driver-like
//    loop (loads, stores, ALU, 16-bit words, MUL, timer and port reads,
//    branches).
//  - BM_ApuRunFrame: apu_run over one frame's worth of APU clocks (17,088)
//    with that loop running, the timers on, and the S-DSP idle (arg 0) or
//    playing eight looped voices (arg 8). "x_realtime" is the multiple of the
//    console's own speed (17,088 clocks x 60.0988 frames a second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/apu/spc700.h"

namespace {

constexpr uint32_t kFrameClocks = 17088;
constexpr double kFramesPerSecond = 21477272.0 / 357368.0;  // NTSC master clock / master cycles per frame

const uint8_t kLoop[] = {
    0x8F, 0x03, 0xFA,  // MOV $FA,#3         timer 0 target
    0x8F, 0x05, 0xFC,  // MOV $FC,#5         timer 2 target
    0x8F, 0x05, 0xF1,  // MOV $F1,#$05       timers 0 and 2 on
    0xE8, 0x12,        // loop: MOV A,#$12
    0x8D, 0x34,        // MOV Y,#$34
    0xCF,              // MUL YA
    0xDA, 0x40,        // MOVW $40,YA
    0x3A, 0x40,        // INCW $40
    0xBA, 0x40,        // MOVW YA,$40
    0x7A, 0x42,        // ADDW YA,$42
    0xC4, 0x44,        // MOV $44,A
    0xE4, 0xFD,        // MOV A,$FD
    0x84, 0x44,        // ADC A,$44
    0xD5, 0x00, 0x10,  // MOV $1000+X,A
    0x3D,              // INC X
    0x1C,              // ASL A
    0x9F,              // XCN A
    0x68, 0x80,        // CMP A,#$80
    0xB0, 0x00,        // BCS +0
    0xE4, 0xF4,        // MOV A,$F4
    0xC4, 0xF5,        // MOV $F5,A
    0x2F, 0xDD,        // BRA loop
};

struct BenchApu {
  std::unique_ptr<Apu> apu = std::make_unique<Apu>();
  std::unique_ptr<Spc> spc = std::make_unique<Spc>();
  std::unique_ptr<Dsp> dsp = std::make_unique<Dsp>();

  explicit BenchApu(int voices) {
    apu->spc = spc.get();
    apu->dsp = dsp.get();
    apu_reset(apu.get());
    for (size_t i = 0; i < sizeof kLoop; ++i) apu->ram[0x0200 + i] = kLoop[i];
    spc->pc = 0x0200;
    apu->spc_cycles_left = 0;
    if (voices > 0) start_voices(voices);
  }
  ~BenchApu() { dsp_free_attachments(dsp.get()); }

  // Looped samples of 32 BRR blocks from $2000 on, directory at $1F00.
  void start_voices(int voices) {
    uint8_t* ram = apu->ram;
    uint32_t seed = 0x2468ACE1;
    for (int v = 0; v < voices; ++v) {
      const uint16_t start = uint16_t(0x2000 + v * 32 * 9);
      for (int b = 0; b < 32; ++b) {
        uint8_t* block = ram + start + b * 9;
        block[0] = uint8_t(0x80 | (v & 3) << 2 | (b == 31 ? 3 : 0));
        for (int k = 1; k < 9; ++k) {
          seed = seed * 1664525u + 1013904223u;
          block[k] = uint8_t(seed >> 24);
        }
      }
      ram[0x1F00 + v * 4] = uint8_t(start);
      ram[0x1F01 + v * 4] = uint8_t(start >> 8);
      ram[0x1F02 + v * 4] = uint8_t(start);
      ram[0x1F03 + v * 4] = uint8_t(start >> 8);
      const uint8_t base = uint8_t(v << 4);
      dsp_write_register(dsp.get(), base | 0x0, 0x40);            // VOLL
      dsp_write_register(dsp.get(), base | 0x1, 0x40);            // VOLR
      dsp_write_register(dsp.get(), base | 0x3, uint8_t(8 + v));  // PITCHH
      dsp_write_register(dsp.get(), base | 0x4, uint8_t(v));      // SRCN
      dsp_write_register(dsp.get(), base | 0x5, 0xFA);            // ADSR
      dsp_write_register(dsp.get(), base | 0x6, 0xAC);
    }
    dsp_write_register(dsp.get(), 0x5D, 0x1F);  // DIR
    dsp_write_register(dsp.get(), 0x0C, 0x60);  // MVOL
    dsp_write_register(dsp.get(), 0x1C, 0x60);
    dsp_write_register(dsp.get(), 0x6C, 0x20);  // FLG: running, echo writes off
    dsp_write_register(dsp.get(), 0x4C, uint8_t((1u << voices) - 1));  // KON
  }
};

void BM_SpcInstructions(benchmark::State& state) {
  BenchApu b(0);
  Spc* spc = b.spc.get();
  int64_t n = 0;
  for (auto _ : state) {
    for (int i = 0; i < 4096; ++i) benchmark::DoNotOptimize(spc_step(spc));
    n += 4096;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_SpcInstructions);

void BM_ApuRunFrame(benchmark::State& state) {
  BenchApu b(int(state.range(0)));
  Apu* apu = b.apu.get();
  int64_t frames = 0;
  for (auto _ : state) {
    apu_run(apu, kFrameClocks);
    dsp_ring_consume(b.dsp.get(), dsp_ring_available(b.dsp.get()));  // as the audio thread would
    ++frames;
  }
  benchmark::DoNotOptimize(apu->ram[0x44]);
  state.SetItemsProcessed(frames);
  state.counters["x_realtime"] = benchmark::Counter(double(frames) / kFramesPerSecond, benchmark::Counter::kIsRate);
  state.SetLabel(state.range(0) ? "eight voices" : "S-DSP idle");
}
BENCHMARK(BM_ApuRunFrame)->Arg(0)->Arg(8);

}  // namespace
