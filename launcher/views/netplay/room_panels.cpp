// The ROOM panel, MATCH SETTINGS and the chat panel.
#include "launcher/views/netplay/room_panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text_util.h"
#include "launcher/bindings/seats.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/common/widgets.h"

namespace {

// Cleared by hux_view_match_settings_resync. While it is false, the next hosted draw of MATCH
// SETTINGS pulls delay, prediction and rollback from the service once, then keeps the host's own
// edits instead of overwriting them every frame.
bool g_match_settings_synced = false;

void label(const char* text) { hux_view_text_in(kThemeLabel, text); }

// A read-only field of `width` (0: the default width, -1: the full width).
void readonly_field(const char* id, const char* buffer, size_t size, float width) {
  // Zero skips SetNextItemWidth so ImGui's default width applies. Any other value, including -1,
  // is passed through, and in ImGui a negative width aligns to the right edge, so -1 fills the
  // row.
  if (width != 0) ImGui::SetNextItemWidth(width);
  hux_view_readonly_field(id, buffer, size, nullptr);
}

void help_button(const char* id, const char* text) {
  // The button is square and as tall as a frame, so it lines up with the input fields beside it.
  const float side = ImGui::GetFrameHeight();
  ImGui::Button(id, ImVec2(side, side));
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // The wrap position is relative to the tooltip cursor, which caps the help text at about 360
    // pixels wide.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

// A tooltip after the usual hover delay, never over a disabled item.
void delayed_tip(const char* text) {
  // The last item's flags are read from ImGui internals, since the public hover query does not
  // report whether the item just drawn sits inside BeginDisabled.
  const bool disabled = (GImGui->LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
  if (!disabled && hux_item_hovered_delay()) ImGui::SetTooltip("%s", text);
}

// Help text for the "?" button beside the public IP field in LAN rooms.
constexpr const char kPortForwardHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

constexpr const char kDelayTip[] =
    "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: use "
    "the frame value to the right for every player.";

// Text for the help button of the input delay row.
constexpr const char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7"
    "59/\xC2\xA7"
    "60 WAN-aware):\n  0\xE2\x80\x93"
    "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93"
    "80 \xE2\x86\x92 5, "
    "80\xE2\x80\x93"
    "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93"
    "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
    "200 \xE2\x86\x92 "
    "9, 200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
    "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) "
    "+ 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";

constexpr const char kPredictionTip[] =
    "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
    "the right.\n\nLocked when Disable Rollback is on (delay-sync).";

constexpr const char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

constexpr const char kAnalogTip[] =
    "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = faithful "
    "digital taps. Peers apply the host setting at launch.";

// One "manual value" row: label, "(frames)", the checkbox, the value field
// (enabled while manual) and its help button.
void frames_row(const char* title, const char* check_id, uint8_t* manual, const char* check_tip, const char* input_id,
                int32_t* value, int lo, int hi, void (*send)(void*, int), void* ctx, const char* help_id,
                const char* help) {
  ImGui::TextUnformatted(title);
  ImGui::SameLine();
  label("(frames)");
  // Checkbox needs a bool while the model stores uint8_t, so the flag is copied and written back
  // only when the checkbox is clicked.
  bool on = *manual != 0;
  if (ImGui::Checkbox(check_id, &on)) *manual = on;
  delayed_tip(check_tip);
  ImGui::SameLine();
  // The field is greyed out while manual is off, but the stored value is kept.
  ImGui::BeginDisabled(!*manual);
  ImGui::SetNextItemWidth(140);
  // A local copy is edited so the value is clamped before it reaches the model; typing 25 in the
  // delay row (hi 20) stores and sends 20.
  int v = *value;
  const bool changed = ImGui::InputInt(input_id, &v, 1, 1);
  // This sends on each step click or typed change, and again when editing of the field ends.
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, lo, hi);
    // send is null when there is no service table, and then only the model changes.
    if (send) send(ctx, *value);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button(help_id, help);
}

}  // namespace

void hux_view_match_settings_resync(void) { g_match_settings_synced = false; }

void hux_view_room_address(LauncherModel* m, const LauncherTheme*, const NetplayServiceTable* t) {
  hux_view_text_in(kThemeLink, "ROOM");
  // LAN rooms show the direct address fields. Other rooms show the lobby server and relay.
  if (m->lan_room) {
    char address[96], port[16];
    // room_address is split at its first ':'. "host:7000" gives address "host" and port "7000";
    // with no colon the whole string is the host and the port shows "7777".
    const char* colon = std::strchr(m->room_address, ':');
    const size_t host_len = colon ? size_t(colon - m->room_address) : std::strlen(m->room_address);
    str_copy_utf8(address, sizeof address, m->room_address, host_len);
    hux_copy_text(port, colon ? colon + 1 : "7777");
    // The flag is set before the lookup, so a slow or failing public address query is not repeated
    // every frame.
    if (!m->public_ip_queried) {
      m->public_ip_queried = 1;
      m->public_ip[0] = '\0';
      // On success the last byte is forced to NUL in case the service filled the buffer
      // unterminated. On failure the buffer is cleared, and an empty result then becomes
      // "Unavailable".
      if (t && t->public_address && t->public_address(t->ctx, m->public_ip, int(sizeof m->public_ip)))
        m->public_ip[sizeof m->public_ip - 1] = '\0';
      else
        m->public_ip[0] = '\0';
      if (!m->public_ip[0]) hux_copy_text(m->public_ip, "Unavailable");
    }
    label("LAN IP Address");
    readonly_field("##lobby_ip", address, sizeof address, 0);
    label("Port");
    readonly_field("##lobby_port", port, sizeof port, 96);
    label("Public IP Address");
    // The width leaves room for the square help button and spacing on the same line.
    readonly_field("##lobby_public_ip", m->public_ip, sizeof m->public_ip,
                   ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - 8);
    ImGui::SameLine();
    help_button("?", kPortForwardHelp);
    // LAN rooms stop here; the lobby server and match relay rows apply only to lobby rooms.
    return;
  }
  char server[256];
  const char* url = t && t->get_lobby_url ? t->get_lobby_url(t->ctx) : nullptr;
  // A non-empty URL from the service wins, then the model's lobby_url, then the placeholder text.
  hux_copy_text(server, url && *url ? url : m->lobby_url[0] ? m->lobby_url : "lobby server");
  label("Lobby Server");
  readonly_field("##lobby_server", server, sizeof server, -1);
  // Cleared every frame so relay text from an earlier frame is not shown when the service has none
  // now.
  m->match_relay_text[0] = '\0';
  if (t && t->match_relay && t->match_relay(t->ctx, m->match_relay_text, int(sizeof m->match_relay_text))) {
    m->match_relay_text[sizeof m->match_relay_text - 1] = '\0';
    if (m->match_relay_text[0]) {
      label("Match Relay");
      hux_view_text_wrapped(m->match_relay_text);
    }
  }
}

void hux_view_match_settings(LauncherModel* m, const LauncherTheme*, const NetplayServiceTable* t, bool host) {
  hux_view_text_in(kThemeLink, "MATCH SETTINGS");
  if (!host) {
    ImGui::SameLine();
    label(" (set by the host)");
  }
  // Non-hosts reload every frame to follow the host. The host reloads only after a resync.
  if (!host || !g_match_settings_synced) {
    g_match_settings_synced = true;
    if (t && t->get_input_delay) m->input_delay = t->get_input_delay(t->ctx);
    // Clamped to the same bounds the rows enforce, so a field never starts out of range.
    m->input_delay = std::clamp<int32_t>(m->input_delay, 2, 20);
    if (t && t->get_input_prediction) m->input_prediction = t->get_input_prediction(t->ctx);
    m->input_prediction = std::clamp<int32_t>(m->input_prediction, 2, 16);
    // The rollback state read here gates the prediction row below.
    if (t && t->get_rollback) m->rollback = t->get_rollback(t->ctx) != 0;
    if (t && !m->lan_room) {
      // Asked as the service expects; the page shows nothing of them.
      if (t->room_flag_a) (void)t->room_flag_a(t->ctx);
      if (t->room_flag_b) (void)t->room_flag_b(t->ctx);
    }
  }
  void* ctx = t ? t->ctx : nullptr;
  // Every control below is read-only for non-hosts; the matching EndDisabled is at the end of the
  // function.
  ImGui::BeginDisabled(!host);
  if (t && t->connection_type_count && t->get_connection_type && t->current_connection_type) {
    // Negative counts become zero and large ones stop at 64, which bounds both loops.
    const int n = std::clamp(t->connection_type_count(ctx), 0, 64);
    if (n > 0) {
      const int current = t->current_connection_type(ctx);
      // The combo preview keeps this text when no entry's id matches the current one.
      std::string shown = "Unsupported connection type";
      for (int i = 0; i < n; i++) {
        int id = 0;
        const char* name = t->get_connection_type(ctx, i, &id);
        // If several entries share the current id, the last one's name is shown.
        if (name && id == current) shown = name;
      }
      if (ImGui::BeginCombo("Connection type", shown.c_str())) {
        for (int i = 0; i < n; i++) {
          int id = 0;
          const char* name = t->get_connection_type(ctx, i, &id);
          if (!name) continue;
          // PushID(i) keeps entries distinct even when two have the same name.
          ImGui::PushID(i);
          // The choice goes straight to the service, and the current id is read again on the next
          // frame.
          if (ImGui::Selectable(name, id == current) && t->set_connection_type) t->set_connection_type(ctx, id);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
  }
  frames_row("Manual Input Delay", "##manual_input_delay", &m->manual_input_delay, kDelayTip, "##lobby_input_delay",
             &m->input_delay, 2, 20, t ? t->set_input_delay : nullptr, ctx, "?##input_delay_help", kDelayHelp);
  // Prediction is only editable with rollback on; this nests inside the host-only disable.
  ImGui::BeginDisabled(!m->rollback);
  frames_row("Manual Input Prediction", "##manual_input_prediction", &m->manual_input_prediction, kPredictionTip,
             "##lobby_input_prediction", &m->input_prediction, 2, 16, t ? t->set_input_prediction : nullptr, ctx,
             "?##input_prediction_help", kPredictionHelp);
  ImGui::EndDisabled();
  if (hux_model_multitap_analog_offered(m)) {
    // The service value is preferred so the checkbox mirrors what peers get. The model setting is
    // used only when there is no getter.
    bool on = t && t->get_multitap_analog ? t->get_multitap_analog(ctx) != 0 : m->settings.multitap_analog != 0;
    if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
      m->settings.multitap_analog = on;
      if (t && t->set_multitap_analog) t->set_multitap_analog(ctx, on);
    }
    delayed_tip(kAnalogTip);
  }
  ImGui::EndDisabled();
}

bool hux_view_chat_text(const char* input, char* out, size_t out_size) {
  // With a null or empty output buffer nothing is written and false is returned.
  if (!out || out_size == 0) return false;
  out[0] = '\0';
  if (!input) return false;
  while (*input == ' ' || *input == '\t') input++;
  size_t len = std::strlen(input);
  while (len && (input[len - 1] == ' ' || input[len - 1] == '\t')) len--;
  if (!len) return false;
  // The converter takes a NUL-terminated string, so the trimmed length needs its own copy.
  const std::string trimmed(input, len);
  hux_view_emoji_text_plain(trimmed.c_str(), out, out_size);
  // True only if the emoji conversion left non-empty text.
  return out[0] != '\0';
}

void hux_view_chat(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t,
                   const HuxChatSlots& slots, const HuxChatPanel& p) {
  // The ID scope lets several chat panels share the same widget labels.
  ImGui::PushID(p.id);
  hux_view_text_in(kThemeLink, p.title);
  // The log fills the remaining height minus the input row and 10 pixels, but never less than 80.
  const float log_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10);
  void* ctx = t ? t->ctx : nullptr;
  if (ImGui::BeginChild("##chat_log", ImVec2(0, log_height), true)) {
    const int count = slots.count ? std::max(slots.count(ctx), 0) : 0;
    // Only the newest kChatRowsShown rows are drawn. With 50 rows and a limit of 30, rows 20 to 49
    // are shown.
    const int first = std::max(0, count - kChatRowsShown);
    // Starting from the last seen serial leaves it unchanged when no row loads.
    int last_serial = *p.seen;
    bool any = false;
    ImGui::PushTextWrapPos(0.0f);
    for (int i = first; slots.get && i < count; i++) {
      NetplayChatRow row;
      // A row that fails to load is skipped and does not count toward any.
      if (!hux_net_get_chat_row(t, slots.get, i, &row)) continue;
      any = true;
      last_serial = row.serial;
      char message[640];
      hux_view_text_emoji(row.text, message, sizeof message);
      ImGui::PushID(i);
      if (row.system) {
        hux_view_text_in(kThemeLabel, message);
      } else if (row.from_local || !hux_moderation_is_listed(row.account_id)) {
        hux_view_net_emoji(row.name[0] ? row.name : "?", row.from_local ? kThemeSuccess : kThemeAccent, 128);
        // Only remote names open the player menu.
        if (!row.from_local) hux_view_player_menu(m, theme, row.account_id, row.name, row.message_id);
        ImGui::SameLine();
        ImGui::TextUnformatted(message);
      }
      ImGui::PopID();
    }
    if (!any) label(p.empty_text);
    ImGui::PopTextWrapPos();
    // The log scrolls to the bottom only when a newer serial appears, so a user who scrolled up is
    // not pulled back every frame.
    if (any && last_serial != *p.seen) {
      ImGui::SetScrollHereY(1.0f);
      *p.seen = last_serial;
    }
  }
  ImGui::EndChild();

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  // refocus is set after Enter, so the field gets keyboard focus back on the next frame.
  if (*p.refocus) {
    ImGui::SetKeyboardFocusHere();
    *p.refocus = 0;
  }
  // entered is true only on Enter, and the emoji callback runs on every edit.
  const bool entered = ImGui::InputTextWithHint("##chat_edit", p.hint, p.input, p.input_size,
                                                ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                                hux_view_emoji_edit_callback);
  if (entered) *p.refocus = 1;
  ImGui::SameLine();
  const bool clicked = ImGui::Button("Send", ImVec2(72, 0));
  if (entered || clicked) {
    char text[1024];
    // A blank or whitespace-only message sends nothing and leaves the input as it is.
    if (hux_view_chat_text(p.input, text, sizeof text)) {
      // A missing send slot or a nonzero result shows the panel's failure text and keeps the input
      // for a retry. Success clears the input.
      if (!slots.send || slots.send(ctx, text) != 0)
        hux_copy_text(m->lobby_status, p.failure_text);
      else
        p.input[0] = '\0';
    }
  }
  ImGui::PopID();
}
