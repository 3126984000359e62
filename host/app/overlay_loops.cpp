/*
 * Runs the modal loops of the rewind filmstrip and the save-state browser over a frozen guest,
 * plus a small status window that works before the game's output exists. Each loop calls
 * overlay_freeze, then on every pump drains events, checks the self-test watchdog, feeds player
 * 1's pad word to the overlay, redraws through overlay_present and sleeps OVERLAY_PUMP_MS. The
 * loop ends when the overlay closes or the main loop stops, and leave thaws and returns the
 * buttons still held. overlay_present draws the browser's image when statemenu_image gives one,
 * else the filmstrip, over the last picture at double size. It can write each kind's first frame
 * once as a PPM, under flags that only overlay_reset clears.
 */
#include "host/app/overlay_loops.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/host_log.h"
#include "base/host_services.h"
#include "base/text_util.h"
#include "host/app/main_loop.h"
#include "host/audio/audio_stream.h"
#include "host/config/keymap.h"
#include "host/input/input.h"
#include "host/input/selftest.h"
#include "host/saves/rewind.h"
#include "host/saves/statemenu.h"
#include "host/video/draw.h"
#include "host/video/osd.h"
#include "host/video/output.h"

namespace {

// Bits of player 1's pad word as host_player1_pad_word returns it; only these four are read here.
constexpr uint32_t kPadB = 0x0001, kPadLeft = 0x0040, kPadRight = 0x0080, kPadA = 0x0100;
// LookupKeyBinding commands in this inclusive range count as player 1's pad buttons.
constexpr uint16_t kFirstP1Button = 1, kLastP1Button = 12;  // commands of player 1's buttons

// One record per overlay kind: `env` names the environment variable holding the dump path, and
// `written` stops a second dump.
struct OverlayDump {
  const char* kind;
  const char* env;
  bool written;
};
// Index 0 is used by overlay_present for the browser, 1 for the filmstrip, and 2 by
// overlay_present_panel.
OverlayDump g_dumps[3] = {{"save-state browser", "OVERLAY_DUMP", false},
                          {"rewind filmstrip", "REWIND_DUMP", false},
                          {"update panel", "UPDATE_DUMP", false}};

// The frame as a binary PPM (P6), once per kind, when its switch names a path.
void dump_once(OverlayDump* d, const uint32_t* frame, int pitch, int w, int h) {
  if (d->written) return;
  const char* path = host_getenv(d->env);
  if (!path || !*path) return;
  char head[48];
  // For a 512x448 frame the header is "P6\n512 448\n255\n", 15 bytes, well inside `head`.
  const int n = std::snprintf(head, sizeof head, "P6\n%d %d\n255\n", w, h);
  // The products are taken in size_t, so large frames cannot overflow int.
  std::vector<uint8_t> file(size_t(n) + size_t(w) * size_t(h) * 3);
  std::copy(head, head + n, file.begin());
  uint8_t* out = file.data() + n;
  for (int y = 0; y < h; ++y) {
    // Rows are stepped by `pitch` bytes, which may be more than w * 4.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(frame) + size_t(y) * size_t(pitch));
    for (int x = 0; x < w; ++x) {
      *out++ = uint8_t(row[x] >> 16);
      *out++ = uint8_t(row[x] >> 8);
      *out++ = uint8_t(row[x]);
    }
  }
  // Set before the write, so a failed write is reported once and not retried until overlay_reset.
  d->written = true;
  if (!write_file_replace(path, file.data(), file.size())) {
    std::fprintf(stderr, "[overlay_dump] could not write %s\n", path);
    return;
  }
  std::fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, w, h, d->kind);
}

// Leaving a browser or the filmstrip, which may have loaded a state.
uint32_t leave(LoopState* loop, const char* what, uint32_t pumps) {
  // Thawing comes first, so the returned mask holds the buttons down at the moment the guest
  // resumes.
  const uint32_t held = overlay_thaw(loop);
  host_log("%s CLOSED after %u pumps - guest resuming", what, pumps);
  // Runs on every exit, whether or not a state was loaded or committed.
  host_after_state_load();
  return held;
}

}  // namespace

// ---------------------------------------------------------------------------

void overlay_freeze(const char* message) {
  host_log("%s", message);
  main_loop_hold(true);
  g_host_flags.overlay_active = true;
  osd_set_status_aside(true);
  audio_stream_set_paused(true);
}

// The audio device follows g_host_flags.paused, so a game paused before the overlay stays silent.
// loop->audio_paused is set to match the device.
uint32_t overlay_thaw(LoopState* loop) {
  main_loop_hold(false);
  g_host_flags.overlay_active = false;
  osd_set_status_aside(false);
  host_audio_resync();
  audio_stream_set_paused(g_host_flags.paused);
  loop->audio_paused = g_host_flags.paused;
  return host_player1_pad_word();
}

