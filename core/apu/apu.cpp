// The APU: the SPC700's address space and I/O registers, the three timers,
// the boot ROM, the batched clock that drives the SPC700 and the S-DSP, and
// the timed queue of CPU port writes.
#include "core/apu/apu.h"

#include <bit>
#include <cstring>

#include "base/save_stream.h"
#include "core/console_hooks.h"
#include "core/apu/dsp.h"
#include "core/apu/spc700.h"

namespace {


constexpr uint8_t kTimerPeriod[3] = {128, 128, 16};  // APU cycles per stage tick
constexpr uint32_t kCyclesPerDspFrame = 32;
constexpr uint32_t kQueueMask = APU_PORT_QUEUE_SIZE - 1;

bool queue_empty(const Apu* a) { return a->queue_head == a->queue_tail; }
uint32_t queue_pending(const Apu* a) { return a->queue_tail - a->queue_head; }
const ApuPortWrite& queue_front(const Apu* a) { return a->port_queue[a->queue_head & kQueueMask]; }

// One stage tick of an enabled timer: the 8-bit stage counts to its target
// (0 reaches after 256 ticks), then the 4-bit output counter steps.
void timer_tick(ApuTimer* t) {
  if (!t->enabled) return;
  if (++t->stage == t->target) {
    t->stage = 0;
    t->counter = (t->counter + 1) & 15;
  }
}

// The part of timer_advance where the divider runs out: `after_expiry`
// (>= 1) cycles counted from the first reload on.
[[gnu::noinline]] void timer_expire(ApuTimer* t, uint8_t period, uint32_t after_expiry) {
  if (after_expiry <= period) {  // one reload: batches are rarely longer than a period
    t->divider = uint8_t(period - after_expiry);
    timer_tick(t);
    return;
  }
  const uint32_t ticks = 1 + (after_expiry - 1) / period;
  t->divider = uint8_t((period - after_expiry % period) % period);
  for (uint32_t i = 0; i < ticks; ++i) timer_tick(t);
}

// Advances a timer by `n` cycles at once: the same result as n single
// cycles, each of which reloads an expired divider (with a stage tick) before
// counting it down. Most batches end before the divider does.
inline void timer_advance(ApuTimer* t, uint8_t period, uint32_t n) {
  if (n <= t->divider) {
    t->divider = uint8_t(t->divider - n);
  } else {
    timer_expire(t, period, n - t->divider);
  }
}

// Starts the next SPC700 instruction when the last one's cycles are spent
// and makes the S-DSP frame that falls on this cycle: the work at the start
// of a cycle, before time moves.
inline void cycle_start(Apu* a) {
  if (!queue_empty(a)) apu_apply_due_port_writes(a);
  if (a->spc_cycles_left == 0) a->spc_cycles_left = spc_step(a->spc);
  if ((a->cycle_phase & (kCyclesPerDspFrame - 1)) == 0) dsp_produce_sample(a->dsp);
}

inline void advance(Apu* a, uint32_t n) {
  for (int i = 0; i < 3; ++i) timer_advance(&a->timers[i], kTimerPeriod[i], n);
  a->spc_cycles_left = uint8_t(a->spc_cycles_left - n);
  a->cycle_phase += n;
  a->apu_cycles += n;
}

// --- little-endian byte images ---

void put_le(uint8_t* p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return v;
}

// Snapshot layout: 16-byte queue slots, then the counters.
static_assert(std::endian::native == std::endian::little, "queue slot times are copied in host byte order");
constexpr uint32_t kSlotBytes = 16;
constexpr uint32_t kOffHead = APU_PORT_QUEUE_SIZE * kSlotBytes;  // 16,384
constexpr uint32_t kOffTail = kOffHead + 4;
constexpr uint32_t kOffCycles = kOffTail + 4;
constexpr uint32_t kOffAnchorGuest = kOffCycles + 8;
constexpr uint32_t kOffAnchorApu = kOffAnchorGuest + 8;
constexpr uint32_t kOffLastGuest = kOffAnchorApu + 8;
constexpr uint32_t kOffLastScheduled = kOffLastGuest + 8;
constexpr uint32_t kOffAnchored = kOffLastScheduled + 8;
static_assert(kOffAnchored + 1 == APU_PORT_QUEUE_SNAPSHOT_BYTES, "snapshot image layout");

// Bytes of no meaning in the save block: zeros on save, skipped on load.
void stream_zeros(SaveStream* s, uint64_t n) {
  uint8_t scratch[8] = {};
  stream_bytes(s, scratch, n);
}

// Puts a loaded block back into the range the running APU keeps.
void sanitize_loaded(Apu* a) {
  a->ipl_enabled = a->ipl_enabled != 0;
  for (ApuTimer& t : a->timers) {
    t.counter &= 15;
    t.enabled = t.enabled != 0;
  }
  // Writes queued before the load belong to the timeline that was left; the
  // loaded one starts with none pending, and new writes may apply at once.
  a->queue_head = a->queue_tail;
  a->last_scheduled = a->apu_cycles;
}

}  // namespace

