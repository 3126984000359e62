// DSP-1: clock, host protocol (high and low level), uPD77C25 interpreter,
// reset, save block and diagnostics.
#include "core/chips/dsp1/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/save_stream.h"

namespace {

constexpr uint32_t kTimingTraceLineCap = 4096;  // "[dsp1-timing]" / "[dsp1-compute]" lines per process
constexpr uint32_t kMaxBusy = 1024;             // above every command latency plus a raster line
constexpr uint32_t kPollAdvance = 6;            // DSP cycles one poll at an unchanged master time is worth
constexpr uint32_t kRasterLineCycles = 121;     // $0A: from the last byte of a line to the next line's RQM
constexpr uint32_t kByteCycles = 2;             // after a word's high byte or a command byte
constexpr uint32_t kDoneCycles = 3;             // after a command's last output byte

bool g_budget_reported = false;  // the step-budget line prints once per process
uint32_t g_timing_lines = 0;

inline uint8_t& bit(Dsp1* d, Dsp1SrBit b) { return d->sr_bits[b]; }
inline uint8_t bit(const Dsp1* d, Dsp1SrBit b) { return d->sr_bits[b]; }

// ---------------------------------------------------------------------------
// Clock.

// DSP cycles in `gap` master cycles plus the carried remainder. The gap is
// split by the master rate first, so no product can overflow 64 bits.
uint64_t dsp_cycles_in(Dsp1* d, uint64_t gap) {
  const uint64_t whole = gap / DSP1_MASTER_HZ;
  const uint64_t x = (gap % DSP1_MASTER_HZ) * DSP1_CLOCK_HZ + d->clock_rem;  // < 2^48
  d->clock_rem = uint32_t(x % DSP1_MASTER_HZ);
  return whole * DSP1_CLOCK_HZ + x / DSP1_MASTER_HZ;
}

// ---------------------------------------------------------------------------
// Diagnostics.

bool dsp1_timing_trace_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("CORVELQUIN_DSP1_TIMING_TRACE");
    return v && v[0] == '1';
  }();
  return on;
}

// A DR byte in 8-bit mode or a whole 16-bit word moved between host and DSP.
void dsp1_timing_mark_stage(Dsp1* d, bool input_word) {
  if (!dsp1_timing_trace_enabled()) return;
  d->trace_stage++;
  d->trace_stamp = d->dsp_cycles;
  if (input_word && d->trace_input_count < 7) d->trace_inputs[d->trace_input_count++] = d->dr;
}

// An instruction raised RQM: how long the DSP took since the last stage.
void dsp1_timing_report(const Dsp1* d) {
  if (!dsp1_timing_trace_enabled() || g_timing_lines >= kTimingTraceLineCap) return;
  g_timing_lines++;
  const unsigned long long cycles = (unsigned long long)(d->dsp_cycles - d->trace_stamp);
  std::fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", unsigned(d->trace_cmd),
               unsigned(d->trace_stage), cycles);
  uint8_t inputs = 0;
  if (!dsp1_command_word_counts(d->trace_cmd, &inputs, nullptr) || d->trace_stage != inputs + 1u) return;
  std::fprintf(stderr, "[dsp1-compute] command=%02x input=", unsigned(d->trace_cmd));
  for (uint32_t i = 0; i < d->trace_input_count; ++i)
    std::fprintf(stderr, "%s%04x", i ? " " : "", unsigned(d->trace_inputs[i]));
  std::fprintf(stderr, " dsp_cycles=%llu\n", cycles);
}

// Records a host DR access (with the state it found) in the history ring.
void dsp1_trace_access(Dsp1* d, uint8_t value, bool write) {
  const Dsp1HleState& h = d->hle_state;
  Dsp1Access& a = d->history[d->history_count % DSP1_HISTORY];
  a.master_time = d->last_master;
  a.value = value;
  a.write = write;
  a.status = uint8_t(dsp1_pack_status(d) >> 8);
  a.phase = h.phase;
  a.command = h.command;
  a.input_index = h.input_index;
  a.output_index = h.output_index;
  d->history_count++;
}

// ---------------------------------------------------------------------------
// High-level path.

