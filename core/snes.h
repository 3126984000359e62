// Snes: the console record, its memory map, the B bus, the CPU I/O registers
// ($4016/$4017, $4200-$421F) with the multiply/divide unit, and the timing
// loop that advances the H/V position with HDMA, VBlank, auto-joypad and the
// H/V timer IRQ.
//
// One console exists per process. The game side allocates the record, its
// chip records and the work RAM and publishes them through the console
// globals below; this module never allocates or frees them.
#pragma once
#include <cstdint>

#include "core/cpu/regs.h"

struct Apu;
struct Cart;
struct Dma;
struct Ppu;
struct SaveStream;

// ---------------------------------------------------------------------------
// Timing constants. One master cycle is the console's base clock tick.
constexpr uint32_t MASTER_CYCLES_PER_LINE = 1364;   // hpos runs 0..1363
constexpr uint32_t LINES_PER_FRAME = 262;           // vpos runs 0..261
constexpr uint32_t MASTER_CYCLES_PER_FRAME = 357368;  // 262 x 1364
// HDMA takes the bus in the master cycle that begins at dot 278 of lines
// 0..224 to move a visible line's bytes, and in one early in line 0 to start
// its tables again (snes_hdma_init_position); the CPU pauses for either once
// its cycle in progress then has ended, a cycle that begins with it included
// (runtime/interp_bridge.cpp).
// The console meets a CPU cycle at its bus strobe, 2 master cycles after the
// cycle begins (a 6-cycle cycle's): a read sees the counters and flags as
// they stand there, and the DMA unit takes the bus from a CPU cycle by it.
// The CPU's clock counts from its cycles' starts, so on it the DMA unit's
// clock ticks CPU_BUS_STROBE before each multiple of 8 master cycles, and
// HDMA's points, where the CPU's first cycle whose strobe comes after them
// gives up the bus, lie CPU_BUS_STROBE before their dots.
constexpr uint32_t CPU_BUS_STROBE = 2;
// HDMA's line point: dot 278 (position 1112), less the strobe.
constexpr uint32_t HDMA_H_POSITION = 1112 - CPU_BUS_STROBE;
// DMA and HDMA run on the 8-master-cycle grid of the DMA unit's clock.
constexpr uint32_t DMA_CLOCK_CYCLES = 8;
// The first tick of the DMA unit's clock at or after CPU time `clock`.
constexpr uint64_t snes_dma_clock_tick(uint64_t clock) {
  return ((clock + CPU_BUS_STROBE + DMA_CLOCK_CYCLES - 1) & ~uint64_t(DMA_CLOCK_CYCLES - 1)) - CPU_BUS_STROBE;
}
// The frame's HDMA start comes halfway through a cycle of the DMA unit's
// clock, 4 master cycles past a tick, the first such from H = 20 of line 0
// less the strobe: at H = 18 where line 0 begins 2 past a tick (console time
// `line0_start`), at H = 22 where it begins 2 before one.
constexpr uint32_t HDMA_INIT_H_EARLIEST = 20 - CPU_BUS_STROBE;
constexpr uint32_t HDMA_INIT_H_LATEST = HDMA_INIT_H_EARLIEST + DMA_CLOCK_CYCLES - 1;
constexpr uint32_t snes_hdma_init_position(uint64_t line0_start) {
  return HDMA_INIT_H_EARLIEST + uint32_t((DMA_CLOCK_CYCLES / 2 - (line0_start + HDMA_INIT_H_EARLIEST + CPU_BUS_STROBE)) &
                                         (DMA_CLOCK_CYCLES - 1));
}
// A pause of the CPU for DMA or HDMA: from `stopped`, between two of its
// cycles, the DMA unit waits for its clock to tick and works for `busy`
// master cycles; the CPU then waits until a whole number of its next cycle
// (`cycle` master cycles) has passed since it stopped, never none. Returns
// the master cycles the CPU stands still; snes_cpu_resume gives the same
// from the DMA unit's part (`held`, its wait for the tick included).
constexpr uint64_t snes_cpu_resume(uint64_t held, uint32_t cycle) { return (held / cycle + 1) * cycle; }
constexpr uint64_t snes_dma_pause(uint64_t stopped, uint64_t busy, uint32_t cycle) {
  return snes_cpu_resume(snes_dma_clock_tick(stopped) - stopped + busy, cycle);
}
// A general DMA starts once the CPU's $420B write cycle (6 master cycles)
// has ended; the DMA unit spends 8 master cycles before the first channel,
// then 8 per channel and 8 per byte.
constexpr uint32_t DMA_START_WRITE_CYCLES = 6;
constexpr uint32_t DMA_OVERHEAD_CYCLES = 8;
// HVBJOY ($4212) bit 6, HBlank: set from dot 274 and cleared at dot 1 of the next line.
constexpr uint32_t HBLANK_BIT_SET = 1096;
constexpr uint32_t HBLANK_BIT_CLEAR = 4;
// The H-IRQ fires this many master cycles (3.5 dots) after position
// 4 x HTIME: the comparator counts 4 master cycles a dot, long dots or not
// (snes_htime_position); a match late in a line fires early in the next. A
// V-IRQ alone (H-IRQ off) fires 2.5 dots (10 master cycles) into line VTIME.
constexpr uint32_t H_IRQ_DELAY = 14;
constexpr uint32_t V_IRQ_POSITION = 10;
// The H counter's dots: 4 master cycles each, except dots 323 and 327, which
// take 6 on every line of 1,364 cycles (the short line has 340 even dots).
// So a line shows dots 0..339 and HTIME 340 or more never matches.
constexpr uint32_t LONG_DOT_FIRST = 323;
constexpr uint32_t LONG_DOT_SECOND = 327;
constexpr uint32_t DOTS_PER_LINE = 340;
// Position (master cycles into a line of `line_cycles`) where dot `dot` starts.
constexpr uint32_t snes_dot_position(uint32_t dot, uint32_t line_cycles) {
  uint32_t pos = dot * 4;
  if (line_cycles == MASTER_CYCLES_PER_LINE) pos += (dot > LONG_DOT_FIRST ? 2 : 0) + (dot > LONG_DOT_SECOND ? 2 : 0);
  return pos;
}
// Where in its line the H-IRQ of HTIME `htime` fires.
constexpr uint32_t snes_htime_position(uint32_t htime) { return 4 * htime + H_IRQ_DELAY; }
// The dot that position `hpos` of such a line lies in.
constexpr uint32_t snes_dot_at(uint32_t hpos, uint32_t line_cycles) {
  if (line_cycles != MASTER_CYCLES_PER_LINE || hpos < LONG_DOT_FIRST * 4) return hpos / 4;
  if (hpos < LONG_DOT_FIRST * 4 + 6) return LONG_DOT_FIRST;
  if (hpos < LONG_DOT_SECOND * 4 + 2) return LONG_DOT_FIRST + 1 + (hpos - (LONG_DOT_FIRST * 4 + 6)) / 4;
  if (hpos < LONG_DOT_SECOND * 4 + 8) return LONG_DOT_SECOND;
  return LONG_DOT_SECOND + 1 + (hpos - (LONG_DOT_SECOND * 4 + 8)) / 4;
}
constexpr uint32_t VBLANK_START_LINE = 225;         // VBlank is lines 225..261
constexpr uint32_t AUTO_JOYPAD_BUSY_CYCLES = 4224;  // HVBJOY bit 0 from the automatic read's start
// The automatic joypad read starts on line 225 at the first position from
// 130 (dot 32.5) on where the console clock is a multiple of 256 master
// cycles, so between 130 and 385 (as the console moves on from it); the
// registers are cleared as it starts and one bit is shifted into each every
// 256 master cycles after that.
constexpr uint32_t AUTO_JOYPAD_EARLIEST = 130;
constexpr uint32_t AUTO_JOYPAD_BIT_CYCLES = 256;
// RDNMI's flag rises half a dot (2 master cycles) into line 225, TIMEUP's at
// the IRQ position; over their first 4 master cycles a read timed there sees
// the flag set and leaves it set. A timed read of line 225 before the rise
// sees RDNMI clear and leaves the flag to rise.
constexpr uint32_t NMI_FLAG_RISE_POSITION = 2;
constexpr uint32_t FLAG_RISE_CYCLES = 4;
// DRAM refresh stops the CPU for 40 master cycles once in every line, from
// the first multiple of 8 master cycles of the console clock at or after
// this position (536 or 540, as the line's phase on that grid alternates).
constexpr uint32_t DRAM_REFRESH_H_POSITION = 536;
constexpr uint32_t DRAM_REFRESH_CYCLES = 40;
// The refresh point of the line that begins at `line_start`.
constexpr uint64_t snes_refresh_point(uint64_t line_start) {
  return (line_start + DRAM_REFRESH_H_POSITION + 7) & ~uint64_t(7);
}
// NTSC without interlace: line 240 of every frame whose field bit ($213F
// bit 7) is 1 is 4 master cycles short, so two frames take 714,732 cycles.
constexpr uint32_t SHORT_LINE = 240;
constexpr uint32_t SHORT_LINE_CYCLES = 1360;
constexpr uint32_t HVBJOY_POLL_CYCLES = 64;         // master cycles one $4212 read moves the position
constexpr uint32_t APU_CATCH_UP_MAX = 10000;        // APU cycles run per snes_run_apu_pending call at most
constexpr uint32_t SNES_WRAM_BYTES = 0x20000;       // work RAM: bank $7E then bank $7F

