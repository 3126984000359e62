// What the console tells the layers above it. The console is a leaf: it
// includes nothing from the runtime or the host, and reaches them only
// through this record, which the runtime fills at start-up. An empty slot is
// skipped (one well-predicted branch), so a bare console runs without any:
// its APU ports then act at once and nothing is recorded.
#pragma once
#include <cstdint>

struct Snes;

struct ConsoleHooks {
  // CPU side of the APU ports ($2140-$217F). The runtime catches the APU up
  // to the guest clock under the emulation lock, reads the port latch and
  // runs the title's port hooks; without it the latch is read as it stands.
  uint8_t (*apu_port_read)(Snes* s, uint8_t b_address);
  // Timed delivery of a CPU write to the APU; without it the value reaches
  // the APU's input latch at once.
  void (*apu_port_write)(Snes* s, uint8_t b_address, uint8_t value);
  // True while the interpreter bridge runs guest code (it keeps the clock
  // itself, so a $4212 busy-wait must not advance it again).
  bool (*bridge_active)(void);
  // The guest frame counter that the PPU journal stamps its entries with.
  uint32_t (*frame_counter)(void);
  // Every VRAM word written through $2118/$2119, once per byte (the mods'
  // VRAM watch).
  void (*vram_write)(uint16_t word_address);

  // APU telemetry: which side runs the APU (1 for the CPU's catch-up, 0
  // otherwise), port traffic seen from the SPC700 and from the CPU, S-DSP
  // register writes, output samples and what the audio device takes.
  void (*apu_context)(int context);
  void (*spc_port_read)(uint8_t port, uint8_t value);
  void (*spc_port_write)(uint8_t port, uint8_t value);
  void (*cpu_port_write)(uint8_t port, uint8_t value);
  void (*dsp_register)(uint8_t reg, uint8_t value);
  void (*dsp_block)(int16_t left, int16_t right, bool dropped, uint32_t ring_fill);
  void (*dsp_consume)(uint64_t read_pos_before, uint32_t frames, uint32_t fill_after);

  // Coverage capture: the cost of one coprocessor instruction (processor 1:
  // the SA-1) at PB:PC before the step, with M << 1 | X and E as they were
  // then. Filled only while capture is on.
  void (*coproc_cost)(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
};

// The one record, zeroed until the runtime fills it.
extern ConsoleHooks g_console_hooks;
