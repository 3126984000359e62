/*
 * Reads a text script of timed commands and replays it one frame at a time, returning the pad word
 * the console should see on that frame. script_parse_text cuts the text into lines, strips
 * comments and blanks, splits words and turns each known command into a ScriptEntry; wait lines
 * add up and become the next entry's wait_before. script_step walks the entries using the shared
 * index, waiting and countdown fields: it counts down the wait, then runs instant entries (until,
 * dump, renderer, turbo, quit) back to back within one step, or runs a frame entry (press, poke,
 * reset, loadstate) for `frames` steps. Forced pokes are written again at the start of every step.
 */
#include "host/input/script.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text_util.h"
#include "host/app/main_loop.h"
#include "host/config/keymap.h"
#include "host/diag/dump_files.h"
#include "host/diag/state_dump.h"
#include "host/input/input.h"
#include "host/saves/savestate.h"
#include "host/video/output.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

InputScript g_input_script;

namespace {

constexpr int kMaxTokens = 6;         // the longest command (until with a timeout) has five
// A name longer than this, player prefix included, is never looked up and so is reported as
// unknown.
constexpr size_t kButtonNameMax = 30;  // characters of one button name
// Player 2's buttons sit 12 bits above player 1's, as in the pad words of input.h.
constexpr int kPlayer2Shift = 12;

struct ButtonName {
  const char* name;
  uint16_t bit;
};
// Bits follow the 12-bit pad word order B, Y, Select, Start, Up, Down, Left, Right, A, X, L, R.
constexpr ButtonName kButtons[] = {
    {"b", 0x001},     {"y", 0x002},    {"select", 0x004}, {"start", 0x008}, {"up", 0x010}, {"down", 0x020},
    {"left", 0x040},  {"right", 0x080}, {"a", 0x100},      {"x", 0x200},     {"l", 0x400}, {"r", 0x800},
};

// Newline is left out because lines are already split on it; a trailing '\r' from CRLF text counts
// as blank.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Digits only (no sign, no blanks); false past `max`.
bool parse_decimal(const char* text, int64_t max, int32_t* out) {
  if (!text || !*text) return false;
  int64_t v = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Checked after each digit, so with max at most INT32_MAX the int64 never overflows;
    // "2147483648" fails on its last digit.
    if (v > max) return false;
  }
  *out = int32_t(v);
  return true;
}

// Hex digits, optionally behind "0x"; false past `max`.
bool parse_hex(const char* text, uint32_t max, uint32_t* out) {
  if (!text) return false;
  // A bare "0x" leaves nothing, which the next check rejects.
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
  if (!*text) return false;
  uint64_t v = 0;
  for (const char* p = text; *p; ++p) {
    const int d = hex_digit_value(*p);
    if (d < 0) return false;
    v = v * 16 + uint64_t(d);
    if (v > max) return false;
  }
  *out = uint32_t(v);
  return true;
}