struct Snes {
  CpuRegs* cpu_regs;  // the console's 65816 register record
  Apu* apu;           // audio unit
  Ppu* ppu;           // picture unit; the same record as g_ppu
  Dma* dma;           // DMA and HDMA channels
  Cart* cart;         // cartridge

  uint16_t pad_word[2];       // host button words of port 1 and 2 (low 12 bits used)
  uint8_t pad_latch;          // level of the $4016 latch bit
  uint8_t pad_bit_count[2];   // serial bits read so far per port (saturate at 16)
  uint16_t pad_shift[2];      // words latched for serial reading per port
  uint8_t hidden_frame;       // run-ahead is rendering a hidden frame

  uint32_t wram_port;  // WMADD ($2181-$2183), 17 bits; masked with $1FFFF on every use
  uint8_t* wram;       // 128 KiB work RAM: bank $7E then bank $7F
  uint8_t nmi_flag;    // RDNMI: set when line 225 begins, cleared by a $4210 read and at the frame wrap
  uint64_t master_cycles;  // console clock in master cycles

  // --- saved as the 96-byte timing block, from hpos to rddiv ---
  uint16_t hpos;  // master-cycle position within the line, 0..1363
  uint16_t vpos;  // line, 0..261
  uint16_t timeup_line;    // vpos + 1 of the line whose timer IRQ last raised TIMEUP; 0 = none
  uint16_t timeup_pos;     // that IRQ's position in its line
  double apu_cycles_owed;  // APU cycles owed to the audio unit; drained by snes_run_apu_pending
  uint8_t h_irq_enable;    // NMITIMEN bit 4
  uint8_t v_irq_enable;    // NMITIMEN bit 5
  uint8_t nmi_enable;      // NMITIMEN bit 7
  uint16_t htime;          // HTIME, 9 bits: the dot (0..339) whose start the H-IRQ follows by H_IRQ_DELAY
  uint16_t vtime;          // VTIME, 9 bits
  uint8_t nmi_taken;       // set by the interpreter floor while it delivers an NMI; reads as RDNMI bit 7
  uint8_t timeup;          // TIMEUP bit 7: the timer IRQ line
  uint32_t irq_count;          // timer IRQs fired
  uint32_t irq_silent_frames;  // frames that ended with a timer IRQ enabled and none fired
  uint16_t irq_silent_vtime;   // vtime when the last such frame ended
  uint8_t irq_fired;           // a timer IRQ fired since the frame began
  uint32_t irq_late_count;     // times the IRQ position was already behind hpos when a step began
  uint32_t irq_late_key;       // (vpos << 16) + position of the last late IRQ
  uint16_t irq_late_line;      // line of the last late IRQ
  uint16_t irq_late_by;        // hpos minus the position, of the last late IRQ
  uint32_t vtime_behind_count;  // $4209 writes that put vtime behind the visible line while V-IRQ is on
  uint16_t vtime_behind_value;  // vtime of the last such write
  uint16_t vtime_behind_line;   // vpos of the last such write
  uint8_t in_vblank;            // vpos >= 225 after the last advance
  uint8_t inline_hdma_off;      // 1: the timing loop runs no HDMA (the frame replay renderer does)
  uint8_t auto_joypad_enable;   // NMITIMEN bit 0
  uint16_t auto_joypad_busy;    // master cycles of auto-joypad busy left (HVBJOY bit 0)
  uint8_t wrio_bit7;            // bit 7 of the last WRIO ($4201) write
  uint8_t wrmpya;               // multiplicand ($4202)
  uint16_t rdmpy;               // product or remainder ($4216/$4217)
  uint16_t wrdiv;               // dividend ($4204/$4205)
  uint16_t rddiv;               // quotient ($4214/$4215)
  // --- not saved ---
  uint8_t hdma_timing;   // with inline HDMA off, still walk the HDMA tables at their times (no transfers)
                         // and add their bus time to cpu_stall
  uint32_t cpu_stall;    // master cycles HDMA held the CPU since the CPU's clock last collected them
};

