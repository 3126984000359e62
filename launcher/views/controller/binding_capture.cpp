#include "launcher/views/controller/binding_capture.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/bindings/seats.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/common/pages.h"
#include "launcher/window/launcher_pads.h"

namespace {

constexpr int kAxisThreshold = 19999;  // |value| up to this never binds (a resting or brushed stick)
constexpr int kPadCodeAxis = 100;
constexpr int kPadCodeChord = 1000;
constexpr int kMouseKeyBase = 512;  // mouse button b is key code 512 + b ("Mouse1".."Mouse5")
constexpr int kPsxDpadUp = SDL_CONTROLLER_BUTTON_DPAD_UP;  // 11..14: up, down, left, right
constexpr int kPsxStickFirst = 16, kPsxStickLast = 23;    // the "psx" stick actions

struct CaptureState {
  LauncherPad pads[kLauncherPadSlots];
  int count = 0;
  HuxCaptureEscapeFn on_escape = nullptr;
};
CaptureState g_capture;

bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

int seat_of(const LauncherModel* m) {
  return m->selected_seat < 0 ? 0 : m->selected_seat >= kModelSeats ? kModelSeats - 1 : m->selected_seat;
}

// The bindings live in the settings record (never for "psx", whose files are its own).
bool settings_mode(const LauncherModel* m) { return m->bindings_in_settings && !profile_is(m, "psx"); }

// A host shortcut's binding is always a settings field; captures for it never
// reach a player's binding files.
bool to_settings(const LauncherModel* m) { return m->capture_shortcut || settings_mode(m); }

bool two_key_kind(const LauncherModel* m) { return m->profile && m->profile->key_slots >= 2; }

int popcount(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}

// After a stored input: the next "Map All" step, or the end of the capture.
void binding_done(LauncherModel* m) {
  if (m->map_all_active) hux_capture_map_all_next(m);
  else hux_capture_cancel(m);
}

void cancel_all(LauncherModel* m) {
  hux_capture_cancel(m);
  hux_capture_cancel_hotkey(m);
  hux_capture_cancel_camera(m);
  if (g_capture.on_escape) g_capture.on_escape();
}

void unbind(LauncherModel* m) {
  if (m->capture_camera) {
    hux_bind_nes_camera_set(m, m->camera_index, 0);
    hux_capture_cancel_camera(m);
    return;
  }
  if (m->capture_hotkey && !m->capturing) {
    hux_bind_set_hotkey(m, m->hotkey_index, 0, 0);
    hux_capture_cancel_hotkey(m);
    return;
  }
  if (!m->capturing) return;
  const int player = seat_of(m) + 1;
  const int action = m->capture_action;
  if (m->capture_pad) {
    if (to_settings(m)) hux_capture_store_pad(m, 0);
    else hux_bind_set_pad(m, player, action, 0, 0, 0);
  } else if (to_settings(m)) {
    hux_capture_store_key(m, 0);
  } else if (profile_is(m, "n64") && two_key_kind(m)) {
    hux_bind_n64_set(m, player, action, m->capture_slot, 0, -1);
  } else if (two_key_kind(m)) {
    // "psx", "gb" and "gbc" clear the slot being captured.
    hux_bind_set_key_slot(m, player, action, m->capture_slot, 0);
  } else {
    hux_bind_set_key(m, player, action, 0);
  }
  binding_done(m);
}

// A host shortcut in the settings: a button together with the buttons held
// on its pad is a chord; a lone "select" is refused (it is the chord key).
void shortcut_pad_input(LauncherModel* m, const SDL_Event* e) {
  int code = 0;
  if (e->type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e->cbutton.button;
    const uint32_t held = hux_pads_buttons(uint32_t(e->cbutton.which)) | (button < 32 ? 1u << button : 0u);
    if (popcount(held) >= 2) {
      code = kPadCodeChord + int(held);
    } else {
      if (!std::strcmp(hux_view_pad_button_name(button), "select")) return;
      code = hux_capture_pad_code(m, m->capture_action, button);
    }
  } else if (e->type == SDL_CONTROLLERAXISMOTION) {
    const int v = e->caxis.value;
    if (v >= -kAxisThreshold && v <= kAxisThreshold) return;
    code = kPadCodeAxis + 2 * e->caxis.axis + (v > 0 ? 1 : 0);
  } else {
    return;
  }
  hux_capture_store_pad(m, code);
  hux_capture_cancel(m);
}

bool pad_event(const SDL_Event* e) {
  return e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP ||
         e->type == SDL_CONTROLLERAXISMOTION;
}

uint32_t event_pad(const SDL_Event* e) {
  return uint32_t(e->type == SDL_CONTROLLERAXISMOTION ? e->caxis.which : e->cbutton.which);
}

// The SNES pad map names buttons and the triggers only: another input is
// swallowed and the capture keeps listening.
bool snes_refuses(const LauncherModel* m, int kind, int code, int direction) {
  return profile_is(m, "snes") && !settings_mode(m) && !hux_bind_snes_pad_name(kind, code, direction);
}

void player_pad_input(LauncherModel* m, const SDL_Event* e) {
  const int seat = seat_of(m);
  const uint32_t pad = hux_view_seat_pad(m, seat);
  const uint32_t from = event_pad(e);
  const bool psx = profile_is(m, "psx");
  if (pad ? from != pad : psx || profile_is(m, "n64")) return;
  if (m->map_all_pad) {
    if (hux_pads_idle(from)) m->map_all_pad = 0;
    return;
  }
  const int action = m->capture_action;
  if (e->type == SDL_CONTROLLERBUTTONDOWN) {
    const int button = e->cbutton.button;
    if (psx && button >= kPsxDpadUp && button <= kPsxDpadUp + 3) {
      if (action > 3 || button != kPsxDpadUp + action) return;
    } else if (psx && action >= 0 && action <= 3) {
      return;  // the d-pad directions take their own d-pad button only
    }
    if (snes_refuses(m, 1, button, 0)) return;
    if (settings_mode(m)) hux_capture_store_pad(m, button + 1);
    else hux_bind_set_pad(m, seat + 1, action, 1, button, 0);
    binding_done(m);
  } else if (e->type == SDL_CONTROLLERAXISMOTION) {
    const int axis = e->caxis.axis, v = e->caxis.value;
    if (v >= -kAxisThreshold && v <= kAxisThreshold) return;
    if (psx && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (action < kPsxStickFirst || action > kPsxStickLast)) return;
    if (snes_refuses(m, 2, axis, v >= 0 ? 1 : -1)) return;
    if (settings_mode(m)) hux_capture_store_pad(m, kPadCodeAxis + 2 * axis + (v >= 0 ? 1 : 0));
    else hux_bind_set_pad(m, seat + 1, action, 2, axis, v >= 0 ? 1 : -1);
    binding_done(m);
  }
}

void key_input(LauncherModel* m, const SDL_Event* e) {
  const SDL_Keysym& k = e->key.keysym;
  if (m->capture_hotkey && !m->capturing) {
    if (k.scancode >= SDL_SCANCODE_LCTRL && k.scancode <= SDL_SCANCODE_RGUI) return;  // a modifier alone
    hux_bind_set_hotkey(m, m->hotkey_index, int(k.sym), int(k.mod));
    hux_capture_cancel_hotkey(m);
    return;
  }
  if (!m->capturing || m->capture_pad) return;
  if (e->key.repeat && m->map_all_active) return;
  const int player = seat_of(m) + 1;
  const int code = int(k.scancode);
  if (to_settings(m)) hux_capture_store_key(m, code);
  else if (profile_is(m, "n64") && two_key_kind(m))
    hux_bind_n64_set(m, player, m->capture_action, m->capture_slot, 1, code);
  else if (two_key_kind(m)) hux_bind_set_key_slot(m, player, m->capture_action, m->capture_slot, code);
  else hux_bind_set_key(m, player, m->capture_action, code);
  binding_done(m);
}

void mouse_input(LauncherModel* m, const SDL_Event* e) {
  const int button = e->button.button;
  if (!m->capturing || m->capture_pad || !m->capture_binding || !two_key_kind(m) || button < 1 || button > 5) return;
  hux_bind_set_key_slot(m, seat_of(m) + 1, m->capture_action, m->capture_slot, kMouseKeyBase + button);
  binding_done(m);
}

// Events that bind nothing but keep Dear ImGui's picture of the pointer,
// the keys and the window true.
bool passes_on(const SDL_Event* e) {
  switch (e->type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONUP:
    case SDL_KEYUP:
    case SDL_WINDOWEVENT:
    case SDL_QUIT: return true;
    default: return false;
  }
}

}  // namespace

