// The headless runner's engine: options and the frame loop.
#include "bench/headless_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/apu/apu.h"
#include "core/apu/dsp.h"
#include "core/ppu/ppu.h"
#include "core/snes.h"
#include "host/app/runtime_hooks.h"
#include "host/input/script.h"
#include "host/video/output.h"
#include "host/saves/runahead.h"
#include "host/saves/save_folder.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

namespace {

// Formats "what: value", or just "what" when value is null; e.g. ("unknown option", "--x") gives
// "unknown option: --x". It writes nothing when there is no buffer or it has zero size, and
// snprintf truncates long text.
void say(char* error, size_t error_size, const char* what, const char* value) {
  if (error && error_size)
    std::snprintf(error, error_size, "%s%s%s", what, value ? ": " : "", value ? value : "");
}

// A whole decimal or hexadecimal number up to `max`; false for anything else.
bool parse_number(const char* text, int base, uint64_t max, uint64_t* out) {
  // strtoull would skip leading whitespace and take a sign, turning "-1" into the largest value,
  // so these are refused before it sees them.
  if (!text || !*text || *text == '-' || *text == '+' || *text == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, base);
  // errno catches overflow, *end catches trailing text ("12x"), and max the range; e.g.
  // "100000001" against a max of 100000000 fails.
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// HEX@FRAME; the hex part may carry 0x.
const char* parse_pad(const char* text, HeadlessPad* out) {
  const char* at = std::strchr(text, '@');
  if (!at) return "--pad1 takes HEX@FRAME";
  char hex[16];
  const size_t n = size_t(at - text);
  // A hex part of 16 or more characters cannot fit hex[] with its terminator, so it is refused
  // before the copy.
  if (n >= sizeof hex) return "--pad1 buttons must be hex 0-FFF";
  std::memcpy(hex, text, n);
  hex[n] = '\0';
  const char* digits = hex;
  // "0x108@5" leaves digits "108": buttons 0x108 (Start+A) from frame 5. "0x" alone leaves an
  // empty string, which parse_number refuses.
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits += 2;
  uint64_t buttons = 0, frame = 0;
  if (!parse_number(digits, 16, HEADLESS_PAD_MASK, &buttons)) return "--pad1 buttons must be hex 0-FFF";
  if (!parse_number(at + 1, 10, UINT32_MAX, &frame)) return "--pad1 frame must be a frame number";
  *out = HeadlessPad{uint32_t(frame), uint16_t(buttons)};
  return nullptr;
}

// Takes what the S-DSP produced this frame out of its ring.
void drain_audio(std::vector<int16_t>* keep) {
  Dsp* dsp = g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr;
  if (!dsp) return;
  // The count is read once, so each sample is stored as left then right, interleaved. The ring is
  // consumed even when nothing is kept, so the next call sees only newer output.
  const uint32_t n = dsp_ring_available(dsp);
  if (keep) {
    for (uint32_t i = 0; i < n; ++i) {
      int16_t left, right;
      dsp_ring_peek(dsp, i, &left, &right);
      keep->push_back(left);
      keep->push_back(right);
    }
  }
  dsp_ring_consume(dsp, n);
}

// Run-ahead's frame capture: the session renders the frames (undrawn ones
// with the console's hidden_frame set) into its picture, which ends up
// holding the frame shown.
void capture(void* data, int) {
  // The int argument is unused. A frame is drawn only when the session renders and the game
  // supplies frame_render.
  const HeadlessSession* session = static_cast<const HeadlessSession*>(data);
  const GameInfo* info = recomp_game_info();
  if (session->render && info->frame_render) info->frame_render();
}

}  // namespace

// Each option that takes a value consumes the next argument. Every option given twice is refused
// except --pad1, which accumulates. On any failure the message goes to error, and out is left
// untouched.
bool headless_parse_options(int argc, const char* const* argv, HeadlessOptions* out, char* error, size_t error_size) {
  HeadlessOptions o;
  bool frames_given = false, runahead_given = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    const char* const value = i + 1 < argc ? argv[i + 1] : nullptr;
    // Maps the four file options to the field they fill, or null when a is none of them.
    const char** file = std::strcmp(a, "--frame-png") == 0 ? &o.frame_png
                        : std::strcmp(a, "--wram") == 0    ? &o.wram
                        : std::strcmp(a, "--audio") == 0   ? &o.audio
                        : std::strcmp(a, "--script") == 0  ? &o.script
                                                           : nullptr;
    if (file) {
      // The comma expression writes the message, then returns false.
      if (*file) return say(error, error_size, "option given twice", a), false;
      // Only a missing or empty value is refused; a value that begins with '-' is still taken as
      // the file name.
      if (!value || !*value) return say(error, error_size, "missing file name after", a), false;
      *file = value;
      ++i;
    } else if (std::strcmp(a, "--frames") == 0) {
      if (frames_given) return say(error, error_size, "option given twice", a), false;
      uint64_t n = 0;
      if (!value) return say(error, error_size, "missing frame count after", a), false;
      // Zero is refused because main treats o.frames == 0 as "no --frames given" and then runs up
      // to HEADLESS_MAX_FRAMES.
      if (!parse_number(value, 10, HEADLESS_MAX_FRAMES, &n) || n == 0)
        return say(error, error_size, "--frames takes a frame count from 1 to 100000000", value), false;
      o.frames = uint32_t(n);
      frames_given = true;
      ++i;
    } else if (std::strcmp(a, "--runahead") == 0) {
      if (runahead_given) return say(error, error_size, "option given twice", a), false;
      uint64_t n = 0;
      if (!value) return say(error, error_size, "missing frame count after", a), false;
      if (!parse_number(value, 10, kRunAheadMaxFrames, &n))
        return say(error, error_size, "--runahead takes a frame count from 0 to 4", value), false;
      o.runahead = int(n);
      runahead_given = true;
      ++i;
    } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
      o.help = true;
    } else if (std::strcmp(a, "--pad1") == 0) {
      if (!value) return say(error, error_size, "missing HEX@FRAME after", a), false;
      HeadlessPad pad;
      if (const char* why = parse_pad(value, &pad)) return say(error, error_size, why, value), false;
      o.pad1.push_back(pad);
      ++i;
    } else if (a[0] == '-' && a[1] != '\0') {
      return say(error, error_size, "unknown option", a), false;
    } else {
      if (o.rom) return say(error, error_size, "more than one ROM given", a), false;
      o.rom = a;
    }
  }
  // --help returns before the ROM and --frames checks, so "-h" alone succeeds.
  if (o.help) {
    *out = o;
    return true;
  }
  if (!o.rom) return say(error, error_size, "no ROM given", nullptr), false;
  // A script without --frames is allowed, since the script can end the run itself.
  if (!frames_given && !o.script) return say(error, error_size, "--frames is required", nullptr), false;
  *out = o;
  return true;
}

