// The netplay pieces shared by the lobby browser and the room: the mode
// card, the player menu, read-only fields, the players-online panel, the
// account widget and the Player Name, Network Settings, Ignored & Blocked
// and Report Message popups.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/jobs/settings_ops.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/moderation.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/widgets.h"

// Turns the theme colour index into an ImVec4 once and passes its address, so the wrapping helper
// draws every line of the text in that one colour.
void hux_view_net_wrapped(const char* text, float width, int color) {
  const ImVec4 c = hux_view_color(color);
  hux_view_text_wrapped(text, width, &c);
}

// The caller's size is clamped to the 640-byte local buffer before the emoji pass: 128 uses only
// the first 128 bytes, while 2000 is cut to 640. The converted text is then drawn in a single
// colour.
void hux_view_net_emoji(const char* text, int color, size_t size) {
  char buffer[640];
  hux_view_text_emoji(text, buffer, size < sizeof buffer ? size : sizeof buffer);
  hux_view_text_in(color, buffer);
}

// Looks only at the item submitted just before this call, so callers must call it right after the
// widget the tip belongs to. Flags such as AllowWhenDisabled let a greyed-out item still show its
// tip.
void hux_view_net_tooltip(const char* text, int hovered_flags) {
  if (ImGui::IsItemHovered(hovered_flags)) ImGui::SetTooltip("%s", text);
}

namespace {

// Short local names for the public helpers above, so the menu and popup bodies below stay compact;
// each forwards its arguments unchanged.
void colored(const char* text, int color) { hux_view_text_in(color, text); }
void wrapped(const char* text, float width, int color) { hux_view_net_wrapped(text, width, color); }
void emoji_text(const char* text, int color, size_t size = 128) { hux_view_net_emoji(text, color, size); }
void tooltip(const char* text, ImGuiHoveredFlags flags = 0) { hux_view_net_tooltip(text, flags); }

}  // namespace

// ---- Cards, fields, menus

bool hux_view_mode_card(const LauncherTheme*, const char* id, const char* title, const char* text, float w, int style,
                        bool enabled) {
  // Pushing the caller's id scopes "##card" to this card, so several cards in one window keep
  // separate click and hover states.
  ImGui::PushID(id);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ImVec2 local = ImGui::GetCursorPos();
  ImGui::BeginDisabled(!enabled);
  // The invisible button reserves the whole w by 150 area and takes the click. The card's look is
  // painted over it afterwards with the draw list, so the painting never changes the layout.
  const bool clicked = ImGui::InvisibleButton("##card", ImVec2(w, 150));
  ImGui::EndDisabled();
  // Highlight follows hover or a held press, and only while enabled, so a disabled card never
  // lights up under the mouse.
  const bool hot = enabled && (ImGui::IsItemHovered() || ImGui::IsItemActive());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 bottom(top.x + w, top.y + 150);
  draw->AddRectFilled(top, bottom, hux_view_color_u32(hot ? kThemePanelHover : kThemePanel), 10);
  // Border choice: a hot card with style 0 gets the navigation colour, a hot card with any other
  // style the accent, and a card that is not hot the plain border. The line also thickens from 1
  // to 2 pixels when hot.
  const int border = hot ? (style == 0 ? kThemeNav : kThemeAccent) : kThemeBorder;
  draw->AddRect(top, bottom, hux_view_color_u32(border), 10, 0, hot ? 2.0f : 1.0f);
  // Rewinds the cursor into the card: the title sits 20 pixels right and 18 down from its top-left
  // corner, the body text 50 down.
  ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 18));
  // Uses the atlas's first font when any is loaded and the current font otherwise, so the push and
  // the pop below stay balanced even with an empty font list.
  ImGui::PushFont(ImGui::GetIO().Fonts->Fonts.Size ? ImGui::GetIO().Fonts->Fonts[0] : ImGui::GetFont());
  colored(title, style == 0 ? kThemeLink : kThemeText);
  ImGui::PopFont();
  ImGui::SetCursorPos(ImVec2(local.x + 20, local.y + 50));
  const ImVec4 label = hux_view_color(kThemeLabel);
  // A disabled card fades its text to 60 percent of the current alpha; the pop below runs under
  // the same condition, keeping the style stack balanced.
  if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.6f);
  // The group keeps every wrapped line of the body in the card's text column.
  ImGui::BeginGroup();  // every wrapped line starts at the card's text column
  // Wraps 48 pixels short of the card width: the 20-pixel left inset plus a margin on the right.
  hux_view_text_wrapped(text, w - 48, &label);
  ImGui::EndGroup();
  if (!enabled) ImGui::PopStyleVar();
  // Sets the cursor 164 pixels below the card's top, past the 150-pixel card plus a 14-pixel gap.
  // The zero-size Dummy commits that position, so the next item and the window's content size both
  // see it.
  ImGui::SetCursorPos(ImVec2(local.x, local.y + 164));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
  // The extra enabled check means a disabled card never reports a click, whatever the button
  // returned.
  return clicked && enabled;
}

