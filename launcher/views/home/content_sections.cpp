// What the game runs from: the game-file pickers, the SYSTEM section with
// its BIOS row and popups, the disc verdict and disc list, and the
// memory-card slots, with the picker completions they hand out. Only the
// game-file picker is reached by a cartridge console without a BIOS; the
// rest serves the disc consoles of the profile table.
#include <sys/stat.h>

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/consoles/bios.h"
#include "launcher/consoles/discs.h"
#include "launcher/consoles/memcard.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/view_state.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/section_text.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"

using namespace hux_sections;

namespace {

constexpr const char kDash[] = "\xE2\x80\x94";  // an unknown value
// A fixed red, used only for the failed-verification verdict, in place of a theme colour.
const ImVec4 kFailedColor = ImVec4(0.945f, 0.322f, 0.322f, 1.0f);
// A card has 15 blocks, one bit each in the low bits of the block mask; both the grid and the "/
// 15" text use this count.
constexpr int kMemcardBlocks = 15;

// True only for a non-empty path that stat finds and that is a regular file, so a directory or a
// vanished file is never used as a picker's start.
bool regular_file(const char* path) {
  struct stat st;
  return has_text(path) && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Copies up to `count` patterns and skips null entries; a null array gives an empty list.
std::vector<std::string> pattern_list(const char* const* patterns, int count) {
  std::vector<std::string> list;
  for (int i = 0; patterns && i < count; ++i)
    if (patterns[i]) list.emplace_back(patterns[i]);
  return list;
}

// A button at the right edge of the current line.
bool right_button(const char* label, ImVec2 size) {
  // Takes the larger of the current x and the right edge minus the width, so on a crowded line the
  // button follows the text instead of covering it.
  ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - size.x));
  return ImGui::Button(label, size);
}

// A modal that is open while `flag` is set and closes itself the frame after
// the flag was cleared.
template <typename Body>
void flag_modal(const char* name, bool flag, Body body) {
  // Opens only on a frame where the flag is set and the popup is not open yet, and centres it once
  // as it appears.
  if (flag && !ImGui::IsPopupOpen(name)) {
    ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
  }
  // When the modal is not open, nothing is drawn and EndPopup must not be called.
  if (!ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  // A flag cleared elsewhere closes the popup from inside on the next frame; the body is not drawn
  // that frame.
  if (!flag) ImGui::CloseCurrentPopup();
  else body();
  ImGui::EndPopup();
}

// What the two BIOS popups share: the first text, the selection, the
// message and the three buttons.
struct BiosPopupText {
  // Wrap width in pixels for the texts and message.
  float wrap;
  const char* fallback;   // first text without a prepare hook
  const char* selected;   // "Selected:"
  const char* path;       // the selection, empty for OpenBIOS
  const char* openbios;   // "Selected: OpenBIOS"
};

// Draws the shared body; `first`, `use_openbios` and `cancel` run when their buttons are pressed.
template <typename First, typename OpenBios, typename Cancel>
void bios_popup_body(LauncherModel* m, const BiosPopupText& text, First first, OpenBios use_openbios, Cancel cancel) {
  // With a prepare hook, the model supplies the first text and the first button's label; otherwise
  // the fallback text and a fixed label are used.
  const bool prepare = hux_model_can_prepare_bios(m);
  const ImVec4 plain = hux_view_color(kThemeText);
  hux_view_text_wrapped(prepare ? hux_model_bios_not_in_build_text(m) : hux_text(text.fallback), text.wrap, &plain);
  ImGui::Dummy(ImVec2(0, 8));
  // An empty path shows the OpenBIOS line instead of a file.
  if (has_text(text.path)) {
    text_in(kThemeLabel, hux_text(text.selected));
    hux_view_text_wrapped(text.path, text.wrap, &plain);
  } else {
    text_in(kThemeLabel, hux_text(text.openbios));
  }
  // The BIOS message appears, in the warning colour, only when it is not empty.
  if (m->bios_message[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    wrapped_in(kThemeWarning, m->bios_message, text.wrap);
  }
  ImGui::Dummy(ImVec2(0, 12));
  const bool host_prepares = m->prepare_fn || m->prepare_progress_fn;
  // The first button is enabled when the model can prepare the BIOS, or when content with a path
  // is selected and the host has either prepare callback.
  const bool enabled = prepare || (m->content_selected && m->content_path[0] && host_prepares);
  ImGui::BeginDisabled(!enabled);
  const char* label = prepare ? hux_model_prepare_bios_label(m) : "Generate & rebuild\xE2\x80\xA6";
  if (ImGui::Button(hux_text(label), ImVec2(200, 32))) first();
  ImGui::EndDisabled();
  // The disabled button's tooltip says what is missing: a selected disc when the host can prepare,
  // otherwise that Generate cannot run.
  if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", hux_text(host_prepares ? "Select a disc image first"
                                                   : "Generate is unavailable (project/SDK not found).\nLaunch from "
                                                     "Tamsiq, or run the game from its source tree (src/current)."));
  ImGui::SameLine();
  if (ImGui::Button(hux_text("Use OpenBIOS"), ImVec2(130, 32))) use_openbios();
  ImGui::SameLine();
  if (hux_view_popup_cancel_button(hux_text("Cancel"), ImVec2(100, 32))) cancel();
}

