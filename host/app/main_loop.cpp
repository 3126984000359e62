/*
 * Runs the host's frame loop, one `run_pass` at a time, until a quit event, a script's end, a
 * frame limit or another `main_loop_stop` call ends it. `FramePacer` keeps two deadlines, the next
 * guest frame and the next presentation; each pass pumps SDL events, may open an overlay (rewind,
 * state menu, in-game launcher) that runs its own modal loop, runs one guest frame with the
 * combined pad word, and presents when it is due. All loop state lives in the single `g_loop`,
 * with requests and pause arriving through `g_host_flags`. Call `main_loop_prepare`, then
 * `main_loop_run`, then `main_loop_finish`; the last one logs totals and writes the optional
 * frame-timing CSV that `profile_mark` and `append_timing_row` gather.
 */
#include "host/app/main_loop.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksums.h"
#include "base/emu_lock.h"
#include "base/host_log.h"
#include "base/host_services.h"
#include "core/snes.h"
#include "host/app/desktop_main.h"
#include "host/app/ingame_launcher.h"
#include "host/audio/audio_stream.h"
#include "host/config/config.h"
#include "host/config/keybinds.h"
#include "host/crash/crash_report.h"
#include "host/diag/frame_dump.h"
#include "host/input/input.h"
#include "host/input/script.h"
#include "host/input/selftest.h"
#include "host/app/overlay_loops.h"
#include "host/app/update_offer.h"
#include "host/saves/rewind.h"
#include "host/saves/runahead.h"
#include "host/saves/statemenu.h"
#include "host/video/frame_blend.h"
#include "host/video/osd.h"
#include "host/video/output.h"
#include "runtime/apu_sync.h"
#include "runtime/frame_driver.h"
#include "runtime/game_side.h"

// Host-wide switches that the pass reads: pause, turbo, pacer resync and the one-pass overlay
// requests, which `run_pass` clears as it takes them.
HostFlags g_host_flags;

// ---- Frame pacer ------------------------------------------------------------

void pacer_init(FramePacer* p, double now, double sim_hz, double display_hz) {
  // A non-finite or non-positive rate falls back to the default. Both deadlines start at `now`, so
  // the first frame and the first presentation are due at once.
  p->sim_hz = std::isfinite(sim_hz) && sim_hz > 0 ? sim_hz : kDefaultSimulationHz;
  p->display_hz = std::isfinite(display_hz) && display_hz > 0 ? display_hz : kDefaultDisplayHz;
  p->next_sim = now;
  p->next_present = now;
  p->sim_steps = 0;
  p->presents = 0;
  p->missed_periods = 0;
}

bool pacer_sim_due(const FramePacer* p, double now) { return now >= p->next_sim; }
bool pacer_present_due(const FramePacer* p, double now) { return now >= p->next_present; }

double pacer_frame_done(FramePacer* p, double now, bool free_running, double periods) {
  p->next_sim += periods / p->sim_hz;
  // A late frame re-anchors the schedule: running the missed frames back to
  // back would play a burst of fast motion and sound.
  if (!free_running && now > p->next_sim) p->next_sim = now + 1.0 / p->sim_hz;
  p->sim_steps++;
  return p->next_sim;
}

// Skips whole display periods already missed. At 60 Hz with `next_present` 1.000 and `now` 1.040,
// `late` is 0.040, `missed` is floor(2.4) = 2 and the deadline moves 3 periods on to 1.050, so it
// lands after `now`.
double pacer_presented(FramePacer* p, double now) {
  const double period = 1.0 / p->display_hz;
  double late = now - p->next_present;
  if (!(late > 0)) late = 0;  // early, or NaN
  const double missed = std::floor(late / period);
  p->missed_periods += uint64_t(missed);
  p->presents++;
  p->next_present += (missed + 1) * period;
  return p->next_present;
}

// The earlier of the two deadlines; a NaN present deadline leaves only the simulation deadline.
double pacer_next_wake(const FramePacer* p) {
  if (std::isnan(p->next_present)) return p->next_sim;
  return p->next_present < p->next_sim ? p->next_present : p->next_sim;
}

