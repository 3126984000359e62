/*
 * Runs the automation script one command per call. Parsing copies the script text into the
 * process-wide g_script and splits it into command pointers into that copy. hux_script_step and
 * hux_script_step_modal both go through hux_script_run_command, which takes the next command,
 * matches it by prefix and hands it to a helper. The helpers either change the model or push
 * synthetic SDL events stamped with the current ticks, which the loop's next poll picks up. A wait
 * counter skips calls, and "quit" or running out of commands leaves every later call answering
 * true. Parse must come before any step.
 */
#include "launcher/window/launcher_script.h"

#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/host_log.h"
#include "host/video/gl_loader.h"
#include "launcher/launcher_front_end.h"
#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_window.h"
#include "launcher/bindings/seats.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/model/view_state.h"
#include "mods/mod_launcher_provider.h"

namespace {

// The id in front of the colon must be shorter than this, so it fits with its terminator; a longer
// id drops the command.
constexpr size_t kResourceIdSize = 96;  // ids are shorter than this
// Caps each side of a screenshot: 16,384 × 16,384 × 4 bytes is 1 GiB of readback.
constexpr int kShotMaxSide = 16384;
// 2^24 = 16,777,216: floats up to this are whole numbers exactly, and int() of them cannot
// overflow.
constexpr float kClickMax = 1 << 24;

// commands point into text, so text must stay unchanged while they are used; next indexes the
// command to run, and wait counts calls still to skip.
struct ScriptState {
  char text[kScriptTextSize];
  const char* commands[kScriptMaxCommands];
  int count;
  int next;
  int wait;
  bool active;
  char type_text[kScriptTypeTextSize];
};

ScriptState g_script;

// The rest of command after prefix, or null: after("view:mods", "view:") gives "mods".
const char* after(const char* command, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return std::strncmp(command, prefix, n) == 0 ? command + n : nullptr;
}

// A decimal number; a text that is not one counts as 0, and one beyond int
// as the nearest int.
int number(const char* text) {
  errno = 0;
  // strtol stops at the first non-digit, so "12abc" gives 12; "99999999999" clamps to INT_MAX.
  const long v = std::strtol(text, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

// 0 when there is no window or SDL window.
uint32_t window_id(const LauncherWindow* w) { return w && w->window ? SDL_GetWindowID(w->window) : 0; }

// The event is stamped with the current ticks and queued, so it is seen at the next poll, not now.
void push(SDL_Event* e) {
  e->common.timestamp = SDL_GetTicks();
  SDL_PushEvent(e);
}

// The page names of "view:", in page order from the dashboard.
const struct {
  const char* name;
  int page;
} kViews[] = {{"dashboard", kPageDashboard}, {"settings", kPageSettings},   {"controller", kPageController},
              {"netplay", kPageNetplay},     {"mods", kPageMods},           {"assist_tools", kPageAssistTools},
              {"credits", kPageCredits},     {"lobby", kPageLobby},         {"netplay_mode", kPageNetplayMode}};

// An unknown page name does nothing; going to netplay first clears lobby_list_requested.
void run_view(LauncherModel* m, const char* name) {
  for (const auto& v : kViews) {
    if (std::strcmp(v.name, name)) continue;
    if (v.page == kPageNetplay) m->lobby_list_requested = 0;
    hux_model_set_page(m, v.page);
    return;
  }
}

// "resource-import:ID:REST": ID is the text before the first colon, REST everything after it. It
// needs a feature of the selected mod, chosen by "mod-select:".
void run_resource_import(LauncherModel* m, const char* arg) {
  const char* colon = std::strchr(arg, ':');
  if (!colon || size_t(colon - arg) >= kResourceIdSize) return;
  char id[kResourceIdSize];
  std::snprintf(id, sizeof id, "%.*s", int(colon - arg), arg);
  const ModLauncherProvider* p = m->mods;
  if (!p || !p->provider_feature_get) return;
  ModFeatureInfo info{};
  if (!p->provider_feature_get(p->context, mods_selected_feature, &info)) return;
  hux_job_start_content_import(m, info.package_id, info.feature_id, id, colon + 1);
}

// Accepts 0..31, wider than SDL 2's 21 buttons; the press and the release are queued together, so
// both arrive in one poll.
void run_pad_button(const char* arg) {
  const int button = number(arg);
  if (button < 0 || button > 31) return;
  SDL_Event e{};
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = SDL_JoystickID(kScriptPadId);
  e.cbutton.button = Uint8(button);
  e.cbutton.state = SDL_PRESSED;
  push(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  push(&e);
}

// "padaxis:AXIS,VALUE": AXIS is one of SDL 2's 6 axes, and VALUE must fit Sint16.
void run_pad_axis(const char* arg) {
  int axis = 0, value = 0;
  if (std::sscanf(arg, "%d,%d", &axis, &value) != 2 || axis < 0 || axis > 5 || value < -32768 || value > 32767)
    return;
  SDL_Event e{};
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = SDL_JoystickID(kScriptPadId);
  e.caxis.axis = Uint8(axis);
  e.caxis.value = Sint16(value);
  push(&e);
}

constexpr Uint32 kSizeWaitMs = 2000;

void run_size(LauncherWindow* w, const char* arg) {
  int width = 0, height = 0;
  if (std::sscanf(arg, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 || !w || !w->window) return;
  SDL_SetWindowSize(w->window, width, height);
  // The window system applies the size when it gets to it, and the steps
  // after this one (clicks, screenshots) are laid out for the new size: wait
  // for it, a bounded time (a window manager may refuse it).
  const Uint32 start = SDL_GetTicks();
  // Polls every 2 ms and pumps events so the resize can arrive; the unsigned tick difference stays
  // correct across a wrap.
  for (;;) {
    int now_w = 0, now_h = 0;
    SDL_GetWindowSize(w->window, &now_w, &now_h);
    if ((now_w == width && now_h == height) || SDL_GetTicks() - start > kSizeWaitMs) break;
    SDL_Delay(2);
    SDL_PumpEvents();
  }
  // Metrics come from the size the window really has, even when the window manager refused the new
  // one.
  hux_platform_update_metrics(w);
}

void run_click(LauncherWindow* w, const char* arg) {
  float x = 0, y = 0;
  // Window coordinates are ints: a point far outside any window (or not a
  // number) is no click.
  if (std::sscanf(arg, "%f,%f", &x, &y) != 2 || !(std::fabs(x) <= kClickMax) || !(std::fabs(y) <= kClickMax))
    return;
  // int() truncates toward zero: "10.7,-3.9" clicks (10, -3).
  hux_script_click(w, int(x), int(y));
}

// "shift+" before the name holds Shift for the key ("key:shift+tab").
void run_key(LauncherWindow* w, const char* name) {
  // "shift+tab" leaves "tab" with Shift held. "escape" is matched by name here before SDL's name
  // lookup is asked.
  const char* bare = after(name, "shift+");
  const SDL_Keycode key = std::strcmp(bare ? bare : name, "escape") == 0 ? SDLK_ESCAPE
                                                                         : SDL_GetKeyFromName(bare ? bare : name);
  if (key == SDLK_UNKNOWN) {
    host_say(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  hux_script_key_event(w, key, bare ? KMOD_LSHIFT : KMOD_NONE);
}

// The length less a last UTF-8 sequence that is cut short.
size_t complete_length(const char* text, size_t length) {
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
  if (start == 0) return length;
  const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
  const size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return length - (start - 1) >= need ? length : start - 1;
}

// SDL 2's text-input event holds 31 bytes: longer text goes as several
// events, cut between characters.
void run_text(LauncherWindow* w, const char* text) {
  std::snprintf(g_script.type_text, sizeof g_script.type_text, "%s", text);
  // Keeping 255 bytes must not leave half a character at the end.
  const size_t length = complete_length(g_script.type_text, std::strlen(g_script.type_text));
  size_t at = 0;
  // Each piece leaves room for the terminator: with SDL's 32-byte field, 40 ASCII bytes go as 31
  // then 9.
  while (at < length) {
    const size_t n = hux_script_text_piece(g_script.type_text + at, length - at, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window_id(w);
    std::memcpy(e.text.text, g_script.type_text + at, n);
    e.text.text[n] = '\0';
    push(&e);
    at += n;
  }
}

// next = count makes every later call answer true at the end-of-script check.
bool finish(void) {
  g_script.next = g_script.count;
  return true;
}

}  // namespace

// When the text is longer than max_bytes, text[max_bytes] is the first byte of the next piece. The
// cut steps back while that byte is a continuation byte: with max 31 and a two-byte character at
// 30..31, the cut is 30.
size_t hux_script_text_piece(const char* text, size_t length, size_t max_bytes) {
  if (!text || !length || !max_bytes) return 0;
  if (length <= max_bytes) return length;
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut ? cut : max_bytes;  // no boundary in reach: not UTF-8, cut anyway
}

void hux_script_parse_text(const char* text) {
  // Clears everything, including a pending wait and the position.
  g_script = ScriptState{};
  if (!text || !*text) return;
  std::snprintf(g_script.text, sizeof g_script.text, "%s", text);
  char* save = nullptr;
  // strtok_r skips empty fields, so "a;;b" gives two commands. Leading spaces are trimmed but
  // trailing ones are not, and pieces past the 64th are dropped.
  for (char* piece = strtok_r(g_script.text, ";", &save); piece && g_script.count < kScriptMaxCommands;
       piece = strtok_r(nullptr, ";", &save)) {
    while (*piece == ' ') ++piece;
    if (*piece) g_script.commands[g_script.count++] = piece;
  }
  g_script.active = g_script.count > 0;
  if (g_script.active) host_say(stderr, "[dbg] script: %d commands\n", g_script.count);
}

void hux_script_parse(void) { hux_script_parse_text(std::getenv("ZEP_SCRIPT")); }

bool hux_script_active(void) { return g_script.active; }
int hux_script_command_count(void) { return g_script.count; }
const char* hux_script_command(int index) {
  return index >= 0 && index < g_script.count ? g_script.commands[index] : nullptr;
}

bool hux_script_run_command(LauncherWindow* w, LauncherModel* m) {
  // Nothing runs once the model's launch result has left kLaunchRunning.
  if (!g_script.active || (m && m->launch_result != kLaunchRunning)) return false;
  // "wait:N" makes the next N calls return at once.
  if (g_script.wait > 0) {
    --g_script.wait;
    return false;
  }
  if (g_script.next >= g_script.count) return true;
  const char* cmd = g_script.commands[g_script.next];
  // Without a model, commands that need one stay unconsumed until a frame with a model comes.
  if (!m) {
    static const char* const kModalSafe[] = {"size:", "click:", "key:", "text:", "wait:", "shot:"};
    bool safe = std::strcmp(cmd, "quit") == 0;
    for (const char* p : kModalSafe) safe = safe || after(cmd, p);
    if (!safe) return false;  // waits for a frame with a model
  }
  // Consumed before it runs, so a command that does nothing is not retried; wait-ready takes the
  // step back to repeat.
  ++g_script.next;
  const char* arg;
  if ((arg = after(cmd, "view:"))) run_view(m, arg);
  else if ((arg = after(cmd, "mod-select:"))) mods_selected_feature = number(arg);
  else if ((arg = after(cmd, "resource-import:"))) run_resource_import(m, arg);
  else if (std::strcmp(cmd, "wait-ready") == 0) {
    // Nothing left in the background: no job, no toolchain check unanswered.
    if (m->job_running || m->toolchain_check_pending) --g_script.next;  // again next frame
  } else if ((arg = after(cmd, "player:"))) {
    // Clamped to seats 0..7: "player:9" gives 7 and "player:-1" gives 0.
    const int seat = number(arg);
    m->selected_seat = seat < 0 ? 0 : seat > 7 ? 7 : seat;
  } else if ((arg = after(cmd, "capbtn:"))) hux_capture_begin_key(m, number(arg));
  else if ((arg = after(cmd, "cappad:"))) hux_capture_begin_pad(m, number(arg));
  else if ((arg = after(cmd, "padbutton:"))) run_pad_button(arg);
  else if ((arg = after(cmd, "padaxis:"))) run_pad_axis(arg);
  else if ((arg = after(cmd, "caphk:"))) hux_capture_begin_hotkey(m, number(arg));
  else if ((arg = after(cmd, "size:"))) run_size(w, arg);
  else if ((arg = after(cmd, "click:"))) run_click(w, arg);
  else if ((arg = after(cmd, "key:"))) run_key(w, arg);
  else if ((arg = after(cmd, "text:"))) run_text(w, arg);
  else if ((arg = after(cmd, "wait:"))) {
    // A negative count waits nothing.
    const int n = number(arg);
    g_script.wait = n > 0 ? n : 0;
  } else if ((arg = after(cmd, "shot:"))) {
    int pw = 0, ph = 0;
    // Drawable pixels, larger than the window size on a scaled display; without a window the size
    // stays 0 × 0 and the screenshot logs a failure.
    if (w && w->window) SDL_GL_GetDrawableSize(w->window, &pw, &ph);
    hux_script_screenshot(arg, pw, ph);
  } else if (std::strcmp(cmd, "quit") == 0) {
    return finish();
  } else {
    host_say(stderr, "[dbg] unknown command: %s\n", cmd);
  }
  return false;
}

// A null model runs nothing and answers false, even at the script's end.
bool hux_script_step(LauncherWindow* w, LauncherModel* m) {
  if (!m || !hux_script_run_command(w, m)) return false;
  m->launch_result = kLaunchQuit;
  return true;
}

bool hux_script_step_modal(LauncherWindow* w) { return hux_script_run_command(w, nullptr); }

// Warping moves the real cursor; the pushed motion event carries the script's mouse id so it can
// be told apart.
void hux_script_move_pointer(LauncherWindow* w, int x, int y) {
  if (w && w->window) SDL_WarpMouseInWindow(w->window, x, y);
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id(w);
  e.motion.which = kScriptMouseId;
  e.motion.x = x;
  e.motion.y = y;
  push(&e);
}

// Motion, press and release all go to the same point, in that order.
void hux_script_click(LauncherWindow* w, int x, int y) {
  hux_script_move_pointer(w, x, y);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window_id(w);
  e.button.which = kScriptMouseId;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  push(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  push(&e);
}

void hux_script_key_event(LauncherWindow* w, int32_t key, uint16_t mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(w);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.mod = mod;
  // The scancode is derived from the key code, so handlers that read either one see the same key.
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  push(&e);
  // The modifiers are let go with the key: nothing is left held for the
  // clicks and keys after it.
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  e.key.keysym.mod = KMOD_NONE;
  push(&e);
}

bool hux_script_screenshot(const char* path, int width, int height) {
  const char* shown = path ? path : "";
  bool ok = false;
  if (path && *path && width > 0 && height > 0 && width <= kShotMaxSide && height <= kShotMaxSide &&
      SDL_GL_GetCurrentContext() && glReadPixels) {
    const size_t row3 = size_t(width) * 3;
    // Read as RGBA, then packed to RGB in place: going forward, write i*3 never passes read i*4,
    // so no pixel is overwritten before it is read.
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (pixels) {
      // Rows come back tightly packed, width × 4 bytes, with no padding.
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
      for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i) {  // RGBA -> RGB in place
        pixels[i * 3 + 0] = pixels[i * 4 + 0];
        pixels[i * 3 + 1] = pixels[i * 4 + 1];
        pixels[i * 3 + 2] = pixels[i * 4 + 2];
      }
      // OpenGL's rows run bottom to top.
      if (auto* spare = static_cast<uint8_t*>(std::malloc(row3))) {
        // With an odd height the middle row stays where it is.
        for (int y = 0; y < height / 2; ++y) {
          uint8_t* a = pixels + size_t(y) * row3;
          uint8_t* b = pixels + size_t(height - 1 - y) * row3;
          std::memcpy(spare, a, row3);
          std::memcpy(a, b, row3);
          std::memcpy(b, spare, row3);
        }
        std::free(spare);
      }
      std::vector<uint8_t> png;
      // stb hands the PNG over in chunks, and each one is appended to png; the row stride is width
      // × 3.
      const int encoded = stbi_write_png_to_func(
          [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
          },
          &png, width, height, 3, pixels, int(row3));
      std::free(pixels);
      if (encoded && !png.empty()) {
        // ok only when every byte was written and the close succeeded.
        if (FILE* f = std::fopen(path, "wb")) {
          ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
          ok = std::fclose(f) == 0 && ok;
        }
      }
    }
  }
  // shown stands in for a null path in the log line.
  if (ok) host_say(stderr, "[dbg] shot -> %s (%dx%d)\n", shown, width, height);
  else host_say(stderr, "[dbg] shot FAILED -> %s\n", shown);
  return ok;
}