// Waiting for a command byte in 8-bit mode.
void hle_idle(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  h.phase = DSP1_PHASE_COMMAND;
  h.input_count = h.output_count = 0;
  h.input_index = h.output_index = 0;
  h.host_wrote = 0;
  bit(d, DSP1_SR_DRC) = 1;
  bit(d, DSP1_SR_DRS) = 0;
  bit(d, DSP1_SR_RQM) = 1;
}

// DSP time passes: a pending busy count runs down and RQM rises at its end
// (never on a stopped unit).
void hle_spend(Dsp1* d, uint64_t cycles) {
  Dsp1HleState& h = d->hle_state;
  if (h.busy == 0 || cycles == 0) return;
  if (cycles < h.busy) {
    h.busy -= uint32_t(cycles);
    return;
  }
  h.busy = 0;
  if (h.phase != DSP1_PHASE_STOPPED) bit(d, DSP1_SR_RQM) = 1;
}

// Translated code may poll SR or DR without the master clock moving; each
// access at the same master time as the one before counts as a few DSP
// cycles, so such a loop still sees RQM rise.
void dsp1_hle_poll_advance(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  if (h.access_seen && h.last_access == d->last_master) hle_spend(d, kPollAdvance);
  h.last_access = d->last_master;
  h.access_seen = 1;
}

void dsp1_hle_stop(Dsp1* d, uint8_t command) {
  Dsp1HleState& h = d->hle_state;
  h.phase = DSP1_PHASE_STOPPED;
  h.stop_command = command;
  h.busy = 0;
  bit(d, DSP1_SR_DRC) = 1;
  bit(d, DSP1_SR_DRS) = 0;
  bit(d, DSP1_SR_RQM) = 0;
  const uint64_t shown = d->history_count < DSP1_HISTORY ? d->history_count : DSP1_HISTORY;
  for (uint64_t i = d->history_count - shown; i < d->history_count; ++i) {
    const Dsp1Access& a = d->history[i % DSP1_HISTORY];
    std::fprintf(stderr,
                 "[dsp1-host] master=%llu %c=%02x sr=%02x phase=%u command=%02x input_byte=%u output_byte=%u\n",
                 (unsigned long long)a.master_time, a.write ? 'W' : 'R', unsigned(a.value), unsigned(a.status),
                 unsigned(a.phase), unsigned(a.command), unsigned(a.input_index), unsigned(a.output_index));
  }
  std::fprintf(stderr,
               "[dsp1] HLE stopped on unsupported or invalid command %02x; rebuild with CORVELQUIN_DSP1_IMPL=LLE and "
               "provide firmware\n",
               unsigned(command));
}

// DSP cycles from a command's last input byte to RQM. The projection
// commands' times depend on the parameters of the last $02 and on the point.
uint32_t dsp1_hle_command_latency(const Dsp1* d) {
  const Dsp1HleState& h = d->hle_state;
  const uint16_t* in = h.words;
  switch (h.command) {
    case 0x00:
    case 0x20:
    case 0x04:
    case 0x0C:
      return 4;
    case 0x08:
    case 0x18:
      return 6;
    case 0x0A:
      return 130;
    case 0x10:
      return 40;
    case 0x28:
      return 65;
    case 0x80:
      return 2;
    case 0x02:
      if (in[0] == 0x0880) return 529;
      if (in[0] == 0x0800) return 483;
      if (in[0] == 0x0EE0) return in[5] == 0x8000 ? 505 : in[5] == 0x00C0 ? 517 : 521;
      return 503;
    case 0x06: {
      const uint16_t p0 = h.params[0], p5 = h.params[5], x = in[0], y = in[1];
      if (p0 == 0x0800) return y < 0x0B10 ? 336 : 334;
      if (p0 != 0x0EE0) return 338;
      if (x <= 0x0430) return p5 == 0x00C0 ? 327 : p5 == 0x8000 ? 339 : 334;
      if (x == 0x0E60) {
        if (p5 == 0x00C0) return (y & 0x80) ? 351 : 353;
        return p5 == 0x8000 ? 353 : 356;
      }
      if (x == 0x0EE0) {
        if (p5 == 0x00C0) return (y == 0x0BD0 || y == 0x0B10) ? 346 : y == 0x0A50 ? 342 : 344;
        return p5 == 0x8000 ? 321 : y == 0x0BD0 ? 298 : 338;
      }
      return 338;
    }
    default:
      return kByteCycles;
  }
}