// The share of the current guest period already elapsed: at 60 Hz with `next_sim` 1.000 and `now`
// 0.990, 0.01 × 60 = 0.6 remains, so alpha is 0.4. The result is clamped to 0..1, and NaN gives 1.
double pacer_blend_alpha(const FramePacer* p, double now) {
  const double a = 1.0 - (p->next_sim - now) * p->sim_hz;
  if (std::isnan(a)) return 1.0;
  return a < 0 ? 0.0 : a > 1 ? 1.0 : a;
}

namespace {

void sdl_sleep_ms(uint32_t ms) { SDL_Delay(ms); }
// The default clock: the host's time source and SDL_Delay. `main_loop_set_clock` can swap in
// another pair; null restores this one.
const LoopClock kHostClock = {host_now_seconds, sdl_sleep_ms};
LoopClock g_clock = kHostClock;

double now_seconds(void) { return g_clock.now(); }

}  // namespace

void main_loop_set_clock(const LoopClock* clock) { g_clock = clock ? *clock : kHostClock; }

// With 10 ms to go it sleeps 9 ms (uint32_t of 9.5), then re-reads the clock. Once 1.5 ms or less
// remain it calls sleep with 0 and loops until the deadline passes.
void pacer_sleep_until(double wake) {
  for (double now = now_seconds(); now < wake; now = now_seconds()) {
    const double ms = (wake - now) * 1000.0;
    // Sleeps overshoot by up to a scheduler tick: sleep to half a
    // millisecond before the deadline, then spin the last 1.5 ms.
    g_clock.sleep_ms(ms <= 1.5 ? 0 : uint32_t(ms - 0.5));
  }
}

// ---- Host hooks around a frame ----------------------------------------------

void host_after_state_load(void) {
  const DesktopDescriptor* d = host_desktop();
  if (d && d->on_state_restored) d->on_state_restored();
  if (FrameBlendHistory* blend = host_frame_blend_history()) frameblend_invalidate(blend);
  g_host_flags.pacer_resync = true;
  host_clear_last_blended_frame();
}

// The render phase only calls the game's renderer. Other phases produce the video frame for the
// counter + 1, because the counter is `loop->frames` (registered in `main_loop_prepare`) and it
// advances only after the frame has run.
void runahead_capture_callback(void* frame_counter, int phase) {
  if (phase == RUNAHEAD_CAPTURE_RENDER) {
    const GameInfo* info = recomp_game_info();
    if (info && info->frame_render) info->frame_render();
    return;
  }
  host_produce_video_frame(*static_cast<uint32_t*>(frame_counter) + 1);
}

// ---- The loop ---------------------------------------------------------------