// An even number of hex digits (at least two) as bytes.
bool parse_hex_bytes(const char* text, std::vector<uint8_t>* out) {
  // `text` must be non-null. On a bad digit `out` keeps the bytes parsed so far, but false is
  // returned.
  const size_t n = std::strlen(text);
  if (n < 2 || n % 2) return false;
  out->clear();
  for (size_t i = 0; i < n; i += 2) {
    const int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    // For example "A0ff" gives the bytes 0xA0, 0xFF.
    out->push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

// Button names joined by "+", "," or "|"; unknown names are reported and
// clear `all_known`.
uint32_t parse_buttons(const char* text, bool* all_known) {
  *all_known = true;
  uint32_t word = 0;
  int shift = 0;  // a player prefix holds for the names after it: p2:a+start is player 2's A and Start
  const char* p = text ? text : "";
  while (*p) {
    const size_t n = std::strcspn(p, "+,|");
    // Empty names between separators, as in "a++b", are skipped without a report.
    if (n > 0) {
      char name[SCRIPT_LINE_MAX + 1];
      const size_t keep = n < SCRIPT_LINE_MAX ? n : SCRIPT_LINE_MAX;
      std::memcpy(name, p, keep);
      name[keep] = '\0';
      const char* bare = name;
      // The prefix stays in force for later names: "a+p2:b+start" gives 0x100 | (0x001 | 0x008) <<
      // 12 = 0x9100.
      if (strncasecmp(bare, "p1:", 3) == 0) {
        bare += 3;
        shift = 0;
      } else if (strncasecmp(bare, "p2:", 3) == 0) {
        bare += 3;
        shift = kPlayer2Shift;
      }
      uint16_t bit = 0;
      if (n <= kButtonNameMax)
        for (const ButtonName& b : kButtons)
          if (str_ieq(bare, b.name)) bit = b.bit;
      if (bit) {
        word |= uint32_t(bit) << shift;
      } else {
        // The message shows the name with any player prefix.
        std::fprintf(stderr, "script: unknown button '%s'\n", name);
        *all_known = false;
      }
    }
    p += n;
    // Steps over the separator so the next name starts after it.
    if (*p) ++p;
  }
  return word;
}

// One parsed line: its words and the line itself for messages.
struct Line {
  char text[SCRIPT_LINE_MAX + 1];   // comment and outer blanks removed
  char words[SCRIPT_LINE_MAX + 1];  // the same, cut into words
  const char* word[kMaxTokens];
  int count;  // words found, at most kMaxTokens + 1 (too many)
};

void split_line(Line* l) {
  // Words are cut inside a copy, so `text` stays whole for error messages.
  std::memcpy(l->words, l->text, sizeof l->words);
  l->count = 0;
  char* p = l->words;
  while (*p) {
    while (is_blank(*p)) ++p;
    if (!*p) break;
    // A seventh word is counted but not stored; count 7 tells the caller the line is too long.
    if (l->count == kMaxTokens) {
      ++l->count;  // more words than any command takes
      break;
    }
    l->word[l->count++] = p;
    while (*p && !is_blank(*p)) ++p;
    // The blank after a word becomes its terminator.
    if (*p) *p++ = '\0';
  }
}

// Parsing state of one file.
struct Parser {
  InputScript* script;
  // Kept in 64 bits so a sum of waits can be checked against INT32_MAX before it is stored.
  int64_t pending_wait;  // frames of wait lines since the last entry
};

void bad_line(InputScript* s, const Line& l) {
  // Needs at least one word, since the command name is printed.
  std::fprintf(stderr, "script: bad %s line: %s\n", l.word[0], l.text);
  ++s->bad_lines;
}

void add_entry(Parser* p, ScriptEntry e) {
  // Waits read since the previous entry go to this one; wait lines after the last entry are never
  // attached.
  e.wait_before = int32_t(p->pending_wait);
  p->pending_wait = 0;
  if (e.kind == SCRIPT_PRESS) {
    // Records which players the script presses: bit 1 for player 1's low 12 bits, bit 2 for player
    // 2's.
    if (e.pad & 0x000FFFu) p->script->connected |= 1;
    if (e.pad & 0xFFF000u) p->script->connected |= 2;
  }
  p->script->entries.push_back(std::move(e));
}

ScriptEntry new_entry(ScriptKind kind) {
  // Frame entries run one frame unless a count is given; until entries use the default timeout
  // unless one is given.
  ScriptEntry e{};
  e.kind = kind;
  e.frames = 1;
  e.timeout = SCRIPT_UNTIL_TIMEOUT;
  return e;
}

// A turbo or renderer line with the wrong word ends the run as failed: the
// script would otherwise go on in a state its author did not ask for.
void wrong_word(Parser* p, const char* expected, const Line& l) {
  std::fprintf(stderr, "script: expected %s: %s\n", expected, l.text);
  ++p->script->bad_lines;
  // Unlike bad_line, this stops the whole script and marks it timed out.
  p->script->finished = true;
  p->script->timed_out = true;
}

void parse_poke(Parser* p, const Line& l, ScriptKind kind, int words) {
  ScriptEntry e = new_entry(kind);
  // The word count is checked first so the later words exist; address plus byte count must stay
  // inside WRAM, and pokefor's frame count must be at least 1.
  if (l.count != words || !parse_hex(l.word[1], SCRIPT_WRAM_SIZE - 1, &e.address) ||
      !parse_hex_bytes(l.word[2], &e.bytes) || e.address + e.bytes.size() > SCRIPT_WRAM_SIZE ||
      (words == 4 && !parse_decimal(l.word[3], INT32_MAX, &e.frames)) || e.frames < 1)
    return bad_line(p->script, l);
  add_entry(p, std::move(e));
}

void parse_until(Parser* p, const Line& l, uint8_t width) {
  ScriptEntry e = new_entry(SCRIPT_UNTIL);
  e.width = width;
  uint32_t value = 0;
  const bool ok = (l.count == 4 || l.count == 5) && parse_hex(l.word[1], SCRIPT_WRAM_SIZE - 1, &e.address) &&
                  e.address + width <= SCRIPT_WRAM_SIZE &&
                  (std::strcmp(l.word[2], "==") == 0 || std::strcmp(l.word[2], "!=") == 0) &&
                  parse_hex(l.word[3], width == 1 ? 0xFFu : 0xFFFFu, &value) &&
                  (l.count == 4 || parse_decimal(l.word[4], INT32_MAX - 1, &e.timeout));
  if (!ok) return bad_line(p->script, l);
  // Only "==" and "!=" reach here, so the first character decides.
  e.negate = l.word[2][0] == '!';
  e.value = uint16_t(value);
  add_entry(p, std::move(e));
}

void parse_line(Parser* p, const Line& l) {
  const char* cmd = l.word[0];
  const int n = l.count;
  auto is = [&](const char* name) { return str_ieq(cmd, name); };
  if (is("wait")) {
    int32_t frames = 0;
    // Consecutive waits add up: "wait 10" then "wait 5" before a press gives it wait_before 15.
    if (n != 2 || !parse_decimal(l.word[1], INT32_MAX, &frames) || p->pending_wait + frames > INT32_MAX)
      return bad_line(p->script, l);
    p->pending_wait += frames;
  } else if (is("press")) {
    ScriptEntry e = new_entry(SCRIPT_PRESS);
    if ((n != 2 && n != 3) || (n == 3 && !parse_decimal(l.word[2], INT32_MAX, &e.frames)) || e.frames < 1)
      return bad_line(p->script, l);
    bool all_known = true;
    e.pad = parse_buttons(l.word[1], &all_known);
    // A line with unknown names still adds a press of the names that were known.
    if (!all_known) ++p->script->bad_lines;
    add_entry(p, std::move(e));
  } else if (is("turbo")) {
    if (n != 2 || (!str_ieq(l.word[1], "on") && !str_ieq(l.word[1], "off")))
      return wrong_word(p, "'turbo on' or 'turbo off'", l);
    ScriptEntry e = new_entry(SCRIPT_TURBO);
    e.value = str_ieq(l.word[1], "on") ? 1 : 0;
    add_entry(p, std::move(e));
  } else if (is("renderer")) {
    if (n != 2 || !str_ieq(l.word[1], "toggle")) return wrong_word(p, "'renderer toggle'", l);
    add_entry(p, new_entry(SCRIPT_RENDERER));
  } else if (is("loadstate")) {
    ScriptEntry e = new_entry(SCRIPT_LOADSTATE);
    int32_t number = 0;
    if (n == 2 && str_ieq(l.word[1], "quick")) e.slot = SAVESTATE_QUICK_SLOT;
    else if (n == 2 && parse_decimal(l.word[1], SCRIPT_SLOTS, &number) && number >= 1) e.slot = number - 1;
    else return bad_line(p->script, l);
    add_entry(p, std::move(e));
  } else if (is("reset")) {
    if (n != 1) return bad_line(p->script, l);
    add_entry(p, new_entry(SCRIPT_RESET));
  } else if (is("poke")) {
    parse_poke(p, l, SCRIPT_POKE, 3);
  } else if (is("pokefor")) {
    // pokefor is an ordinary poke with a frame count, writing its bytes on each of those frames.
    parse_poke(p, l, SCRIPT_POKE, 4);
  } else if (is("forcepoke")) {
    // A forcepoke is kept and rewritten every step from then on.
    parse_poke(p, l, SCRIPT_FORCEPOKE, 3);
  } else if (is("until")) {
    parse_until(p, l, 1);
  } else if (is("until16")) {
    parse_until(p, l, 2);
  } else if (is("dump")) {
    if (n != 2 || !dump_name_ok(l.word[1])) return bad_line(p->script, l);
    ScriptEntry e = new_entry(SCRIPT_DUMP);
    e.dump_name = l.word[1];
    add_entry(p, std::move(e));
  } else if (is("quit")) {
    if (n != 1) return bad_line(p->script, l);
    add_entry(p, new_entry(SCRIPT_QUIT));
  } else {
    std::fprintf(stderr, "script: unknown command '%s'\n", cmd);
    ++p->script->bad_lines;
  }
}

void start_wait(InputScript* s) {
  // Past the last entry nothing waits and the countdown is zero.
  s->waiting = s->index < s->entries.size();
  s->countdown = s->waiting ? s->entries[s->index].wait_before : 0;
}

void next_entry(InputScript* s) {
  ++s->index;
  start_wait(s);
}

uint32_t frame_counter(void) { return recomp_frame_counter(); }

// An until entry: true once its value holds; false while it waits (one
// frame counted) or after it timed out.
bool until_holds(InputScript* s, ScriptEntry* e) {
  uint32_t v = WRAM[e->address];
  // A 16-bit value is read little-endian, low byte at the address.
  if (e->width == 2) v |= uint32_t(WRAM[e->address + 1]) << 8;
  // Holds when equality differs from negate, so "!=" holds on any other value.
  if ((v == e->value) != e->negate) {
    std::fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame_counter(), e->address, e->waited);
    return true;
  }
  // With timeout 3, failing frames 1-3 keep waiting and the fourth ends the script.
  if (++e->waited > e->timeout) {
    std::fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame_counter(), e->address,
                 e->waited);
    s->finished = true;
    s->timed_out = true;
  }
  return false;
}

