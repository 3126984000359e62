// Interpreter throughput: cpu_step over a mixed loop of loads, stores,
// read-modify-writes, stack operations, a subroutine call, width changes and
// branches, through the byte callbacks and again with the 16-bit fast paths.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "core/cpu/cpu.h"

namespace {

constexpr uint32_t kMemSize = 1u << 24;

struct BenchBus {
  std::unique_ptr<uint8_t[]> mem = std::make_unique<uint8_t[]>(kMemSize);
};

uint8_t read8(void* ctx, uint32_t a) { return static_cast<BenchBus*>(ctx)->mem[a & (kMemSize - 1)]; }
void write8(void* ctx, uint32_t a, uint8_t v) { static_cast<BenchBus*>(ctx)->mem[a & (kMemSize - 1)] = v; }
bool read16(void* ctx, uint32_t lo, uint32_t hi, uint16_t* out) {
  const uint8_t* m = static_cast<BenchBus*>(ctx)->mem.get();
  *out = uint16_t(m[lo & (kMemSize - 1)] | m[hi & (kMemSize - 1)] << 8);
  return true;
}
bool write16(void* ctx, uint32_t lo, uint32_t hi, uint16_t v, bool) {
  uint8_t* m = static_cast<BenchBus*>(ctx)->mem.get();
  m[lo & (kMemSize - 1)] = uint8_t(v);
  m[hi & (kMemSize - 1)] = uint8_t(v >> 8);
  return true;
}

// Native mode, 16-bit A, 8-bit X and Y; starts at $00:8000.
const uint8_t kLoop[] = {
    0xA5, 0x10,        // 8000 LDA $10
    0x18,              // 8002 CLC
    0x69, 0x03, 0x00,  // 8003 ADC #$0003
    0x85, 0x12,        // 8006 STA $12
    0xBD, 0x00, 0x20,  // 8008 LDA $2000,X
    0xE6, 0x14,        // 800B INC $14
    0x48,              // 800D PHA
    0x68,              // 800E PLA
    0x20, 0x30, 0x80,  // 800F JSR $8030
    0xE2, 0x20,        // 8012 SEP #$20
    0xB7, 0x20,        // 8014 LDA [$20],Y
    0xC2, 0x20,        // 8016 REP #$20
    0x9D, 0x00, 0x30,  // 8018 STA $3000,X
    0xE8,              // 801B INX
    0x88,              // 801C DEY
    0xD0, 0xE1,        // 801D BNE $8000
    0x80, 0xDF,        // 801F BRA $8000
};
const uint8_t kSubroutine[] = {
    0xEB,  // 8030 XBA
    0x0A,  // 8031 ASL A
    0x60,  // 8032 RTS
};

void setup(BenchBus* bus, Cpu* cpu, bool fast16) {
  std::memcpy(&bus->mem[0x8000], kLoop, sizeof kLoop);
  std::memcpy(&bus->mem[0x8030], kSubroutine, sizeof kSubroutine);
  bus->mem[0x20] = 0x00;  // [$20] -> $7E:0000
  bus->mem[0x21] = 0x00;
  bus->mem[0x22] = 0x7E;
  *cpu = Cpu{};
  cpu->ctx = bus;
  cpu->read8 = read8;
  cpu->write8 = write8;
  cpu->read16 = fast16 ? read16 : nullptr;
  cpu->write16 = fast16 ? write16 : nullptr;
  bus->mem[0xFFFC] = 0x00;
  bus->mem[0xFFFD] = 0x80;
  cpu_reset(cpu);
  cpu->flag_e = 0;
  cpu->flag_m = 0;
  cpu->s = 0x1FFF;
}

void run(benchmark::State& state, bool fast16) {
  BenchBus bus;
  Cpu cpu;
  setup(&bus, &cpu, fast16);
  constexpr int kBatch = 1000;
  uint64_t cycles = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; i++) cycles += cpu_step(&cpu);
  }
  benchmark::DoNotOptimize(cycles);
  state.SetItemsProcessed(int64_t(state.iterations()) * kBatch);
  state.counters["cycles/instr"] = double(cycles) / double(state.iterations() * kBatch);
}

void BM_CpuStepByteCallbacks(benchmark::State& state) { run(state, false); }
void BM_CpuStepFast16(benchmark::State& state) { run(state, true); }

}  // namespace

BENCHMARK(BM_CpuStepByteCallbacks);
BENCHMARK(BM_CpuStepFast16);
