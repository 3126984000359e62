/*
 * Edits a LauncherModel's seat assignments, per-seat controller types, multitap switches, binding
 * captures and binding resets. Assigning a seat stores its source in settings and, for a gamepad,
 * the instance id plus one and the pad's GUID, then lets the controller type follow the source.
 * Captures run on shared flags: a begin call sets capturing, the action and whether a pad or key
 * is expected, then store_key or store_pad writes the code into the shortcut table or the selected
 * seat's binding table. Map-all advances through kMapAllOrder one action per map_all_next call.
 * Most functions ignore a null model and clamp seat indexes to the model's seats.
 */
#include "launcher/bindings/seats.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/ini_set.h"
#include "launcher/window/launcher_pads.h"

namespace {

// Must equal the length of kMapAllOrder; map_all_next ends the walk when the step reaches it.
constexpr int kMapAllSteps = 24;
// The PlayStation action of each map-all position: d-pad, left stick, face
// buttons, right stick, shoulders, Start/Select, stick clicks.
constexpr int kMapAllOrder[kMapAllSteps] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4,
                                            20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Keeps every seat index inside the per-seat arrays of the model and its settings.
int clamp_seat(int seat) { return clamp_int(seat, 0, kModelSeats - 1); }

// True only for a profile whose id is exactly "psx".
bool is_psx(const LauncherModel* m) { return m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx"); }

bool profile_has_types(const LauncherModel* m) {
  return m->profile && m->profile->controller_types && m->profile->controller_type_count > 0;
}

// Keyboard and gamepad seats get the keyboard and pad types only when the
// types come from the profile and the profile names none of its own.
bool types_follow_source(const LauncherModel* m) {
  // When true, keyboard seats get type 2 and gamepad seats type 1, as sync_controller_type and
  // use_keyboard set them.
  return m->per_seat_controller_types && m->controller_types_from_profile && !profile_has_types(m);
}

// 12 actions when no profile is loaded.
int profile_action_count(const LauncherModel* m) { return m->profile ? m->profile->action_count : 12; }

void clear_seat_pad(LauncherModel* m, int seat) {
  // seat_gamepad stores instance id plus one, so 0 here means no pad.
  m->seat_pad_id[seat] = 0;
  m->settings.seat_gamepad[seat] = 0;
  m->seat_pad_name[seat][0] = '\0';
  m->settings.pad_guid[seat][0] = '\0';
}

// The player slots before the multitap and pak rules: max_players, 1..8, two
// for a PlayStation without the multitap.
int slots_before_paks(const LauncherModel* m) {
  // Example: max_players 4 on psx with the multitap off gives 2; with it on, 4.
  int n = clamp_int(m->max_players, 1, 8);
  if (is_psx(m) && n > 2 && !m->settings.multitap) n = 2;
  return n;
}

bool analog_offered(const LauncherModel* m) {
  // Needs more than two players on psx, and is withheld when types come from the model itself with
  // default type 2.
  return m->max_players > 2 && is_psx(m) && !(!m->controller_types_from_profile && m->default_controller_type == 2);
}

// The fields every binding capture sets.
void begin_binding(LauncherModel* m, int action) {
  // Clears the shortcut, hotkey and camera modes so only a binding capture is live, starting as a
  // key capture of slot 0.
  m->capture_shortcut = 0;
  m->capture_hotkey = 0;
  m->capture_binding = 1;
  m->capture_camera = 0;
  m->capturing = 1;
  m->capture_action = action;
  m->capture_slot = 0;
  m->capture_pad = 0;
}

int begin_key(LauncherModel* m, int action) {
  const int count = profile_action_count(m);
  // The count is returned even when the action is out of range and no capture begins.
  if (action >= 0 && action < clamp_int(count, 0, kModelActions)) begin_binding(m, action);
  return count;
}

void store_code(LauncherModel* m, int code, bool pad) {
  // Ignored unless a capture is running and the code's kind (pad or key) matches the one awaited;
  // the capture flags are left as they are.
  if (!m || !m->capturing || m->capture_pad != pad || m->capture_action < 0) return;
  const int action = m->capture_action;
  if (m->capture_shortcut) {
    if (action < m->shortcut_count) (pad ? m->settings.shortcut_pads : m->settings.shortcut_keys)[action] = code;
    return;
  }
  const int seat = clamp_seat(m->selected_seat);
  // Binding codes go to the selected seat, and only for actions that seat's controller type has.
  if (action < hux_model_action_count_for_seat(m, seat))
    (pad ? m->settings.pad_bindings : m->settings.key_bindings)[seat][action] = code;
}

}  // namespace

// ---- Seats and players -------------------------------------------------------------------

void hux_model_assign_seat_source(LauncherModel* m, int seat, int source, int instance_id, const char* name,
                                  const char* guid) {
  if (!m) return;
  seat = clamp_seat(seat);
  // Out-of-range sources clamp to none or gamepad.
  source = clamp_int(source, kSeatNone, kSeatGamepad);
  m->settings.seat_source[seat] = source;
  if (source == kSeatGamepad) {
    m->seat_pad_id[seat] = instance_id;
    m->settings.seat_gamepad[seat] = instance_id + 1;
    // A missing name becomes "Gamepad", which the seat label treats as generic.
    hux_ini_copy_printable(m->seat_pad_name[seat], sizeof m->seat_pad_name[seat], name ? name : "Gamepad");
    hux_ini_copy_printable(m->settings.pad_guid[seat], sizeof m->settings.pad_guid[seat], guid);
  } else {
    clear_seat_pad(m, seat);
  }
  hux_model_sync_controller_type(m, seat);
}

void hux_model_sync_controller_type(LauncherModel* m, int seat) {
  // Does nothing unless types follow the source; a seat with no source keeps its type.
  if (!m || !types_follow_source(m)) return;
  seat = clamp_seat(seat);
  const int source = m->settings.seat_source[seat];
  if (source == kSeatKeyboard) m->settings.controller_type[seat] = 2;
  else if (source == kSeatGamepad) m->settings.controller_type[seat] = 1;
}

void hux_model_use_keyboard(LauncherModel* m, int with_mouse) {
  // Only seat 0 can take the keyboard here, and only when a mouse is offered.
  if (!m || !m->mouse_offered) return;
  m->settings.seat_source[0] = kSeatKeyboard;
  clear_seat_pad(m, 0);
  if (types_follow_source(m)) m->settings.controller_type[0] = 2;
  m->settings.mouse_with_keyboard = with_mouse != 0;
}

const char* hux_model_seat_source_label(const LauncherModel* m, int seat) {
  static const char* const kNames[3] = {"None", "Keyboard", "Gamepad"};
  if (!m) return kNames[0];
  seat = clamp_seat(seat);
  const int source = m->settings.seat_source[seat];
  // The label prefers a real pad name, then the GUID, then "Gamepad".
  if (source >= kSeatGamepad) {
    const char* name = m->seat_pad_name[seat];
    if (name[0] && std::strcmp(name, "Gamepad") != 0) return name;
    if (m->settings.pad_guid[seat][0]) return m->settings.pad_guid[seat];
  } else if (source == kSeatKeyboard && seat == 0 && m->mouse_offered) {
    return m->settings.mouse_with_keyboard ? "Keyboard + Mouse" : "Keyboard";
  }
  return kNames[clamp_int(source, 0, 2)];
}

bool hux_model_selected_seat_is_gamepad(const LauncherModel* m) {
  if (!m) return false;
  const int seat = clamp_seat(m->selected_seat);
  return m->settings.seat_source[seat] == kSeatGamepad && m->settings.pad_guid[seat][0];
}

SeatPresence hux_model_seat_presence(const LauncherModel* m, int seat, const LauncherPad* pads, int count) {
  if (!m) return kSeatUnassigned;
  seat = clamp_seat(seat);
  const int source = m->settings.seat_source[seat];
  if (source == kSeatKeyboard) return kSeatPresent;
  if (source != kSeatGamepad) return kSeatUnassigned;
  const char* guid = m->settings.pad_guid[seat];
  // -1 when no instance was stored, which then matches no pad.
  const int id = m->settings.seat_gamepad[seat] - 1;
  for (int i = 0; pads && i < count; i++) {
    // A stored GUID is matched by text, so a replugged pad with a new instance id still counts;
    // without a GUID the instance id decides.
    if (guid[0] ? !std::strcmp(pads[i].guid, guid) : id >= 0 && pads[i].instance_id == uint32_t(id))
      return kSeatPresent;
  }
  return kSeatPadMissing;
}

void hux_model_set_controller_type(LauncherModel* m, int seat, int type) {
  if (!m || !m->per_seat_controller_types || !m->controller_types_from_profile) return;
  // Only seats 0 and 1 carry a controller type here.
  seat = clamp_int(seat, 0, 1);
  if (profile_has_types(m)) {
    // With profile types, only an id the profile lists is accepted.
    for (int i = 0; i < m->profile->controller_type_count; i++)
      if (m->profile->controller_types[i].id == type) {
        m->settings.controller_type[seat] = type;
        return;
      }
    return;
  }
  if (m->settings.seat_source[seat] == kSeatKeyboard) {
    // A keyboard seat accepts only type 2.
    if (type == 2) m->settings.controller_type[seat] = 2;
    return;
  }
  type = clamp_int(type, 0, 2);
  // Type 0 becomes 1, so a gamepad seat ends with type 1 or 2.
  m->settings.controller_type[seat] = type == 0 ? 1 : type;
}

int hux_model_action_count_for_seat(const LauncherModel* m, int seat) {
  if (!m) return 0;
  int n = profile_action_count(m);
  if (profile_has_types(m)) {
    // Seats past 1 read seat 1's type.
    const int type = m->settings.controller_type[clamp_int(seat, 0, 1)];
    for (int i = 0; i < m->profile->controller_type_count; i++)
      if (m->profile->controller_types[i].id == type) {
        n = m->profile->controller_types[i].action_count;
        break;
      }
  }
  return clamp_int(n, 0, kModelActions);
}

void hux_model_set_deadzone(LauncherModel* m, int seat, int percent) {
  if (m) m->settings.deadzone[clamp_seat(seat)] = clamp_int(percent, 0, 100);
}

int hux_model_player_slot_count(const LauncherModel* m) { return m ? slots_before_paks(m) : 1; }

int hux_model_local_seat_count(const LauncherModel* m) {
  if (!m) return 0;
  int n = slots_before_paks(m);
  const bool all_local = m->profile && m->profile->all_seats_local;
  // The count is capped by tpak_seats unless the profile makes all seats local, then clamped to
  // 0..4.
  if (!all_local && m->tpak_seats < n) n = m->tpak_seats;
  return clamp_int(n, 0, 4);
}

void hux_model_open_controller_page(LauncherModel* m, int seat) {
  if (!m) return;
  m->page = kPageController;
  m->selected_seat = clamp_seat(seat);
}

bool hux_model_multitap_offered(const LauncherModel* m) { return m && m->max_players > 2 && is_psx(m); }

bool hux_model_multitap(const LauncherModel* m) { return hux_model_multitap_offered(m) && m->settings.multitap; }

bool hux_model_multitap_analog_offered(const LauncherModel* m) { return m && analog_offered(m); }

bool hux_model_multitap_analog(const LauncherModel* m) {
  return hux_model_multitap_analog_offered(m) && m->settings.multitap_analog;
}

void hux_model_toggle_multitap(LauncherModel* m) {
  if (!m || m->max_players < 3 || !is_psx(m)) return;
  m->settings.multitap = !m->settings.multitap;
  int limit = clamp_int(m->max_players, 1, 8);
  if (!m->settings.multitap && limit > 2) limit = 2;
  // Example: max_players 4, turning the multitap off gives limit 2, so selected seat 3 moves to 1.
  if (m->selected_seat >= limit) m->selected_seat = limit < 1 ? 0 : limit - 1;
}

void hux_model_toggle_multitap_analog(LauncherModel* m) {
  if (m && m->max_players >= 3 && analog_offered(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

// ---- Binding capture ---------------------------------------------------------------------

int hux_capture_begin_key(LauncherModel* m, int action) { return m ? begin_key(m, action) : 12; }

void hux_capture_begin_key_slot(LauncherModel* m, int action, int slot) {
  if (!m) return;
  const int count = clamp_int(profile_action_count(m), 0, kModelActions);
  if (action < 0 || action >= count) return;
  begin_binding(m, action);
  m->capture_slot = slot == 1 ? 1 : 0;
}

int hux_capture_begin_pad(LauncherModel* m, int action) {
  if (!m) return 12;
  const int count = begin_key(m, action);
  // Marked as a pad capture only if begin_key actually started one.
  if (m->capturing) m->capture_pad = 1;
  return count;
}

void hux_capture_begin_shortcut(LauncherModel* m, int shortcut, int pad) {
  if (!m || shortcut < 0 || shortcut >= m->shortcut_count) return;
  m->capture_shortcut = 1;
  m->capture_hotkey = 0;
  m->capturing = 1;
  m->capture_pad = pad != 0;
  m->capture_action = shortcut;
  m->capture_slot = 0;
}

// Hotkey and camera captures use their own flags and end any running binding capture.
void hux_capture_begin_hotkey(LauncherModel* m, int hotkey) {
  if (!m || hotkey < 0 || hotkey >= kModelHotkeys) return;
  m->capturing = 0;
  m->capture_camera = 0;
  m->capture_hotkey = 1;
  m->hotkey_index = hotkey;
}

void hux_capture_begin_camera(LauncherModel* m, int index) {
  if (!m || index < 0 || index >= kModelCameraKeys) return;
  m->capturing = 0;
  m->capture_pad = 0;
  m->capture_hotkey = 0;
  m->capture_camera = 1;
  m->camera_index = index;
}

void hux_capture_begin_map_all(LauncherModel* m) {
  if (!m || !is_psx(m)) return;
  m->map_all_active = 1;
  m->map_all_pad = 0;
  m->map_all_step = 0;
  // Step 0 is action 0; a pad seat captures pad input, and any other seat captures keys if the
  // profile has an action.
  if (hux_model_selected_seat_is_gamepad(m)) hux_capture_begin_pad(m, 0);
  else if (clamp_int(profile_action_count(m), 0, kModelActions) >= 1) begin_binding(m, 0);
}

void hux_capture_map_all_next(LauncherModel* m) {
  if (!m || !m->map_all_active) return;
  m->map_all_step++;
  if (m->map_all_step >= kMapAllSteps) {
    m->map_all_active = 0;
    m->map_all_pad = 0;
    m->capturing = 0;
    m->capture_pad = 0;
    m->map_all_step = 0;
    return;
  }
  // Example: step 4 gives action 16.
  const int action = kMapAllOrder[m->map_all_step];
  const bool bound = action < clamp_int(profile_action_count(m), 0, kModelActions);
  const bool gamepad = hux_model_selected_seat_is_gamepad(m);
  // On a pad each step waits for the previous button to be let go.
  m->map_all_pad = gamepad;
  // Capture restarts only for actions the profile has.
  if (bound) begin_binding(m, action);
  if (gamepad && m->capturing) m->capture_pad = 1;
}

void hux_capture_store_key(LauncherModel* m, int code) { store_code(m, code, false); }

void hux_capture_store_pad(LauncherModel* m, int code) { store_code(m, code, true); }

int hux_capture_pad_code(const LauncherModel* m, int shortcut, int button) {
  if (button < 0 || button > 31) return 0;
  // For the pad-code shortcut the button becomes a bit above 1000: button 3 gives 1000 + 8 = 1008.
  // Other shortcuts get button + 1, so 0 never names a button.
  if (m && m->pad_code_index >= 0 && shortcut == m->pad_code_index) return 1000 + int(1u << button);
  return button + 1;
}

void hux_capture_cancel(LauncherModel* m) {
  if (!m) return;
  // Ends binding, shortcut and map-all captures; hotkey and camera captures have their own
  // cancels.
  m->capturing = 0;
  m->capture_pad = 0;
  m->map_all_active = 0;
  m->map_all_pad = 0;
  m->capture_shortcut = 0;
  m->map_all_step = 0;
}

void hux_capture_cancel_hotkey(LauncherModel* m) {
  if (m) m->capture_hotkey = 0;
}

void hux_capture_cancel_camera(LauncherModel* m) {
  if (m) m->capture_camera = 0;
}

// ---- Resets ------------------------------------------------------------------------------

void hux_model_reset_shortcuts(LauncherModel* m) {
  if (!m) return;
  std::memcpy(m->settings.shortcut_keys, m->default_shortcut_keys, sizeof m->settings.shortcut_keys);
  std::memcpy(m->settings.shortcut_pads, m->default_shortcut_pads, sizeof m->settings.shortcut_pads);
}

void hux_model_reset_seat_bindings(LauncherModel* m, int seat) {
  // Needs bindings kept in settings and a default set to copy from; otherwise nothing changes.
  if (!m || !m->bindings_in_settings || !m->has_default_settings) return;
  seat = clamp_seat(seat);
  std::memcpy(m->settings.key_bindings[seat], m->default_settings.key_bindings[seat],
              sizeof m->settings.key_bindings[seat]);
  std::memcpy(m->settings.pad_bindings[seat], m->default_settings.pad_bindings[seat],
              sizeof m->settings.pad_bindings[seat]);
}