// The boot program (IPL), mapped at $FFC0-$FFFF while $F1 bit 7 is set. It
// clears $0001-$00EF, sets SP to $EF, announces itself with $AA/$BB on ports
// 0/1 and waits for the CPU to write $CC to port 0. Each block then starts
// with the destination in ports 2/3 and a nonzero port 1; the CPU sends a
// byte in port 1 with its index (0, 1, 2, ...) in port 0 and waits for the
// index to come back on port 0. A port-0 value ahead of the expected index
// by two or more starts the next block; a zero port 1 there jumps to the
// address in ports 2/3 instead. The last word is the reset vector ($FFC0).
const uint8_t apu_boot_rom[64] = {
    0xCD, 0xEF,        // $FFC0 MOV X,#$EF
    0xBD,              // $FFC2 MOV SP,X
    0xE8, 0x00,        // $FFC3 MOV A,#$00
    0xC6,              // $FFC5 MOV (X),A        clear $00EF down to $0001
    0x1D,              // $FFC6 DEC X
    0xD0, 0xFC,        // $FFC7 BNE $FFC5
    0x8F, 0xAA, 0xF4,  // $FFC9 MOV $F4,#$AA     ready signature
    0x8F, 0xBB, 0xF5,  // $FFCC MOV $F5,#$BB
    0x78, 0xCC, 0xF4,  // $FFCF CMP $F4,#$CC     wait for the CPU's kick
    0xD0, 0xFB,        // $FFD2 BNE $FFCF
    0x2F, 0x19,        // $FFD4 BRA $FFEF
    0xEB, 0xF4,        // $FFD6 MOV Y,$F4        wait for the first index (0)
    0xD0, 0xFC,        // $FFD8 BNE $FFD6
    0x7E, 0xF4,        // $FFDA CMP Y,$F4        next index arrived?
    0xD0, 0x0B,        // $FFDC BNE $FFE9
    0xE4, 0xF5,        // $FFDE MOV A,$F5        the data byte
    0xCB, 0xF4,        // $FFE0 MOV $F4,Y        acknowledge the index
    0xD7, 0x00,        // $FFE2 MOV [$00]+Y,A    store through the block pointer
    0xFC,              // $FFE4 INC Y
    0xD0, 0xF3,        // $FFE5 BNE $FFDA
    0xAB, 0x01,        // $FFE7 INC $01          next 256 bytes
    0x10, 0xEF,        // $FFE9 BPL $FFDA        index not yet ahead: keep waiting
    0x7E, 0xF4,        // $FFEB CMP Y,$F4
    0x10, 0xEB,        // $FFED BPL $FFDA
    0xBA, 0xF6,        // $FFEF MOVW YA,$F6      block address from ports 2/3
    0xDA, 0x00,        // $FFF1 MOVW $00,YA
    0xBA, 0xF4,        // $FFF3 MOVW YA,$F4      A = the kick, Y = port 1
    0xC4, 0xF4,        // $FFF5 MOV $F4,A        echo the kick
    0xDD,              // $FFF7 MOV A,Y
    0x5D,              // $FFF8 MOV X,A
    0xD0, 0xDB,        // $FFF9 BNE $FFD6        nonzero port 1: a block follows
    0x1F, 0x00, 0x00,  // $FFFB JMP [$0000+X]    zero: run the uploaded program
    0xC0, 0xFF,        // $FFFE reset vector
};

// --- SPC700 address space -----------------------------------------------------

uint8_t apu_read(Apu* a, uint16_t address) {
  if ((address & 0xFFF0) == 0x00F0) {
    switch (address) {
      case 0xF2: return a->dsp_addr;
      case 0xF3: return dsp_read_register(a->dsp, a->dsp_addr & 0x7F);
      case 0xF4:
      case 0xF5:
      case 0xF6:
      case 0xF7: {
        const uint8_t port = address & 3;
        const uint8_t v = a->in_ports[port];
        if (g_console_hooks.spc_port_read) g_console_hooks.spc_port_read(port, v);
        return v;
      }
      case 0xF8: return a->reg_f8;
      case 0xF9: return a->reg_f9;
      case 0xFD:
      case 0xFE:
      case 0xFF: {  // timer output counters clear when read
        ApuTimer& t = a->timers[address - 0xFD];
        const uint8_t v = t.counter;
        t.counter = 0;
        return v;
      }
      default: return 0;  // $F0, $F1 and the timer targets $FA-$FC read 0
    }
  }
  return apu_read_memory(a, address);
}