void overlay_pump_events(LoopState* loop, OverlayKeyFn key) {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    // Pad events the input code takes never reach the switch below.
    if (host_handle_pad_event(&ev)) continue;
    switch (ev.type) {
      case SDL_QUIT:
        main_loop_stop(loop, kStopQuitEvent);
        break;
      case SDL_KEYDOWN: {
        const uint32_t sym = uint32_t(ev.key.keysym.sym);
        // Only the browser gets this, and not on key repeats: the bound button is pressed so
        // statemenu_pad sees it in the pad word. The filmstrip instead checks g_pad_words.keyboard
        // in rewind_overlay_key.
        if (key == statemenu_key && !ev.key.repeat) {
          // Player 1's buttons on the keyboard drive the browser as pad bits.
          const uint16_t command = LookupKeyBinding(sym, ev.key.keysym.mod);
          if (command >= kFirstP1Button && command <= kLastP1Button) host_handle_key_down(sym, ev.key.keysym.mod, true);
        }
        if (key) key(int(sym), ev.key.repeat != 0);
        break;
      }
      case SDL_KEYUP:
        // Key-ups always reach the input code, so a button pressed at the key-down above, or
        // before the overlay opened, is released.
        host_handle_key_up(uint32_t(ev.key.keysym.sym), ev.key.keysym.mod);
        break;
      default:
        break;
    }
  }
}

namespace {

// The frozen picture at twice its size with `image` over it: fitted and
// centred (`fit`), else across the bottom.
void present_over(const uint32_t* image, int iw, int ih, bool browser, OverlayDump* dump) {
  const uint32_t* last = nullptr;
  int lw = 0, lh = 0;
  // With no presented picture, the native size is used and the background is painted opaque black.
  if (!host_last_presented(&last, &lw, &lh)) {
    lw = host_native_width();
    lh = host_native_height();
  }
  if (lw < 1 || lh < 1 || !g_output_ops.begin_frame) return;
  // A 256x224 picture gives a 512x448 frame.
  const int w = lw * 2, h = lh * 2;
  uint32_t* frame = nullptr;
  int pitch = 0;
  g_output_ops.begin_frame(w, h, &frame, &pitch);
  // A frame too narrow for w pixels is not drawn, but end_frame is still called.
  if (frame && pitch >= w * 4) {
    if (last)
      draw_resample_nearest(frame, pitch, w, h, last, lw * 4, lw, lh);
    else
      for (int y = 0; y < h; ++y) std::fill_n(reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(frame) + size_t(y) * size_t(pitch)), w, 0xFF000000u);
    if (image && browser) {
      draw_blit_fit(frame, pitch, w, h, image, iw, ih);
    } else if (image) {
      // The strip is the image's height when that is between 1 and lh, else a third of the frame.
      // With h = 448 and ih = 100 it covers rows 348 to 447; with ih = 0 it is 149 rows.
      const int strip_h = ih >= 1 && ih <= lh ? ih : h / 3;
      draw_blit_rect(frame, pitch, w, h, image, iw, ih, 0, h - strip_h, w, strip_h);
    }
    // The OSD scale is 2 below a 512-pixel width: a 400-wide frame gets 2, a 512-wide frame gets
    // 1.
    host_draw_osd(frame, pitch, w, h, w < 512 ? 2 : 1);
    // Only frames that carry an overlay image are dumped, after the OSD, so the file matches the
    // screen.
    if (image) dump_once(dump, frame, pitch, w, h);
  }
  if (g_output_ops.end_frame) g_output_ops.end_frame();
}

}  // namespace

void overlay_present(void) {
  const uint32_t* image = nullptr;
  int iw = 0, ih = 0;
  OverlayDump* dump = &g_dumps[0];
  // The browser's image takes precedence, and the filmstrip is asked only when the browser gives
  // none; the dump slot follows that choice.
  const bool browser = statemenu_image(&image, &iw, &ih) != 0;
  if (!browser) {
    dump = &g_dumps[1];
    if (!rewind_draw(&image, &iw, &ih)) image = nullptr;
  }
  present_over(image, iw, ih, browser, dump);
}

void overlay_present_panel(const uint32_t* panel, int w, int h) { present_over(panel, w, h, true, &g_dumps[2]); }

namespace {
struct StatusWindow {
  SDL_Window* window;
  SDL_Renderer* renderer;
  SDL_Texture* texture;
};
// Created in the order window, renderer, texture; any missing step makes opening tear down the
// rest.
StatusWindow g_status{};
}  // namespace

bool overlay_status_window_open(const char* title, int w, int h) {
  // An open window is kept as it is, without a new title or size.
  if (g_status.window) return true;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // The window is twice the panel's size, and RenderCopy stretches the w x h texture over it.
  g_status.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * 2, h * 2, 0);
  // A software renderer: nothing of the game's output is set up yet.
  if (g_status.window) g_status.renderer = SDL_CreateRenderer(g_status.window, -1, SDL_RENDERER_SOFTWARE);
  if (g_status.renderer)
    g_status.texture = SDL_CreateTexture(g_status.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!g_status.texture) {
    host_log("status window: %s", SDL_GetError());
    overlay_status_window_close();
    return false;
  }
  return true;
}

