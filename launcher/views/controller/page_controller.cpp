// Page 2, the controller page, and the dashboard's controller card: one
// player's input source, gamepad profile, deadzone, mouse, motion sensor,
// 3D camera keys, key and pad bindings, Zapper and host shortcuts. The page
// is the card-table row "controller_config" when the profile's controller
// page lists it. Every change goes through the binding bridge, the seat and
// capture operations or the settings setters; the capture itself runs in
// binding_capture.cpp.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/seats.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/views/controller/binding_capture.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/controller/controller_views.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/launcher_pads.h"
#include "mods/mod_launcher_provider.h"

namespace {

constexpr const char kUnbound[] = "(unbound)";
constexpr const char kListening[] = "Listening... (Esc cancels, Backspace unbinds)";
constexpr const char kSaveTip[] =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";
// Seconds that "Input Profile Saved!" stays after a Save Profile click, measured against
// ImGui::GetTime.
constexpr double kSavedSeconds = 2.5;
// The most entries an input-source list can hold; add_entry drops any beyond this.
constexpr int kSourceListMax = 32;

// The edit buffer of a rename popup and a request to open it. open_rename sets the request and
// rename_popup uses it up in one frame.
struct RenameBox {
  char text[64] = "";
  bool open = false;
};

// Per process, UI thread: survives page changes.
struct ControllerViewState {
  RenameBox rename[3];      // "snes", "n64", "psx"
  double saved_until[3]{};  // n64 profile, psx pad profile, psx keyboard profile
  int auto_next = -1;       // the next Auto Map position, -1 when not running
  // The seat Auto Map runs for. auto_map_step does nothing on another seat, so switching players
  // leaves auto_next where it was until that seat is shown again.
  int auto_seat = 0;
  // The dashboard's chosen player tab; hux_view_player_tabs pulls it back to 0 when it falls out
  // of range.
  int selected_tab = 0;
};
ControllerViewState g_view;

// Also registered as the capture's Escape callback, so Escape ends a running Auto Map; the capture
// in progress itself is handled by binding_capture.cpp.
void stop_auto_map(void) { g_view.auto_next = -1; }

ImVec4 color(int which) { return hux_view_color(which); }

bool is_kind(const LauncherModel* m, const char* id) {
  return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, id);
}

// Clamps selected_seat into 0..kModelSeats-1 so every per-seat array read below stays in range;
// for example, -1 gives 0.
int seat_of(const LauncherModel* m) {
  return m->selected_seat < 0 ? 0 : m->selected_seat >= kModelSeats ? kModelSeats - 1 : m->selected_seat;
}

// Tells only that a pad is assigned by GUID, not that it is connected.
bool seat_has_pad(const LauncherModel* m, int seat) {
  return m->settings.seat_source[seat] == kSeatGamepad && m->settings.pad_guid[seat][0];
}

// Returns "?" for a missing profile, an action out of range or an unnamed action, so callers can
// print the result unchecked.
const char* action_name(const LauncherModel* m, int action) {
  if (!m->profile || !m->profile->actions || action < 0 || action >= m->profile->action_count) return "?";
  return m->profile->actions[action].name ? m->profile->actions[action].name : "?";
}

// Returns the first pad of the last capture frame that matches a nonzero id or a non-empty GUID.
// Passing id 0 matches by GUID only, and an empty GUID matches by id only. Returns null when
// nothing matches.
const LauncherPad* connected_pad(const char* guid, uint32_t id) {
  int count = 0;
  const LauncherPad* pads = hux_view_capture_pads(&count);
  for (int i = 0; i < count; ++i)
    if ((id && pads[i].instance_id == id) || (guid && *guid && !std::strcmp(pads[i].guid, guid))) return &pads[i];
  return nullptr;
}

// Null, empty and "Gamepad" count as no real name: add_entry shows them as "Controller", and
// source_entries keeps a saved name over them.
bool generic_name(const char* name) { return !name || !*name || !std::strcmp(name, "Gamepad"); }

// Places the next item so that, being `width` wide, its right edge meets the content region's
// right edge. When that spot is not to the right of the cursor, SameLine(0) just follows the last
// item with the default spacing.
void right_align(float width) {
  const float x = ImGui::GetWindowContentRegionMax().x - width;
  ImGui::SameLine(x > ImGui::GetCursorPosX() ? x : 0);
}

void help_marker(const char* text) {
  ImGui::SameLine();
  ImGui::TextDisabled("(?)");
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text(text));
}

// Without `wrapped`, the text is clipped to the space left on the line.
void dim_text(const char* text, bool wrapped = false) {
  const ImVec4 c = color(kThemeLabel);
  if (wrapped) hux_view_text_wrapped(hux_text(text), 0, &c);
  else hux_view_text_clipped(hux_text(text), ImGui::GetContentRegionAvail().x, &c);
}

// A button whose caption shows a running capture in the selection colour.
bool capture_button(const char* id, const char* caption, bool capturing, float width, const ImVec4* caption_color) {
  // A running capture's accent colour wins over caption_color, which tints the text only when no
  // capture runs. One colour is pushed under exactly the condition it is popped under.
  char label[128];
  std::snprintf(label, sizeof label, "%s##%s", caption, id);
  if (capturing) ImGui::PushStyleColor(ImGuiCol_Text, color(kThemeAccent));
  else if (caption_color) ImGui::PushStyleColor(ImGuiCol_Text, *caption_color);
  const bool clicked = ImGui::Button(label, ImVec2(width, 0));
  if (capturing || caption_color) ImGui::PopStyleColor();
  return clicked;
}

// ---- Input source ------------------------------------------------------------------------

struct SourceEntry {
  // The GUID identifies an entry for de-duplication and selection; id is the instance id, 0 for a
  // pad that is not connected.
  char guid[40];
  char name[64];
  uint32_t id;
  bool connected;
};

// Returns the new count. A full list, an empty GUID or a GUID already listed leave the count
// unchanged, so the first call to add a GUID fixes its name and id and later duplicates are
// dropped.
int add_entry(SourceEntry* list, int n, const char* guid, const char* name, uint32_t id, bool connected) {
  if (n >= kSourceListMax || !guid || !*guid) return n;
  for (int i = 0; i < n; ++i)
    if (!std::strcmp(list[i].guid, guid)) return n;
  SourceEntry& e = list[n];
  std::snprintf(e.guid, sizeof e.guid, "%s", guid);
  std::snprintf(e.name, sizeof e.name, "%s", generic_name(name) ? "Controller" : name);
  e.id = id;
  e.connected = connected;
  return n + 1;
}