bool hux_view_capture_event(LauncherModel* m, SDL_Event* e) {
  if (!m || !e || !(m->capturing || m->capture_hotkey || m->capture_camera)) return false;
  if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_ESCAPE) {
    cancel_all(m);
    return true;
  }
  if (e->type == SDL_KEYDOWN && e->key.keysym.sym == SDLK_BACKSPACE) {
    if (!e->key.repeat) unbind(m);
    return true;
  }
  if (passes_on(e)) return false;
  if (m->capture_camera) {
    if (e->type == SDL_KEYDOWN) {
      hux_bind_nes_camera_set(m, m->camera_index, int(e->key.keysym.scancode));
      hux_capture_cancel_camera(m);
    }
    return true;
  }
  if (m->capturing && m->capture_pad) {
    if (m->capture_shortcut) shortcut_pad_input(m, e);
    else if (pad_event(e)) player_pad_input(m, e);
    return true;
  }
  if (e->type == SDL_MOUSEBUTTONDOWN) mouse_input(m, e);
  else if (e->type == SDL_KEYDOWN) key_input(m, e);
  return true;
}

void hux_view_capture_frame(LauncherModel* m, const LauncherPad* pads, int count) {
  g_capture.count = 0;
  for (int i = 0; pads && i < count && i < kLauncherPadSlots; ++i) g_capture.pads[g_capture.count++] = pads[i];
  if (!m || !m->capturing || !m->capture_pad || !m->map_all_pad) return;
  // "Map All" on a pad waits for the last input to be let go, also when the
  // release sent no event of its own (an axis drifting back to rest).
  const uint32_t pad = hux_view_seat_pad(m, seat_of(m));
  if (pad && hux_pads_idle(pad)) m->map_all_pad = 0;
}