// A checklist row; no mark without a disc.
void check_row(const char* label, const char* value, bool disc, bool mark, bool ok) {
  // Without a disc, every row shows kDash and no mark; with a disc, an empty value still shows
  // kDash but keeps its mark.
  hux_view_table_row(hux_text(label), disc && has_text(value) ? value : kDash, nullptr, disc && mark, ok);
}

// Falls back to "Memory Card N", numbered from 1 (slot 0 gives "Memory Card 1"), when the slot's
// path has no file name; the result may point into `out`.
const char* memcard_name(const LauncherModel* m, int slot, char* out, size_t size) {
  const char* path = m->settings.memcard_path[slot];
  const char* name = file_name_of(path);
  if (has_text(name)) return name;
  std::snprintf(out, size, "%s %d", hux_text("Memory Card"), slot + 1);
  return out;
}

// Counts the set bits among the low 15 only, e.g. mask 0x0007 gives 3; higher bits are ignored.
int used_blocks(uint16_t mask) {
  int used = 0;
  for (int i = 0; i < kMemcardBlocks; ++i) used += (mask >> i) & 1;
  return used;
}

const std::vector<std::string> kMemcardPatterns = {"*.mcd", "*.mcr", "*.mc"};

}  // namespace

// ---- Picker completions

PickerCompletion hux_pick_done_content(LauncherModel* m) {
  // Each completion wraps a model setter in on_path, which passes it the picked path; disc and
  // slot are captured by value.
  return on_path([m](const char* path) { hux_model_select_content(m, path); });
}

PickerCompletion hux_pick_done_bios(LauncherModel* m) {
  return on_path([m](const char* path) { hux_model_select_bios(m, path); });
}

PickerCompletion hux_pick_done_disc(LauncherModel* m, int disc) {
  return on_path([m, disc](const char* path) { hux_model_set_disc_path(m, disc, path); });
}

PickerCompletion hux_pick_done_memcard(LauncherModel* m, int slot) {
  return on_path([m, slot](const char* path) { hux_model_set_memory_card(m, slot, path); });
}

PickerCompletion hux_pick_done_new_memcard(LauncherModel* m, int slot) {
  return on_path([m, slot](const char* path) { hux_model_create_memory_card(m, slot, path); });
}

// ---- Game-file pickers

HuxContentPatterns hux_view_content_patterns(const LauncherModel* m) {
  // Order of choice: the model's own patterns when it has a positive count, then the profile's
  // patterns, otherwise none.
  if (m && m->content_patterns && m->content_pattern_count > 0)
    return {m->content_patterns, m->content_pattern_count, m->content_filter_label};
  if (m && m->profile && m->profile->file_patterns)
    return {m->profile->file_patterns, m->profile->file_pattern_count, m->profile->file_filter_label};
  return {nullptr, 0, nullptr};
}

