// "Lobby Mods" and "Mod files needed", the room's mod popups.
#include "launcher/views/netplay/lobby_mods.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/jobs/mod_calls.h"
#include "launcher/jobs/mod_edits.h"
#include "launcher/jobs/mod_files.h"
#include "launcher/model/launcher_model.h"
#include "launcher/netplay/lobby_plan.h"
#include "launcher/netplay/netplay_ops.h"
#include "launcher/text_copy.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/mods/mod_views.h"
#include "launcher/views/netplay/netplay_views.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

namespace {

// These are markers for g_confirm. An index of 0 or more is a plan entry waiting for the player's
// yes.
constexpr int kConfirmNone = -1;
constexpr int kConfirmAll = -2;

// Set when the plan's missing-files key gets longer. It is cleared by Later, by closing the popup,
// or when no missing files remain.
bool g_mod_files_popup_open = false;
// The key from hux_net_plan_files_key for the last frame; it is compared with the new one every
// frame.
std::string g_last_plan_files;
int g_confirm = kConfirmNone;  // the download waiting for the player's yes: an entry, all, or none
// Copies of the entry's texts, so the confirmation popup can show them without reading the plan
// again.
char g_confirm_name[64];
char g_confirm_version[32];

// No popup of this file opens while the picker browser is showing.
bool picker_showing() { return hux_picker_browser()->open; }

void host_view(LauncherModel* m, const NetplayServiceTable* t) {
  const ModLauncherProvider* p = m->mods;
  hux_view_net_wrapped("Everyone in this lobby runs the mods you pick here.", 0, kThemeLabel);
  int listed = 0;
  if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true)) {
    // The count is 0 when either the count slot or the get slot is missing, so no row is drawn.
    const int n = p->provider_feature_count && p->provider_feature_get ? p->provider_feature_count(p->context) : 0;
    for (int i = 0; i < n; i++) {
      ModFeatureInfo f{};
      if (!p->provider_feature_get(p->context, i, &f) || !hux_mods_feature_active(p, &f)) continue;
      // Only the texts this view draws or passes on are terminated.
      f.package_id[sizeof f.package_id - 1] = f.feature_id[sizeof f.feature_id - 1] = '\0';
      f.name[sizeof f.name - 1] = f.package_name[sizeof f.package_name - 1] = '\0';
      f.package_version[sizeof f.package_version - 1] = f.status[sizeof f.status - 1] = '\0';
      listed++;
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.feature_id);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##en", &on)) {
        // The host's toggle goes straight to the provider. On success the service's plan_changed
        // hook is told, and enabling also asks for any files the feature is missing. A rejected
        // change calls hux_mods_set_failed.
        if (p->provider_feature_enable && p->provider_feature_enable(p->context, f.package_id, f.feature_id, on)) {
          if (t->plan_changed) t->plan_changed(t->ctx);
          if (on) hux_mods_request_missing(m, f.package_id, f.feature_id, 0);
        } else {
          hux_mods_set_failed(m);
        }
      }
      if (f.needs_attention) {
        ImGui::SameLine();
        hux_view_text_in(kThemeWarning, "!");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
      }
      ImGui::SameLine();
      char name[256];
      hux_view_text_emoji(f.name, name, sizeof name);
      ImGui::TextUnformatted(name);
      if (f.package_name[0] || f.package_version[0]) {
        ImGui::SameLine();
        char detail[256];
        // For example "(Fun Pack 1.2)"; the package id stands in when the package has no name.
        std::snprintf(detail, sizeof detail, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                      f.package_version);
        hux_view_text_in(kThemeLabel, detail);
      }
      // Options are listed, indented, only for enabled features that have options and when the
      // provider has the option getter.
      if (f.enabled && f.option_count > 0 && p->provider_feature_option_get) {
        ImGui::Indent(24);
        for (int o = 0; o < f.option_count; o++) {
          ModOptionInfo option{};
          if (p->provider_feature_option_get(p->context, f.package_id, f.feature_id, o, &option))
            hux_view_option_choice(m, &f, &option);
        }
        ImGui::Unindent(24);
      }
      ImGui::PopID();
      ImGui::PopID();
      ImGui::Separator();
    }
    if (!listed)
      hux_view_text_in(kThemeLabel, hux_mods_count_active(p) > 0 ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                                 : "No mod features installed.");
  }
  ImGui::EndChild();
}