// Fills `list` in priority order. On "psx" the known saved pads come first, each named after its
// connected pad unless it was renamed or the pad's name is generic. Next comes the seat's own pad,
// even when disconnected, then every connected pad. Example: a seat pad that is also connected
// appears once, under seat_pad_name, with its instance id.
int source_entries(const LauncherModel* m, int seat, SourceEntry* list) {
  int n = 0, count = 0;
  const LauncherPad* pads = hux_view_capture_pads(&count);
  if (is_kind(m, "psx")) {
    const int known = hux_padbinds_known_count();
    for (int i = 0; i < known; ++i) {
      char guid[40], name[64];
      if (!hux_padbinds_known_pad(i, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherPad* pad = connected_pad(guid, 0);
      if (!hux_padbinds_name_is_custom(guid) && pad && !generic_name(pad->name))
        std::snprintf(name, sizeof name, "%s", pad->name);
      n = add_entry(list, n, guid, name, pad ? pad->instance_id : 0, pad != nullptr);
    }
  }
  if (seat_has_pad(m, seat)) {
    const LauncherPad* pad = connected_pad(m->settings.pad_guid[seat], 0);
    n = add_entry(list, n, m->settings.pad_guid[seat], m->seat_pad_name[seat], pad ? pad->instance_id : 0,
                  pad != nullptr);
  }
  for (int i = 0; i < count; ++i) n = add_entry(list, n, pads[i].guid, pads[i].name, pads[i].instance_id, true);
  return n;
}

void set_source(LauncherModel* m, int seat, int source) {
  // Sources other than a pad are assigned with no pad id, name or GUID; on "psx" every binding
  // label is rebuilt after the change.
  hux_model_assign_seat_source(m, seat, source, 0, nullptr, nullptr);
  if (is_kind(m, "psx")) hux_bind_refresh_all_labels(m);
}

}  // namespace

// Draws the combo items only; the caller opens and closes the combo.
void hux_view_input_source(LauncherModel* m, int seat) {
  const int source = m->settings.seat_source[seat];
  if (ImGui::Selectable(hux_text("None"), source == kSeatNone)) set_source(m, seat, kSeatNone);
  // Seat 0 of a profile that offers the mouse gets two keyboard items, told apart by
  // mouse_with_keyboard and set through hux_model_use_keyboard, which takes no seat. Every other
  // seat gets a plain Keyboard item.
  if (!m->mouse_offered || seat != 0) {
    if (ImGui::Selectable(hux_text("Keyboard"), source == kSeatKeyboard)) set_source(m, seat, kSeatKeyboard);
  } else {
    const bool kb = source == kSeatKeyboard;
    if (ImGui::Selectable(hux_text("Keyboard + Mouse"), kb && m->settings.mouse_with_keyboard))
      hux_model_use_keyboard(m, 1);
    if (ImGui::Selectable(hux_text("Keyboard"), kb && !m->settings.mouse_with_keyboard)) hux_model_use_keyboard(m, 0);
  }
  // "nes" lists the connected pads directly and returns, skipping the saved-pad list built below.
  if (is_kind(m, "nes")) {
    int count = 0;
    const LauncherPad* pads = hux_view_capture_pads(&count);
    for (int i = 0; i < count; ++i) {
      const LauncherPad& p = pads[i];
      // seat_gamepad holds an instance id plus one, and 0 when no pad is chosen; with none chosen
      // the GUID decides. Example: instance id 3 is stored and matched as 4.
      const int chosen = m->settings.seat_gamepad[seat];
      const bool selected = source == kSeatGamepad && (chosen ? chosen == int(p.instance_id) + 1
                                                              : !std::strcmp(m->settings.pad_guid[seat], p.guid));
      ImGui::PushID(i);
      if (ImGui::Selectable(p.name, selected))
        hux_model_assign_seat_source(m, seat, kSeatGamepad, int(p.instance_id), p.name, p.guid);
      ImGui::PopID();
    }
    // A disabled placeholder keeps the list from showing empty.
    if (!count) ImGui::Selectable(hux_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  SourceEntry list[kSourceListMax];
  const int n = source_entries(m, seat, list);
  const int players = hux_model_player_slot_count(m);
  for (int i = 0; i < n; ++i) {
    const SourceEntry& e = list[i];
    bool taken = false;
    // An entry is disabled when another player slot already uses the same GUID as its gamepad; the
    // seat's own entry stays enabled.
    for (int other = 0; other < players; ++other)
      taken = taken || (other != seat && m->settings.seat_source[other] == kSeatGamepad &&
                        !std::strcmp(m->settings.pad_guid[other], e.guid));
    char label[160];
    // "###src%d" ties the item's ID to its index alone, so adding "(disconnected)" to the text
    // does not change the ID.
    std::snprintf(label, sizeof label, "%s%s%s###src%d", e.name, e.connected ? "" : " ",
                  e.connected ? "" : hux_text("(disconnected)"), i);
    const bool selected = source == kSeatGamepad && !std::strcmp(m->settings.pad_guid[seat], e.guid);
    if (ImGui::Selectable(label, selected, taken ? ImGuiSelectableFlags_Disabled : 0)) {
      hux_model_assign_seat_source(m, seat, kSeatGamepad, int(e.id), e.name, e.guid);
      // After a pad is chosen, "psx" and "snes" call their slot-from-pad bridge functions (psx
      // with the seat, snes with the player number seat + 1), and the three bridge-held kinds
      // rebuild their labels.
      if (is_kind(m, "psx")) hux_bind_psx_slot_from_pad(m, seat);
      if (is_kind(m, "snes")) hux_bind_snes_slot_from_pad(m, seat + 1);
      if (is_kind(m, "psx") || is_kind(m, "snes") || is_kind(m, "n64")) hux_bind_refresh_all_labels(m);
    }
  }
  if (!n) ImGui::Selectable(hux_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

namespace {

// ---- Source child: heading, source, profile buttons, deadzone ----------------------------

void rename_popup(LauncherModel* m, int which, const char* title, const char* prompt, const char* input_id,
                  void (*rename)(LauncherModel*, int, const char*), int player) {
  // `which` picks the box: 0 for "snes", 1 for "n64", 2 for "psx". The open flag is cleared as
  // soon as it is used, so OpenPopup runs once per click.
  RenameBox& box = g_view.rename[which];
  if (box.open) {
    ImGui::OpenPopup(title);
    box.open = false;
  }
  // The popup is centred only when it appears, so a popup the user moved stays where it is.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextUnformatted(hux_text(prompt));
  ImGui::SetNextItemWidth(320);
  // Focuses the text field in the popup's first frame so typing can start at once.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  const bool enter = ImGui::InputText(input_id, box.text, 64, ImGuiInputTextFlags_EnterReturnsTrue);
  if (hux_view_popup_cancel_button(hux_text("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  // OK and Enter are both ignored while the name is empty; Cancel closes the popup without
  // renaming.
  const bool empty = !box.text[0];
  ImGui::BeginDisabled(empty);
  const bool ok = ImGui::Button(hux_text("OK"), ImVec2(120, 0));
  ImGui::EndDisabled();
  if ((ok || enter) && !empty) {
    rename(m, player, box.text);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void open_rename(LauncherModel* m, int which, int seat) {
  // Seeds the box with the seat's current pad name so the user edits it rather than retyping it.
  std::snprintf(g_view.rename[which].text, sizeof g_view.rename[which].text, "%s", m->seat_pad_name[seat]);
  g_view.rename[which].open = true;
}

// Shows the note on the same line until saved_until[which] has passed.
void saved_note(int which) {
  if (ImGui::GetTime() < g_view.saved_until[which]) {
    ImGui::SameLine();
    hux_view_text_in(kThemeSuccess, hux_text("Input Profile Saved!"));
  }
}

// Draws the profile actions for the seat's gamepad, one set per profile kind. The buttons are
// disabled without a gamepad, but their tooltips still show (AllowWhenDisabled), and the popup is
// drawn outside the disabled block.
void profile_buttons(LauncherModel* m, int seat) {
  const int player = seat + 1;
  const bool has_pad = seat_has_pad(m, seat);
  if (is_kind(m, "snes")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!has_pad);
    if (ImGui::Button(hux_text("Save Profile"))) hux_bind_snes_save_profile(m, player);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hux_text(kSaveTip));
    ImGui::SameLine();
    if (ImGui::Button(hux_text("Rename"))) open_rename(m, 0, seat);
    right_align(130);
    if (ImGui::Button(hux_text("Delete Profile"), ImVec2(130, 0))) hux_bind_snes_forget_profile(m, player);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", hux_text("Forget this controller's saved profile. The mapping in use is not changed."));
    ImGui::EndDisabled();
    rename_popup(m, 0, "Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                 hux_bind_snes_rename, player);
  } else if (is_kind(m, "n64")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!has_pad);
    if (ImGui::Button(hux_text("Save Profile"))) {
      hux_bind_n64_save_profile(m, player);
      // Starts the note's timer; saved_note(0) below shows the note.
      g_view.saved_until[0] = ImGui::GetTime() + kSavedSeconds;
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", hux_text(kSaveTip));
    ImGui::SameLine();
    if (ImGui::Button(hux_text("Rename Gamepad"))) open_rename(m, 1, seat);
    // The button's natural width, its text plus both paddings, so right_align sets it flush right
    // at that size.
    const float w = ImGui::CalcTextSize(hux_text("Delete Gamepad")).x + ImGui::GetStyle().FramePadding.x * 2;
    right_align(w);
    if (ImGui::Button(hux_text("Delete Gamepad"))) hux_bind_n64_forget_pad(m, player);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", hux_text("Forget this controller's saved mapping, name and deadzone."));
    ImGui::EndDisabled();
    saved_note(0);
    rename_popup(m, 1, "Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad", hux_bind_n64_rename,
                 player);
  } else if (is_kind(m, "psx")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!has_pad);
    if (ImGui::Button(hux_text("Rename Gamepad"))) open_rename(m, 2, seat);
    const float w = ImGui::CalcTextSize(hux_text("Delete Gamepad")).x + ImGui::GetStyle().FramePadding.x * 2;
    right_align(w);
    if (ImGui::Button(hux_text("Delete Gamepad"))) hux_bind_psx_forget_pad(m, player);
    ImGui::EndDisabled();
    rename_popup(m, 2, "Rename Gamepad", "Display name for this gamepad:", "##rename_pad", hux_bind_psx_rename,
                 player);
  }
}

// Draws the heading, the source combo, the profile buttons and the deadzone; `t` is unused.
void source_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  if (hux_child_begin_growing("cfg_src", 0, true)) {
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d", hux_text("CONTROLLER - PLAYER"), seat + 1);
    hux_view_text_in(kThemeAccent, heading);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(hux_text("Input source"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", hux_model_seat_source_label(m, seat))) {
      hux_view_input_source(m, seat);
      ImGui::EndCombo();
    }
    profile_buttons(m, seat);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(hux_text("Deadzone"));
    help_marker("How far a stick must move before it counts. Raise it when a worn stick drifts.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(240);
    // The slider's top is 50, or 100 when the stored value already exceeds 50, so opening the page
    // never pulls a larger deadzone down. Example: 70 shows on a 0..100 slider, 30 on a 0..50 one.
    // The model setter runs only on a change.
    int dz = m->settings.deadzone[seat];
    if (ImGui::SliderInt("##dz", &dz, 0, dz > 50 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
      hux_model_set_deadzone(m, seat, dz);
    (void)t;
  }
  hux_child_end_growing();
}

void pak_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  // Only local seats have a pak. The pak kind's row may supply its own drawer, which is drawn
  // below the combo.
  if (seat >= hux_model_local_seat_count(m)) return;
  if (hux_child_begin_growing("cfg_pak", 0, true)) {
    hux_view_section_header("CONTROLLER PAK", t);
    hux_view_pak_kind_combo(m, seat, 200);
    const ControllerPakKind* kind = hux_pak_kind_row(hux_model_seat_pak_kind(m, seat));
    if (kind->draw) {
      ImGui::Dummy(ImVec2(0, 8));
      kind->draw(m, t, seat);
    }
  }
  hux_child_end_growing();
}

void mouse_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  // Shown only when the mouse is offered and the seat uses the keyboard.
  if (!m->mouse_offered || m->settings.seat_source[seat] != kSeatKeyboard) return;
  if (hux_child_begin_growing("cfg_mouse", 0, true)) {
    hux_view_section_header("MOUSE", t);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(hux_text("Sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float s = m->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &s, 0.01f, 0.5f, "%.2f")) hux_model_set_mouse_sensitivity(m, s);
    bool ix = m->settings.invert_x != 0, iy = m->settings.invert_y != 0;
    // The checkboxes call toggles, so a click flips the stored value instead of writing the local
    // copy.
    if (ImGui::Checkbox(hux_text("Invert X"), &ix)) hux_model_toggle_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(hux_text("Invert Y"), &iy)) hux_model_toggle_invert_y(m);
    static const char* const kClicks[3] = {"Left click", "Right click", "Middle click"};
    for (int b = 0; b < 3; ++b) {
      ImGui::PushID(b);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(hux_text(kClicks[b]));
      ImGui::SameLine(120);
      // Each of the three mouse buttons maps to one profile action, or -1 for none.
      const int current = m->settings.mouse_button_action[b];
      ImGui::SetNextItemWidth(200);
      if (ImGui::BeginCombo("##mbtn", current < 0 ? hux_text("None") : action_name(m, current))) {
        if (ImGui::Selectable(hux_text("None"), current < 0)) hux_model_set_mouse_button_action(m, b, -1);
        const int count = m->profile ? m->profile->action_count : 0;
        for (int a = 0; a < count; ++a) {
          ImGui::PushID(a);
          if (ImGui::Selectable(action_name(m, a), current == a)) hux_model_set_mouse_button_action(m, b, a);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      ImGui::PopID();
    }
  }
  hux_child_end_growing();
}

void motion_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  // Shown for Player 1 only, and only when the gyro is offered.
  if (seat != 0 || !m->gyro_offered) return;
  if (hux_child_begin_growing("cfg_motion", 0, true)) {
    hux_view_section_header("MOTION", t);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(hux_text("Gyro sensitivity"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float s = m->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &s, 0.25f, 4.0f, "%.2fx")) hux_model_set_gyro_sensitivity(m, s);
    // The pad is found by seat 0's instance id and, for a gamepad source, by its GUID; other
    // sources pass an empty GUID, so only the id can match.
    const LauncherPad* pad = connected_pad(m->settings.seat_source[0] == kSeatGamepad ? m->settings.pad_guid[0] : "",
                                           uint32_t(m->seat_pad_id[0]));
    const bool gyro = pad && pad->gyro;
    const float sensor = gyro ? pad->gyro_z : 0.0f;
    // Without a gyro the reading is 0, so the marker rests at the centre in the label colour.
    const float out = hux_view_gyro_output(sensor, m->settings.gyro_sensitivity);
    if (gyro) hux_view_text_clipped(pad->name, ImGui::GetContentRegionAvail().x);
    else dim_text(pad ? "Selected controller has no gyro sensor" : "No gyro controller detected");
    // The meter is at most 360 wide. The invisible button reserves its space, at least 1 wide, so
    // the layout moves past what the draw list paints.
    const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("##gyro_meter", ImVec2(w > 1 ? w : 1, 26));
    ImDrawList* d = ImGui::GetWindowDrawList();
    const ImVec2 p1(p0.x + w, p0.y + 26);
    d->AddRectFilled(p0, p1, ImGui::GetColorU32(ImGuiCol_FrameBg));
    d->AddRect(p0, p1, ImGui::GetColorU32(ImGuiCol_Border));
    const float cx = p0.x + w / 2, half = w / 2;
    // Five ticks at -2..2 fifths of the half width; the centre tick is thicker.
    for (int i = -2; i <= 2; ++i) {
      const float x = cx + half * float(i) / 5;
      d->AddLine(ImVec2(x, p0.y + 3), ImVec2(x, p1.y - 3), hux_view_color_u32(kThemeLabel), i == 0 ? 2.0f : 1.0f);
    }
    // The marker's offset scales the output to the half width. Example: on a 360-wide meter, an
    // output of 768 sits 90 to the right of the centre, and ±1536 reach the edges.
    const float x = cx + half * out / kGyroOutputLimit;
    const ImU32 mark = hux_view_color_u32(gyro ? kThemeAccent : kThemeLabel);
    // The bar from the centre to the marker is drawn only for a nonzero output.
    if (out != 0) d->AddRectFilled(ImVec2(std::min(cx, x), p0.y + 9), ImVec2(std::max(cx, x), p1.y - 9), mark);
    d->AddRectFilled(ImVec2(x - 1.5f, p0.y + 2), ImVec2(x + 1.5f, p1.y - 2), mark);
    ImGui::Text(hux_text("Output %+.0f / 1536   Sensor %+.2f rad/s"), double(out), double(sensor));
    dim_text("A compatible controller motion sensor is used automatically. Mouse drag remains available as a "
             "fallback.",
             true);
  }
  hux_child_end_growing();
}

bool camera_offered(const LauncherModel* m) {
  const ModLauncherProvider* p = m->mods;
  // A missing provider or callback means no camera; otherwise one enabled feature with
  // camera_input is enough.
  if (!p || !p->provider_feature_count || !p->provider_feature_get) return false;
  const int n = p->provider_feature_count(p->context);
  for (int i = 0; i < n; ++i) {
    ModFeatureInfo info{};
    if (p->provider_feature_get(p->context, i, &info) && info.enabled && info.camera_input) return true;
  }
  return false;
}

void camera_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  if (seat != 0 || !camera_offered(m)) return;
  // The action text and gamepad-default text for each camera key; the third column is fixed text
  // and is never captured.
  static const char* const kRows[kModelCameraKeys][2] = {
      {"Look up", "Right stick up"}, {"Look down", "Right stick down"}, {"Look left", "Right stick left"},
      {"Look right", "Right stick right"}, {"Roll left", "-"}, {"Roll right", "-"}, {"Zoom in", "-"},
      {"Zoom out", "-"}, {"Sprites smaller", "-"}, {"Sprites larger", "-"}, {"Reset view", "-"},
      {"Toggle Voxel 3D", "-"}};
  // Rebuilds camera_label before the table reads it.
  hux_bind_nes_camera_labels(m);
  if (hux_child_begin_growing("cfg_camera", 0, true)) {
    hux_view_section_header("3D CAMERA", t);
    dim_text("Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; keyboard "
             "actions use the numpad.",
             true);
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(hux_text("Action"));
      ImGui::TableSetupColumn(hux_text("Keyboard"));
      ImGui::TableSetupColumn(hux_text("Gamepad default"));
      ImGui::TableHeadersRow();
      for (int i = 0; i < kModelCameraKeys; ++i) {
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(hux_text(kRows[i][0]));
        ImGui::TableNextColumn();
        // While a camera capture runs, only the key in camera_index shows the waiting text.
        const bool now = m->capture_camera && m->camera_index == i;
        if (capture_button("cam", now ? hux_text("[ press a key... ]") : m->camera_label[i], now, -FLT_MIN, nullptr))
          hux_capture_begin_camera(m, i);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(hux_text(kRows[i][1]));
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    if (ImGui::Button(hux_text("Reset Camera Bindings"))) hux_bind_nes_camera_reset(m);
    if (m->capture_camera) hux_view_text_in(kThemeWarning, hux_text(kListening));
  }
  hux_child_end_growing();
}

// ---- Bindings ----------------------------------------------------------------------------

struct GridLayout {
  // columns and actions size the table; from_profile tells grid_action whether it must reorder
  // through the profile's binding_grid.
  int columns;
  int actions;
  bool from_profile;
};

// The profile's grid is used only when its columns times rows equals the seat's action count.
// Otherwise the grid uses as many cells of width `cell` as fit, from 1 to 4. Example: 700 wide
// with 358-wide cells gives 1 column, and 1500 wide gives 4.
GridLayout grid_layout(const LauncherModel* m, int seat, float width, float cell) {
  GridLayout g{};
  g.actions = hux_model_action_count_for_seat(m, seat);
  const PlatformProfile* p = m->profile;
  if (p && p->binding_grid && p->binding_grid_columns > 0 &&
      p->binding_grid_columns * p->binding_grid_rows == g.actions) {
    g.columns = p->binding_grid_columns;
    g.from_profile = true;
    return g;
  }
  g.columns = std::clamp(int(width / (cell > 1 ? cell : 1)), 1, 4);
  return g;
}

// The action in cell k (row by row) of the grid.
int grid_action(const LauncherModel* m, const GridLayout& g, int k) {
  // Without a profile grid, cell k shows action k.
  if (!g.from_profile) return k;
  const PlatformProfile* p = m->profile;
  // binding_grid is read column by column while the cells run row by row. Cell k is row k /
  // columns and column k % columns, at index row + rows × column. Example: with 3 columns and 4
  // rows, k = 5 gives row 1, column 2, index 9. An index out of range falls back to k.
  const int index = k / g.columns + p->binding_grid_rows * (k % g.columns);
  return index >= 0 && index < g.actions ? p->binding_grid[index] : k;
}

bool pad_mode(const LauncherModel* m, int seat) {
  // Pad bindings are edited only where they exist (settings-held bindings, or a profile that
  // offers pad bindings) and only for a gamepad seat.
  return (m->bindings_in_settings || (m->profile && m->profile->pad_bindings_offered)) &&
         m->settings.seat_source[seat] == kSeatGamepad;
}

bool capturing_cell(const LauncherModel* m, int action, bool pad, int slot) {
  // The slot matters only for keys; a pad capture has one slot per action.
  return m->capturing && !m->capture_shortcut && m->capture_action == action && (m->capture_pad != 0) == pad &&
         (pad || m->capture_slot == slot);
}

// Auto Map: one capture after another in grid order; on a pad each waits for
// the pad to rest first.
const char* auto_map_step(LauncherModel* m, int seat, const GridLayout& g, bool pad, char* status, size_t size) {
  // Called once per frame before the grid is drawn; returns the status line, or null when Auto Map
  // is not running for this seat. auto_next is advanced before the status is printed, so the first
  // capture reads "1/N".
  if (g_view.auto_next < 0 || g_view.auto_seat != seat) return nullptr;
  const char* suffix = pad ? hux_text(" on the controller") : "";
  // A binding capture that is still waiting means the current step is not done, so nothing
  // advances and the status names the action being captured.
  if (m->capturing && !m->capture_shortcut) {
    std::snprintf(status, size, hux_text("Auto Map %d/%d - press %s%s"), g_view.auto_next, g.actions,
                  action_name(m, m->capture_action), suffix);
    return status;
  }
  if (g_view.auto_next >= g.actions) {
    stop_auto_map();
    return nullptr;
  }
  // A zero id, meaning no pad was found for the seat, skips the wait.
  const uint32_t id = hux_view_seat_pad(m, seat);
  if (pad && id && !hux_pads_idle(id)) {
    std::snprintf(status, size, "%s", hux_text("Auto Map - release the controller to continue"));
    return status;
  }
  const int action = grid_action(m, g, g_view.auto_next++);
  if (pad) hux_capture_begin_pad(m, action);
  else hux_capture_begin_key(m, action);
  std::snprintf(status, size, hux_text("Auto Map %d/%d - press %s%s"), g_view.auto_next, g.actions,
                action_name(m, action), suffix);
  return status;
}

// An action's name, then the cursor `name_width` right of where it began.
void action_label(const LauncherModel* m, int action, float name_width) {
  // The cursor x is saved before the name so every button in the column starts at the same x,
  // whatever the name's length.
  const float x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(hux_text(action_name(m, action)));
  ImGui::SameLine();
  ImGui::SetCursorPosX(x + name_width);
}

// Draws one grid cell. With one slot it is a single button captioned by hux_view_cell_label for
// the pad or the key. With two slots it is two key buttons from the bridge's labels, and `pad` is
// not used. Any click stops Auto Map so its next step does not follow a manual capture.
void binding_cell(LauncherModel* m, int seat, int action, bool pad, bool settings, int slots, float name_width) {
  ImGui::PushID(action);
  action_label(m, action, name_width);
  char label[96];
  if (slots == 1) {
    const bool now = capturing_cell(m, action, pad, 0);
    hux_view_cell_label(m, seat, action, pad, label, sizeof label);
    const char* caption = now ? hux_text(pad ? "[ press a button... ]" : "[ press a key... ]") : label;
    if (capture_button(pad ? "pad" : "key", caption, now, 160, nullptr)) {
      stop_auto_map();
      if (pad) hux_capture_begin_pad(m, action);
      else hux_capture_begin_key(m, action);
    }
  } else {
    for (int slot = 0; slot < 2; ++slot) {
      if (slot) ImGui::SameLine(0, 6);
      const bool now = capturing_cell(m, action, false, slot);
      const char* text = slot ? m->key2_label[seat][action] : m->key_label[seat][action];
      const char* caption = now ? hux_text("[ press a key... ]") : text[0] ? text : kUnbound;
      if (capture_button(slot ? "key2" : "key1", caption, now, 118, nullptr)) {
        stop_auto_map();
        hux_capture_begin_key_slot(m, action, slot);
      }
    }
  }
  (void)settings;
  ImGui::PopID();
}


// ---- PlayStation bindings ----------------------------------------------------------------

constexpr int kPsxColumns[3][8] = {
    {0, 1, 2, 3, 16, 17, 18, 19}, {6, 5, 7, 4, 20, 21, 22, 23}, {8, 9, 10, 11, 14, 15, 12, 13}};
// Added to the capture status line while Map All runs.
constexpr const char kMapAllSuffix[] = " \xE2\x80\x94 Map All";

// Bridge labels are empty, or the unbound text, when nothing is bound.
bool unbound_label(const char* label) { return !label[0] || !std::strcmp(label, kUnbound); }

// How often a key label stands among the player's 48.
int label_uses(const LauncherModel* m, int seat, const char* label) {
  // Counts both slots of every action, so a key on one action's primary and alternate slots counts
  // twice.
  int n = 0;
  for (int a = 0; a < kModelActions; ++a)
    n += !std::strcmp(m->key_label[seat][a], label) + !std::strcmp(m->key2_label[seat][a], label);
  return n;
}

// Joins, with ", ", the names of the other actions that use `label` in either slot. snprintf
// truncates at the buffer's end, and the loop stops once the buffer is full.
void others_with_label(const LauncherModel* m, int seat, int action, const char* label, char* out, size_t size) {
  size_t at = 0;
  out[0] = '\0';
  for (int a = 0; a < kModelActions && at + 1 < size; ++a) {
    if (a == action || (std::strcmp(m->key_label[seat][a], label) && std::strcmp(m->key2_label[seat][a], label)))
      continue;
    const int n = std::snprintf(out + at, size - at, "%s%s", at ? ", " : "", action_name(m, a));
    if (n < 0) break;
    at += size_t(n);
  }
}

// A pad capture started on a pad that is still held waits for it to rest.
void begin_psx_pad(LauncherModel* m, int seat, int action, bool map_all) {
  // Clears both Map All flags first so a single-cell capture never inherits them. With the pad
  // still held, map_all_pad makes the cell and the status line ask for a release.
  m->map_all_active = 0;
  m->map_all_pad = 0;
  if (map_all) hux_capture_begin_map_all(m);
  else hux_capture_begin_pad(m, action);
  const uint32_t id = hux_view_seat_pad(m, seat);
  if (id && !hux_pads_idle(id)) m->map_all_pad = 1;
}

// The widest action name over all kModelActions, plus 16, so the buttons of all three columns line
// up.
float psx_name_width(const LauncherModel* m) {
  float w = 0;
  for (int a = 0; a < kModelActions; ++a) w = std::max(w, ImGui::CalcTextSize(hux_text(action_name(m, a))).x);
  return w + 16;
}

void psx_pad_cell(LauncherModel* m, int seat, int action) {
  // Any running non-shortcut pad capture for this action marks the cell, since there is one pad
  // slot.
  const bool now = m->capturing && m->capture_pad && !m->capture_shortcut && m->capture_action == action;
  const char* label = m->pad_label[seat][action];
  const char* caption = now ? hux_text(m->map_all_pad ? "[ release button... ]" : "[ press a button... ]")
                            : unbound_label(label) ? kUnbound : label;
  if (capture_button("pad", caption, now, 140, nullptr)) begin_psx_pad(m, seat, action, false);
}

void psx_key_cell(LauncherModel* m, int seat, int action) {
  for (int slot = 0; slot < 2; ++slot) {
    if (slot) ImGui::SameLine(0, 4);
    const char* label = slot ? m->key2_label[seat][action] : m->key_label[seat][action];
    const bool unbound = unbound_label(label);
    const bool now = m->capturing && !m->capture_pad && !m->capture_shortcut && m->capture_action == action &&
                     m->capture_slot == slot;
    // A label in more than one slot is tinted with the warning colour, and an empty alternate
    // shows "-" dimmed; a waiting cell takes the accent colour instead.
    const bool twice = !unbound && label_uses(m, seat, label) > 1;
    const ImVec4 warn = color(kThemeWarning), dim = color(kThemeLabel);
    const char* caption = now ? hux_text("[ press... ]") : !unbound ? label : slot ? "-" : kUnbound;
    const ImVec4* tint = now ? nullptr : twice ? &warn : (unbound && slot) ? &dim : nullptr;
    if (capture_button(slot ? "alt" : "pri", caption, now, 112, tint)) {
      // A click ends Map All before starting the single-slot capture.
      m->map_all_active = 0;
      hux_capture_begin_key_slot(m, action, slot);
    }
    // Right-click clears the slot through the bridge (player number seat + 1, key 0), only when
    // the slot is bound and no capture runs.
    if (!unbound && !m->capturing && ImGui::IsItemClicked(ImGuiMouseButton_Right))
      hux_bind_set_key_slot(m, seat + 1, action, slot, 0);
    if (ImGui::IsItemHovered()) {
      const char* slot_name = hux_text(slot ? "Alternate" : "Primary");
      if (twice) {
        char others[160];
        others_with_label(m, seat, action, label, others, sizeof others);
        ImGui::SetTooltip(hux_text("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), "
                                   "right-click to clear"),
                          slot_name, label, others);
      } else {
        ImGui::SetTooltip(hux_text("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"),
                          slot_name, unbound ? kUnbound : label);
      }
    }
  }
}

void psx_bindings(LauncherModel* m, const LauncherTheme* t, int seat) {
  // A seat with a gamepad gets the pad table; any other source gets the keyboard table, with two
  // slots per action.
  const bool pad = seat_has_pad(m, seat);
  char title[64];
  std::snprintf(title, sizeof title, hux_text(pad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                seat + 1);
  hux_view_section_header(title, t);
  if (!pad) dim_text("  (click to rebind, right-click to clear; yellow = bound more than once)");
  const float name_width = psx_name_width(m);
  if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    // Eight rows by three columns, each cell an action from kPsxColumns.
    for (int row = 0; row < 8; ++row) {
      ImGui::TableNextRow();
      for (int col = 0; col < 3; ++col) {
        ImGui::TableNextColumn();
        // kPsxColumns is read as [column][row]; each index 0..23 appears once across its three
        // columns.
        const int action = kPsxColumns[col][row];
        ImGui::PushID(action);
        action_label(m, action, name_width);
        if (pad) psx_pad_cell(m, seat, action);
        else psx_key_cell(m, seat, action);
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(hux_text("Map All Bindings"))) {
    // On a pad, Map All goes through begin_psx_pad so it waits for a release; for keys it starts
    // directly.
    if (pad) begin_psx_pad(m, seat, 0, true);
    else hux_capture_begin_map_all(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Reset to Defaults"))) hux_bind_reset_player(m, seat + 1);
  right_align(120);
  if (ImGui::Button(hux_text("Save Profile"), ImVec2(120, 0))) {
    if (pad) hux_bind_psx_save_profile(m, seat + 1);
    else hux_bind_psx_save_keyboard(m, seat + 1);
    // saved_until[1] times the pad profile's note and [2] the keyboard profile's, so each table
    // shows only its own note.
    g_view.saved_until[pad ? 1 : 2] = ImGui::GetTime() + kSavedSeconds;
  }
  if (ImGui::GetTime() < g_view.saved_until[pad ? 1 : 2])
    hux_view_text_in(kThemeSuccess, hux_text("Input Profile Saved!"));
  // The status line is shown only for a binding capture that matches this table, pad or keys.
  if (!m->capturing || m->capture_shortcut || (m->capture_pad != 0) != pad) return;
  const char* suffix = m->map_all_active ? kMapAllSuffix : "";
  // A capture_action past the named actions shows as "?".
  const char* name = m->capture_action < kModelActions ? action_name(m, m->capture_action) : "?";
  char line[192];
  if (pad && m->map_all_pad)
    std::snprintf(line, sizeof line, hux_text("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
  else if (pad)
    std::snprintf(line, sizeof line, hux_text("Map an input to %s (Esc cancels, Backspace unbinds)%s"), name, suffix);
  else
    std::snprintf(line, sizeof line, hux_text("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                  hux_text(m->capture_slot ? "an alternate key / mouse button" : "a key"), name, suffix);
  hux_view_text_in(kThemeWarning, line);
}

void bindings_child(LauncherModel* m, const LauncherTheme* t, int seat) {
  if (is_kind(m, "psx")) {
    if (hux_child_begin_growing("cfg_binds", 0, true)) psx_bindings(m, t, seat);
    hux_child_end_growing();
    return;
  }
  const bool settings = m->bindings_in_settings != 0;
  // Settings-held bindings have one slot; otherwise the profile's key_slots decides, with 2 or
  // more giving two. Example: key_slots 0 gives 1, and 3 gives 2.
  const int slots = settings ? 1 : std::max(1, m->profile ? int(m->profile->key_slots) : 1) >= 2 ? 2 : 1;
  // Bridge labels are rebuilt every frame, before the cells read them.
  if (!settings) hux_bind_refresh_all_labels(m);
  const bool pad = pad_mode(m, seat);
  // The child is ended even when it did not open, so every begin is paired.
  if (!hux_child_begin_growing("cfg_binds", 0, true)) {
    hux_child_end_growing();
    return;
  }
  char title[64];
  const bool input = settings || (m->profile && m->profile->pad_bindings_offered);
  std::snprintf(title, sizeof title, hux_text(input ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d"),
                seat + 1);
  hux_view_section_header(title, t);
  const int count = hux_model_action_count_for_seat(m, seat);
  float name_width = 0;
  for (int a = 0; a < count; ++a) name_width = std::max(name_width, ImGui::CalcTextSize(hux_text(action_name(m, a))).x);
  // Names get 20 of padding and at least 70, so short names still leave the buttons a fixed start.
  name_width = std::max(name_width + 20, 70.0f);
  // The cell width is the name column plus either one 160-wide button or two 118-wide buttons with
  // a 6 gap, plus 16. Example: name_width 100 with two slots gives 100 + 118 + 6 + 118 + 16 = 358.
  const float cell = (slots == 1 ? 160 + name_width : 118 + name_width + 6 + 118) + 16;
  const GridLayout g = grid_layout(m, seat, ImGui::GetContentRegionAvail().x, cell);
  char status[160];
  // Stepped before the table so a capture it starts shows in its cell in this frame.
  const char* auto_status = auto_map_step(m, seat, g, pad, status, sizeof status);
  if (g.actions > 0 && ImGui::BeginTable("binds", g.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < g.columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    for (int k = 0; k < g.actions; ++k) {
      ImGui::TableNextColumn();
      binding_cell(m, seat, grid_action(m, g, k), pad, settings, slots, name_width);
    }
    ImGui::EndTable();
  }
  const bool running = g_view.auto_next >= 0 && g_view.auto_seat == seat;
  // Starting only sets auto_next to 0; auto_map_step starts the first capture on the next frame.
  // Cancelling also cancels the waiting capture.
  if (ImGui::Button(hux_text(running ? "Cancel Auto Map" : "Auto Map All"))) {
    if (running) {
      stop_auto_map();
      hux_capture_cancel(m);
    } else {
      g_view.auto_next = 0;
      g_view.auto_seat = seat;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Reset to Defaults"))) {
    // Reset goes to the settings record or to the bridge, matching where the bindings live.
    if (settings) hux_model_reset_seat_bindings(m, seat);
    else hux_bind_reset_player(m, seat + 1);
  }
  // Auto Map's status replaces the plain listening line.
  if (auto_status)
    hux_view_text_in(kThemeWarning, auto_status);
  else if (m->capturing && !m->capture_shortcut)
    hux_view_text_in(kThemeWarning, hux_text(kListening));
  hux_child_end_growing();
}

void zapper_child(LauncherModel* m, const LauncherTheme*) {
  if (!m->zapper_offered) return;
  if (hux_child_begin_growing("cfg_zapper", 0, true)) {
    hux_view_text_in(kThemeAccent, hux_text("ZAPPER (LIGHT GUN)"));
    ImGui::TextUnformatted(hux_text("The mouse is the Zapper: move to aim, left-click to fire."));
    ImGui::Dummy(ImVec2(0, 4));
    // The checkboxes call toggles, so only a click changes the model.
    bool on = m->zapper_on != 0, cross = m->crosshair_on != 0;
    if (ImGui::Checkbox(hux_text("Mouse acts as the Zapper"), &on)) hux_model_toggle_nes_zapper(m);
    if (ImGui::Checkbox(hux_text("Show crosshair (hides the OS cursor)"), &cross)) hux_model_toggle_nes_crosshair(m);
  }
  hux_child_end_growing();
}

}  // namespace

const char* hux_view_cell_label(const LauncherModel* m, int seat, int action, bool pad, char* out,
                                unsigned long capacity) {
  // Null output or zero capacity returns `out` untouched; a bad model, seat or action writes
  // "(unbound)".
  if (!out || !capacity) return out;
  out[0] = '\0';
  if (!m || seat < 0 || seat >= kModelSeats || action < 0 || action >= kModelActions) {
    std::snprintf(out, capacity, "%s", kUnbound);
    return out;
  }
  // Settings-held bindings are turned into text here; bridge-held ones use the labels the bridge
  // keeps, with an empty one shown as unbound.
  if (m->bindings_in_settings) {
    if (pad) hux_view_binding_text(m->settings.pad_bindings[seat][action], out, capacity);
    else std::snprintf(out, capacity, "%s", hux_bind_key_label(m->settings.key_bindings[seat][action]));
  } else {
    const char* label = pad ? m->pad_label[seat][action] : m->key_label[seat][action];
    std::snprintf(out, capacity, "%s", label[0] ? label : kUnbound);
  }
  return out;
}

float hux_view_gyro_output(float rad_per_second, float sensitivity) {
  // Example: 2 rad/s at sensitivity 1.5 gives -384; 10 rad/s at sensitivity 2 gives -2560, which
  // is clamped to -1536.
  const float out = -rad_per_second * 128.0f * sensitivity;
  // Needed because std::clamp would pass a NaN through unchanged.
  if (!(out == out)) return 0;  // a reading that is not a number
  return std::clamp(out, -kGyroOutputLimit, kGyroOutputLimit);
}

float hux_view_player_tab_width(float width, int players) {
  // Fewer than one player is treated as one, so the division below never divides by zero.
  if (players < 1) players = 1;
  // The tabs split the width minus a gap of 4 between each pair, capped at 120 each. Example: 300
  // wide with 3 players gives (300 - 8) / 3 ≈ 97.3.
  return std::min(120.0f, (width - 4.0f * float(players - 1)) / float(players));
}

void hux_view_pak_kind_combo(LauncherModel* m, int seat, float width) {
  const int kind = hux_model_seat_pak_kind(m, seat);
  ImGui::PushID("pak");
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", hux_text(hux_pak_kind_row(kind)->label))) {
    // Kind 1 is the Transfer Pak. hux_model_toggle_tpak flips it, so it is called only when the
    // chosen item differs from the current kind.
    if (ImGui::Selectable(hux_text("None"), kind != 1) && kind == 1) hux_model_toggle_tpak(m, seat);
    if (ImGui::Selectable(hux_text("Transfer Pak"), kind == 1) && kind != 1) hux_model_toggle_tpak(m, seat);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void hux_view_controller_page(LauncherModel* m, const LauncherTheme* t) {
  if (!m) return;
  // Registered every frame so that Escape during a capture also ends Auto Map.
  hux_view_capture_on_escape(stop_auto_map);
  const int seat = seat_of(m);
  // A "psx" gamepad seat with no pad name gets a default one before the source combo and the
  // rename box read it.
  if (is_kind(m, "psx") && seat_has_pad(m, seat) && !m->seat_pad_name[seat][0]) hux_bind_psx_default_pad_name(m);
  source_child(m, t, seat);
  pak_child(m, t, seat);
  mouse_child(m, t, seat);
  motion_child(m, t, seat);
  camera_child(m, t, seat);
  // With controller_page_flag set, the page stops after the camera section.
  if (m->controller_page_flag) return;
  bindings_child(m, t, seat);
  zapper_child(m, t);
  if (m->shortcut_count > 0 && m->shortcut_names) {
    if (hux_child_begin_growing("cfg_assist_binds", 0, true)) hux_view_assist_shortcuts(m, t);
    hux_child_end_growing();
  }
}


// ---- The dashboard's controller card -----------------------------------------------------

namespace {

bool seat_has_source(const LauncherModel* m, int seat) { return m->settings.seat_source[seat] != kSeatNone; }

// The analog picture of a two-picture profile for a keyboard seat of a
// profile without controller types or a seat of controller type 2.
const LauncherTexture& card_picture(const LauncherModel* m, int seat) {
  const HuxViewTextures& tex = hux_view_textures();
  // The plain pad texture is used unless both extra textures are loaded.
  if (!tex.pad_extra1.id || !tex.pad_extra2.id) return tex.pad;
  const bool no_types = !m->profile || !m->profile->controller_types;
  const bool analog = (no_types && m->settings.seat_source[seat] == kSeatKeyboard) ||
                      m->settings.controller_type[seat] == 2;
  return analog ? tex.pad_extra1 : tex.pad_extra2;
}

// A dot and "connected" for a device that is there, a ring and "no pad
// connected" for a gamepad seat whose pad is missing, or a ring and "not
// assigned", centred in a row of `row_height` that began at `row_y` (window
// coordinates).
void status_dot(const LauncherModel* m, int seat, float row_y, float row_height) {
  int count = 0;
  const LauncherPad* pads = hux_view_capture_pads(&count);
  const SeatPresence presence = hux_model_seat_presence(m, seat, pads, count);
  const bool on = presence == kSeatPresent;
  const int ink = on ? kThemeSuccess : presence == kSeatPadMissing ? kThemeWarning : kThemeLabel;
  const float h = ImGui::GetTextLineHeight();
  // Moves back to the row's top, the y read before the Configure button, so the dot lines up with
  // that button after SameLine.
  ImGui::SetCursorPosY(row_y);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  // Centred in the row: the top sits (row_height - line height) / 2 below the row's top.
  const float top = p.y + (row_height - h) / 2;
  const ImVec2 c(p.x + h / 2, top + h / 2);
  ImDrawList* d = ImGui::GetWindowDrawList();
  if (on) d->AddCircleFilled(c, h / 4, hux_view_color_u32(ink));
  else d->AddCircle(c, h / 4, hux_view_color_u32(ink), 0, 1.5f);
  const char* text = hux_text(on ? "connected" : presence == kSeatPadMissing ? "no pad connected" : "not assigned");
  d->AddText(ImVec2(p.x + h + 4, top), hux_view_color_u32(ink), text);
  // Reserves the drawn width and the row's height so the layout moves past what the draw list
  // painted.
  ImGui::Dummy(ImVec2(h + 4 + ImGui::CalcTextSize(text).x, row_height));
}

}  // namespace

void hux_view_analog_mode(LauncherModel* m, const LauncherTheme*, int seat, float width) {
  // Used when the profile has no controller types: ids 1 and 2.
  ProfileControllerType fallback[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
  const PlatformProfile* p = m->profile;
  const bool from_profile = p && p->controller_types && p->controller_type_count > 0;
  const ProfileControllerType* types = from_profile ? p->controller_types : fallback;
  // Takes at most eight profile types; the width is split among the buttons, minus a gap of 4
  // between each pair.
  const int count = from_profile ? std::min(int(p->controller_type_count), 8) : 2;
  const float w = (width - 4.0f * float(count - 1)) / float(count);
  ImGui::PushID("ctype");
  for (int i = 0; i < count; ++i) {
    if (i) ImGui::SameLine(0, 4);
    ImGui::PushID(i);
    // With the fallback types, "Analog" (id 1) is disabled and never shown as selected for a
    // keyboard seat.
    const bool locked = !from_profile && types[i].id == 1 && m->settings.seat_source[seat] == kSeatKeyboard;
    const bool selected = !locked && m->settings.controller_type[seat] == types[i].id;
    if (selected) {
      ImGui::PushStyleColor(ImGuiCol_Button, color(kThemeAccent));
      ImGui::PushStyleColor(ImGuiCol_Text, color(kThemeButtonText));
    }
    ImGui::BeginDisabled(locked);
    if (ImGui::Button(hux_text(types[i].label ? types[i].label : "?"), ImVec2(w > 1 ? w : 1, 28)))
      hux_model_set_controller_type(m, seat, types[i].id);
    ImGui::EndDisabled();
    // Pops the two colours pushed for the selected button.
    if (selected) ImGui::PopStyleColor(2);
    ImGui::PopID();
  }
  ImGui::PopID();
}

void hux_view_player_header(int seat, const char* name) {
  char text[96];
  std::snprintf(text, sizeof text, "%s %d - %s", hux_text("PLAYER"), seat + 1, name ? name : "");
  // Only ASCII lowercase letters are raised; other bytes stay as they are.
  for (char* c = text; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  ImDrawList* d = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  // A 3-wide accent bar, left of the text, spans most of the line height.
  d->AddRectFilled(ImVec2(p.x, p.y + h * 0.12f), ImVec2(p.x + 3, p.y + h * 0.90f), hux_view_color_u32(kThemeAccent));
  float x = p.x + 10;
  const ImU32 ink = hux_view_color_u32(kThemeLink);
  // Drawn one character at a time with 2.2 extra pixels after each for the letter spacing; x ends
  // at the total width, which the Dummy reserves.
  for (const char* c = text; *c; ++c) {
    const char glyph[2] = {*c, 0};
    d->AddText(ImVec2(x, p.y), ink, glyph);
    x += ImGui::CalcTextSize(glyph).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(x - p.x, h));
  ImGui::Spacing();
}

void hux_view_player_card(LauncherModel* m, const LauncherTheme* t, int seat, float width) {
  char id[16];
  std::snprintf(id, sizeof id, "player%d", seat);
  if (hux_child_begin_growing(id, width, true)) {
    char title[64];
    if (seat == 0 && m->netplay_available) {
      // The seat the current match gives this player; 1 when it cannot be told.
      const MatchSession& match = m->settings.match_session;
      // Match seats 0..7 show as 1..8; for example, local_seat 2 shows as 3.
      const int net_seat = match.valid && match.local_seat >= 0 && match.local_seat < 8 ? match.local_seat + 1 : 1;
      std::snprintf(title, sizeof title, "%s %d / %s", hux_text("PLAYER"), net_seat, hux_text("NETPLAY"));
    } else {
      std::snprintf(title, sizeof title, "%s %d", hux_text("PLAYER"), seat + 1);
    }
    hux_view_section_header(title, t);
    // The controller's picture where the build has one: without it no
    // empty box is kept above the input choice.
    const LauncherTexture& picture = card_picture(m, seat);
    if (picture.id && picture.width > 0 && picture.height > 0) {
      const float avail = ImGui::GetContentRegionAvail().x;
      // Centres the 120-wide picture; on a narrower card the picture starts at the left.
      ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail - 120) / 2));
      hux_view_image_fit_small(picture, 120, 78);
      ImGui::Dummy(ImVec2(0, 6));
    }
    // The controller-type buttons appear only when types are per seat and come from the profile.
    if (m->per_seat_controller_types && m->controller_types_from_profile)
      hux_view_analog_mode(m, t, seat, ImGui::GetContentRegionAvail().x);
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##src", hux_model_seat_source_label(m, seat))) {
      hux_view_input_source(m, seat);
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 4));
    // The row's top is read before the button so status_dot can return to it.
    const float row_y = ImGui::GetCursorPosY();
    if (ImGui::Button(hux_text("Configure"), ImVec2(ImGui::GetContentRegionAvail().x / 2, 32)))
      hux_model_open_controller_page(m, seat);
    ImGui::SameLine();
    status_dot(m, seat, row_y, 32);
    // Only local seats get the pak combo.
    if (seat < hux_model_local_seat_count(m)) {
      ImGui::Dummy(ImVec2(0, 6));
      hux_view_pak_kind_combo(m, seat, -FLT_MIN);
    }
  }
  hux_child_end_growing();
}

void hux_view_player_tab_bar(LauncherModel* m, const LauncherTheme*, int count) {
  const float w = hux_view_player_tab_width(ImGui::GetContentRegionAvail().x, count);
  for (int i = 0; i < count; ++i) {
    if (i) ImGui::SameLine(0, 4);
    char label[48];
    std::snprintf(label, sizeof label, "%s %d###ptab%d", hux_text("PLAYER"), i + 1, i);
    // The chosen tab is kept in g_view across frames; other tabs are dimmed when their seat has no
    // source.
    const bool selected = i == g_view.selected_tab;
    if (selected) {
      ImGui::PushStyleColor(ImGuiCol_Button, color(kThemeAccent));
      ImGui::PushStyleColor(ImGuiCol_Text, color(kThemeButtonText));
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, color(seat_has_source(m, i) ? kThemeText : kThemeLabel));
    }
    if (ImGui::Button(label, ImVec2(w > 1 ? w : 1, 30))) g_view.selected_tab = i;
    // Pops the two colours of the chosen tab, or the one colour of any other tab.
    ImGui::PopStyleColor(selected ? 2 : 1);
  }
}

void hux_view_pak_tab(LauncherModel* m, const LauncherTheme* t, int seat, float width) {
  const ControllerPakKind* kind = hux_pak_kind_row(hux_model_seat_pak_kind(m, seat));
  // Nothing is drawn for a pak kind without its own drawer.
  if (!kind->draw) return;
  char outer[16], inner[16];
  std::snprintf(outer, sizeof outer, "pk%d", seat);
  std::snprintf(inner, sizeof inner, "pak%d", seat);
  // The outer child sets the width and has no border; the inner, bordered child holds the header
  // and the pak's content.
  if (hux_child_begin_growing(outer, width, false)) {
    if (hux_child_begin_growing(inner, 0, true)) {
      hux_view_player_header(seat, hux_text(kind->label));
      kind->draw(m, t, seat);
    }
    hux_child_end_growing();
  }
  hux_child_end_growing();
}

void hux_view_player_tabs(LauncherModel* m, const LauncherTheme* t) {
  // Nothing is drawn when tpak_offered is set.
  if (!m || m->tpak_offered) return;
  const int players = hux_model_player_slot_count(m);
  // A tab left out of range by a smaller player count falls back to Player 1.
  if (g_view.selected_tab < 0 || g_view.selected_tab >= players) g_view.selected_tab = 0;
  if (players > 1) hux_view_player_tab_bar(m, t, players);
  const int seat = g_view.selected_tab;
  const bool pak = hux_pak_kind_row(hux_model_seat_pak_kind(m, seat))->draw != nullptr;
  if (hux_child_begin_growing("pc", 0, false)) {
    const float gap = hux_view_metric(kThemeSpacing);
    const float width = ImGui::GetContentRegionAvail().x;
    // The card and the pak sit side by side when there is a pak to draw and the width is at least
    // 600 plus the gap; each then takes (width - gap) / 2. Otherwise each fills the width.
    const bool beside = pak && width >= 600 + gap;
    hux_view_player_card(m, t, seat, beside ? (width - gap) / 2 : 0);
    if (pak) {
      if (beside) ImGui::SameLine(0, gap);
      hux_view_pak_tab(m, t, seat, beside ? (width - gap) / 2 : 0);
    }
  }
  hux_child_end_growing();
}

void hux_page_controller(LauncherModel* m, const LauncherTheme* theme) {
  // Draws the "controller_config" card when the profile's controller dashboard column lists it;
  // only the first such entry is looked at.
  const char* const* ids = m && m->profile ? m->profile->dashboard_columns[kTabController] : nullptr;
  for (; ids && *ids; ++ids) {
    if (std::strcmp(*ids, "controller_config") != 0) continue;
    const DashboardCard* row = hux_card_find(*ids);
    // A row without a visible callback is always drawn; a row with one is drawn only when that
    // callback returns true.
    if (row && (!row->visible || row->visible(m))) row->draw(m, theme);
    return;
  }
}