void apu_write(Apu* a, uint16_t address, uint8_t value) {
  if ((address & 0xFFF0) == 0x00F0) {
    switch (address) {
      case 0xF1:  // CONTROL
        for (int i = 0; i < 3; ++i) {
          ApuTimer& t = a->timers[i];
          const uint8_t on = value >> i & 1;
          if (on && !t.enabled) {
            t.stage = 0;
            t.counter = 0;
          }
          t.enabled = on;
        }
        if (value & 0x10) a->in_ports[0] = a->in_ports[1] = 0;
        if (value & 0x20) a->in_ports[2] = a->in_ports[3] = 0;
        a->ipl_enabled = value >> 7;
        break;
      case 0xF2: a->dsp_addr = value; break;
      case 0xF3:
        if (a->dsp_addr < 0x80) dsp_write_register(a->dsp, a->dsp_addr, value);
        break;
      case 0xF4:
      case 0xF5:
      case 0xF6:
      case 0xF7:
        if (g_console_hooks.spc_port_write) g_console_hooks.spc_port_write(address & 3, value);
        a->out_ports[address & 3] = value;
        break;
      case 0xF8: a->reg_f8 = value; break;
      case 0xF9: a->reg_f9 = value; break;
      case 0xFA:
      case 0xFB:
      case 0xFC: a->timers[address - 0xFA].target = value; break;
      default: break;
    }
  }
  a->ram[address] = value;  // every write reaches RAM, registers and boot ROM area included
}

// --- clock ------------------------------------------------------------------------

void apu_cycle(Apu* a) {
  cycle_start(a);
  advance(a, 1);
}

void apu_run(Apu* a, uint32_t cycles) { apu_run_cycles(a, cycles); }

// Runs in batches that end at the next instruction start, the next S-DSP
// frame or the next queued write, whichever comes first; the result equals
// `cycles` calls of apu_cycle.
void apu_run_cycles(Apu* a, uint32_t cycles) {
  while (cycles > 0) {
    cycle_start(a);
    uint32_t batch = a->spc_cycles_left;
    const uint32_t to_frame = kCyclesPerDspFrame - (a->cycle_phase & (kCyclesPerDspFrame - 1));
    if (to_frame < batch) batch = to_frame;
    if (cycles < batch) batch = cycles;
    if (!queue_empty(a)) {
      const uint64_t to_write = queue_front(a).time - a->apu_cycles;  // >= 1: due writes were applied
      if (to_write < batch) batch = uint32_t(to_write);
    }
    advance(a, batch);
    cycles -= batch;
  }
}

bool apu_run_to_clock(Apu* a, uint64_t guest_time, uint32_t budget) {
  if (!a->anchored) {
    if (guest_time > APU_FIRST_SYNC_LIMIT) return true;
    a->anchor_guest = a->anchor_apu = a->last_guest = a->last_scheduled = 0;
    a->anchored = 1;
  }
  if (guest_time < a->anchor_guest) return true;
  uint64_t target = a->anchor_apu + (guest_time - a->anchor_guest);
  if (target < a->last_scheduled) target = a->last_scheduled;  // at least up to the last queued write
  for (;;) {
    const bool due = !queue_empty(a) && queue_front(a).time <= target;
    if (a->apu_cycles >= target && !due) return true;
    if (budget == 0) return false;
    uint64_t step = a->apu_cycles < target ? target - a->apu_cycles : 1;
    if (step > budget) step = budget;
    apu_run_cycles(a, uint32_t(step));
    budget -= uint32_t(step);
  }
}

// --- CPU ports ------------------------------------------------------------------

bool apu_queue_port_write(Apu* a, uint8_t port, uint8_t value, uint64_t guest_time) {
  if (queue_pending(a) >= APU_PORT_QUEUE_SIZE) return false;
  if (!a->anchored || guest_time < a->last_guest) {  // first write, or the guest clock went back
    a->anchor_apu = a->apu_cycles;
    a->anchor_guest = guest_time;
    a->anchored = 1;
  }
  uint64_t t = a->anchor_apu + (guest_time - a->anchor_guest);
  if (t < a->apu_cycles) {  // the APU is already past that moment
    a->anchor_guest = guest_time;
    a->anchor_apu = a->apu_cycles;
    t = a->apu_cycles;
  }
  if (t < a->last_scheduled) t = a->last_scheduled;  // stamps never go backwards
  a->port_queue[a->queue_tail & kQueueMask] = ApuPortWrite{t, uint8_t(port & 3), value};
  a->queue_tail++;
  a->last_scheduled = t;
  a->last_guest = guest_time;
  return true;
}

