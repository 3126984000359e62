// PPU register-write replay and journal.
//
// The frame is rendered after its CPU work, so every rendering-relevant
// register write and every CGRAM word is logged with the (rebased) line it
// belongs to, and OAM is snapshotted per run of port writes. At VBlank the
// logging buffer is closed and the other one opened; the renderer replays
// the closed one.
#include "core/ppu/replay.h"

#include <cstring>

#include "core/console_hooks.h"
#include "core/snes.h"

uint8_t ppu_source_tag;
uint8_t ppu_replay_off;

namespace {

constexpr uint32_t kJournalMask = PPU_JOURNAL_ENTRIES - 1;
constexpr uint16_t kHdmaen = 0x420C;
constexpr uint16_t kDisplayStart = 37;  // rebased line of display line 0
constexpr uint16_t kOamReplayEnd = 236; // rebased line of display line 199

struct ReplayState {
  bool armed;
  bool completed;    // a closed frame waits to be rendered
  int logging;       // index of the buffer being logged into
  bool replaying;    // between begin and end; suppresses all logging
  PpuReplayFrame* replayed;
  int32_t write_cursor, oam_cursor, cgram_cursor;
  bool cgram_end_applied;
  bool hdmaen_pending;
  uint8_t hdmaen_value;
  // Live state kept aside during a replay.
  PpuRegisters regs;
  uint8_t scroll_latch, hscroll_latch, m7_latch;
  uint8_t oam_address, oam_high_table, oam_flip, oam_latch;
  uint8_t oam[PPU_OAM_BYTES];
  uint16_t cgram[256];
};

PpuReplayFrame g_frames[2];
ReplayState g_replay;

PpuJournalEntry g_journal[PPU_JOURNAL_ENTRIES];
uint32_t g_journal_count;       // writes ever journaled; the slot is count AND mask
int32_t g_journal_line = 225;   // line stamp for the frame below
int32_t g_journal_frame = -1;

uint32_t journal_frame() { return g_console_hooks.frame_counter ? g_console_hooks.frame_counter() : 0; }

bool logging_open() { return !ppu_replay_off && g_replay.armed && !g_replay.replaying; }

// Registers whose writes the replay reproduces: everything but the OAM,
// VRAM and CGRAM ports ($2104, $2115-$2119, $2121, $2122).
bool replayed_register(uint8_t reg) {
  return reg <= 0x03 || (reg >= 0x05 && reg <= 0x14) || (reg >= 0x1A && reg <= 0x20) || (reg >= 0x23 && reg <= 0x33);
}

void seed(PpuReplayFrame* f, const Ppu* ppu) {
  f->regs = ppu->regs;
  f->scroll_latch = ppu->scroll_latch;
  f->hscroll_latch = ppu->hscroll_latch;
  f->m7_latch = ppu->m7_latch;
  std::memcpy(f->oam_start, ppu->oam, PPU_OAM_BYTES);
  std::memcpy(f->cgram_start, ppu->cgram, sizeof f->cgram_start);
  f->write_count = f->overflow_count = 0;
  f->oam_count = f->oam_pending = f->oam_overflow = 0;
  f->cgram_count = f->cgram_overflow = 0;
}

void append_write(PpuReplayFrame* f, uint16_t line, uint16_t address, uint8_t value) {
  if (f->write_count >= int32_t(PPU_REPLAY_MAX_WRITES)) {
    f->overflow_count++;
    return;
  }
  f->writes[f->write_count++] = PpuReplayWrite{line, address, value};
}

void oam_complete(PpuReplayFrame* f, const Ppu* ppu) {
  if (!f->oam_pending) return;
  std::memcpy(f->oam_snaps[f->oam_count - 1].oam, ppu->oam, PPU_OAM_BYTES);
  f->oam_pending = 0;
}

// An OAM snapshot slot covers the run of port writes that began on its line
// and receives OAM as it stood just before the next run began (or at
// VBlank). Registers the slot for a port write on rebased line n, completing
// the previous run first.
void oam_snapshot_register(PpuReplayFrame* f, const Ppu* ppu, uint16_t n) {
  if (f->oam_pending && f->oam_snaps[f->oam_count - 1].line == n) return;
  oam_complete(f, ppu);
  if (f->oam_count < int32_t(PPU_REPLAY_MAX_SNAPSHOTS)) {
    f->oam_snaps[f->oam_count++].line = n;
  } else {
    f->oam_overflow++;
    f->oam_snaps[PPU_REPLAY_MAX_SNAPSHOTS - 1].line = n;
  }
  f->oam_pending = 1;
}

// The word a $2122 write is about to store (the second byte of a pair).
void log_cgram_word(PpuReplayFrame* f, const Ppu* ppu, uint8_t value) {
  if (!ppu->cgram_flip) return;  // the first byte only fills the latch
  const uint16_t line = ppu_rebase_line(ppu_log_line());
  if (f->cgram_count >= int32_t(PPU_REPLAY_MAX_CGRAM_WRITES)) {
    if (f->cgram_overflow++ == 0) f->cgram_lost_line = line;
    return;
  }
  f->cgram_writes[f->cgram_count++] = PpuCgramWrite{line, uint16_t(value << 8 | ppu->cgram_latch), ppu->cgram_address};
}

void apply_logged(Ppu* ppu, const PpuReplayWrite& w) {
  const uint8_t saved = ppu_source_tag;
  ppu_source_tag = PPU_SOURCE_REPLAY;
  ppu_write_register(ppu, uint8_t(w.address), w.value);
  ppu_source_tag = saved;
}

}  // namespace