void hux_view_select_game_disc(PickerRequest* out, LauncherModel* m, const char* title, const char* const* patterns,
                               int count, const char* filter_label, int inline_browser) {
  // A null `out` does nothing; otherwise it is reset first, so nothing from an earlier request
  // remains.
  if (!out) return;
  *out = PickerRequest{};
  out->kind = kPickOpen;
  out->title = has_text(title) ? title : "Select game file";
  out->patterns = pattern_list(patterns, count);
  if (has_text(filter_label)) out->description = filter_label;
  out->inline_browser = inline_browser ? 1 : 0;
  out->any_file = 1;  // the card says why the game cannot play a file of another type
  // The start is the selected content file if it is still a regular file, else the
  // RECOMP_DISC_HINT environment path if that is one; otherwise start_path keeps its default.
  const char* hint = std::getenv("RECOMP_DISC_HINT");
  if (m && m->content_selected && regular_file(m->content_path)) out->start_path = m->content_path;
  else if (regular_file(hint)) out->start_path = hint;
  // Selects the content; hux_view_disc_list replaces this completion to set a single disc instead.
  out->completion = hux_pick_done_content(m);
}

void hux_view_select_game(LauncherModel* m, const char* title, const char* const* patterns, int count,
                          const char* filter_label, int inline_browser) {
  PickerRequest request;
  hux_view_select_game_disc(&request, m, title, patterns, count, filter_label, inline_browser);
  hux_view_pick(m, std::move(request));
}

void hux_view_select_rom(LauncherModel* m) {
  if (!m) return;
  char title[64];
  // Built from media_noun and cut by snprintf to fit 64 bytes.
  std::snprintf(title, sizeof title, "Select %s", media_noun(m));
  const HuxContentPatterns p = hux_view_content_patterns(m);
  hux_view_select_game(m, title, p.patterns, p.count, p.filter_label, 0);
}

void hux_view_select_bios(LauncherModel* m, const char* title, int inline_browser) {
  if (!m) return;
  PickerRequest request;
  request.kind = kPickOpen;
  request.title = has_text(title) ? title : "Select BIOS file";
  // The model's BIOS patterns are used when it has a positive count, with "BIOS image" as the
  // label when it gives none; otherwise .bin and .rom.
  if (m->bios_patterns && m->bios_pattern_count > 0) {
    request.patterns = pattern_list(m->bios_patterns, m->bios_pattern_count);
    request.description = has_text(m->bios_filter_label) ? m->bios_filter_label : "BIOS image";
  } else {
    request.patterns = {"*.bin", "*.rom"};
    request.description = "BIOS image (.bin .rom)";
  }
  // The picker starts at the current BIOS file when one is set.
  if (m->settings.bios_path[0]) request.start_path = m->settings.bios_path;
  request.inline_browser = inline_browser ? 1 : 0;
  request.completion = hux_pick_done_bios(m);
  hux_view_pick(m, std::move(request));
}

// ---- SYSTEM section and BIOS row