// Computes the command's outputs from the input words; a failure stops the unit.
void dsp1_hle_run_command(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  if (h.command == 0x02) std::memcpy(h.params, h.words, sizeof h.params);
  uint16_t out[DSP1_MAX_OUTPUTS] = {};
  uint32_t produced = 0;
  if (!dsp1_hle_execute(h.math, h.command, h.words, h.input_count, out, DSP1_MAX_OUTPUTS, &produced)) {
    dsp1_hle_stop(d, h.command);
    return;
  }
  std::memcpy(h.words + DSP1_HLE_OUTPUT_WORD, out, sizeof out);
  bit(d, DSP1_SR_RQM) = 1;
  bit(d, DSP1_SR_DRS) = 0;
  h.input_index = h.output_index = 0;
  if (h.output_count) {
    h.phase = DSP1_PHASE_OUTPUT;
    bit(d, DSP1_SR_DRC) = 0;
  } else {
    h.phase = DSP1_PHASE_COMMAND;
    bit(d, DSP1_SR_DRC) = 1;
  }
}

// The last output byte went out. True when a raster command ($0A) goes on
// to its next line: it does unless the host wrote DR during the output.
bool dsp1_hle_output_done(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  if (h.command == 0x0A && !h.host_wrote) {
    h.words[0] = uint16_t(h.words[0] + 1);
    dsp1_hle_run_command(d);
    return h.phase == DSP1_PHASE_OUTPUT;
  }
  hle_idle(d);
  return false;
}

void dsp1_hle_command_byte(Dsp1* d, uint8_t command) {
  Dsp1HleState& h = d->hle_state;
  uint8_t inputs = 0, outputs = 0;
  if (!dsp1_command_word_counts(command, &inputs, &outputs)) {
    dsp1_hle_stop(d, command);
    return;
  }
  h.command = command;
  h.input_count = inputs;
  h.output_count = outputs;
  std::memset(h.words, 0, sizeof h.words);
  h.input_index = h.output_index = 0;
  h.host_wrote = 0;
  if (inputs) {
    h.phase = DSP1_PHASE_INPUT;
    bit(d, DSP1_SR_DRC) = 0;
    bit(d, DSP1_SR_DRS) = 0;
  } else {
    dsp1_hle_run_command(d);
    if (h.phase == DSP1_PHASE_STOPPED) return;
  }
  bit(d, DSP1_SR_RQM) = 0;
  h.busy = kByteCycles;
}

// One output byte moved (read, or overwritten by a host write); DRS tells
// whether the word's high byte is still due.
void hle_next_output_byte(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  h.output_index++;
  const bool word_done = !(h.output_index & 1);
  bit(d, DSP1_SR_DRS) = !word_done;
  if (h.output_index >= 2u * h.output_count) {
    const bool next_line = dsp1_hle_output_done(d);
    if (h.phase == DSP1_PHASE_STOPPED) return;
    bit(d, DSP1_SR_RQM) = 0;
    h.busy = next_line ? kRasterLineCycles : kDoneCycles;
  } else if (word_done) {
    bit(d, DSP1_SR_RQM) = 0;
    h.busy = kByteCycles;
  }
}

uint8_t hle_read_data(Dsp1* d) {
  Dsp1HleState& h = d->hle_state;
  dsp1_hle_poll_advance(d);
  const bool giving = h.phase == DSP1_PHASE_OUTPUT && bit(d, DSP1_SR_RQM);
  uint8_t value = 0;
  if (giving) {
    const uint16_t word = h.words[DSP1_HLE_OUTPUT_WORD + h.output_index / 2];
    value = uint8_t((h.output_index & 1) ? word >> 8 : word);
  }
  dsp1_trace_access(d, value, false);
  if (giving) hle_next_output_byte(d);
  return value;
}