uint16_t ppu_rebase_line(uint32_t line) {
  return uint16_t(line < VBLANK_START_LINE ? line + kDisplayStart : line - VBLANK_START_LINE);
}

uint16_t ppu_log_line(void) {
  const Snes* s = g_snes;
  if (!s) return 0;
  // A write early in a line still counts for the line before, which is drawn
  // after it; from H 600 on it counts for the current line.
  if (s->hpos >= 600 || s->vpos == VBLANK_START_LINE) return s->vpos;
  return uint16_t(s->vpos == 0 ? LINES_PER_FRAME - 1 : s->vpos - 1);
}

void ppu_replay_note_write(Ppu* ppu, uint8_t reg, uint8_t value) {
  if (ppu_replay_off) return;
  if (reg <= 0x33 && reg != 0x04 && reg != 0x18 && reg != 0x19 && reg != 0x22)
    ppu_journal_append(uint16_t(0x2100 | reg), value);

  if (ppu != g_ppu || !logging_open() || ppu_source_tag == PPU_SOURCE_REPLAY) return;
  PpuReplayFrame* f = &g_frames[g_replay.logging];
  if (reg == 0x04) {
    oam_snapshot_register(f, ppu, ppu_rebase_line(ppu_log_line()));
  } else if (reg == 0x22) {
    // HDMA runs again while the frame is rendered and writes CGRAM itself.
    if (ppu_source_tag != PPU_SOURCE_HDMA) log_cgram_word(f, ppu, value);
  } else if (replayed_register(reg)) {
    append_write(f, ppu_rebase_line(ppu_log_line()), uint16_t(0x2100 | reg), value);
  }
}

void ppu_replay_log_write(uint16_t address, uint16_t line, uint8_t value) {
  if (!logging_open() || ppu_source_tag == PPU_SOURCE_REPLAY) return;
  append_write(&g_frames[g_replay.logging], ppu_rebase_line(line), address, value);
}

void ppu_replay_arm(Ppu* ppu) {
  if (ppu_replay_off || !ppu) return;
  g_replay.replaying = false;
  if (g_replay.armed) return;
  g_replay.armed = true;
  g_replay.logging = 0;
  g_replay.completed = false;
  seed(&g_frames[0], ppu);
}

void ppu_replay_vblank_swap(void) {
  Ppu* ppu = g_ppu;
  if (ppu_replay_off || !ppu || !g_replay.armed) return;
  g_replay.replaying = false;
  PpuReplayFrame* f = &g_frames[g_replay.logging];
  oam_complete(f, ppu);
  if (f->cgram_overflow) std::memcpy(f->cgram_end, ppu->cgram, sizeof f->cgram_end);
  g_replay.completed = true;
  g_replay.logging ^= 1;
  seed(&g_frames[g_replay.logging], ppu);
}