// ---------------------------------------------------------------------------
// Console globals. The game side's SnesInit points them at the records it
// built; the runtime and the PPU log compare against them. C linkage so the
// C-compatible game-side header (runtime/game_side.h) declares the same
// symbols.
extern "C" {
extern Snes* g_snes;          // the console
extern Ppu* g_ppu;            // its PPU (the same record as g_snes->ppu)
extern CpuRegs* g_cpu_regs;   // its register record (the same as g_snes->cpu_regs)
}

// ---------------------------------------------------------------------------
// Game-side hooks (null = absent).

// Receives a $420B DMA's time instead of the console clock advancing: the
// master cycles from the end of the $420B write cycle until the DMA unit is
// done (its wait for its clock included); the CPU's own wait for its next
// cycle is the hook's to add (snes_cpu_resume).
typedef void (*SnesDmaTimeHook)(Snes* snes, uint64_t master_cycles);
// Told of every WRAM write made through snes_write ("snes_write",
// "snes_write_mirror", "wmdata") and snes_write_bbus ("wmdata"), after the store.
typedef void (*SnesWriteWatchHook)(uint32_t wram_offset, uint8_t value, const char* tag);
extern SnesDmaTimeHook snes_dma_time_hook;
extern SnesWriteWatchHook snes_write_watch_hook;