void hux_view_system(LauncherModel* m, const LauncherTheme* t) {
  if (!m) return;
  hux_view_section_header("SYSTEM", t);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(14, 8));
  // A profile with a named BIOS gets hux_view_bios instead; the style var is popped before
  // returning so the push and pop stay balanced.
  if (has_text(m->bios_name)) {
    hux_view_bios(m, t);
    ImGui::PopStyleVar();
    return;
  }
  // Only the profile ids "gba" and "psx" change this row; any other console gets the generic texts
  // and Clear.
  const bool gba = m->profile && m->profile->id && !std::strcmp(m->profile->id, "gba");
  const bool psx = m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
  const bool has_path = m->settings.bios_path[0] != '\0';
  const float spacing = hux_view_metric(kThemeSpacing), small = hux_view_metric(kThemeSpacingSmall);
  // Lines after the first are indented by the "BIOS" label's width plus spacing, so their buttons
  // line up under the path text.
  const float indent = ImGui::CalcTextSize(hux_text("BIOS")).x + spacing;
  const float line_x = ImGui::GetCursorPosX();

  ImGui::AlignTextToFramePadding();
  text_in(kThemeLabel, hux_text("BIOS"));
  ImGui::SameLine(0, spacing);
  char shown[192];
  // Leaves 96 for Browse plus the small spacing, and never less than 50.
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - small);
  if (has_path) {
    hux_view_text_ellipsis(m->settings.bios_path, room, shown, sizeof shown);
    text_in(kThemeText, shown);
  } else {
    // Without a path, GBA says a retail BIOS is required, while other consoles name OpenBIOS as
    // the one in use.
    hux_view_text_ellipsis(hux_text(gba ? "Retail GBA BIOS required" : "OpenBIOS"), room, shown, sizeof shown);
    text_in(kThemeLabel, shown);
  }
  if (right_button(hux_text("Browse"), ImVec2(96, 34)))
    hux_view_select_bios(m, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", 0);

  // PSX gets Use OpenBIOS on a second line, disabled when no path is set; other consoles get
  // Clear, and only when a path is set.
  if (psx) {
    ImGui::SetCursorPosX(line_x + indent);
    ImGui::BeginDisabled(!has_path);
    // Selecting an empty path is how both Use OpenBIOS and Clear here drop the BIOS file.
    if (ImGui::Button(hux_text("Use OpenBIOS"), ImVec2(0, 34))) hux_model_select_bios(m, "");
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", hux_text(has_path ? "Switch to bundled OpenBIOS (no rebuild)."
                                                : "OpenBIOS is already selected."));
    // The FMV optimisation block appears only when the host provides pgo_optimize_fn.
    if (m->pgo_optimize_fn) {
      ImGui::Dummy(ImVec2(0, 14));
      wrapped_in(kThemeLabel,
                 hux_text("Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                          "rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::Dummy(ImVec2(0, 8));
      const bool size_unknown = !std::strcmp(m->content_size_text, "--") || !m->content_size_text[0];
      // Needs selected content with a path, a known size (not "--" or empty), and no job running.
      const bool enabled = m->content_selected && m->content_path[0] && !size_unknown && !m->job_running;
      ImGui::BeginDisabled(!enabled);
      if (ImGui::Button(hux_text("Optimize FMV Playback"), ImVec2(0, 34))) hux_model_show_fmv_optimize(m);
      ImGui::EndDisabled();
      // The tooltip picks the first case that holds: enabled shows what it does, then a running
      // job, then no disc.
      if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", hux_text(enabled ? "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild "
                                                   "with PGO. Uses existing generated C (no setup wizard)."
                                         : m->job_running ? "A build job is already running."
                                                          : "Select a disc image first."));
    }
  } else if (has_path) {
    ImGui::SetCursorPosX(line_x + indent);
    if (ImGui::Button(hux_text("Clear"), ImVec2(0, 34))) hux_model_select_bios(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", hux_text(gba ? "Remove this selection. A retail GBA BIOS is required before the game "
                                             "can launch."
                                           : "Stop using this BIOS and go back to the one included with this build."));
  }
  ImGui::PopStyleVar();
}