// Steps run in order. The game side, hooks, game info and ROM path are installed before snes_init.
// The size is checked before it is narrowed to 32 bits. Save selection and APU timed mode come
// only after init succeeds.
bool headless_session_start(HeadlessSession* session, const uint8_t* rom, size_t size) {
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) {
    std::fprintf(stderr, "fablewick-headless: the game side does not match this runtime\n");
    return false;
  }
  host_install_runtime_hooks();
  recomp_install_game_info(side->game_info);
  recomp_set_rom_path(session->rom_path ? session->rom_path : "");
  if (size > UINT32_MAX || !side->snes_init(rom, uint32_t(size))) return false;
  saves_select_for_rom(rom, size, session->rom_path, nullptr);
  recomp_apu_timed_mode_on();  // as the desktop program runs it

  session->frame = 0;
  session->pad1 = 0;
  session->next_event = 0;
  // A stable sort keeps command-line order among events on the same frame, so with "1@5 2@5" pad 1
  // ends up holding 2 from frame 5.
  std::stable_sort(session->pad1_events.begin(), session->pad1_events.end(),
                   [](const HeadlessPad& x, const HeadlessPad& y) { return x.frame < y.frame; });
  // The PPU keeps this buffer's address, so pixels must not be reallocated until
  // headless_session_end detaches it. The pitch is in bytes: 4 per pixel.
  session->pixels.assign(size_t(HEADLESS_WIDTH) * HEADLESS_HEIGHT, 0);
  ppu_set_output(g_ppu, session->pixels.data(), HEADLESS_WIDTH * 4, session->render_flags);
  // Drops the samples init produced, so the recorded audio starts with frame 0.
  drain_audio(nullptr);
  runahead_set_capture(capture, session);
  runahead_set_frames(session->runahead);
  return true;
}