// Timing-loop event probe for diagnostics and tests: when set it is told of
// each HDMA frame start, HDMA line, VBlank start, auto-joypad read and timer
// IRQ as the timing loop reaches it (vpos is the line the event belongs to).
// The chips themselves are called as usual; null costs one test per event.
enum SnesEvent : uint8_t {
  SNES_EVENT_HDMA_INIT = 0,    // dma_hdma_init_frame early in line 0
  SNES_EVENT_HDMA_LINE = 1,    // dma_hdma_run_line at H = 1112
  SNES_EVENT_VBLANK_START = 2, // line 225 began: nmi_flag set, PPU VBlank switch
  SNES_EVENT_AUTO_JOYPAD = 3,  // joypad_auto_read early in line 225
  SNES_EVENT_TIMER_IRQ = 4,    // H/V timer IRQ fired
};
typedef void (*SnesEventProbe)(Snes* snes, SnesEvent event, uint16_t vpos);
extern SnesEventProbe snes_event_probe;

// ---------------------------------------------------------------------------
// Memory map and buses. The A bus as the CPU and DMA see it: work RAM, the
// MSU-1's ports ($2000-$2007 of the system banks, while it is active), the
// B bus, the CPU and DMA registers and the cartridge.
uint8_t snes_read(Snes* snes, uint32_t address);  // 24-bit address
void snes_write(Snes* snes, uint32_t address, uint8_t value);
uint8_t snes_read_bbus(Snes* snes, uint8_t b_address);  // $21xx
void snes_write_bbus(Snes* snes, uint8_t b_address, uint8_t value);
uint8_t snes_read_cpu_register(Snes* snes, uint16_t address);  // $4016, $4017, $4210-$421F
void snes_write_cpu_register(Snes* snes, uint16_t address, uint8_t value);  // $4016, $4200-$420C

// ---------------------------------------------------------------------------
// Timing.