namespace {

// Profiling buckets. Each `profile_mark` charges the time since the previous mark to one stage,
// and `kStageNames` must list them in the same order.
enum LoopStage : int {
  kStageGuest,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount
};
const char* const kStageNames[kStageCount] = {"guest",          "raster-capture", "surface-acquire",
                                              "compose",        "upload-present", "state-trace",
                                              "game-hook",      "event-pump",     "deadline-wait"};

constexpr double kPausedSleepMs = 16;
constexpr double kRateRefreshSeconds = 0.25;
constexpr double kStallSeconds = 0.05;  // two clock readings this far apart: the thread stalled
constexpr uint32_t kHeartbeatFrames = 3600;
constexpr uint32_t kTurboShownEvery = 16;
// Cap on the calloc'd timing rows; rows after it are dropped.
constexpr int kFrameTimingRows = 36000;

struct StageTotal {
  double total;    // seconds
  double longest;  // seconds
  uint32_t count;
  uint32_t longest_frame;
};

struct TimingRow {
  uint32_t frame;
  double present_time;  // seconds
  double guest_periods;
  // Per-row deltas, not running totals.
  double stage[kStageCount];  // seconds since the previous row
};

// The loop's whole state. `main_loop_prepare` value-resets it, after freeing the rows and closing
// the trace file of a previous run.
struct MainLoop {
  LoopState* state;
  const char* stop_reason;
  FramePacer pacer;
  double sim_hz, present_hz;
  double next_rate_refresh;
  bool interpolate;    // this pass presents between guest frames
  uint64_t presentations;
  uint32_t overlay_mask;  // buttons an overlay left held: kept from the game until released
  uint64_t last_generation;
  double start_time, start_cpu;
  double end_time, end_cpu;
  // Wall time the game stood still (paused, a browser or the in-game
  // launcher open): not play time, so not in the frame rate.
  double held_seconds;
  double held_since;  // > 0 while held
  double last_periods;  // guest periods of the last frame
  // Switches.
  uint32_t run_frames;  // 0 = no limit
  FILE* state_trace;
  uint32_t state_trace_start;
  const char* frame_timing_path;
  bool profile_on;
  uint32_t profile_start_frame;
  // Profile.
  double profile_start;
  uint32_t profile_first_frame;
  double last_mark;
  StageTotal stages[kStageCount];
  TimingRow* rows;
  int row_count;
  double row_stage_base[kStageCount];  // stage totals at the previous row
};

MainLoop g_loop;

// Reads a decimal environment switch. Unset, or no leading digits, gives `fallback`; trailing text
// is ignored ("12abc" is 12); a value above 32 bits such as "5000000000" clamps to UINT32_MAX.
uint32_t switch_u32(const char* name, uint32_t fallback) {
  const char* v = host_getenv(name);
  if (!v) return fallback;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(v, &end, 10);
  if (end == v) return fallback;
  return n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
}

// Does nothing until profiling starts. The longest duration is credited to `frames + 1`, the frame
// in progress for the stages marked before `run_pass` advances the counter.
void profile_mark(int stage) {
  MainLoop& m = g_loop;
  if (!m.state || !m.state->profiling) return;
  const double now = now_seconds();
  const double dt = now - m.last_mark;
  m.last_mark = now;
  StageTotal& s = m.stages[stage];
  s.total += dt;
  s.count++;
  if (dt > s.longest) {
    s.longest = dt;
    s.longest_frame = m.state->frames + 1;
  }
}

// Called when the upload-present stage is marked. Each stage's time since the previous row is its
// running total minus `row_stage_base`, which then moves up to the total.
void append_timing_row(void) {
  MainLoop& m = g_loop;
  if (!m.rows || m.row_count >= kFrameTimingRows || !m.state->profiling) return;
  TimingRow& r = m.rows[m.row_count++];
  r.frame = m.state->frames;
  r.present_time = m.last_mark;
  r.guest_periods = m.last_periods;
  for (int i = 0; i < kStageCount; ++i) {
    r.stage[i] = m.stages[i].total - m.row_stage_base[i];
    m.row_stage_base[i] = m.stages[i].total;
  }
}

// Re-queries the display at most every 0.25 s. A rate of 0 or below falls back to the simulation
// rate. The pacer sees the new rate only at its next `pacer_init`.
void refresh_present_rate(double now) {
  MainLoop& m = g_loop;
  if (now < m.next_rate_refresh) return;
  m.next_rate_refresh = now + kRateRefreshSeconds;
  const double rate = host_present_rate_hz(host_display_refresh_hz());
  m.present_hz = rate > 0 ? rate : m.sim_hz;  // takes effect at the next pacer_init
}

void present(double now) {
  MainLoop& m = g_loop;
  // With equal rates every present shows a whole guest frame (factor 1). Otherwise the factor is
  // how far the pass is into the current guest period.
  host_set_blend_factor(m.present_hz == m.sim_hz ? 1.0 : pacer_blend_alpha(&m.pacer, now));
  host_present_frame();
  m.presentations++;
  pacer_presented(&m.pacer, now);
}

// Left alone in fullscreen. Passing "bordered" exactly when the window is borderless flips the
// state.
void toggle_border(SDL_Window* window) {
  const uint32_t flags = SDL_GetWindowFlags(window);
  if (flags & SDL_WINDOW_FULLSCREEN) return;
  SDL_SetWindowBordered(window, (flags & SDL_WINDOW_BORDERLESS) ? SDL_TRUE : SDL_FALSE);
}

void handle_event(LoopState* loop, const SDL_Event& ev) {
  // Pad events are consumed before the switch, so they never reach the key or mouse cases.
  if (host_handle_pad_event(&ev)) return;
  switch (ev.type) {
    case SDL_QUIT:
      main_loop_stop(loop, kStopQuitEvent);
      break;
    case SDL_KEYDOWN:
      host_handle_key_down(uint32_t(ev.key.keysym.sym), ev.key.keysym.mod, true);
      break;
    case SDL_KEYUP:
      host_handle_key_up(uint32_t(ev.key.keysym.sym), ev.key.keysym.mod);
      break;
    case SDL_MOUSEBUTTONDOWN:
      // Shift + double click: the window without its frame, and back.
      if (ev.button.button == SDL_BUTTON_LEFT && ev.button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT))
        if (SDL_Window* window = host_game_window()) toggle_border(window);
      break;
    case SDL_MOUSEWHEEL:
      // Ctrl + wheel steps the window size one notch per event, whatever the scroll amount.
      if ((SDL_GetModState() & KMOD_CTRL) && ev.wheel.y != 0) host_resize_window(ev.wheel.y > 0 ? 1 : -1);
      break;
    default:
      break;
  }
}