void overlay_status_window_show(const uint32_t* panel, int w, int h) {
  if (!g_status.window) return;
  SDL_Event ev;
  // Events are only drained and dropped, so the window stays responsive without acting on any of
  // them.
  while (SDL_PollEvent(&ev)) {
  }
  // `panel` must hold w x h packed ARGB pixels; the row pitch is w * 4 bytes.
  SDL_UpdateTexture(g_status.texture, nullptr, panel, w * int(sizeof(uint32_t)));
  SDL_RenderClear(g_status.renderer);
  SDL_RenderCopy(g_status.renderer, g_status.texture, nullptr, nullptr);
  SDL_RenderPresent(g_status.renderer);
}

void overlay_status_window_close(void) {
  if (g_status.texture) SDL_DestroyTexture(g_status.texture);
  if (g_status.renderer) SDL_DestroyRenderer(g_status.renderer);
  const bool opened = g_status.window != nullptr;
  if (g_status.window) SDL_DestroyWindow(g_status.window);
  g_status = StatusWindow{};
  // Video is also shut when SDL_InitSubSystem succeeded but no window was made.
  if (opened || SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void rewind_overlay_key(int key, bool repeat) {
  switch (key) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
      if (!repeat) rewind_commit();
      break;
    case SDLK_ESCAPE:
      rewind_close();
      break;
    case SDLK_LEFT:
    case SDLK_RIGHT: {
      // A key that is also player 1's Left or Right on the keyboard reaches
      // the filmstrip as a pad bit (with its repeat): stepping here too would
      // move twice per press.
      const uint32_t bit = key == SDLK_LEFT ? kPadLeft : kPadRight;
      // The return value is dropped; the call comes before g_pad_words.keyboard is read.
      host_player1_pad_word();
      if (g_pad_words.keyboard & bit) break;
      rewind_step(key == SDLK_LEFT ? -1 : +1);
      break;
    }
    default:
      break;
  }
}

void rewind_overlay_pad(RewindPadState* s, uint32_t pad, uint32_t now_ms) {
  // Bits set now but not at the previous pump: with Left held before and Left|A now, only A is
  // new.
  const uint32_t newly = pad & ~s->previous;
  if (newly & kPadLeft) rewind_step(-1);
  if (newly & kPadRight) rewind_step(+1);
  if (newly & kPadA) rewind_commit();
  if (newly & kPadB) rewind_close();

  const bool left = pad & kPadLeft, right = pad & kPadRight;
  // Both directions or neither give 0, which stops any repeat.
  const int dir = left == right ? 0 : left ? -1 : +1;
  if (dir == 0) {
    s->held_dir = 0;
  } else if (dir != s->held_dir) {
    s->held_dir = dir;
    s->pressed_at = s->repeated_at = now_ms;
  } else if (now_ms - s->pressed_at >= OVERLAY_REPEAT_FIRST_MS && now_ms - s->repeated_at >= OVERLAY_REPEAT_MS) {
    rewind_step(dir);
    s->repeated_at = now_ms;
  }
  s->previous = pad;
}

uint32_t host_rewind_overlay(LoopState* loop) {
  overlay_freeze("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  RewindPadState pad{};
  pad.previous = host_player1_pad_word();  // buttons held at the opening are not presses
  uint32_t pumps = 0;
  // Ends on commit or close (A, B, Enter, Space, Escape), on a watchdog close, or when the main
  // loop stops.
  while (rewind_is_open() && loop->running) {
    overlay_pump_events(loop, rewind_overlay_key);
    // A quit during the pump closes the filmstrip so the loop exits through leave.
    if (!loop->running) rewind_close();
    if (selftest_pad_watchdog(pumps)) rewind_close();
    // Skipped when a key already closed the filmstrip in this pump.
    if (rewind_is_open()) rewind_overlay_pad(&pad, host_player1_pad_word(), SDL_GetTicks());
    overlay_present();
    SDL_Delay(OVERLAY_PUMP_MS);
    ++pumps;
  }
  return leave(loop, "rewind filmstrip", pumps);
}

uint32_t host_statemenu_overlay(LoopState* loop) {
  overlay_freeze("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  uint32_t pumps = 0;
  while (statemenu_is_open() && loop->running) {
    overlay_pump_events(loop, statemenu_key);
    if (!loop->running) statemenu_close();
    if (selftest_pad_watchdog(pumps)) statemenu_close();
    statemenu_pad(host_player1_pad_word(), SDL_GetTicks());
    overlay_present();
    SDL_Delay(OVERLAY_PUMP_MS);
    ++pumps;
  }
  return leave(loop, "save-state browser", pumps);
}

void overlay_reset(void) {
  // Lets every dump path be written again.
  for (OverlayDump& d : g_dumps) d.written = false;
}