// Advances hpos/vpos by up to n master cycles with their events and returns
// the cycles actually run: fewer than n when a timer IRQ fired (hpos is then
// one past the IRQ position). Never touches master_cycles. n = 0 only
// refreshes in_vblank.
uint32_t snes_run_cycles(Snes* snes, uint32_t n);
// master_cycles += snes_run_cycles(n).
void snes_add_cpu_cycles(Snes* snes, uint32_t n);
// Advances the clock to a master-cycle time. A time behind the clock moves
// master_cycles back without running; a timer IRQ stops the catch-up at the
// IRQ position.
void snes_catch_up(Snes* snes, uint64_t target_master_cycle);
// Runs owed APU time (at most APU_CATCH_UP_MAX cycles a call; more is dropped).
void snes_run_apu_pending(Snes* snes);

// Look-ahead queries for the interpreter floor; both return 0 for a null console.
// Master cycles to run so that the next timer IRQ fires on the last of them;
// 0 when none can fire (no enable, timeup already set, HTIME > 340 with H-IRQ
// on, VTIME >= 262 with V-IRQ on).
uint32_t snes_cycles_to_irq(const Snes* snes);
// Master cycles until the given line begins (position 0); 0 for line >= 262
// and when already at its position 0.
uint32_t snes_cycles_to_line(const Snes* snes, uint32_t line);

// Master cycles of line `vpos` in the current frame: SHORT_LINE_CYCLES for
// the short line, else MASTER_CYCLES_PER_LINE.
uint32_t snes_line_cycles(const Snes* snes, uint32_t vpos);
// The line and position a read's bus strobe sees: CPU_BUS_STROBE master
// cycles on from where the console stands.
void snes_strobe_position(const Snes* snes, uint32_t* vpos, uint32_t* hpos);
// The same for a line of the frame after the current one (its field flipped).
uint32_t snes_next_frame_line_cycles(const Snes* snes, uint32_t vpos);

void snes_set_inline_hdma(Snes* snes, bool on);  // inline_hdma_off = !on
// Master cycles to run so that the console runs the next HDMA point (a
// visible line's H = 1112 or the frame's start in line 0) on the last of
// them, while hdma_timing is on and a channel is HDMA-enabled; 0 otherwise.
uint32_t snes_cycles_to_hdma(const Snes* snes);
void snes_set_irq_timing(bool on);               // timer IRQ matching on (default) or off

// ---------------------------------------------------------------------------
// Reset, state and switches.
void snes_reset(Snes* snes, bool hard);
void snes_cpu_reset(CpuRegs* regs);  // power-on register values
// Clamps the fields a loaded state may carry out of range: hpos < 1364,
// vpos < 262, a non-finite apu_cycles_owed becomes 0, wram_port to 17 bits.
// The save-state load calls it once after the console blocks are read.
void snes_sanitize_timing(Snes* snes);

// Moves the whole console through a save stream in either direction, block
// after block: CPU registers, APU (with S-DSP and SPC700), DMA, PPU,
// cartridge, the console's timing and I/O registers, work RAM, WMADD, the pad
// latch and shift state, the controller ports, RDNMI's flag and the MSU-1.
// The layout follows snes_state_version(): a load of an older state (6-10) reads the
// blocks that version had and sets the rest as that version implies. A load
// sanitizes each block it reads; a dry run touches nothing. After the walk
// (save or load) the register record's E flag is 0. master_cycles is not in
// the blocks. Every chip record except the cartridge must be attached.
void snes_serialize(Snes* snes, SaveStream* stream);
// The 24-byte register record block; a load makes the flag bytes 0 or 1 and
// clears the index registers' high bytes when X is set.
void snes_cpu_serialize(CpuRegs* regs, SaveStream* stream);

constexpr uint32_t SNES_STATE_VERSION = 11;  // the layout every save writes
uint32_t snes_state_version(void);           // the serializers' state version (SNES_STATE_VERSION unless set)
void snes_set_state_version(uint32_t version);  // 0 means SNES_STATE_VERSION

// The last value written to $420C (HDMAEN), kept for snapshots and state dumps.
uint8_t snes_last_hdmaen(void);
void snes_set_last_hdmaen(uint8_t value);

// CORVELQUIN_REG_TRACE, read once: on when set and its first character is
// neither empty nor "0".
bool snes_reg_trace_enabled(void);