void hux_view_bios(LauncherModel* m, const LauncherTheme*) {
  if (!m) return;
  const float spacing = hux_view_metric(kThemeSpacing), small = hux_view_metric(kThemeSpacingSmall);
  // An empty name makes the select title null, so hux_view_select_bios uses its default title.
  const char* name = has_text(m->bios_name) ? m->bios_name : "";
  // The ID scope keeps this row's button ids apart from same-labelled buttons elsewhere.
  ImGui::PushID("bios_row");
  ImGui::AlignTextToFramePadding();
  text_in(kThemeLabel, hux_text("BIOS"));
  ImGui::SameLine(0, spacing);
  char shown[192];
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - small);
  const bool has_path = m->settings.bios_path[0] != '\0';
  // Shows the set path, or else "Found automatically" when bios_ok and "Not selected" otherwise;
  // room leaves 120 for the select button.
  hux_view_text_ellipsis(has_path ? m->settings.bios_path : hux_text(m->bios_ok ? "Found automatically" : "Not selected"),
                         room, shown, sizeof shown);
  text_in(has_path ? kThemeText : kThemeLabel, shown);
  if (right_button(hux_text("Select BIOS..."), ImVec2(120, 34))) {
    char title[160];
    std::snprintf(title, sizeof title, "Select %s", name);
    hux_view_select_bios(m, name[0] ? title : nullptr, 0);
  }
  char status[kModelStatusSize + 64];
  // The model's message wins; otherwise it is the name plus "OK" or "required", e.g. name X gives
  // "X OK".
  if (m->bios_message[0]) std::snprintf(status, sizeof status, "%s", m->bios_message);
  else std::snprintf(status, sizeof status, "%s %s", name, hux_text(m->bios_ok ? "OK" : "required"));
  // The success colour is used only when the BIOS is ok and the message is not an error.
  wrapped_in(m->bios_ok && !m->bios_message_is_error ? kThemeSuccess : kThemeWarning, status);
  if (has_path) {
    if (ImGui::Button(hux_text("Clear"), ImVec2(0, 34))) hux_model_select_bios(m, "");
    if (ImGui::IsItemHovered()) {
      char tip[256];
      std::snprintf(tip, sizeof tip,
                    "Forget this file and look for %s automatically (beside the game, then in bios/).", name);
      ImGui::SetTooltip("%s", tip);
    }
  }
  ImGui::PopID();
}

// ---- BIOS popups

void hux_view_bios_switch_popup(LauncherModel* m, const LauncherTheme*) {
  if (!m) return;
  // Shows the pending path, which is the choice not yet applied to the settings.
  const BiosPopupText text = {
      420,
      "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
      "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this \xE2\x80\x94 "
      "use Use OpenBIOS instead.",
      "Selected:", m->pending_bios_path, "Selected: OpenBIOS"};
  // Shown while bios_switch_popup is set; the first button confirms the switch, Use OpenBIOS
  // cancels the pending switch and then selects an empty path, and Cancel only cancels.
  flag_modal("Switch BIOS?", m->bios_switch_popup, [&] {
    bios_popup_body(
        m, text, [&] { hux_model_confirm_bios_switch(m); },
        [&] {
          hux_model_cancel_bios_switch(m);
          hux_model_select_bios(m, "");
        },
        [&] { hux_model_cancel_bios_switch(m); });
  });
}

void hux_view_bios_not_ready_popup(LauncherModel* m, const LauncherTheme*) {
  if (!m) return;
  // Shows the path already in the settings, not a pending one.
  const BiosPopupText text = {
      440,
      "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
      "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
      "Current selection:", m->settings.bios_path, "Current selection: OpenBIOS"};
  // Shown while bios_popup_open is set; each button goes to its own popup call on the model.
  flag_modal("BIOS not ready to Play", m->bios_popup_open, [&] {
    bios_popup_body(
        m, text, [&] { hux_model_bios_popup_prepare(m); }, [&] { hux_model_bios_popup_use_openbios(m); },
        [&] { hux_model_dismiss_bios_popup(m); });
  });
}

// ---- Disc verdict