// The keyboard's pad words from keybinds.ini, for players playing on it.
void read_keyboard_pads(void) {
  const uint8_t* keys = SDL_GetKeyboardState(nullptr);
  uint16_t word[kHostPlayers] = {};
  for (int p = 0; p < kHostPlayers; ++p)
    if (g_config.SourceP[p] == 1) word[p] = keybinds_pad_word(keys, p + 1);
  // Player 2's word sits 12 bits above player 1's: 0x010 for player 1 and 0x020 for player 2 give
  // 0x20010. Players 3 and up go to `keyboard_more`, starting at index 0. A player whose source is
  // not the keyboard (SourceP 1) adds nothing.
  g_pad_words.keyboard = uint32_t(word[1]) * 4096u + word[0];
  for (int p = 2; p < kHostPlayers; ++p) g_pad_words.keyboard_more[p - 2] = word[p];
}

// Players 3 and up, outside a netplay match, straight into the console.
void set_extra_seats(void) {
  if (host_netplay_match()) return;
  const DesktopDescriptor* d = host_desktop();
  int players = d ? d->max_players : 2;
  // The player count is clamped to 2..kHostPlayers, then cut to the multitap's seats (never under
  // 2). With max_players 5 and 4 seats, pads 3 and 4 are fed.
  players = players < 2 ? 2 : players > kHostPlayers ? kHostPlayers : players;
  const int seats = recomp_multitap_seats();
  if (seats < players) players = seats < 2 ? 2 : seats;
  for (int p = 3; p <= players; ++p) {
    const int i = p - 3;
    recomp_set_pad(p - 1, g_pad_words.stick[p - 1] | g_pad_words.gamepad_more[i] | g_pad_words.keyboard_more[i] |
                              g_pad_words.command_more[i]);
  }
}

// One CSV line per frame from the start frame on: the frame, the CRC-32 of WRAM and the CPU
// registers.
void write_state_trace(uint32_t frame) {
  MainLoop& m = g_loop;
  if (!m.state_trace || frame < m.state_trace_start) return;
  const CpuState& c = g_cpu_state;
  std::fprintf(m.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame, crc32(WRAM, WRAM_SIZE),
               c.a, c.x, c.y, c.s, c.d, c.db, c.pb, c.p);
}