void apu_write_port_now(Apu* a, uint8_t port, uint8_t value) {
  a->in_ports[port & 3] = value;
  if (g_console_hooks.cpu_port_write) g_console_hooks.cpu_port_write(port & 3, value);
}

void apu_apply_due_port_writes(Apu* a) {
  while (!queue_empty(a) && queue_front(a).time <= a->apu_cycles) {
    const ApuPortWrite& w = queue_front(a);
    a->in_ports[w.port & 3] = w.value;
    if (g_console_hooks.cpu_port_write) g_console_hooks.cpu_port_write(w.port & 3, w.value);
    a->queue_head++;
  }
}

void apu_port_queue_capture(const Apu* a, ApuPortQueueSnapshot* snapshot) {
  if (!a || !snapshot) return;
  uint8_t* b = snapshot->bytes;
  // Run-ahead takes this every frame: whole words, in host order (little-endian).
  for (uint32_t i = 0; i < APU_PORT_QUEUE_SIZE; ++i) {
    uint8_t* slot = b + i * kSlotBytes;
    std::memcpy(slot, &a->port_queue[i].time, 8);
    slot[8] = a->port_queue[i].port;
    slot[9] = a->port_queue[i].value;
    std::memset(slot + 10, 0, kSlotBytes - 10);
  }
  put_le(b + kOffHead, a->queue_head, 4);
  put_le(b + kOffTail, a->queue_tail, 4);
  put_le(b + kOffCycles, a->apu_cycles, 8);
  put_le(b + kOffAnchorGuest, a->anchor_guest, 8);
  put_le(b + kOffAnchorApu, a->anchor_apu, 8);
  put_le(b + kOffLastGuest, a->last_guest, 8);
  put_le(b + kOffLastScheduled, a->last_scheduled, 8);
  b[kOffAnchored] = a->anchored;
}

void apu_port_queue_restore(Apu* a, const ApuPortQueueSnapshot* snapshot) {
  if (!a || !snapshot) return;
  const uint8_t* b = snapshot->bytes;
  for (uint32_t i = 0; i < APU_PORT_QUEUE_SIZE; ++i) {
    const uint8_t* slot = b + i * kSlotBytes;
    ApuPortWrite& w = a->port_queue[i];
    std::memcpy(&w.time, slot, 8);
    w.port = slot[8] & 3;
    w.value = slot[9];
  }
  a->queue_head = uint32_t(get_le(b + kOffHead, 4));
  a->queue_tail = uint32_t(get_le(b + kOffTail, 4));
  a->apu_cycles = get_le(b + kOffCycles, 8);
  a->anchor_guest = get_le(b + kOffAnchorGuest, 8);
  a->anchor_apu = get_le(b + kOffAnchorApu, 8);
  a->last_guest = get_le(b + kOffLastGuest, 8);
  a->last_scheduled = get_le(b + kOffLastScheduled, 8);
  a->anchored = b[kOffAnchored] != 0;
}

// --- lifecycle ----------------------------------------------------------------------

void apu_reset(Apu* a) {
  Spc* spc = a->spc;
  Dsp* dsp = a->dsp;
  std::memset(a, 0, sizeof *a);
  a->spc = spc;
  a->dsp = dsp;
  a->ipl_enabled = 1;
  a->spc_cycles_left = 7;
  if (spc) {
    spc->apu = a;
    spc_reset(spc);  // reads the reset vector from the boot ROM
  }
  if (dsp) {
    dsp->apu_ram = a->ram;  // the S-DSP plays samples and keeps its echo buffer here
    dsp_reset(dsp);
  }
}

void apu_serialize(Apu* a, SaveStream* s) {
  stream_bytes(s, a->ram, sizeof a->ram);
  stream_field(s, &a->ipl_enabled);
  stream_field(s, &a->dsp_addr);
  stream_zeros(s, 2);
  stream_field(s, &a->cycle_phase);
  stream_bytes(s, a->in_ports, 4);
  stream_field(s, &a->reg_f8);
  stream_field(s, &a->reg_f9);
  stream_bytes(s, a->out_ports, 4);
  for (ApuTimer& t : a->timers) {
    stream_field(s, &t.divider);
    stream_field(s, &t.stage);
    stream_field(s, &t.target);
    stream_field(s, &t.counter);
    stream_field(s, &t.enabled);
  }
  stream_field(s, &a->spc_cycles_left);
  stream_zeros(s, 6);
  if (save_stream_loading(s)) sanitize_loaded(a);
  dsp_serialize(a->dsp, s);
  spc_serialize(a->spc, s);
}