namespace {

// The script's buttons and connected players for the next frame, after its
// instant entries ran; false when the script has ended the run.
bool step_script(HeadlessSession* session, uint32_t* input) {
  InputScript* script = session->script;
  // A renderer toggle flips the host's flag, as the hotkey does: it starts
  // from the renderer this session draws with and comes back to it.
  const uint32_t host = host_render_flags() & ~kRenderFlagNewRenderer;
  host_set_render_flags(host | (session->render_flags & PPU_RENDER_LAYERED ? kRenderFlagNewRenderer : 0));
  const ScriptFrame shown{session->pixels.data(), HEADLESS_WIDTH * 4, 0, HEADLESS_HEIGHT};
  *input |= script_step(script, &shown) & 0xFFFFFFu;
  if (script->finished) return false;
  if (script->connected & 1) *input |= 1u << 30;
  if (script->connected & 2) *input |= 1u << 31;
  // Reads back whatever toggle the script made. The PPU output is reset only when the flags
  // actually changed.
  const uint32_t flags = (session->render_flags & ~PPU_RENDER_LAYERED) |
                         (host_render_flags() & kRenderFlagNewRenderer ? PPU_RENDER_LAYERED : 0);
  if (flags != session->render_flags) {
    session->render_flags = flags;
    ppu_set_output(g_ppu, session->pixels.data(), HEADLESS_WIDTH * 4, flags);
  }
  return true;
}

}  // namespace

uint32_t headless_session_run(HeadlessSession* session, uint32_t frames) {
  const GameInfo* info = recomp_game_info();
  const std::vector<HeadlessPad>& events = session->pad1_events;
  uint32_t ran = 0;
  for (; ran < frames; ++ran) {
    // Applies every event due by this frame in sorted order, so the last one due wins. pad1 holds
    // its value until a later event replaces it.
    while (session->next_event < events.size() && events[session->next_event].frame <= session->frame)
      session->pad1 = events[session->next_event++].buttons;
    uint32_t input = session->pad1;
    // A finished script ends the loop early, so ran counts only the frames actually run.
    if (session->script && !step_script(session, &input)) break;
    // Run-ahead renders the frames it runs itself, the one shown last.
    const bool ahead = runahead_run_frame(int32_t(input)) != 0;
    if (!ahead) recomp_run_frame(int32_t(input));
    // Pokes are applied after the frame has run and before it is rendered.
    if (session->script) script_apply_pokes(session->script);
    if (!ahead && session->render && info->frame_render) info->frame_render();
    drain_audio(session->audio);
    ++session->frame;
  }
  return ran;
}

// Detaches the PPU from session->pixels and clears the capture that points at the session, so
// neither is used once the session is gone.
void headless_session_end(HeadlessSession*) {
  if (g_ppu) ppu_set_output(g_ppu, nullptr, 0, 0);
  runahead_set_capture(nullptr, nullptr);
  runahead_set_frames(0);
}