// One pass. False when the loop is to end.
bool run_pass(LoopState* loop) {
  MainLoop& m = g_loop;
  const DesktopDescriptor* d = host_desktop();

  // The frame this pass would simulate; `loop->frames` advances only after the guest runs.
  const uint32_t work_frame = loop->frames + 1;
  if (m.profile_on && !loop->profiling && work_frame >= m.profile_start_frame) {
    loop->profiling = true;
    m.profile_start = m.last_mark = now_seconds();
    m.profile_first_frame = work_frame;
  }

  // A new generation means the console was reset or a state loaded, so audio resyncs too.
  const uint64_t generation = recomp_state_generation();
  if (generation != m.last_generation) {
    host_audio_resync();
    // A reset or a state load starts the rewind history over.
    rewind_free();
    rewind_init();
    m.last_generation = generation;
  }

  crash_test_drill();

  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handle_event(loop, ev);
  // A quit event seen while pumping ends the pass before any simulation.
  if (!loop->running) return false;
  host_selftest_frame(loop->frames);
  profile_mark(kStageEventPump);

  // The audio device follows the pause flag and is touched only when the flag changes.
  if (g_host_flags.paused != loop->audio_paused) {
    loop->audio_paused = g_host_flags.paused;
    audio_stream_set_paused(g_host_flags.paused);
  }
  const bool overlay_requested =
      g_host_flags.want_state_menu || g_host_flags.want_rewind || g_host_flags.want_ingame_launcher;
  // Paused with no overlay waiting: re-anchoring the pacer each pass means resuming finds no
  // backlog, and the 16 ms nap counts as held time, outside the frame rate.
  if (g_host_flags.paused && !overlay_requested) {
    const double paused_at = now_seconds();
    pacer_init(&m.pacer, paused_at, m.sim_hz, m.present_hz);
    g_clock.sleep_ms(uint32_t(kPausedSleepMs));
    m.held_seconds += now_seconds() - paused_at;
    return true;
  }

  // A D-pad held on the keyboard wins over the stick.
  const uint32_t keys_held = g_pad_words.keyboard | g_pad_words.command;
  if (keys_held & 0x0F0u) g_pad_words.stick[0] = 0;
  // Player 2's D-pad bits are 12 bits higher, as packed by `read_keyboard_pads`.
  if ((keys_held >> 12) & 0x0F0u) g_pad_words.stick[1] = 0;

  {
    // Two back-to-back readings more than 50 ms apart mean the thread stalled, so the schedule
    // re-anchors rather than catching up.
    const double a = now_seconds(), b = now_seconds();
    if (b - a > kStallSeconds) g_host_flags.pacer_resync = true;
  }

  // Turbo or DisableFrameDelay runs frames unpaced. Interpolated presenting needs pacing and a
  // present rate of its own.
  const bool pacing = !g_host_flags.turbo && !g_config.DisableFrameDelay;
  m.interpolate = pacing && host_present_rate_hz(0.0) > 0;
  double now = now_seconds();
  refresh_present_rate(now);
  if (g_host_flags.pacer_resync) {
    pacer_init(&m.pacer, now, m.sim_hz, m.present_hz);
    g_host_flags.pacer_resync = false;
  }

  // Guest frame not due yet: present between frames if that is due, sleep to the next deadline,
  // and let the next pass check again.
  if (pacing && !pacer_sim_due(&m.pacer, now)) {
    if (m.interpolate && pacer_present_due(&m.pacer, now)) present(now);
    pacer_sleep_until(m.interpolate ? pacer_next_wake(&m.pacer) : m.pacer.next_sim);
    profile_mark(kStageDeadlineWait);
    return true;
  }

  read_keyboard_pads();
  const uint32_t raw_held = g_pad_words.stick[0] | g_pad_words.keyboard | g_pad_words.command | g_pad_words.gamepad;
  // An overlay's leftover buttons stay masked from the game only until each one is released.
  m.overlay_mask &= raw_held;
  const uint32_t held = statemenu_filter_held(raw_held) & ~m.overlay_mask;
  host_poll_pad_gestures(held & 0xFFFu);

  // Overlays: each runs its modal loop inside this pass and the next pass
  // starts afresh. Requests last one pass.
  const bool want_rewind = g_host_flags.want_rewind, want_menu = g_host_flags.want_state_menu;
  const bool want_launcher = g_host_flags.want_ingame_launcher;
  g_host_flags.want_ingame_launcher = false;
  g_host_flags.want_rewind = false;
  g_host_flags.want_state_menu = false;
  if (want_rewind && !statemenu_is_open() && !rewind_is_open() && rewind_open()) {
    m.overlay_mask |= host_rewind_overlay(loop);
    // A commit's state load continues the history it came from.
    m.last_generation = recomp_state_generation();
    return loop->running;
  }
  // The state menu opens from a held-button gesture. A request feeds no buttons, then the chord,
  // as if it were pressed from released.
  statemenu_open_gesture(held & 0xFFFu);
  if (want_menu && !statemenu_is_open()) {
    statemenu_open_gesture(0);
    statemenu_open_gesture(STATEMENU_CHORD);
  }
  if (statemenu_is_open()) {
    m.overlay_mask |= host_statemenu_overlay(loop);
    return loop->running;
  }
  if (want_launcher && !rewind_is_open()) {
    const DesktopDescriptor* d = host_desktop();
    if (d && d->ingame_launcher) {
      m.overlay_mask |= host_ingame_launcher(loop);
      return loop->running;
    }
  }

  // The update poll may run its own overlay; the buttons it reports as still held are masked like
  // an overlay's.
  if (const uint32_t held_after = host_update_poll(loop)) m.overlay_mask |= held_after;
  if (!loop->running) return false;

  // A pause set by an overlay or the update poll skips the frame.
  if (g_host_flags.paused) return true;

  // The input script's buttons for this frame; its end ends the loop.
  uint32_t script_pad = 0;
  InputScript* script = g_input_script.active ? &g_input_script : nullptr;
  if (script) {
    const ScriptFrame shown{host_frame(), host_frame_pitch(), host_widescreen_margin(), host_native_height()};
    script_pad = script_step(script, &shown);
    if (script->finished) {
      main_loop_stop(loop, script->timed_out ? kStopScriptTimedOut : kStopScriptQuit);
      return false;
    }
  }

  set_extra_seats();
  if (d && d->on_pre_frame) d->on_pre_frame();

  host_set_throttle_enabled(pacing && audio_stream_is_open());
  const uint8_t scripted = script ? script->connected : 0;
  // Low 24 bits: the held buttons and the script's. Player 2's stick enters at bit 12. Bits 30 and
  // 31 flag players 1 and 2 as present: a joystick, a keyboard source, or the script's connected
  // bits 1 and 2.
  int32_t input = int32_t(((held | script_pad) & 0xFFFFFFu) | (uint32_t(g_pad_words.stick[1]) << 12));
  if (g_pad_words.joystick[0] || g_config.SourceP[0] == 1 || (scripted & 1)) input |= int32_t(1u << 30);
  if (g_pad_words.joystick[1] || g_config.SourceP[1] == 1 || (scripted & 2)) input |= int32_t(1u << 31);
  // Turbo shows every 16th frame; the others are run and rendered undrawn.
  const bool hidden = g_host_flags.turbo && work_frame % kTurboShownEvery != 0;
  if (g_snes) g_snes->hidden_frame = hidden ? 1 : 0;
  const double guest_start = now_seconds();
  // Run-ahead runs the frame and shows the one ahead itself; turbo bypasses it.
  const bool ran_ahead = !g_host_flags.turbo && runahead_run_frame(input) != 0;
  if (!ran_ahead) recomp_run_frame(input);
  if (script) host_apply_script_pokes();
  osd_fps_sample();
  const double guest_seconds = now_seconds() - guest_start;
  profile_mark(kStageGuest);

  // The frame counter advances only here, after the guest has run.
  const uint32_t frame = ++loop->frames;
  frame_dump_publish_frame(frame);
  if (d && d->on_post_frame) {
    FrameStats stats{frame, now_seconds() - m.start_time, guest_seconds, uint32_t(audio_stream_rate())};
    d->on_post_frame(&stats);
  }
  profile_mark(kStageGameHook);
  if (frame == 1) host_log("first frame simulated");
  if (frame % kHeartbeatFrames == 0) host_log("heartbeat: frame=%u", frame);

  osd_set_turbo(g_host_flags.turbo);
  // With run-ahead the picture was already produced through `runahead_capture_callback`.
  if (!ran_ahead) host_produce_video_frame(frame);
  if (uint32_t* picture = host_frame()) {
    // The pitch is in bytes; / 4 gives 32-bit pixels per row.
    statemenu_capture_thumbnail(picture, host_frame_pitch() / 4, host_native_height());
    rewind_thumbnail(picture, host_frame_pitch() / 4, host_native_height());
  }
  rewind_capture();
  profile_mark(kStageRasterCapture);
  // Throttling stays on only across the guest run and the raster capture.
  host_set_throttle_enabled(false);

  write_state_trace(frame);
  profile_mark(kStageStateTrace);

  now = now_seconds();
  m.last_periods = recomp_apu_frame_ratio();
  // Unpaced frames re-anchor the schedule at `now` each frame, so turning pacing back on starts
  // without a backlog.
  if (!pacing) pacer_init(&m.pacer, now, m.sim_hz, m.present_hz);
  else pacer_frame_done(&m.pacer, now, d && d->is_free_running && d->is_free_running() != 0, m.last_periods);

  const bool limit_reached = m.run_frames && frame >= m.run_frames;
  // Hidden turbo frames never present. While interpolating, a present happens only when due,
  // except on the last frame before RUN_FRAMES stops the loop, so the final picture is shown.
  if (!hidden && (!m.interpolate || pacer_present_due(&m.pacer, now) || limit_reached)) present(now);

  if (limit_reached) main_loop_stop(loop, kStopRunFrames);
  return loop->running;
}