void ask_download(const NetplayPlanEntry& e, int index) {
  // Only the choice is recorded here; confirm_download shows the question, and only a yes starts
  // the download.
  g_confirm = index;
  hux_copy_text(g_confirm_name, e.name);
  hux_copy_text(g_confirm_version, e.version);
}

void guest_view(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t) {
  hux_view_net_wrapped("The host picks this lobby's mods. You will run this set when the match starts.", 0,
                       kThemeLabel);
  // Slots the service lacks fall back to defaults: no entries, no missing mods, progress -1
  // (none), and downloads allowed when downloads_offered is absent.
  const int n = t->plan_entry_count ? std::max(t->plan_entry_count(t->ctx), 0) : 0;
  const int missing = t->missing_mod_count ? t->missing_mod_count(t->ctx) : 0;
  const int progress = t->download_all_progress ? t->download_all_progress(t->ctx) : -1;
  const bool can_download = !t->downloads_offered || t->downloads_offered(t->ctx);
  bool wrong_image = false;
  if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true)) {
    const float button = ImGui::GetTextLineHeight() + 4;
    for (int i = 0; i < n; i++) {
      NetplayPlanEntry e;
      if (!hux_net_get_plan_entry(t, i, &e)) continue;
      // An installed entry whose package hux_mods_feature_allowed rejects is not listed.
      if (e.installed && !hux_mods_feature_allowed(m->mods, e.package_id)) continue;
      // A missing entry whose status contains "image" turns on the note about a different disc
      // image below the list.
      if (!e.installed && std::strstr(e.status, "image")) wrong_image = true;
      // The per-entry progress is 0 to 99 while downloading and -2 after a failure; any other
      // value shows the get button.
      const int p = t->entry_download_progress ? t->entry_download_progress(t->ctx, i) : -1;
      ImGui::PushID(i);
      const float row_y = ImGui::GetCursorPosY();
      hux_view_text_in(e.installed ? kThemeSuccess : kThemeWarning, e.installed ? "OK" : "--");
      ImGui::SameLine();
      char name[160];
      hux_view_text_emoji(e.name, name, sizeof name);
      ImGui::TextUnformatted(name);
      ImGui::SameLine();
      // The detail shows "download failed" for -2, otherwise the entry's status, otherwise "not
      // installed" for a missing entry, otherwise nothing.
      const char* state = p == -2 ? "download failed" : e.status[0] ? e.status : !e.installed ? "not installed" : "";
      std::string detail = e.version;
      if (*state) detail += std::string("  \xE2\x80\x94 ") + state;
      if (e.built_in) detail += "  [built-in]";
      hux_view_text_in(kThemeLabel, detail.c_str());
      ImGui::SameLine();
      // The button sits at the right edge of the content region, on the same row height as the
      // entry's text.
      ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - button, row_y));
      if (p >= 0 && p <= 99) {
        char tip[48];
        std::snprintf(tip, sizeof tip, "Downloading\xE2\x80\xA6 %d%%", p);
        hux_progress_bar(p / 100.0f, ImVec2(button, button));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
      } else {
        char tip[256];
        if (!can_download)
          std::snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", e.name, e.version);
        else if (e.installed)
          std::snprintf(tip, sizeof tip,
                        "Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is not "
                        "working)",
                        e.name, e.version);
        else
          std::snprintf(tip, sizeof tip, "Download %s %s from the host", e.name, e.version);
        // The button is greyed out when downloads are not offered. A click only queues the
        // confirmation for this entry.
        if (hux_view_get_button("##get", button, can_download, theme, tip)) ask_download(e, i);
      }
      // The next line starts below the button even when the row's text was shorter than the
      // button.
      ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), row_y + button));
      // host_runs is split at line breaks, with one "host runs:" line for each part, so "A\nB"
      // gives two lines. Each line is cut at 255 characters, and the pointer skips the line break
      // before the next part.
      for (const char* line = e.host_runs; *line;) {
        const char* end = std::strchr(line, '\n');
        const int len = int(end ? end - line : std::strlen(line));
        char text[256];
        std::snprintf(text, sizeof text, "host runs: %.*s", len, line);
        ImGui::Indent(24);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
        hux_view_text_in(kThemeLabel, text);
        ImGui::PopTextWrapPos();
        ImGui::Unindent(24);
        line += len + (end ? 1 : 0);
      }
      ImGui::PopID();
      ImGui::Separator();
    }
    if (n == 0) hux_view_text_in(kThemeLabel, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
  }
  ImGui::EndChild();

  if (missing > 0) {
    if (wrong_image)
      hux_view_net_wrapped(
          "One or more mods target a different dump of this game than yours. Downloading will not help \xE2\x80\x94 "
          "the host and you need the same disc image.",
          0, kThemeWarning);
    char line[320];
    std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
    hux_view_net_wrapped(line, 0, kThemeWarning);
    if (can_download) {
      // Packages from the host install like any other (checked archive,
      // data only) and only when they match what the host announced; the
      // player still says yes to each download.
      std::snprintf(line, sizeof line,
                    "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
                    "that one. Each download asks first, is checked against what the host announced and installs "
                    "like any mod package \xE2\x80\x94 only accept mods from a host you trust.",
                    missing);
      hux_view_net_wrapped(line, 0, kThemeLabel);
      // Progress from 0 to 99 shows the overall bar and Cancel. Any other value shows the button,
      // and a click queues the all-downloads confirmation.
      if (progress >= 0 && progress <= 99) {
        hux_progress_bar(progress / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(100, 0)) && t->cancel_downloads) t->cancel_downloads(t->ctx);
      } else if (ImGui::Button(missing > 1 ? "Download All" : "Download", ImVec2(200, 0))) {
        g_confirm = kConfirmAll;
      }
    } else {
      hux_view_net_wrapped(
          "This build cannot download mods from the host yet. Install them yourself to play. You can stay in the "
          "lobby \xE2\x80\x94 the match simply will not start until every player has them.",
          0, kThemeLabel);
    }
    char error[256] = {};
    // A transfer error is shown only when hux_net_get_text returns true for the service's
    // transfer_error.
    if (hux_net_get_text(t, t->transfer_error, error, sizeof error)) {
      char text[300];
      std::snprintf(text, sizeof text, "Transfer failed: %s", error);
      hux_view_net_wrapped(text, 0, kThemeWarning);
    }
  } else if (n > 0) {
    hux_view_text_in(kThemeSuccess, "You have every mod this lobby needs.");
  }
}