void hux_view_disc_verdict(LauncherModel* m, const LauncherTheme* t, float w) {
  if (!m) return;
  const bool disc = m->content_selected != 0;
  const char* line = "No disc selected";
  int color = kThemeLabel, icon = 3;
  const ImVec4* custom = nullptr;
  if (disc) {
    // disc_state 1, 2 and 3 mean verified, warnings and failed, and any other value means not
    // recognized; icon indexes the verdict textures 0..3, and no disc also uses 3.
    switch (m->disc_state) {
      case 1: line = "Disc verified", color = kThemeSuccess, icon = 0; break;
      case 2: line = "Disc verified (warnings)", color = kThemeWarning, icon = 1; break;
      case 3: line = "Disc verification failed", custom = &kFailedColor, icon = 2; break;
      default: line = "Disc not recognized", color = kThemeWarning, icon = 3; break;
    }
  }
  // Translated before measuring, so centring uses the width of the shown text.
  line = hux_text(line);
  const LauncherTexture& texture = hux_view_textures().verdict[icon];
  const float icon_h = 1.35f * ImGui::GetFontSize();
  const bool textured = texture.id && texture.width > 0 && texture.height > 0;
  // Keeps the texture's aspect, e.g. 64x32 at font size 16 gives height 21.6 and width 43.2;
  // without a texture the icon is square.
  const float icon_w = textured ? icon_h * float(texture.width) / float(texture.height) : icon_h;
  const float pair = icon_w + 6 + ImGui::CalcTextSize(line).x;
  const ImVec2 at = ImGui::GetCursorPos();
  // Centres icon, 6 px gap and text in `w`, or starts at the left when they are wider.
  ImGui::SetCursorPosX(at.x + std::max(0.0f, (w - pair) / 2));
  if (textured) {
    hux_view_image_fit_small(texture, icon_w, icon_h);
  } else if (disc) {
    ImGui::SetCursorPosY(at.y + (icon_h - ImGui::GetTextLineHeight()) / 2);
    hux_view_status_mark(m->disc_state == 1, t);
  } else {
    ImGui::Dummy(ImVec2(icon_w, icon_h));
  }
  ImGui::SameLine(0, 6);
  ImGui::SetCursorPosY(at.y + (icon_h - ImGui::GetTextLineHeight()) / 2);
  ImGui::PushStyleColor(ImGuiCol_Text, custom ? *custom : hux_view_color(color));
  ImGui::TextUnformatted(line);
  ImGui::PopStyleColor();
  // Moves below the icon, so the next rows do not overlap when the icon is taller than the text.
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), at.y + icon_h + ImGui::GetStyle().ItemSpacing.y));
  ImGui::Dummy(ImVec2(0, 8));

  // The disc combo appears only when content is not fixed and there is more than one disc.
  if (!m->content_fixed && hux_model_disc_count(m) > 1) {
    text_in(kThemeLabel, hux_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::SetNextItemWidth(w);
    const int current = hux_model_current_disc(m);
    if (ImGui::BeginCombo("##disc_selection", hux_model_disc_label(m, current))) {
      for (int i = 0; i < hux_model_disc_count(m); ++i) {
        ImGui::PushID(i);
        if (ImGui::Selectable(hux_model_disc_label(m, i), i == current)) hux_model_select_disc(m, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }

  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(w, 0))) {
    // The key column is fixed at the larger of 96 and the "ISO header" width plus 18, the value
    // stretches, and the mark column is 28.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(96.0f, ImGui::CalcTextSize(hux_text("ISO header")).x + 18));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    check_row("Serial", m->disc_serial, disc, true, m->disc_serial[0] != '\0');
    check_row("Region", m->disc_region, disc, true, m->disc_region[0] != '\0');
    check_row("ISO header", hux_text(m->disc_iso_header_ok ? "OK" : "Mismatch"), disc, true, m->disc_iso_header_ok);
    const int sbi = m->disc_sbi_state;
    // sbi 2 is OK, 1 is Missing, anything else is N/A; it is marked only when non-zero and good
    // only for 2.
    check_row("SBI File", hux_text(sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A"), disc, sbi != 0, sbi == 2);
    // Tracks is shown only with netplay and a disc: the count when above 0, else kDash if there is
    // a netplay message, else 0.
    if (m->netplay_available && disc) {
      char tracks[16];
      if (m->disc_track_count > 0) std::snprintf(tracks, sizeof tracks, "%d", int(m->disc_track_count));
      else if (m->disc_netplay_message[0]) std::snprintf(tracks, sizeof tracks, "%s", kDash);
      else std::snprintf(tracks, sizeof tracks, "%d", 0);
      check_row("Tracks", tracks, disc, true, m->disc_netplay_ok != 0);
    }
    ImGui::EndTable();
  }
  // The netplay message goes under the table only while netplay is not ok.
  if (m->netplay_available && disc && m->disc_netplay_message[0] && !m->disc_netplay_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped_in(kThemeWarning, m->disc_netplay_message, w);
  }
}

// ---- Disc list of the first-run setup

void hux_view_disc_list(LauncherModel* m, const LauncherTheme*, const char* const* patterns, int count,
                        const char* filter_label, const char* help_text) {
  if (!m) return;
  const int discs = hux_model_disc_count(m);
  const int located = hux_model_located_disc_count(m);
  char summary[64];
  std::snprintf(summary, sizeof summary, "%d of %d located", located, discs);
  // e.g. "1 of 3 located" is drawn in the warning colour; the success colour appears only when all
  // are located.
  text_in(located == discs ? kThemeSuccess : kThemeWarning, summary);
  ImGui::SameLine();
  text_in(kThemeLabel, hux_text("- all discs are required."));
  ImGui::SameLine();
  text_in(kThemeLabel, "(?)");
  if (ImGui::IsItemHovered() && has_text(help_text)) {
    ImGui::BeginTooltip();
    hux_view_text_wrapped(help_text, 32 * ImGui::GetFontSize());
    ImGui::EndTooltip();
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  // The height fits exactly one framed row per disc plus padding, so the child needs no scrollbar.
  const float height = float(discs) * ImGui::GetFrameHeightWithSpacing() + 2 * style.WindowPadding.y;
  if (ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar)) {
    for (int i = 0; i < discs; ++i) {
      ImGui::PushID(i);
      const float row_x = ImGui::GetCursorPosX();
      ImGui::AlignTextToFramePadding();
      text_in(kThemeText, hux_model_disc_label(m, i));
      ImGui::SameLine(row_x + 72);
      const float room = std::max(10.0f, ImGui::GetContentRegionAvail().x - 88 - style.ItemSpacing.x);
      char shown[kModelPathSize + 8];
      // A present disc shows its path, clipped, with the full path as tooltip; otherwise the
      // expected file name, or "(not selected)" when there is none.
      if (hux_model_disc_present(m, i)) {
        const char* path = hux_model_disc_path(m, i);
        hux_view_text_clipped(path, room);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
      } else {
        const char* expected = hux_model_disc_default_name(m, i);
        if (has_text(expected)) {
          hux_view_text_ellipsis(expected, room, shown, sizeof shown);
          text_in(kThemeLabel, shown);
          if (ImGui::IsItemHovered()) ImGui::SetTooltip("Look for a file named:\n%s", expected);
        } else {
          text_in(kThemeLabel, hux_text("(not selected)"));
        }
      }
      if (right_button(hux_text("Browse"), ImVec2(88, 0))) {
        char title[96];
        std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", hux_model_disc_label(m, i));
        PickerRequest request;
        // Builds the same request as the game picker, then replaces the completion so the pick
        // sets disc i rather than the content.
        hux_view_select_game_disc(&request, m, title, patterns, count, filter_label, 0);
        request.completion = hux_pick_done_disc(m, i);
        hux_view_pick(m, std::move(request));
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();

  // Enabled only when at least one disc but not all are located; the hint tooltip appears only
  // when none are located.
  const bool enabled = located >= 1 && located < discs;
  ImGui::BeginDisabled(!enabled);
  if (ImGui::Button(hux_text("Find other discs"), ImVec2(150, 28))) {
    const int found = hux_model_locate_other_discs(m);
    // The outcome is reported through the model's job_status text.
    if (found > 0) std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
    else
      std::snprintf(m->job_status, sizeof m->job_status, "%s",
                    "No sibling disc images found next to the one you picked -- browse for them.");
  }
  ImGui::EndDisabled();
  if (!enabled && located == 0 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", hux_text("Pick one disc first, then this looks for the rest."));
}

// ---- Memory-card slots

void hux_view_memcards(LauncherModel* m, const LauncherTheme*, int slot) {
  // Only slots 0 and 1 are drawn.
  if (!m || slot < 0 || slot > 1) return;
  ImGui::PushID(slot);
  const bool enabled = m->settings.memcard_enabled[slot] != 0;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float height =
      save_card_tall ? std::clamp(std::min(avail.x * 0.5f * 1.1081082f, avail.y - 110), 92.0f, 200.0f) : 108.0f;
  const LauncherTexture& card = hux_view_textures().memcard;
  // Keeps the card texture's aspect, with a fixed ratio when there is no texture.
  const float width = card.id && card.height > 0 ? height * float(card.width) / float(card.height) : 0.902439f * height;
  const ImVec2 top = ImGui::GetCursorPos();
  hux_view_image_fit_small(card, width, height);

  ImGui::SetCursorPos(ImVec2(top.x + width + 14, top.y));
  ImGui::BeginGroup();
  bool on = enabled;
  // The checkbox edits a copy; the model's toggle changes the setting.
  if (ImGui::Checkbox(hux_text("Enabled"), &on)) hux_model_toggle_memcard(m, slot);
  char fallback[40];
  text_in(enabled ? kThemeText : kThemeLabel, memcard_name(m, slot, fallback, sizeof fallback));
  char blocks[24];
  // Shows "n / 15" when the block map is known, and "? / 15" otherwise.
  if (hux_model_memcard_block_map_known(m, slot))
    std::snprintf(blocks, sizeof blocks, "%d / 15", used_blocks(hux_model_memcard_block_mask(m, slot)));
  else
    std::snprintf(blocks, sizeof blocks, "? / 15");
  text_in(kThemeLabel, blocks);
  ImGui::EndGroup();

  ImGui::SetCursorPos(ImVec2(top.x, top.y + height + 14));
  const float alpha = enabled ? 1.0f : 0.4f;
  // Squares are at most 18 px and fit 15 into the width less 56, e.g. 400 available gives (400 -
  // 56) / 15 ≈ 22.9, so 18.
  const float side = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / kMemcardBlocks);
  const uint16_t mask = hux_model_memcard_block_mask(m, slot);
  // A side of zero or less draws no grid.
  if (side > 0) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 a = ImGui::GetCursorScreenPos();
    for (int i = 0; i < kMemcardBlocks; ++i) {
      const ImVec2 p(a.x + float(i) * (side + 4), a.y);
      const ImVec2 q(p.x + side, p.y + side);
      // A set bit fills the square with the accent colour, otherwise the frame colour; a disabled
      // slot draws at 40% alpha.
      draw->AddRectFilled(p, q, hux_view_color_u32((mask >> i) & 1 ? kThemeAccent : kThemeFrame, alpha), 3.0f);
      draw->AddRect(p, q, hux_view_color_u32(kThemeBorder, alpha), 3.0f, 0, 1.0f);
    }
    // The draw list does not move the cursor, so a Dummy reserves the grid's space.
    ImGui::Dummy(ImVec2(float(kMemcardBlocks) * (side + 4) - 4, side));
  }

  // In the tall layout this spacer pushes the buttons down to near the bottom.
  ImGui::Dummy(ImVec2(0, save_card_tall ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16.0f));
  const float small = hux_view_metric(kThemeSpacingSmall);
  const float button = (ImGui::GetContentRegionAvail().x - small) / 2;
  // Browse sets an existing image through an open picker; New uses a save picker and creates a
  // card at the chosen path.
  if (ImGui::Button(hux_text("Browse"), ImVec2(button, 32)))
    hux_view_pick_open(m, "Select memory card image", kMemcardPatterns, "PS1 memory card (.mcd .mcr .mc)",
                       hux_pick_done_memcard(m, slot));
  ImGui::SameLine(0, small);
  if (ImGui::Button(hux_text("New"), ImVec2(button, 32)))
    hux_view_pick_save(m, "Create new memory card", kMemcardPatterns, "PS1 memory card (.mcd)",
                       hux_pick_done_new_memcard(m, slot));
  ImGui::PopID();
}

// ---- The card table's sections drawn from here

void hux_view_system_section(LauncherModel* m, const LauncherTheme* t) { hux_view_system(m, t); }

void hux_view_memcard_slot(LauncherModel* m, const LauncherTheme* t, int slot) { hux_view_memcards(m, t, slot); }