void write_frame_timing(void) {
  MainLoop& m = g_loop;
  if (!m.frame_timing_path || !m.rows) return;
  // Times are written relative to the profile start and each stage in milliseconds; a failed close
  // is logged like a failed open.
  FILE* f = std::fopen(m.frame_timing_path, "we");
  if (!f) {
    host_log("could not write frame timing file: %s", m.frame_timing_path);
    return;
  }
  std::fputs(
      "frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,hook_ms,"
      "events_ms,wait_ms\n",
      f);
  for (int i = 0; i < m.row_count; ++i) {
    const TimingRow& r = m.rows[i];
    std::fprintf(f, "%u,%.9f,%.6f", r.frame, r.present_time - m.profile_start, r.guest_periods);
    for (double s : r.stage) std::fprintf(f, ",%.6f", s * 1000.0);
    std::fputc('\n', f);
  }
  if (std::fclose(f) != 0) host_log("could not write frame timing file: %s", m.frame_timing_path);
}

}  // namespace

// Refreshes the keyboard words first; the 0xFFF mask keeps player 1's bits only.
uint32_t host_player1_pad_word(void) {
  read_keyboard_pads();
  return (g_pad_words.stick[0] | g_pad_words.keyboard | g_pad_words.command | g_pad_words.gamepad) & 0xFFFu;
}