// The frame colours are dimmed to 65 percent brightness to mark the field as not editable. Using
// the same value for hovered and active keeps it from lighting up.
void hux_view_readonly_field(const char* id, const char* buffer, size_t size, const LauncherTheme*) {
  const ImVec4 frame = hux_view_color(kThemeFrame);
  const ImVec4 dim(frame.x * 0.65f, frame.y * 0.65f, frame.z * 0.65f, frame.w);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dim);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dim);
  ImGui::PushStyleColor(ImGuiCol_Text, hux_view_color(kThemeLabel));
  // InputText wants a writable buffer; a read-only one never writes to it.
  char copy[512];
  // The copy is bounded by whichever is smaller, the 512-byte buffer or the caller's size: a size
  // of 64 shows at most 63 characters. A null buffer shows an empty field.
  std::snprintf(copy, sizeof copy < size ? sizeof copy : size, "%s", buffer ? buffer : "");
  // The same bound is given to InputText, so it never reads past the copy's terminator.
  ImGui::InputText(id, copy, sizeof copy < size ? sizeof copy : size, ImGuiInputTextFlags_ReadOnly);
  // Pops the four colours pushed above, in one call.
  ImGui::PopStyleColor(4);
}

void hux_view_player_menu(LauncherModel* m, const LauncherTheme*, const char* account_id, const char* name,
                          const char* message_id) {
  // The menu exists only when lobby_list_mode is 2; with any other mode, or no model, nothing can
  // open.
  if (!m || m->lobby_list_mode != 2) return;
  // Opens on right-click over the item drawn just before this call, so callers invoke it right
  // after drawing the name.
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  // A null or empty name falls back to "Player". That fallback is also what becomes the moderation
  // label and the report's sender.
  const char* shown = name && *name ? name : "Player";
  emoji_text(shown, kThemeLabel, 96);
  ImGui::Separator();
  // Without an account id the moderation list has nothing to key on, so only an explanation is
  // shown instead of the two toggles.
  if (!account_id || !*account_id) {
    colored("Signed-out players cannot be ignored:", kThemeLabel);
    colored("there is no account to remember.", kThemeLabel);
  } else {
    // Ignore shows as checked in any listed state and is greyed while the player is blocked.
    // Clicking it moves none to ignored and ignored back to none. Clicking Block moves any
    // unblocked state to blocked and a blocked one back to none.
    const int state = hux_moderation_state(account_id);
    const bool blocked = state == kModerationBlocked;
    if (ImGui::MenuItem("Ignore Player", nullptr, state != kModerationNone, !blocked))
      hux_moderation_set(account_id, shown, state == kModerationIgnored ? kModerationNone : kModerationIgnored);
    tooltip(blocked ? "Already blocked, which includes this" : "Hide their chat. They can still be in your lobby.",
            ImGuiHoveredFlags_AllowWhenDisabled);
    if (ImGui::MenuItem("Block Player", nullptr, blocked))
      hux_moderation_set(account_id, shown, blocked ? kModerationNone : kModerationBlocked);
    tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
  }
  // The report entry needs a non-empty message id and a service that offers report_messages. The
  // players-online list passes a null id, so there it never appears.
  const NetplayServiceTable* t = hux_net_table(m);
  if (message_id && *message_id && t && t->report_messages) {
    ImGui::Separator();
    if (ImGui::MenuItem("Report Message...")) {
      // Prepares the Report Message popup: copies the line's id and the shown sender, clears the
      // note, reason and error, then raises the flag that hux_view_report_popup opens on.
      hux_copy_text(m->report_message_id, message_id);
      hux_copy_text(m->report_sender, shown);
      m->report_note[0] = '\0';
      m->report_reason = 0;
      m->report_error[0] = '\0';
      m->report_popup = 1;
    }
    tooltip("Send this line to the server's moderation queue. The server records what IT relayed, not text from "
            "here.");
  }
  ImGui::Separator();
  // Only raises the flag; the list itself is drawn by hux_view_moderation_popup on the following
  // frames.
  if (ImGui::MenuItem("Moderation list...")) m->moderation_popup = 1;
  ImGui::EndPopup();
}