void run_dump(const ScriptEntry& e, const ScriptFrame* shown) {
  const char* folder = std::getenv("CORVELQUIN_DUMP_DIR");
  const uint32_t f = frame_counter();
  // Without a shown frame the dump is written with no pixels. The folder comes from the
  // environment and may be null.
  const int result = shown ? state_dump(folder, e.dump_name.c_str(), shown->pixels, shown->pitch,
                                        shown->first_column, shown->height, f)
                           : state_dump(folder, e.dump_name.c_str(), nullptr, 0, 0, 0, f);
  std::fprintf(stderr, "script f=%u dump %s %s\n", f, e.dump_name.c_str(), result == 0 ? "ok" : "partial");
}

// Runs an instant entry; false when the step ends here (an until still
// waiting, or the script finished).
bool run_instant(InputScript* s, ScriptEntry* e, const ScriptFrame* shown) {
  switch (e->kind) {
    case SCRIPT_UNTIL:
      return until_holds(s, e);
    case SCRIPT_DUMP:
      run_dump(*e, shown);
      return true;
    case SCRIPT_RENDERER:
      // Goes through the same command path as the hotkey, as a press only.
      host_dispatch_command(kCmdToggleRenderer, true);
      std::fprintf(stderr, "script f=%u renderer=%s\n", frame_counter(),
                   host_render_flags() & kRenderFlagNewRenderer ? "new" : "reference");
      return true;
    case SCRIPT_TURBO:
      g_host_flags.turbo = e->value != 0;
      std::fprintf(stderr, "script f=%u turbo %s\n", frame_counter(), e->value ? "on" : "off");
      return true;
    case SCRIPT_QUIT:
      std::fprintf(stderr, "script f=%u quit\n", frame_counter());
      s->finished = true;
      // Returning false stops this step; the finished flag keeps later steps from running more
      // entries.
      return false;
    default:
      return true;
  }
}