void main_loop_stop(LoopState* loop, const char* reason) {
  loop->running = false;
  g_loop.stop_reason = reason;
}

// Output stages 0..2 map to surface acquire, compose and upload-present; other values are ignored.
// The upload-present mark also closes a timing row.
void main_loop_present_stage(int output_stage) {
  static const int kMap[] = {kStageSurfaceAcquire, kStageCompose, kStageUploadPresent};
  if (output_stage < 0 || output_stage > 2) return;
  profile_mark(kMap[output_stage]);
  if (kMap[output_stage] == kStageUploadPresent && g_loop.state) append_timing_row();
}

// Resets `g_loop` and `*loop` before reading switches. FRAME_TIMING turns profiling on by itself;
// HOST_PROFILE is parsed with base 0, so "0x1" also counts. A start frame of 0 becomes 1.
void main_loop_prepare(LoopState* loop) {
  MainLoop& m = g_loop;
  std::free(m.rows);
  if (m.state_trace) std::fclose(m.state_trace);
  m = MainLoop{};
  m.state = loop;
  m.stop_reason = kStopLoopEnded;
  *loop = LoopState{};
  loop->running = true;
  loop->audio_paused = true;  // the device opens paused
  rewind_init();              // the ring starts with the loop

  m.run_frames = switch_u32("RUN_FRAMES", 0);
  if (const char* path = host_getenv("STATE_TRACE")) {
    m.state_trace = std::fopen(path, "we");
    if (!m.state_trace) host_log("state trace: cannot open %s", path);
  }
  m.state_trace_start = switch_u32("STATE_TRACE_START_FRAME", 1);
  m.frame_timing_path = host_getenv("FRAME_TIMING");
  if (m.frame_timing_path) m.rows = static_cast<TimingRow*>(std::calloc(kFrameTimingRows, sizeof(TimingRow)));
  const char* profile = host_getenv("HOST_PROFILE");
  m.profile_on = m.frame_timing_path || (profile && std::strtol(profile, nullptr, 0) != 0);
  m.profile_start_frame = switch_u32("HOST_PROFILE_START_FRAME", 1);
  if (m.profile_start_frame == 0) m.profile_start_frame = 1;

  m.start_time = now_seconds();
  m.start_cpu = host_process_cpu_seconds();
  m.sim_hz = host_simulation_hz();
  const double rate = host_present_rate_hz(host_display_refresh_hz());
  m.present_hz = rate > 0 ? rate : m.sim_hz;
  m.next_rate_refresh = m.start_time + kRateRefreshSeconds;
  m.last_generation = recomp_state_generation();
  pacer_init(&m.pacer, m.start_time, m.sim_hz, m.present_hz);
  runahead_set_capture(runahead_capture_callback, &loop->frames);
}