// ---- Players online

void hux_view_players_online(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t) {
  // Both the count and the getter callbacks are needed; without either, nothing is drawn, not even
  // the heading.
  if (!m || !t || !t->online_player_count || !t->get_online_player) return;
  // The count is read once per frame. Rows that fail to load or belong to blocked players are
  // skipped, so fewer rows than the heading's number can show.
  const int n = t->online_player_count(t->ctx);
  colored("PLAYERS ONLINE", kThemeLink);
  ImGui::SameLine();
  char count[16];
  std::snprintf(count, sizeof count, "%d", n);
  colored(count, kThemeLabel);
  tooltip("Players on the lobby server for this game.");
  // Any count below 1, zero or negative, shows the empty line instead of a table.
  if (n < 1) {
    colored("Nobody else is online for this game.", kThemeLabel);
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Where", ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < n; i++) {
      NetplayOnlinePlayer p;
      // A failed fetch skips the row rather than drawing a partly filled record.
      if (!hux_net_get_online_player(t, i, &p)) continue;
      // Blocked players vanish from the list, but the local player's row is never hidden.
      if (!p.is_local && hux_moderation_is_blocked(p.account_id)) continue;
      // The loop index keeps each row's widget ids, and its player-menu popup, distinct.
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      hux_view_flag(theme, p.country);
      if (p.is_local) {
        emoji_text(p.name[0] ? p.name : "Player", kThemeLink);
        ImGui::SameLine();
        colored("(you)", kThemeLabel);
      } else {
        emoji_text(p.name[0] ? p.name : "Player", kThemeText);
        // The menu attaches to the name just drawn, and only on other players' rows.
        hux_view_player_menu(m, theme, p.account_id, p.name, nullptr);
        // Blocked players never reach this point, because of the skip above.
        if (hux_moderation_is_listed(p.account_id)) {
          ImGui::SameLine();
          colored("(ignored)", kThemeLabel);
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (p.in_lobby) {
        colored(p.hosting ? "Hosting" : "In lobby", p.hosting ? kThemeSuccess : kThemeText);
        // The location tooltip shows only while the status text is hovered and the player reported
        // a location. The location text goes through the emoji pass into 192 bytes first.
        if (p.where[0] && ImGui::IsItemHovered()) {
          char where[192];
          hux_view_text_emoji(p.where, where, sizeof where);
          ImGui::SetTooltip("%s", where);
        }
      } else {
        colored("Browsing", kThemeLabel);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// ---- Account widget and display size

bool hux_view_account_widget(LauncherModel* m, const LauncherTheme*) {
  const NetplayServiceTable* t = hux_net_table(m);
  // Draws nothing and returns false unless the service reports a sign-in state and says sign-in is
  // offered right now.
  if (!t || !t->sign_in_state || !t->sign_in_offered || !t->sign_in_offered(t->ctx)) return false;
  // State 2 is drawn as signed in and is the only one that returns true. State 1 shows the waiting
  // text. Every other value shows the sign-in button, and 3 adds the service's error beneath it.
  const int state = t->sign_in_state(t->ctx);
  if (state == 2) {
    // Each text is copied before the next call: the service owns it.
    char shown[64];
    hux_copy_text(shown, t->account_name ? t->account_name(t->ctx) : "");
    // An empty account name is shown as "Signed in" instead of a blank.
    if (!shown[0]) hux_copy_text(shown, "Signed in");
    char handle[64];
    hux_copy_text(handle, t->account_handle ? t->account_handle(t->ctx) : "");
    colored("Signed in as", kThemeLabel);
    ImGui::SameLine();
    emoji_text(shown, kThemeSuccess);
    if (handle[0]) {
      ImGui::SameLine();
      char at[80];
      // The handle holds at most 63 characters, so with the '@' prefix it always fits in 80 bytes.
      std::snprintf(at, sizeof at, "@%s", handle);
      emoji_text(at, kThemeLabel);
    }
    if (ImGui::Button("Sign out", ImVec2(120, 0))) {
      // Signing out also clears the name error, whether or not the service has a sign_out
      // callback.
      if (t->sign_out) t->sign_out(t->ctx);
      m->name_error[0] = '\0';
    }
  } else if (state == 1) {
    colored("Waiting for Discord\xE2\x80\xA6", kThemeLink);
    wrapped("Finish signing in on the page that opened in your browser, then come back here.", 360, kThemeText);
  } else {
    wrapped("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a guest.",
            360, kThemeText);
    if (ImGui::Button("Sign in with Discord", ImVec2(200, 0))) {
      // A service without start_sign_in counts as a failure (-1), so the click still shows an
      // error instead of doing nothing.
      const int status = t->start_sign_in ? t->start_sign_in(t->ctx) : -1;
      if (status != 0) {
        // Takes the service's error text when it is non-empty, else a generic line. Either goes
        // into name_error, which the Player Name popup draws under the field.
        const char* why = t->sign_in_error ? hux_net_text(t->sign_in_error(t->ctx)) : "";
        hux_copy_text(m->name_error, *why ? why : "Could not start the sign-in.");
      } else {
        m->name_error[0] = '\0';
      }
    }
    // State 3 repeats the last sign-in error under the button, copied out first because the
    // service owns that text.
    if (state == 3 && t->sign_in_error) {
      char why[256];
      hux_copy_text(why, t->sign_in_error(t->ctx));
      if (why[0]) wrapped(why, 360, kThemeWarning);
    }
  }
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  return state == 2;
}

void hux_view_display_size_combo(LauncherModel* m) {
  // Hidden unless label texts exist and there are at least two sizes to choose between.
  if (!m || !m->netplay_view_labels || m->netplay_view_count < 2) return;
  int& index = m->settings.netplay_list_index;
  // A saved index outside the list is written back as 0: index 3 with two sizes becomes 0.
  if (index < 0 || index >= m->netplay_view_count) index = 0;
  ImGui::SetNextItemWidth(200);
  const char* current = hux_net_text(m->netplay_view_labels[index]);
  if (ImGui::BeginCombo("Your display##netplay_view", current)) {
    for (int i = 0; i < m->netplay_view_count; i++) {
      ImGui::PushID(i);
      // A choice writes straight into the settings field; this function calls nothing else when it
      // changes.
      if (ImGui::Selectable(hux_net_text(m->netplay_view_labels[i]), i == index)) index = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  tooltip("Only changes your view. Other players can use a different size.");
}

// ---- Popups

void hux_view_player_name_popup(LauncherModel* m, const LauncherTheme* theme) {
  // Width 0 lets the modal size to its content. The body runs every frame while player_name_popup
  // is set.
  hux_view_net_modal("Player Name", m->player_name_popup, 0, [&] {
    const bool signed_in = hux_view_account_widget(m, theme);
    colored(signed_in ? "Display name (other players see this)" : "Player name", kThemeText);
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##player_name", m->player_name_edit, sizeof m->player_name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    // Any edit clears the earlier error, so a stale message never sits under new text.
    if (ImGui::IsItemEdited()) m->name_error[0] = '\0';
    if (m->name_error[0]) wrapped(m->name_error, 360, kThemeWarning);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) hux_net_cancel_player_name(m);
    ImGui::SameLine();
    // Enter makes InputText return true even while the field is empty, so the empty check below
    // also guards the keyboard path, not just the disabled button.
    const bool empty = !m->player_name_edit[0];
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    if ((save || enter) && !empty) hux_net_save_player_name(m);
  });
}

void hux_view_network_settings_popup(LauncherModel* m, const LauncherTheme*) {
  hux_view_net_modal("Network Settings", m->network_settings_popup, 520, [&] {
    colored("Lobby server URL", kThemeText);
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    const NetplayServiceTable* t = hux_net_table(m);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) {
      // Cancel throws away the edit by reloading the URL from the service; a service without
      // get_lobby_url leaves the field empty.
      hux_copy_text(m->lobby_url, t && t->get_lobby_url ? t->get_lobby_url(t->ctx) : "");
      m->network_settings_popup = 0;
    }
    ImGui::SameLine();
    const bool empty = !m->lobby_url[0];
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    // Save order: hand the URL to the service, store the settings, reconnect, then clear the flag,
    // so the modal closes at the end of this same frame.
    if ((save || enter) && !empty) {
      if (t && t->set_lobby_url) t->set_lobby_url(t->ctx, m->lobby_url);
      hux_net_settings_save(m);
      hux_net_connect(m);
      m->network_settings_popup = 0;
    }
  });
}

void hux_view_moderation_popup(LauncherModel* m, const LauncherTheme*) {
  hux_view_net_modal("Ignored & Blocked", m->moderation_popup, 520, [&] {
    // The entry count is read once per frame and drives both the empty text and the table.
    const int n = hux_moderation_count();
    if (n > 0) {
      colored("Names are only labels -- the list follows the account, so renaming does not escape it.", kThemeLabel);
      if (ImGui::BeginTable("##mod_list", 3)) {
        ImGui::TableSetupColumn("Player", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("State", ImGuiTableColumnFlags_WidthFixed, 90);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
        for (int i = 0; i < n; i++) {
          char id[kModerationIdSize], label[kModerationLabelSize];
          int state = 0;
          // Entries that cannot be read are skipped instead of drawn blank.
          if (!hux_moderation_entry(i, id, sizeof id, label, sizeof label, &state)) continue;
          ImGui::PushID(i);
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          emoji_text(label[0] ? label : "(unknown)", kThemeText);
          ImGui::TableSetColumnIndex(1);
          colored(state == kModerationBlocked ? "Blocked" : "Ignored",
                  state == kModerationBlocked ? kThemeWarning : kThemeLabel);
          ImGui::TableSetColumnIndex(2);
          const bool remove = ImGui::Button("Remove", ImVec2(84, 0));
          ImGui::PopID();
          if (remove) {
            hux_moderation_set(id, nullptr, kModerationNone);
            // Removing shrinks the list and shifts later indices, so the loop stops at once;
            // EndTable below still runs.
            break;  // the list moved under us; the rest shows next frame
          }
        }
        ImGui::EndTable();
      }
    } else {
      colored("Nobody is ignored or blocked.", kThemeLabel);
      colored("Right-click a player's name to add one.", kThemeLabel);
    }
    if (hux_view_popup_cancel_button("Close", ImVec2(120, 0))) m->moderation_popup = 0;
  });
}

void hux_view_report_popup(LauncherModel* m, const LauncherTheme*) {
  hux_view_net_modal("Report Message", m->report_popup, 520, [&] {
    colored("Reporting a message from", kThemeText);
    ImGui::SameLine();
    emoji_text(m->report_sender, kThemeText, 96);
    // An out-of-range reason is reset to 0 before the combo asks for its label.
    if (m->report_reason < 0 || m->report_reason >= kNetReportReasons) m->report_reason = 0;
    colored("Reason", kThemeText);
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", hux_net_report_label(m->report_reason))) {
      for (int i = 0; i < kNetReportReasons; i++)
        if (ImGui::Selectable(hux_net_report_label(i), i == m->report_reason)) m->report_reason = i;
      ImGui::EndCombo();
    }
    colored("Anything to add (optional)", kThemeText);
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", "What happened, in a sentence", m->report_note, sizeof m->report_note);
    wrapped("The server already has the message and records its own copy, along with a little of the conversation "
            "around it. Nothing is sent from here except the reason and your note.",
            460, kThemeLabel);
    if (m->report_error[0]) wrapped(m->report_error, 460, kThemeWarning);
    if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) m->report_popup = 0;
    ImGui::SameLine();
    const NetplayServiceTable* t = hux_net_table(m);
    // Sending needs the service's report_messages and a message id. Leaving the disabled block
    // only after the button keeps the greyed look on it.
    const bool can = t && t->report_messages && m->report_message_id[0];
    ImGui::BeginDisabled(!can);
    if (ImGui::Button("Send Report", ImVec2(150, 0)) && can) hux_net_send_report(m);
    ImGui::EndDisabled();
  });
}
