// A test console run by the interpreter core over the console bus, saved and
// loaded through snes_serialize. The run loop is the least an owner needs:
// one instruction, its cycles on the console clock and the APU's share of
// them, NMI at the start of VBlank and the timer IRQ line.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/save_stream.h"
#include "core/apu/apu.h"
#include "core/cpu/cpu.h"
#include "core/joypad/joypad.h"
#include "core/snes.h"
#include "tests/core/snes_state_tools.h"
#include "tests/support/test_console.h"

namespace snes_state_rig {

constexpr uint32_t kMasterPerCpuCycle = 8;  // every access timed as slow ROM
constexpr double kApuPerMaster = double(APU_CLOCKS_PER_FRAME) / MASTER_CYCLES_PER_FRAME;
// Bytes of the interpreter core's registers that mirror the register record.
constexpr size_t kMirroredRegisterBytes = 23;

inline std::vector<uint8_t> read_rom(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// What an owner keeps beside the console blocks: the clock and the core's
// pending-interrupt bytes (the interpreter bridge's own record).
struct OwnerState {
  uint64_t master_cycles = 0;
  uint8_t irq_wanted = 0, nmi_wanted = 0, waiting = 0, stopped = 0;
};

struct SavedState {
  std::vector<uint8_t> image;
  OwnerState owner;
};

inline uint8_t bus_read(void* ctx, uint32_t address) { return snes_read(static_cast<Snes*>(ctx), address); }
inline void bus_write(void* ctx, uint32_t address, uint8_t value) {
  snes_write(static_cast<Snes*>(ctx), address, value);
}

inline uint64_t image_size(Snes* snes) { return snes_state_image_size(snes); }

inline std::vector<uint8_t> save_image(Snes* snes) {
  std::vector<uint8_t> image = snes_state_save_image(snes);
  EXPECT_FALSE(image.empty()) << "the save walk failed";
  return image;
}

// Loads an image of the given version; returns the stream as the walk left it.
inline SaveStream load_image(Snes* snes, const std::vector<uint8_t>& image, uint32_t version = SNES_STATE_VERSION) {
  snes_set_state_version(version);
  SaveStream in = save_stream_loader(image.data(), image.size(), 0);
  snes_serialize(snes, &in);
  snes_set_state_version(SNES_STATE_VERSION);
  return in;
}

struct Rig {
  std::unique_ptr<TestConsole> tc;
  Cpu cpu{};

  explicit Rig(std::vector<uint8_t> rom) : tc(std::make_unique<TestConsole>(std::move(rom))) {
    cpu.ctx = &tc->snes;
    cpu.read8 = bus_read;
    cpu.write8 = bus_write;
    cpu_reset(&cpu);
    sync_regs_from_cpu();
  }

  Snes& snes() { return tc->snes; }

  void sync_regs_from_cpu() { std::memcpy(&tc->regs, &cpu.a, kMirroredRegisterBytes); }
  void sync_cpu_from_regs() { std::memcpy(&cpu.a, &tc->regs, kMirroredRegisterBytes); }

  // One instruction (or interrupt entry) and the time it took.
  void step() {
    Snes& s = tc->snes;
    const uint32_t cycles = cpu_step(&cpu) * kMasterPerCpuCycle;
    const uint8_t nmi_before = s.nmi_flag;  // after the step: a $4210 read may have cleared it
    const uint64_t before = s.master_cycles;
    snes_add_cpu_cycles(&s, cycles);
    s.apu_cycles_owed += double(s.master_cycles - before) * kApuPerMaster;
    snes_run_apu_pending(&s);
    if (!nmi_before && s.nmi_flag && s.nmi_enable) cpu.nmi_wanted = 1;
    cpu.irq_wanted = s.timeup;
  }

  // Runs until the console clock reaches `target` master cycles.
  void run_to(uint64_t target) {
    while (tc->snes.master_cycles < target) step();
  }
  void run_for(uint64_t master_cycles) { run_to(tc->snes.master_cycles + master_cycles); }

  SavedState save() {
    sync_regs_from_cpu();
    SavedState st;
    st.image = save_image(&tc->snes);
    sync_cpu_from_regs();  // the save left emulation mode, as a load of it will
    st.owner = {tc->snes.master_cycles, cpu.irq_wanted, cpu.nmi_wanted, cpu.waiting, cpu.stopped};
    return st;
  }

  void load(const SavedState& st) {
    const SaveStream in = load_image(&tc->snes, st.image);
    ASSERT_FALSE(in.failed);
    ASSERT_EQ(in.position, st.image.size());
    tc->snes.master_cycles = st.owner.master_cycles;
    sync_cpu_from_regs();
    cpu.irq_wanted = st.owner.irq_wanted;
    cpu.nmi_wanted = st.owner.nmi_wanted;
    cpu.waiting = st.owner.waiting;
    cpu.stopped = st.owner.stopped;
  }
};

}  // namespace snes_state_rig