void ppu_replay_begin(Ppu* ppu) {
  if (!g_replay.armed || !ppu) return;
  PpuReplayFrame* f = &g_frames[g_replay.completed ? g_replay.logging ^ 1 : g_replay.logging];

  g_replay.oam_address = ppu->oam_address;
  g_replay.oam_high_table = ppu->oam_high_table;
  g_replay.oam_flip = ppu->oam_flip;
  g_replay.oam_latch = ppu->oam_latch;
  g_replay.regs = ppu->regs;
  g_replay.scroll_latch = ppu->scroll_latch;
  g_replay.hscroll_latch = ppu->hscroll_latch;
  g_replay.m7_latch = ppu->m7_latch;
  ppu->regs = f->regs;
  ppu->scroll_latch = f->scroll_latch;
  ppu->hscroll_latch = f->hscroll_latch;
  ppu->m7_latch = f->m7_latch;

  // OAM changed only in VBlank or after display line 199 keeps the live
  // (end-of-frame) OAM for the whole picture; otherwise the frame starts from
  // its own OAM and takes its snapshots line by line.
  std::memcpy(g_replay.oam, ppu->oam, PPU_OAM_BYTES);
  g_replay.oam_cursor = f->oam_count;
  for (int32_t i = 0; i < f->oam_count; ++i) {
    const uint16_t line = f->oam_snaps[i].line;
    if (line >= kDisplayStart && line <= kOamReplayEnd) {
      std::memcpy(ppu->oam, f->oam_start, PPU_OAM_BYTES);
      g_replay.oam_cursor = 0;
      break;
    }
  }

  std::memcpy(g_replay.cgram, ppu->cgram, sizeof g_replay.cgram);
  g_replay.cgram_cursor = 0;
  g_replay.cgram_end_applied = false;
  // A frame still being logged ends, so far, with the live palette.
  if (!g_replay.completed && f->cgram_overflow) std::memcpy(f->cgram_end, ppu->cgram, sizeof f->cgram_end);
  if (f->cgram_count > 0) std::memcpy(ppu->cgram, f->cgram_start, sizeof ppu->cgram);

  g_replay.replayed = f;
  g_replay.write_cursor = 0;
  g_replay.hdmaen_pending = false;
  g_replay.replaying = true;
}

void ppu_replay_until_line(Ppu* ppu, int32_t line) {
  PpuReplayFrame* f = g_replay.replayed;
  if (!g_replay.armed || !f || !ppu || line < 0) return;
  const uint16_t b = ppu_rebase_line(uint32_t(line));
  while (g_replay.write_cursor < f->write_count && f->writes[g_replay.write_cursor].line <= b) {
    const PpuReplayWrite& w = f->writes[g_replay.write_cursor++];
    if (w.address == kHdmaen) {
      g_replay.hdmaen_value = w.value;
      g_replay.hdmaen_pending = true;
    } else {
      apply_logged(ppu, w);
    }
  }
  while (g_replay.oam_cursor < f->oam_count && f->oam_snaps[g_replay.oam_cursor].line <= b)
    std::memcpy(ppu->oam, f->oam_snaps[g_replay.oam_cursor++].oam, PPU_OAM_BYTES);
  while (g_replay.cgram_cursor < f->cgram_count && f->cgram_writes[g_replay.cgram_cursor].line <= b) {
    const PpuCgramWrite& w = f->cgram_writes[g_replay.cgram_cursor++];
    ppu->cgram[w.index] = w.color;
  }
  // Past the log's capacity the words are lost; from the line of the first
  // lost one the frame shows the palette it ended with.
  if (f->cgram_overflow && !g_replay.cgram_end_applied && b >= f->cgram_lost_line) {
    std::memcpy(ppu->cgram, f->cgram_end, sizeof ppu->cgram);
    g_replay.cgram_end_applied = true;
  }
}

int ppu_replay_take_hdmaen(uint8_t* out) {
  if (!g_replay.hdmaen_pending) return 0;
  g_replay.hdmaen_pending = false;
  if (out) *out = g_replay.hdmaen_value;
  return 1;
}

void ppu_replay_end(Ppu* ppu) {
  if (!g_replay.armed || !g_replay.replaying || !ppu) return;
  g_replay.replaying = false;
  // Back to the live registers as they stood when the replay began. Replaying
  // the logging buffer's writes over the replayed frame's last line would
  // lose the writes that frame never applied: those stamped after line 224's
  // H 600 and those past the log's capacity.
  ppu->regs = g_replay.regs;
  ppu->scroll_latch = g_replay.scroll_latch;
  ppu->hscroll_latch = g_replay.hscroll_latch;
  ppu->m7_latch = g_replay.m7_latch;
  ppu->oam_address = g_replay.oam_address;
  ppu->oam_high_table = g_replay.oam_high_table ? 1 : 0;
  ppu->oam_flip = g_replay.oam_flip ? 1 : 0;
  ppu->oam_latch = g_replay.oam_latch;
  std::memcpy(ppu->oam, g_replay.oam, PPU_OAM_BYTES);
  std::memcpy(ppu->cgram, g_replay.cgram, sizeof ppu->cgram);
}