bool is_instant(ScriptKind kind) {
  // These take no frame of their own; several may run in one step, and their `frames` value is not
  // used.
  return kind == SCRIPT_TURBO || kind == SCRIPT_RENDERER || kind == SCRIPT_QUIT || kind == SCRIPT_DUMP ||
         kind == SCRIPT_UNTIL;
}

// One frame of a frame entry; returns its pad word.
uint32_t run_frame_entry(InputScript* s, const ScriptEntry& e) {
  switch (e.kind) {
    case SCRIPT_PRESS:
      return e.pad;
    case SCRIPT_POKE:
      // Written on each frame of the entry, so pokefor repeats the write.
      std::memcpy(WRAM + e.address, e.bytes.data(), e.bytes.size());
      return 0;
    case SCRIPT_FORCEPOKE:
      // Added once per frame of the entry; forcepoke takes no count, so that is once.
      s->pokes.push_back(ScriptPoke{e.address, e.bytes});
      return 0;
    case SCRIPT_RESET:
      host_console_reset();
      return 0;
    case SCRIPT_LOADSTATE:
      // The post-load work runs only when the slot loaded.
      if (savestate_slot_action(SLOT_ACTION_LOAD, e.slot)) host_after_state_load();
      else std::fprintf(stderr, "script f=%u loadstate %s failed\n", frame_counter(), savestate_slot_name(e.slot));
      return 0;
    default:
      return 0;
  }
}

}  // namespace