void hle_write_data(Dsp1* d, uint8_t value) {
  Dsp1HleState& h = d->hle_state;
  dsp1_hle_poll_advance(d);
  dsp1_trace_access(d, value, true);
  switch (h.phase) {
    case DSP1_PHASE_COMMAND:
      dsp1_hle_command_byte(d, value);
      break;
    case DSP1_PHASE_INPUT: {
      uint16_t& word = h.words[h.input_index / 2];
      word = (h.input_index & 1) ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
      h.input_index++;
      bit(d, DSP1_SR_DRS) = h.input_index & 1;
      if (h.input_index >= 2u * h.input_count) {
        dsp1_hle_run_command(d);
        if (h.phase == DSP1_PHASE_STOPPED) break;
        h.busy = dsp1_hle_command_latency(d);
        bit(d, DSP1_SR_RQM) = 0;
      } else if (!(h.input_index & 1)) {
        bit(d, DSP1_SR_RQM) = 0;
        h.busy = kByteCycles;
      }
      break;
    }
    case DSP1_PHASE_OUTPUT:
      h.host_wrote = 1;
      hle_next_output_byte(d);
      break;
    default:  // stopped: no longer answers
      break;
  }
}

// ---------------------------------------------------------------------------
// Low-level path: host side of DR.

uint8_t lle_read_data(Dsp1* d) {
  if (bit(d, DSP1_SR_DRC)) {
    bit(d, DSP1_SR_RQM) = 0;
    dsp1_timing_mark_stage(d, false);
    return uint8_t(d->dr);
  }
  if (bit(d, DSP1_SR_DRS)) {
    bit(d, DSP1_SR_RQM) = 0;
    bit(d, DSP1_SR_DRS) = 0;
    dsp1_timing_mark_stage(d, false);
    return uint8_t(d->dr >> 8);
  }
  bit(d, DSP1_SR_DRS) = 1;
  return uint8_t(d->dr);
}

void lle_write_data(Dsp1* d, uint8_t value) {
  if (bit(d, DSP1_SR_DRC)) {
    if (dsp1_timing_trace_enabled() && bit(d, DSP1_SR_RQM)) {
      d->trace_cmd = value;  // a new command record
      d->trace_stage = 0;
      d->trace_input_count = 0;
    }
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    bit(d, DSP1_SR_RQM) = 0;
    dsp1_timing_mark_stage(d, false);
  } else if (!bit(d, DSP1_SR_DRS)) {
    d->dr = uint16_t((d->dr & 0xFF00) | value);
    bit(d, DSP1_SR_DRS) = 1;
  } else {
    d->dr = uint16_t((d->dr & 0x00FF) | value << 8);
    bit(d, DSP1_SR_DRS) = 0;
    bit(d, DSP1_SR_RQM) = 0;
    dsp1_timing_mark_stage(d, true);
  }
}

// ---------------------------------------------------------------------------
// Low-level path: the uPD77C25.

void write_status(Dsp1* d, uint16_t v) {  // RQM and DRS are not writable
  bit(d, DSP1_SR_P0) = v & 1;
  bit(d, DSP1_SR_P1) = (v >> 1) & 1;
  bit(d, DSP1_SR_EI) = (v >> 7) & 1;
  bit(d, DSP1_SR_SIC) = (v >> 8) & 1;
  bit(d, DSP1_SR_SOC) = (v >> 9) & 1;
  bit(d, DSP1_SR_DRC) = (v >> 10) & 1;
  bit(d, DSP1_SR_DMA) = (v >> 11) & 1;
  bit(d, DSP1_SR_USF0) = (v >> 13) & 1;
  bit(d, DSP1_SR_USF1) = (v >> 14) & 1;
}

// The internal data bus value of source field `src`.
uint16_t lle_source(Dsp1* d, uint32_t src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->acc_a;
    case 2: return d->acc_b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    case 7: return d->flags_a[DSP1_FLAG_S1] ? 0x7FFF : 0x8000;  // SGN
    case 8:
      bit(d, DSP1_SR_RQM) = 1;  // the DSP took DR: the host may move the next value
      return d->dr;
    case 9: return d->dr;  // DR without the handshake
    case 10: return dsp1_pack_status(d);
    case 11:
    case 12: return d->si;
    case 13: return uint16_t(d->k);
    case 14: return uint16_t(d->l);
    default: return d->data_ram[d->dp & 0xFF];
  }
}