// Holds do not nest: a second hold keeps the first start time, and a release with no hold changes
// nothing. `held_since` of 0 means "not held".
void main_loop_hold(bool held) {
  MainLoop& m = g_loop;
  const double now = now_seconds();
  if (held && m.held_since <= 0) {
    m.held_since = now;
  } else if (!held && m.held_since > 0) {
    m.held_seconds += now - m.held_since;
    m.held_since = 0;
  }
}

// Returns `kStopLoopEnded`, set by `main_loop_prepare`, when a pass ended the loop without calling
// `main_loop_stop`.
const char* main_loop_run(LoopState* loop) {
  while (loop->running && run_pass(loop)) {
  }
  return g_loop.stop_reason;
}

void main_loop_finish(const LoopState* loop) {
  MainLoop& m = g_loop;
  m.end_time = now_seconds();
  m.end_cpu = host_process_cpu_seconds();
  if (m.state_trace) {
    std::fclose(m.state_trace);
    m.state_trace = nullptr;
  }
  write_frame_timing();

  const double seconds = m.end_time - m.start_time;
  // CPU time is -1 when either reading is negative or the end reading is below the start.
  const double cpu =
      m.start_cpu < 0 || m.end_cpu < 0 || m.end_cpu < m.start_cpu ? -1.0 : m.end_cpu - m.start_cpu;
  host_log("exit: %s after %u frames", m.stop_reason, loop->frames);
  host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", loop->frames,
           static_cast<unsigned long long>(m.presentations), seconds);
  // Closes a hold still open, so it counts. 100 s with 20 s held and 4800 frames reports 60 fps
  // over the 80 played seconds.
  main_loop_hold(false);
  const double played = seconds - m.held_seconds;
  host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f held_seconds=%.3f", "HLE",
           seconds, played > 0 ? loop->frames / played : 0.0, cpu, m.held_seconds);
  if (loop->profiling) {
    host_log("video profile window: first=%u last=%u seconds=%.6f presentations=%u", m.profile_first_frame,
             loop->frames, m.end_time - m.profile_start, m.stages[kStageUploadPresent].count);
    for (int i = 0; i < kStageCount; ++i) {
      const StageTotal& s = m.stages[i];
      host_log("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u", kStageNames[i],
               s.count, s.total * 1000.0, s.count ? s.total * 1000.0 / s.count : 0.0, s.longest * 1000.0,
               s.longest_frame);
    }
  }
  std::free(m.rows);
  m.rows = nullptr;
  m.state = nullptr;
}