void ppu_replay_reset(void) {
  if (ppu_replay_off) return;
  g_replay.armed = false;
  g_replay.completed = false;
  g_replay.replaying = false;
  g_replay.replayed = nullptr;
  g_replay.hdmaen_pending = false;
}

bool ppu_replay_snapshot(const Ppu* ppu, uint8_t* flags) {
  *flags = PPU_RENDER_REPLAY_KEPT;
  if (ppu_replay_off || !g_replay.armed) return true;
  *flags |= PPU_RENDER_REPLAY_ARMED | (g_replay.logging ? PPU_RENDER_REPLAY_LOGGING : 0);
  const PpuReplayFrame& f = g_frames[g_replay.logging];
  const bool empty = f.write_count == 0 && f.overflow_count == 0 && f.oam_count == 0 && f.oam_pending == 0 &&
                     f.cgram_count == 0 && f.cgram_overflow == 0;
  return empty && !g_replay.replaying && std::memcmp(&f.regs, &ppu->regs, sizeof f.regs) == 0 &&
         f.scroll_latch == ppu->scroll_latch && f.hscroll_latch == ppu->hscroll_latch &&
         f.m7_latch == ppu->m7_latch && std::memcmp(f.oam_start, ppu->oam, PPU_OAM_BYTES) == 0 &&
         std::memcmp(f.cgram_start, ppu->cgram, sizeof f.cgram_start) == 0;
}

void ppu_replay_resume(Ppu* ppu, uint8_t flags) {
  if (ppu_replay_off) return;
  g_replay.replaying = false;
  g_replay.replayed = nullptr;
  g_replay.hdmaen_pending = false;
  g_replay.completed = false;
  g_replay.armed = (flags & PPU_RENDER_REPLAY_ARMED) != 0;
  if (!g_replay.armed) return;
  g_replay.logging = (flags & PPU_RENDER_REPLAY_LOGGING) ? 1 : 0;
  seed(&g_frames[g_replay.logging], ppu);
}

const PpuReplayFrame* ppu_replay_frame(int index) {
  if (!g_replay.armed || index < 0 || index > 1) return nullptr;
  return &g_frames[index];
}

int ppu_replay_logging_index(void) { return g_replay.armed ? g_replay.logging : -1; }

// ---------------------------------------------------------------------------
// Journal.

void ppu_journal_stamp_line(int32_t line) {
  g_journal_line = line;
  g_journal_frame = int32_t(journal_frame());
}

void ppu_journal_append(uint16_t address, uint8_t value) {
  if (ppu_replay_off) return;
  const uint32_t frame = journal_frame();
  PpuJournalEntry& e = g_journal[g_journal_count & kJournalMask];
  g_journal_count++;
  e.frame = frame;
  e.line = int16_t(g_journal_frame == int32_t(frame) ? g_journal_line : 0);
  e.address = address;
  e.value = value;
  e.source = ppu_source_tag;
  e.reserved[0] = e.reserved[1] = 0;
}

uint32_t ppu_journal_query(int32_t frame, PpuJournalEntry* out, uint32_t max, int* truncated) {
  const uint32_t n = g_journal_count < PPU_JOURNAL_ENTRIES ? g_journal_count : PPU_JOURNAL_ENTRIES;
  const uint32_t first = g_journal_count - n;  // oldest kept write
  const uint32_t this_frame = uint32_t(frame);
  const uint32_t previous = this_frame - 1;
  // Writes after the previous frame's last rendered line (line 225 on) count
  // as before line 0 of this frame.
  auto is_previous_tail = [&](const PpuJournalEntry& e) { return e.frame == previous && e.line >= 225; };

  if (truncated) {
    *truncated = 0;
    if (n == PPU_JOURNAL_ENTRIES) {
      const PpuJournalEntry& oldest = g_journal[first & kJournalMask];
      if (int64_t(oldest.frame) > int64_t(frame) - 1 || is_previous_tail(oldest)) *truncated = 1;
    }
  }
  uint32_t copied = 0;
  for (uint32_t i = 0; i < n && copied < max && out; ++i) {
    const PpuJournalEntry& e = g_journal[(first + i) & kJournalMask];
    if (is_previous_tail(e)) {
      out[copied] = e;
      out[copied].frame = this_frame;
      out[copied].line = -1;
      out[copied].reserved[0] = out[copied].reserved[1] = 0;
      copied++;
    } else if (e.frame == this_frame && e.line < 225) {
      out[copied] = e;
      out[copied].reserved[0] = out[copied].reserved[1] = 0;
      copied++;
    }
  }
  return copied;
}