void dsp1_lle_load(Dsp1* d, uint32_t dst, uint16_t v) {
  switch (dst) {
    case 0: break;
    case 1: d->acc_a = v; break;
    case 2: d->acc_b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6:
      d->dr = v;
      bit(d, DSP1_SR_RQM) = 1;
      break;
    case 7: write_status(d, v); break;
    case 8:
    case 9: d->so = v; break;
    case 10: d->k = int16_t(v); break;
    case 11:
      d->k = int16_t(v);
      d->l = int16_t(d->data_rom[d->rp & 0x3FF]);
      break;
    case 12:
      d->l = int16_t(v);
      d->k = int16_t(d->data_ram[(d->dp & 0xBF) | 0x40]);
      break;
    case 13: d->l = int16_t(v); break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp & 0xFF] = v; break;
  }
}

// ALU field of an OP/RT word on accumulator A or B (bit 15) with operand P
// (bits 20-21: RAM[DP], the bus, M, N).
void dsp1_lle_alu(Dsp1* d, uint32_t w, uint16_t bus) {
  const uint32_t code = (w >> 16) & 15;
  if (!code) return;
  uint32_t p;
  switch ((w >> 20) & 3) {
    case 0: p = d->data_ram[d->dp & 0xFF]; break;
    case 1: p = bus; break;
    case 2: p = uint16_t(d->m); break;
    default: p = uint16_t(d->n); break;
  }
  const bool on_b = (w >> 15) & 1;
  uint16_t& acc = on_b ? d->acc_b : d->acc_a;
  uint8_t* f = on_b ? d->flags_b : d->flags_a;
  const uint32_t carry_in = (on_b ? d->flags_a : d->flags_b)[DSP1_FLAG_C];  // the other accumulator's carry
  const uint32_t a = acc;
  uint32_t r = 0, carry = 0;
  int32_t wide = 0;  // the signed result, for the overflow of codes 4-9
  const bool arithmetic = code >= 4 && code <= 9;
  switch (code) {
    case 1: r = a | p; break;
    case 2: r = a & p; break;
    case 3: r = a ^ p; break;
    case 4:  // SUB
    case 6:  // SBB
    case 8: {  // DEC
      const uint32_t sub = code == 8 ? 1 : p, borrow = code == 6 ? carry_in : 0;
      r = a - sub - borrow;
      carry = a < sub + borrow;
      wide = int32_t(int16_t(a)) - int16_t(sub) - int32_t(borrow);
      break;
    }
    case 5:  // ADD
    case 7:  // ADC
    case 9: {  // INC
      const uint32_t add = code == 9 ? 1 : p, c = code == 7 ? carry_in : 0;
      r = a + add + c;
      carry = r > 0xFFFF;
      wide = int32_t(int16_t(a)) + int16_t(add) + int32_t(c);
      break;
    }
    case 10: r = ~a; break;
    case 11:  // SHR1, arithmetic
      r = (a >> 1) | (a & 0x8000);
      carry = a & 1;
      break;
    case 12:  // SHL1
      r = (a << 1) | carry_in;
      carry = a >> 15;
      break;
    case 13: r = (a << 2) | 3; break;
    case 14: r = (a << 4) | 15; break;
    default: r = (a << 8) | (a >> 8); break;  // XCHG
  }
  r &= 0xFFFF;
  f[DSP1_FLAG_Z] = r == 0;
  f[DSP1_FLAG_S0] = r >> 15;
  const uint8_t ov1_before = f[DSP1_FLAG_OV1];
  if (!ov1_before) f[DSP1_FLAG_S1] = f[DSP1_FLAG_S0];
  if (arithmetic) {
    const uint8_t ov0 = wide < -0x8000 || wide > 0x7FFF;
    f[DSP1_FLAG_OV0] = ov0;
    f[DSP1_FLAG_OV1] = ov0 && ov1_before ? f[DSP1_FLAG_S0] == f[DSP1_FLAG_S1] : (ov1_before | ov0);
  } else {
    f[DSP1_FLAG_OV0] = 0;
    f[DSP1_FLAG_OV1] = 0;
  }
  f[DSP1_FLAG_C] = uint8_t(carry);
  acc = uint16_t(r);
}