uint32_t script_parse_buttons(const char* text) {
  // Unknown names are still printed, but the caller is not told of them.
  bool all_known;
  return parse_buttons(text, &all_known);
}

void script_parse_text(InputScript* script, const char* text, size_t size, const char* name) {
  Parser p{script, 0};
  size_t pos = 0;
  int number = 0;
  Line l;
  while (pos < size) {
    const char* start = text + pos;
    // The search is bounded by `size`, so the text need not end in a terminator.
    const char* end = static_cast<const char*>(std::memchr(start, '\n', size - pos));
    const size_t len = end ? size_t(end - start) : size - pos;
    pos += len + (end ? 1 : 0);
    ++number;
    // Drops the '\r' of a CRLF line ending.
    const size_t raw = len && start[len - 1] == '\r' ? len - 1 : len;
    // A cut line would run its tail as a command of its own.
    if (raw > SCRIPT_LINE_MAX) {
      std::fprintf(stderr, "script: line %d of '%s' is longer than %zu characters; skipped\n", number, name,
                   SCRIPT_LINE_MAX);
      ++script->bad_lines;
      continue;
    }
    std::memcpy(l.text, start, raw);
    l.text[raw] = '\0';
    // '#' starts a comment anywhere on the line.
    if (char* hash = std::strchr(l.text, '#')) *hash = '\0';
    size_t n = std::strlen(l.text);
    while (n && is_blank(l.text[n - 1])) l.text[--n] = '\0';
    size_t lead = 0;
    while (is_blank(l.text[lead])) ++lead;
    // The move includes the terminator.
    std::memmove(l.text, l.text + lead, n - lead + 1);
    split_line(&l);
    // Blank and comment-only lines are skipped but still counted in line numbers.
    if (l.count == 0) continue;
    if (l.count > kMaxTokens) {
      l.count = kMaxTokens;  // no command takes that many words
      bad_line(script, l);
      continue;
    }
    parse_line(&p, l);
  }
  // The script starts even when no entries or only bad lines were read.
  script->active = true;
  script->index = 0;
  start_wait(script);
  std::fprintf(stderr, "script: loaded %d entries from '%s'\n", int(script->entries.size()), name);
}

bool script_load(InputScript* script, const char* path) {
  uint64_t size = 0;
  FileReadStatus status;
  // The buffer from read_user_file is freed here once parsed.
  char* text = path ? read_user_file(path, &size, &status) : nullptr;
  if (!text) {
    std::fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return false;
  }
  script_parse_text(script, text, size_t(size), path);
  std::free(text);
  return true;
}

uint32_t script_step(InputScript* s, const ScriptFrame* shown) {
  // Forced pokes go first so they are in place whatever this step runs.
  script_apply_pokes(s);
  while (!s->finished && s->index < s->entries.size()) {
    ScriptEntry& e = s->entries[s->index];
    if (s->waiting) {
      if (s->countdown > 0) {
        --s->countdown;
        // Each waited frame returns an empty pad word.
        return 0;
      }
      s->waiting = false;
      // From here the countdown counts the entry's own frames.
      s->countdown = e.frames;
    }
    if (is_instant(e.kind)) {
      if (!run_instant(s, &e, shown)) return 0;
      next_entry(s);
      continue;
    }
    if (s->countdown <= 0) {
      // The step that moves past a finished frame entry returns 0 and runs nothing else; the next
      // entry's wait starts on the following step.
      next_entry(s);
      return 0;
    }
    --s->countdown;
    // A press with frames 3 and wait_before 2 returns 0, 0, then its pad word three times, then 0.
    return run_frame_entry(s, e);
  }
  return 0;
}

void script_apply_pokes(const InputScript* script) {
  for (const ScriptPoke& poke : script->pokes)
    if (poke.address + poke.bytes.size() <= SCRIPT_WRAM_SIZE)
      std::memcpy(WRAM + poke.address, poke.bytes.data(), poke.bytes.size());
}

// The same forced writes for g_input_script, for callers outside script_step.
void host_apply_script_pokes(void) { script_apply_pokes(&g_input_script); }