const LauncherPad* hux_view_capture_pads(int* count) {
  if (count) *count = g_capture.count;
  return g_capture.pads;
}

void hux_view_capture_on_escape(HuxCaptureEscapeFn fn) { g_capture.on_escape = fn; }

uint32_t hux_view_seat_pad(const LauncherModel* m, int seat) {
  if (!m || seat < 0 || seat >= kModelSeats) return 0;
  if (m->seat_pad_id[seat]) {
    // An id survives an unplug in the model; only a connected one counts.
    for (int i = 0; i < g_capture.count; ++i)
      if (g_capture.pads[i].instance_id == uint32_t(m->seat_pad_id[seat])) return uint32_t(m->seat_pad_id[seat]);
  }
  const char* guid = m->settings.pad_guid[seat];
  if (m->settings.seat_source[seat] != kSeatGamepad || !guid[0]) return 0;
  for (int i = 0; i < g_capture.count; ++i)
    if (!std::strcmp(g_capture.pads[i].guid, guid)) return g_capture.pads[i].instance_id;
  return 0;
}

const char* hux_view_pad_button_name(int button) {
  static const struct {
    const char* sdl;
    const char* shown;
  } kRenamed[] = {{"back", "select"},     {"leftstick", "l3"},      {"rightstick", "r3"},
                  {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
  const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  if (!name || !*name) return "button";
  for (const auto& r : kRenamed)
    if (!std::strcmp(name, r.sdl)) return r.shown;
  return name;
}

void hux_view_binding_text(int code, char* out, size_t capacity) {
  if (!out || !capacity) return;
  char text[96] = "(unbound)";
  if (code >= kPadCodeChord) {
    const uint32_t mask = uint32_t(code - kPadCodeChord);
    size_t at = 0;
    for (int b = 0; b < 32 && at < sizeof text - 1; ++b) {
      if (!((mask >> b) & 1u)) continue;
      const int n = std::snprintf(text + at, sizeof text - at, "%s%s", at ? " + " : "", hux_view_pad_button_name(b));
      if (n < 0) break;
      at += size_t(n);
    }
    if (!at) std::snprintf(text, sizeof text, "(unbound)");
  } else if (code >= kPadCodeAxis) {
    const int axis = (code - kPadCodeAxis) / 2;
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis));
    std::snprintf(text, sizeof text, "%s%s", name && *name ? name : "axis", code % 2 ? "+" : "-");
  } else if (code >= 1) {
    std::snprintf(text, sizeof text, "%s", hux_view_pad_button_name(code - 1));
  }
  std::snprintf(out, capacity, "%s", text);
}