// Condition codes of JP words: $080-$0AF test one flag, two codes per flag
// (even: jump when clear, next even: when set) in this order.
constexpr struct {
  uint8_t flag, on_b;
} kJumpFlags[12] = {
    {DSP1_FLAG_C, 0},   {DSP1_FLAG_C, 1},   {DSP1_FLAG_Z, 0},   {DSP1_FLAG_Z, 1},
    {DSP1_FLAG_OV0, 0}, {DSP1_FLAG_OV0, 1}, {DSP1_FLAG_OV1, 0}, {DSP1_FLAG_OV1, 1},
    {DSP1_FLAG_S0, 0},  {DSP1_FLAG_S0, 1},  {DSP1_FLAG_S1, 0},  {DSP1_FLAG_S1, 1},
};

void dsp1_lle_jump(Dsp1* d, uint32_t w) {
  const uint32_t cond = (w >> 13) & 0x1FF;
  const uint16_t target = (w >> 2) & 0x7FF;
  const uint32_t low = d->dp & 15;
  bool take = false;
  switch (cond) {
    case 0x000:
      d->pc = d->so & 0x7FF;
      return;
    case 0x100:
    case 0x101:
      take = true;
      break;
    case 0x140:
    case 0x141:
      d->stack[d->sp & 15] = d->pc;
      d->sp = (d->sp + 1) & 15;
      take = true;
      break;
    case 0x0B0: take = low == 0; break;
    case 0x0B1: take = low != 0; break;
    case 0x0B2: take = low == 15; break;
    case 0x0B3: take = low != 15; break;
    case 0x0B4: take = !d->si_ack; break;
    case 0x0B6: take = d->si_ack; break;
    case 0x0B8: take = !d->so_ack; break;
    case 0x0BA: take = d->so_ack; break;
    case 0x0BC: take = !bit(d, DSP1_SR_RQM); break;
    case 0x0BE: take = bit(d, DSP1_SR_RQM); break;
    default:
      if (cond >= 0x080 && cond < 0x0B0 && !(cond & 1)) {
        const auto& j = kJumpFlags[(cond - 0x080) >> 2];
        const uint8_t value = (j.on_b ? d->flags_b : d->flags_a)[j.flag];
        take = value == ((cond >> 1) & 1);
      }
      break;
  }
  if (take) d->pc = target;
}

void lle_op(Dsp1* d, uint32_t w) {
  const uint32_t dst = w & 15;
  const uint16_t bus = lle_source(d, (w >> 4) & 15);
  dsp1_lle_alu(d, w, bus);
  dsp1_lle_load(d, dst, bus);
  if (dst != 4) {
    uint32_t low = d->dp & 15;
    switch ((w >> 13) & 3) {
      case 1: low = (low + 1) & 15; break;
      case 2: low = (low - 1) & 15; break;
      case 3: low = 0; break;
      default: break;
    }
    d->dp = uint16_t((((d->dp & 0xF0) ^ (((w >> 9) & 15) << 4)) | low) & 0xFF);
  }
  if (dst != 5 && (w & 0x100)) d->rp = (d->rp - 1) & 0x3FF;
}

