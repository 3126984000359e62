// DSP-1 test rig: a record on either path with its own master clock, and a
// tiny uPD77C25 assembler for hand-written programs.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/chips/dsp1/dsp1.h"

namespace dsp1_test {

// Source (bits 4-7) and destination (bits 0-3) fields of OP and LD words.
enum Src : uint32_t {
  S_TRB = 0, S_A, S_B, S_TR, S_DP, S_RP, S_RO, S_SGN, S_DR, S_DRNF, S_SR, S_SIM, S_SIL, S_K, S_L, S_MEM,
};
enum Dst : uint32_t {
  D_NON = 0, D_A, D_B, D_TR, D_DP, D_RP, D_DR, D_SR, D_SOL, D_SOM, D_K, D_KLR, D_KLM, D_L, D_TRB, D_MEM,
};
// ALU codes (bits 16-19) and operand selects (bits 20-21).
enum Alu : uint32_t {
  NOP = 0, OR, AND, XOR, SUB, ADD, SBB, ADC, DEC, INC, NOT, SHR1, SHL1, SHL2, SHL4, XCHG,
};
enum Psel : uint32_t { P_RAM = 0, P_IDB, P_M, P_N };
// Jump conditions used by the programs.
constexpr uint32_t JMPSO = 0x000, JMP = 0x100, CALL = 0x140, JNRQM = 0x0BC, JRQM = 0x0BE;

struct OpFields {
  uint32_t src = S_TRB, dst = D_NON, alu = NOP, psel = P_RAM, on_b = 0, dpl = 0, dph_mask = 0, rp_dec = 0;
};
constexpr uint32_t op(OpFields f) {
  return f.psel << 20 | f.alu << 16 | f.on_b << 15 | f.dpl << 13 | f.dph_mask << 9 | f.rp_dec << 8 | f.src << 4 | f.dst;
}
constexpr uint32_t move(uint32_t src, uint32_t dst) { return op({.src = src, .dst = dst}); }
constexpr uint32_t rt(OpFields f) { return 1u << 22 | op(f); }
constexpr uint32_t jp(uint32_t cond, uint32_t target) { return 2u << 22 | cond << 13 | target << 2; }
constexpr uint32_t ld(uint16_t imm, uint32_t dst) { return 3u << 22 | uint32_t(imm) << 6 | dst; }

// Master cycles that hold exactly `n` DSP cycles from a zero remainder.
constexpr uint64_t master_for(uint64_t n) {
  return (n * DSP1_MASTER_HZ + DSP1_CLOCK_HZ - 1) / DSP1_CLOCK_HZ;
}

struct Rig {
  std::unique_ptr<Dsp1> d{new Dsp1{}};
  uint64_t now = 1000;  // master time of the next access
  bool clocked = true;  // accesses advance the clock (off: a test steps the DSP itself)

  explicit Rig(bool hle, const std::vector<uint32_t>& program = {}) {
    d->hle = hle;
    for (size_t i = 0; i < program.size() && i < DSP1_PROGRAM_WORDS; ++i) d->prog_rom[i] = program[i];
    d->has_firmware = !program.empty();
    dsp1_reset(d.get());
    dsp1_run_to_clock(d.get(), now);  // anchor
  }
  // One host access a master cycle after the previous one, the way the
  // cartridge bus catches the chip up first.
  uint8_t read(uint8_t selector) {
    if (clocked) dsp1_run_to_clock(d.get(), ++now);
    return dsp1_read(d.get(), selector);
  }
  void write(uint8_t value) {
    if (clocked) dsp1_run_to_clock(d.get(), ++now);
    dsp1_write(d.get(), 0, value);
  }
  uint8_t status() { return read(1); }
  uint8_t data() { return read(0); }
  void write_word(uint16_t v) {
    write(uint8_t(v));
    write(uint8_t(v >> 8));
  }
  uint16_t read_word() {
    const uint8_t lo = data();
    return uint16_t(lo | data() << 8);
  }
  // Lets plenty of DSP time pass (more than any command needs).
  void settle() {
    now += 4000;
    dsp1_run_to_clock(d.get(), now);
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) dsp1_lle_step(d.get());
  }
  // High level: one whole command through the handshake; false when the
  // unit stopped on the way.
  bool command(uint8_t code, const std::vector<uint16_t>& in, std::vector<uint16_t>* out, uint32_t outputs) {
    write(code);
    settle();
    for (uint16_t w : in) {
      write_word(w);
      settle();
    }
    if (d->hle_state.phase == DSP1_PHASE_STOPPED) return false;
    if (out) out->clear();
    for (uint32_t i = 0; i < outputs; ++i) {
      const uint16_t w = read_word();
      if (out) out->push_back(w);
      settle();
    }
    return d->hle_state.phase != DSP1_PHASE_STOPPED;
  }
};

}  // namespace dsp1_test