// The player's yes or no to one download (or to all missing ones).
void confirm_download(LauncherModel* m, const NetplayServiceTable* t) {
  // Nothing is drawn unless a download is waiting. The popup is opened by name each frame until
  // ImGui reports it open.
  if (g_confirm == kConfirmNone) return;
  if (!ImGui::IsPopupOpen("Download from the host?")) ImGui::OpenPopup("Download from the host?");
  if (!ImGui::BeginPopupModal("Download from the host?", nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  char line[256];
  char name[160];
  hux_view_text_emoji(g_confirm_name, name, sizeof name);
  if (g_confirm == kConfirmAll)
    std::snprintf(line, sizeof line, "Download every missing mod of this lobby from the host?");
  else
    std::snprintf(line, sizeof line, "Download %s %s from the host?", name, g_confirm_version);
  ImGui::TextUnformatted(line);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
  hux_view_text_in(
      kThemeLabel,
      "It is installed only when it matches the package the host announced, through the same checks as any mod "
      "package. Mods are data: nothing from the host runs as a program.");
  ImGui::PopTextWrapPos();
  if (ImGui::Button("Download", ImVec2(120, 0))) {
    if (g_confirm == kConfirmAll) {
      // download_all must return 0 for the download to count as started. A missing slot or any
      // other result puts the failure text in the model's status line.
      if (!t->download_all || t->download_all(t->ctx) != 0)
        hux_copy_text(m->status_line,
                      "The download did not start. Leave and re-join to be offered these mods, or install them "
                      "yourself.");
      else
        m->status_line[0] = '\0';
    } else {
      // A missing entry slot counts as -1. The result -2 means another download is running, any
      // other non-zero result is a failure, and 0 clears the status line.
      const int r = t->download_entry ? t->download_entry(t->ctx, g_confirm) : -1;
      if (r == -2)
        std::snprintf(m->status_line, sizeof m->status_line,
                      "Already downloading \xE2\x80\x94 let it finish, then get %s.", g_confirm_name);
      else if (r != 0)
        std::snprintf(m->status_line, sizeof m->status_line, "Could not start the download for %s.", g_confirm_name);
      else
        m->status_line[0] = '\0';
    }
    // After either button the pending choice is dropped, so the popup is not opened again.
    g_confirm = kConfirmNone;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (hux_view_popup_cancel_button("Cancel", ImVec2(120, 0))) {
    g_confirm = kConfirmNone;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Every piece of this file's state goes back to its starting value.
void hux_view_lobby_mods_reset(void) {
  g_mod_files_popup_open = false;
  g_last_plan_files.clear();
  g_confirm = kConfirmNone;
}

bool hux_view_get_button(const char* id, float s, bool enabled, const LauncherTheme*, const char* tooltip) {
  bool clicked = false, hovered = false;
  ImU32 color;
  if (enabled) {
    // The enabled button takes clicks. The disabled one is a Dummy of the same size, which still
    // reports hover for the tooltip but cannot be clicked.
    clicked = ImGui::InvisibleButton(id, ImVec2(s, s));
    hovered = ImGui::IsItemHovered();
    color = hux_view_color_u32(hovered ? kThemeAccent : kThemeText);
  } else {
    ImGui::Dummy(ImVec2(s, s));
    hovered = ImGui::IsItemHovered();
    color = hux_view_color_u32(kThemeLabel, 0.45f);
  }
  const ImVec2 a = ImGui::GetItemRectMin();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  if (enabled && hovered)
    draw->AddRectFilled(a, ImVec2(a.x + s, a.y + s), hux_view_color_u32(hovered ? kThemeAccent : kThemeText, 0.14f),
                        0.2f * s);
  // The icon's sizes scale with the button side s, and the line width is never below 1 pixel. With
  // s = 20, g = 6, f = 4.8 and lw = 1.8.
  const float cx = a.x + s / 2, cy = a.y + s / 2, g = 0.3f * s, f = 0.24f * s, lw = std::max(0.09f * s, 1.0f);
  // Draws the arrow's shaft, then its filled head, then the tray's bottom and its two sides.
  draw->AddLine(ImVec2(cx, cy - g), ImVec2(cx, cy + 0.35f * g), color, lw);
  draw->AddTriangleFilled(ImVec2(cx - f, cy + 0.05f * g), ImVec2(cx + f, cy + 0.05f * g), ImVec2(cx, cy + 0.62f * g),
                          color);
  draw->AddLine(ImVec2(cx - 1.35f * f, cy + 0.8f * g), ImVec2(cx + 1.35f * f, cy + 0.8f * g), color, lw);
  draw->AddLine(ImVec2(cx - 1.35f * f, cy + 0.42f * g), ImVec2(cx - 1.35f * f, cy + 0.8f * g), color, lw);
  draw->AddLine(ImVec2(cx + 1.35f * f, cy + 0.42f * g), ImVec2(cx + 1.35f * f, cy + 0.8f * g), color, lw);
  if (hovered && tooltip && *tooltip) ImGui::SetTooltip("%s", tooltip);
  // A click counts only when the button is enabled.
  return clicked && enabled;
}

void hux_view_lobby_mods(LauncherModel* m, const LauncherTheme* theme, const NetplayServiceTable* t, bool host) {
  if (!m->mods || !t) return;
  // The popup follows the model's lobby_mods_popup flag, but it is not opened while the picker
  // browser is showing.
  if (m->lobby_mods_popup && !picker_showing() && !ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
  bool open = m->lobby_mods_popup != 0;
  if (!ImGui::BeginPopupModal("Lobby Mods", &open,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  if (host)
    host_view(m, t);
  else
    guest_view(m, theme, t);
  if (m->status_line[0]) hux_view_net_wrapped(m->status_line, 0, kThemeWarning);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  if (hux_view_popup_cancel_button("Close", ImVec2(120, 0))) open = false;
  // The confirmation is drawn inside the Lobby Mods popup, so its modal stacks on top of this one.
  confirm_download(m, t);
  if (!open) {
    m->lobby_mods_popup = 0;
    // Closing the popup also drops any download still waiting for the player's yes.
    g_confirm = kConfirmNone;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void hux_view_lobby_mod_files(LauncherModel* m, const LauncherTheme*, const NetplayServiceTable* t, bool host) {
  const std::vector<HuxMissingFile> files = hux_net_plan_files(m, t);
  const std::string key = hux_net_plan_files_key(files);
  if (key != g_last_plan_files) {
    // The popup reopens only when the new key is longer than the previous one; a shorter key, for
    // example after a file is selected, just updates the stored key.
    if (key.size() > g_last_plan_files.size()) g_mod_files_popup_open = true;
    g_last_plan_files = key;
  }
  // When no files are missing the popup is closed, whatever state it was left in.
  if (files.empty()) g_mod_files_popup_open = false;
  if (g_mod_files_popup_open && !picker_showing() && !ImGui::IsPopupOpen("Mod files needed"))
    ImGui::OpenPopup("Mod files needed");
  bool open = g_mod_files_popup_open;
  if (!ImGui::BeginPopupModal("Mod files needed", &open,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  ImGui::TextUnformatted(host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                "them before you start the match."
                              : "The host enabled mods that use files from your own copy of other games. Select them "
                                "so the match can start.");
  for (const HuxMissingFile& f : files) {
    // The id joins package, feature and resource ids, so two resources with the same id in
    // different features do not clash.
    const std::string id = f.package_id + "/" + f.feature_id + "/" + f.resource.id;
    ImGui::PushID(id.c_str());
    ImGui::Separator();
    ImGui::TextUnformatted(f.resource.label);
    ImGui::SameLine();
    hux_view_text_in(kThemeLabel, ("(" + f.package_name + ")").c_str());
    if (f.resource.description[0]) hux_view_text_in(kThemeLabel, f.resource.description);
    hux_view_text_in(kThemeWarning, f.resource.status[0] ? f.resource.status : "Not selected");
    // The button reads "Change file" once a path is set. Either caption asks for a file through
    // hux_mods_request_file.
    if (ImGui::Button(f.resource.path[0] ? "Change file" : "Select file"))
      hux_mods_request_file(m, f.package_id.c_str(), f.feature_id.c_str(), &f.resource);
    ImGui::PopID();
  }
  ImGui::PopTextWrapPos();
  ImGui::Separator();
  ImGui::Dummy(ImVec2(0, 6));
  if (hux_view_popup_cancel_button("Later", ImVec2(120, 0))) open = false;
  if (!open) {
    g_mod_files_popup_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