// Sanitizes a loaded record: every field that indexes memory or selects a
// protocol step is brought into range, flags to 0/1.
void dsp1_sanitize(Dsp1* d) {
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 15;
  for (uint16_t& s : d->stack) s &= 0x7FF;
  for (uint8_t& b : d->sr_bits) b = b != 0;
  for (uint8_t& b : d->flags_a) b = b != 0;
  for (uint8_t& b : d->flags_b) b = b != 0;
  d->si_ack = d->si_ack != 0;
  d->so_ack = d->so_ack != 0;
  if (d->owed < 0) d->owed = 0;
  if (d->owed > int64_t(DSP1_STEP_BUDGET)) d->owed = DSP1_STEP_BUDGET;
  d->clock_rem %= DSP1_MASTER_HZ;
  d->last_master = DSP1_UNANCHORED;
  d->running = 0;

  Dsp1HleState& h = d->hle_state;
  uint8_t inputs = 0, outputs = 0;
  const bool known = dsp1_command_word_counts(h.command, &inputs, &outputs);
  bool consistent = h.phase <= DSP1_PHASE_STOPPED;
  if (h.phase == DSP1_PHASE_INPUT || h.phase == DSP1_PHASE_OUTPUT)
    consistent = known && h.input_count == inputs && h.output_count == outputs &&
                 (h.phase == DSP1_PHASE_INPUT ? h.input_index < 2u * inputs : h.output_index < 2u * outputs);
  if (!consistent) hle_idle(d);
  if (h.phase == DSP1_PHASE_COMMAND) h.input_count = h.output_count = h.input_index = h.output_index = 0;
  if (h.busy > kMaxBusy) h.busy = kMaxBusy;
  h.host_wrote = h.host_wrote != 0;
  h.access_seen = h.access_seen != 0;
  std::memset(h.spare0, 0, sizeof h.spare0);
  std::memset(h.spare1, 0, sizeof h.spare1);
}

}  // namespace

uint16_t dsp1_pack_status(const Dsp1* d) {
  if (!d) return 0;
  const bool eight_bit = bit(d, DSP1_SR_DRC);
  return uint16_t(bit(d, DSP1_SR_RQM) << 15 | bit(d, DSP1_SR_USF1) << 14 | bit(d, DSP1_SR_USF0) << 13 |
                  (eight_bit ? 0 : bit(d, DSP1_SR_DRS)) << 12 | bit(d, DSP1_SR_DMA) << 11 | eight_bit << 10 |
                  bit(d, DSP1_SR_SOC) << 9 | bit(d, DSP1_SR_SIC) << 8 | bit(d, DSP1_SR_EI) << 7 |
                  bit(d, DSP1_SR_P1) << 1 | bit(d, DSP1_SR_P0));
}

void dsp1_lle_step(Dsp1* d) {
  if (!d) return;
  const uint32_t w = d->prog_rom[d->pc & 0x7FF] & 0xFFFFFF;
  d->pc = (d->pc + 1) & 0x7FF;
  const uint8_t rqm_before = bit(d, DSP1_SR_RQM);
  switch (w >> 22) {
    case 0:  // OP
      lle_op(d, w);
      break;
    case 1:  // RT: OP, then return
      lle_op(d, w);
      d->sp = (d->sp - 1) & 15;
      d->pc = d->stack[d->sp] & 0x7FF;
      break;
    case 2:  // JP
      dsp1_lle_jump(d, w);
      break;
    default:  // LD
      dsp1_lle_load(d, w & 15, uint16_t(w >> 6));
      break;
  }
  const int32_t product = int32_t(d->k) * d->l;  // |product| <= 2^30
  d->m = int16_t(product >> 15);
  d->n = int16_t(uint16_t(uint32_t(product) << 1));
  d->dsp_cycles++;
  if (!rqm_before && bit(d, DSP1_SR_RQM)) dsp1_timing_report(d);
}

void dsp1_run_to_clock(Dsp1* d, uint64_t master_time) {
  if (!d || d->running) return;
  if (master_time <= d->last_master) {
    d->last_master = master_time;  // back in time, or the first catch-up after a reset or load
    return;
  }
  const uint64_t cycles = dsp_cycles_in(d, master_time - d->last_master);
  d->last_master = master_time;
  if (d->hle) {
    hle_spend(d, cycles);
    return;
  }
  // Anything beyond the budget is dropped below, so a cap keeps owed far from overflow.
  constexpr uint64_t kOwedCap = uint64_t(1) << 40;
  d->owed += int64_t(cycles < kOwedCap ? cycles : kOwedCap);
  if (d->owed < 1) return;
  if (!d->has_firmware) {
    if (!d->firmware_warned) {
      d->firmware_warned = 1;
      std::fprintf(stderr,
                   "[dsp1] firmware missing; DSP-1 will not execute. Set CORVELQUIN_DSP1_ROM or place "
                   "dsp1b.rom/dsp1.rom nearby.\n");
    }
    d->owed = 0;
    return;
  }
  d->running = 1;
  uint32_t budget = DSP1_STEP_BUDGET;
  for (; d->owed >= 1 && budget; --budget, --d->owed) dsp1_lle_step(d);
  if (d->owed >= 1) {
    if (!g_budget_reported) {
      g_budget_reported = true;
      std::fprintf(stderr, "[dsp1] catch-up step budget of %u instructions spent; dropping %lld owed instructions\n",
                   DSP1_STEP_BUDGET, (long long)d->owed);
    }
    d->owed = 0;
  }
  d->running = 0;
}

uint8_t dsp1_read(Dsp1* d, uint8_t selector) {
  if (!d) return 0;
  d->reads++;
  if (selector & 1) {
    if (d->hle) dsp1_hle_poll_advance(d);
    return uint8_t(dsp1_pack_status(d) >> 8);
  }
  return d->hle ? hle_read_data(d) : lle_read_data(d);
}

void dsp1_write(Dsp1* d, uint8_t selector, uint8_t value) {
  if (!d) return;
  d->writes++;
  if (selector & 1) return;  // SR is read-only to the host
  if (d->hle)
    hle_write_data(d, value);
  else
    lle_write_data(d, value);
}

void dsp1_reset(Dsp1* d) {
  if (!d) return;
  std::memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = 0;
  d->si = d->so = 0;
  d->k = d->l = d->m = d->n = 0;
  d->acc_a = d->acc_b = d->tr = d->trb = d->dr = 0;
  std::memset(d->sr_bits, 0, sizeof d->sr_bits);
  d->si_ack = d->so_ack = 0;
  std::memset(d->flags_a, 0, sizeof d->flags_a);
  std::memset(d->flags_b, 0, sizeof d->flags_b);
  d->owed = 0;
  d->clock_rem = 0;
  d->last_master = DSP1_UNANCHORED;
  d->running = 0;
  if (d->hle) {
    std::memset(&d->hle_state, 0, sizeof d->hle_state);
    hle_idle(d);
  }
}

void dsp1_serialize(Dsp1* d, SaveStream* s) {
  if (!d || !s) return;
  uint8_t spare = 0;  // written as 0, ignored when read
  stream_bytes(s, d->data_ram, sizeof d->data_ram);
  stream_bytes(s, d->stack, sizeof d->stack);
  stream_field(s, &d->pc);
  stream_field(s, &d->rp);
  stream_field(s, &d->dp);
  stream_field(s, &d->sp);
  stream_field(s, &spare);
  stream_field(s, &d->si);
  stream_field(s, &d->so);
  stream_field(s, &d->k);
  stream_field(s, &d->l);
  stream_field(s, &d->m);
  stream_field(s, &d->n);
  stream_field(s, &d->acc_a);
  stream_field(s, &d->acc_b);
  stream_field(s, &d->tr);
  stream_field(s, &d->trb);
  stream_field(s, &d->dr);
  stream_bytes(s, d->sr_bits, sizeof d->sr_bits);
  stream_field(s, &d->si_ack);
  stream_field(s, &d->so_ack);
  spare = 0;
  stream_field(s, &spare);
  stream_bytes(s, d->flags_a, sizeof d->flags_a);
  stream_bytes(s, d->flags_b, sizeof d->flags_b);
  stream_field(s, &d->owed);
  stream_field(s, &d->clock_rem);
  stream_bytes(s, &d->hle_state, sizeof d->hle_state);
  if (save_stream_loading(s)) dsp1_sanitize(d);
}

bool dsp1_load_firmware(Dsp1* d, const uint8_t* image, size_t size) {
  if (!d || !image || size != DSP1_FIRMWARE_BYTES) return false;
  for (uint32_t i = 0; i < DSP1_PROGRAM_WORDS; ++i)
    d->prog_rom[i] = uint32_t(image[3 * i]) | uint32_t(image[3 * i + 1]) << 8 | uint32_t(image[3 * i + 2]) << 16;
  const uint8_t* data = image + DSP1_PROGRAM_WORDS * 3;
  for (uint32_t i = 0; i < DSP1_DATA_ROM_WORDS; ++i) d->data_rom[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
  d->has_firmware = 1;
  return true;
}
