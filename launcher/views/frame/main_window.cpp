#include "launcher/views/frame/main_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/consoles/bios.h"
#include "launcher/content/content_selection.h"
#include "launcher/jobs/play_commit.h"
#include "launcher/jobs/settings_ops.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/file_browser.h"
#include "launcher/views/frame/frame_loop.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

namespace {

constexpr float kPageButtonWidth = 110, kPageButtonHeight = 34, kPageButtonGap = 6;
constexpr float kNameButtonWidth = 170;
constexpr float kTitleScale = 1.55f;
constexpr float kActionHeight = 46;  // footer buttons
constexpr float kPlayWidth = 210, kSideActionWidth = 170, kSideActionGap = 12;
constexpr float kRuleThickness = 1.5f;
constexpr float kFooterBoxGap = 28;  // between the footer's boxes side by side, and from them to the actions
constexpr float kPopupWrap = 460;
constexpr int kPadStart = SDL_CONTROLLER_BUTTON_START;
constexpr int kPadEast = SDL_CONTROLLER_BUTTON_B;  // the east face button, by position

constexpr const char kNoCredits[] = "Credits have not been supplied for this title.";

int g_shown_page = -1;  // the page the body showed last frame

bool has_text(const char* s) { return s && *s; }

bool disc_console(const LauncherModel* m) { return m->profile && m->profile->media_kind == 1; }

const char* media_noun(const LauncherModel* m) { return has_text(m->media_noun) ? m->media_noun : "ROM"; }

// A modal popup that is open while `flag` is set, centred when it appears
// and as large as its content.
template <typename Body>
void modal(const char* name, bool flag, Body body) {
  if (!flag) return;
  ImGui::OpenPopup(name);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    body();
    ImGui::EndPopup();
  }
}

// A button of a popup that ends it: runs `action` and closes the popup.
template <typename Action>
void popup_button(const char* label, ImVec2 size, Action action) {
  if (ImGui::Button(label, size)) {
    action();
    ImGui::CloseCurrentPopup();
  }
}

// The popup's Cancel: also what Escape does to it.
template <typename Action>
void popup_cancel(const char* label, ImVec2 size, Action action) {
  if (hux_view_popup_cancel_button(label, size)) {
    action();
    ImGui::CloseCurrentPopup();
  }
}

void wrapped(const char* text, int color = kThemeText) {
  const ImVec4 c = hux_view_color(color);
  hux_view_text_wrapped(text, kPopupWrap, &c);
}

// ---- Header

struct PageButton {
  const char* label;
  int page;
  bool enabled;
  const char* disabled_tip;
};

void page_button_row(LauncherModel* m, float left, float avail, float top) {
  PageButton buttons[4];
  int n = 0;
  buttons[n++] = {"Settings", kPageSettings, true, nullptr};
  if (m->mods)
    buttons[n++] = {"Mods", kPageMods, hux_model_mods_editable(m), "Please select a valid game disc first."};
  if (hux_view_assist_tools_offered(m)) buttons[n++] = {"Assist Tools", kPageAssistTools, true, nullptr};
  if (has_text(m->credits_text)) buttons[n++] = {"Credits", kPageCredits, true, nullptr};
  const float row = float(n) * kPageButtonWidth + float(n - 1) * kPageButtonGap;
  ImGui::SetCursorPos(ImVec2(left + avail - row, top));
  for (int i = 0; i < n; ++i) {
    if (i) ImGui::SameLine(0, kPageButtonGap);
    ImGui::BeginDisabled(!buttons[i].enabled);
    if (ImGui::Button(buttons[i].label, ImVec2(kPageButtonWidth, kPageButtonHeight)))
      hux_model_set_page(m, buttons[i].page);
    ImGui::EndDisabled();
    if (!buttons[i].enabled && buttons[i].disabled_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
      ImGui::SetTooltip("%s", buttons[i].disabled_tip);
  }
}

void header_buttons(LauncherModel* m, const LauncherTheme* t, float left, float avail, float top) {
  if (m->page == kPageDashboard) {
    page_button_row(m, left, avail, top);
    return;
  }
  if (m->page == kPageLobby) {
    ImGui::SetCursorPos(ImVec2(left, top));
    hux_view_room_header(m, t, kPageButtonHeight);
    return;
  }
  if ((m->page == kPageNetplay || m->page == kPageNetplayMode) && m->netplay_available) {
    ImGui::SetCursorPos(ImVec2(left + avail - kPageButtonWidth - kNameButtonWidth - kPageButtonGap, top));
    const char* name = hux_net_display_name(m);
    char label[96];
    hux_view_text_emoji(has_text(name) ? name : "Set player name", label, sizeof label);
    ImGui::PushID("player_name");
    if (ImGui::Button(label, ImVec2(kNameButtonWidth, kPageButtonHeight))) hux_net_open_player_name(m);
    ImGui::PopID();
  }
  ImGui::SetCursorPos(ImVec2(left + avail - kPageButtonWidth, top));
  if (ImGui::Button("< Back", ImVec2(kPageButtonWidth, kPageButtonHeight)))
    hux_model_set_page(m, m->page == kPageNetplay || m->page == kPageSignIn ? kPageNetplayMode : kPageDashboard);
}

// The brand mark, the title block and the page buttons; the cursor ends
// below them.
void header(LauncherModel* m, const LauncherTheme* t) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  const float fs = ImGui::GetFontSize();
  const HuxViewTextures& tex = hux_view_textures();
  float x = origin.x, bottom = origin.y;
  if (tex.brand_mark.id && tex.brand_mark.width > 0) {
    const bool named = m->profile && has_text(m->profile->brand_image) && tex.brand_mark.height > 0;
    const float bw = named ? std::min(130.0f, float(tex.brand_mark.width) * 32.0f / float(tex.brand_mark.height)) : 44;
    const float bh = named ? 32.0f : 33.0f;
    float fitted = bh;
    if (tex.brand_mark.height > 0)
      fitted = float(tex.brand_mark.height) *
               std::min(bw / float(tex.brand_mark.width), bh / float(tex.brand_mark.height));
    const float top = origin.y + (kTitleScale * fs + style.ItemSpacing.y + fs - fitted) / 2;
    ImGui::SetCursorPos(ImVec2(x, top));
    hux_view_image_fit_small(tex.brand_mark, bw, bh);
    bottom = std::max(bottom, ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY());
    x += bw + 12;
  }
  ImGui::SetCursorPos(ImVec2(x, origin.y));
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(kTitleScale);
  ImGui::TextUnformatted(hux_text(m->title));
  ImGui::SetWindowFontScale(1.0f);
  const LauncherTexture& extra = tex.header_extra;
  if (extra.id && extra.width > 0) {
    ImGui::Dummy(ImVec2(0, 2));
    if (extra.height > 0) {
      const float s = std::min(240.0f / float(extra.width), 20.0f / float(extra.height));
      hux_view_image_fit_small(extra, float(extra.width) * s, float(extra.height) * s);
    } else {
      ImGui::Dummy(ImVec2(240, 20));
    }
  } else if (has_text(m->console_name)) {
    const ImVec4 label = hux_view_color(kThemeLabel);
    ImGui::PushStyleColor(ImGuiCol_Text, label);
    ImGui::TextUnformatted(m->console_name);
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
  bottom = std::max(bottom, ImGui::GetCursorPosY());
  header_buttons(m, t, origin.x, avail, origin.y + 6);

  ImGui::SetCursorPos(ImVec2(origin.x, bottom));
  ImGui::Dummy(ImVec2(0, 8));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImVec2 b(a.x + avail, a.y + 2);
  const LauncherThemeRgba& link = (t ? t : hux_view_theme())->colors[kThemeLink];
  ImDrawList* draw = ImGui::GetWindowDrawList();
  hux_view_frame_shadow(draw, a, ImVec2(a.x + avail / 2, b.y), 1.0f, link, 0.5f, 3);
  const ImU32 left = hux_view_style_scaled(link, 0.9f), right = hux_view_style_scaled(link, 0.15f);
  draw->AddRectFilledMultiColor(a, b, left, right, right, left);
  ImGui::Dummy(ImVec2(avail, 2));
  ImGui::Dummy(ImVec2(0, 12));
}

// ---- Body

void credits_page(LauncherModel* m, const LauncherTheme* t) {
  if (hux_child_begin_growing("credits_page", 0, true)) {
    hux_view_section_header("CREDITS", t);
    const ImVec4 text = hux_view_color(kThemeText);
    hux_view_text_wrapped(has_text(m->credits_text) ? m->credits_text : kNoCredits, 0, &text);
  }
  hux_child_end_growing();
}

void body(LauncherModel* m, const LauncherTheme* t, float logical_width) {
  switch (m->page) {
    case kPageDashboard: hux_page_dashboard(m, t, logical_width); break;
    case kPageSettings: hux_page_settings(m, t); break;
    case kPageController: hux_page_controller(m, t); break;
    case kPageNetplay: hux_page_lobby_browser(m, t); break;
    case kPageMods: hux_page_mods(m, t); break;
    case kPageAssistTools: hux_page_assist_tools(m, t); break;
    case kPageCredits: credits_page(m, t); break;
    case kPageLobby: hux_page_lobby_room(m, t); break;
    case kPageNetplayMode: hux_page_netplay_mode(m, t); break;
    case kPageSignIn: hux_page_sign_in(m, t); break;
    default: break;
  }
}

// In a room the lobby page holds; out of one it gives way to the browser.
void netplay_page_rule(LauncherModel* m) {
  if (!m->netplay_available) return;
  if (hux_net_in_room(m)) {
    if (m->page != kPageLobby) hux_model_set_page(m, kPageLobby);
    return;
  }
  if (m->page != kPageLobby) return;
  hux_view_room_left(m);  // the service ended the room
}

// ---- Popups

void popups(LauncherModel* m, const LauncherTheme* t) {
  hux_page_first_run_setup(m, t);
  hux_view_dashboard_popups(m, t);
  modal("Optimize FMV Playback?", m->fmv_optimize_popup, [&] {
    wrapped("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
            "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
            "generated C is reused; the setup wizard is not run.");
    ImGui::Dummy(ImVec2(0, 8));
    wrapped("Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
            "relaunches.",
            kThemeWarning);
    ImGui::Dummy(ImVec2(0, 6));
    wrapped("Each peer may run this independently for rollback netplay. Digests must still match.", kThemeLabel);
    popup_button("Start training", ImVec2(160, 32), [&] { hux_job_start_fmv_optimize(m); });
    ImGui::SameLine();
    popup_cancel("Cancel", ImVec2(100, 32), [&] { hux_model_close_fmv_optimize(m); });
  });
  modal("Apply FMV Timing Opt?", m->fmv_timing_popup, [&] {
    wrapped("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It "
            "does not disable load-delay and does not run PGO training.");
    wrapped("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
            kThemeWarning);
    wrapped("Both peers need the same load_charge_batch setting for matching rollback digests.", kThemeLabel);
    popup_button("Generate & rebuild", ImVec2(180, 32), [&] { hux_job_start_fmv_timing(m); });
    ImGui::SameLine();
    popup_cancel("Cancel", ImVec2(100, 32), [&] { hux_model_close_fmv_timing(m); });
  });
  hux_view_builtin_picker_popup(m, t);
  modal("Skip the launcher on boot?", m->skip_launcher_popup, [&] {
    wrapped("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
            "\"SkipLauncher = 0\" in config.ini to bring it back.");
    popup_cancel("Cancel", ImVec2(120, 0), [&] { hux_model_close_skip_launcher(m); });
    ImGui::SameLine();
    popup_button("Skip on Boot", ImVec2(140, 0), [&] { hux_model_confirm_skip_launcher(m); });
  });
  if (m->netplay_available) hux_view_netplay_popups(m, t);
  modal("Restore default settings?", m->restore_defaults_popup, [&] {
    wrapped("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
            "are not changed.");
    popup_cancel("Cancel", ImVec2(120, 0), [&] { hux_model_close_restore_defaults(m); });
    ImGui::SameLine();
    popup_button("Restore Defaults", ImVec2(150, 0), [&] { hux_model_restore_defaults(m); });
  });
}

// ---- Footer

// Moves keyboard focus to the item just drawn and shows the cursor on it.
void focus_last_item(void) {
  const ImGuiID id = ImGui::GetItemID();
  if (!id) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGui::FocusWindow(window);
  ImGui::SetFocusID(id, window);
  GImGui->NavDisableHighlight = false;
  GImGui->NavDisableMouseHover = true;
}

// No text field, held item or popup takes the keys.
bool keys_free(void) {
  return !ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Start, the east face button or Backspace, while nothing else takes them:
// the footer's main action takes the focus.
bool footer_focus_asked(void) {
  if (!keys_free()) return false;
  return hux_view_pad_pressed(kPadStart) || hux_view_pad_pressed(kPadEast) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace), false);
}

// Escape over a paused game is RESUME, as closing the window is, when
// nothing is in front of the page: not as the press ends a capture, leaves a
// text field or closes a list, the browser or a popup, nor when one came up
// in the frame of the press.
void escape_resumes(LauncherModel* m) {
  if (m->over_paused_game && m->launch_result == kLaunchRunning && hux_view_escape_for(kEscapePage) &&
      hux_view_escape_front(m) == kEscapePage)
    (void)hux_view_close_over_game(active_prep_job, m);
  hux_view_escape_frame_end(m);
}

// Drawn above the footer, its right edge on PLAY's, so it covers neither the
// button nor the footer it sits in (ImGui puts a tooltip under the pointer):
// what the button will do over a paused game where that needs saying, else
// why a PLAY that is not enabled is not. Call right after PLAY, inside the
// footer.
void play_tooltip(const LauncherModel* m, const char* tip) {
  char text[320];
  const int rule = tip ? 0 : hux_view_play_blocker(m, text, sizeof text);
  if (!tip && !rule) return;
  const float gap = 6;  // between the tooltip and the footer's top edge
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMax().x, ImGui::GetWindowPos().y - gap), ImGuiCond_Always,
                          ImVec2(1, 1));
  if (tip) {
    ImGui::SetTooltip("%s", hux_text(tip));
    return;
  }
  if (rule != 6) {
    ImGui::SetTooltip("%s", text);
    return;
  }
  ImGui::SetNextWindowSize(ImVec2(32 * ImGui::GetFontSize(), 0));
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text);
  hux_view_text_wrapped(m->content_message);
  ImGui::EndTooltip();
}

void play_button(LauncherModel* m, float x, float width, float row_top, bool focus) {
  ImGui::SetCursorPos(ImVec2(x, row_top));
  const bool enabled = hux_view_play_enabled(m);
  const bool clicked =
      hux_view_primary_button("##play", hux_view_play_label(m), ImVec2(width, kActionHeight), enabled, true);
  ImGui::SetItemDefaultFocus();
  if (focus) focus_last_item();
  if (clicked) {
    // A mouse click on a PLAY that must first prepare the BIOS also opens
    // the first-run setup, where that happens.
    if (hux_model_play_needs_bios_prepare(m) && m->setup_jobs_available &&
        ImGui::IsMouseReleased(ImGuiMouseButton_Left))
      m->setup_active = 1;
    hux_view_play_pressed(m);
  }
  const char* tip = hux_view_play_tip(m);
  if (!clicked && (tip || !enabled) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    play_tooltip(m, tip);
}

// ---- The footer's layout. Its right end holds the actions (PLAY, and left
// of it QUIT GAME or NETPLAY); the dashboard's boxes sit at its left end,
// side by side where they fit left of the actions, else one above the
// other. Where even that does not fit, the actions narrow alike (never below
// what their labels need) and a box's label still too long is cut with "…"
// and shown whole in its tooltip.

struct FooterBox {
  const char* label;
  const char* tip;  // hover text, or null
  bool on;
  bool changed;  // set when the player ticked or cleared it this frame
};

float footer_box_width(const char* label) {
  return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + ImGui::CalcTextSize(label).x;
}

// A box at (x, y) whose label is cut to keep it within `width`; its id is
// the whole label's whatever is shown.
void footer_box(FooterBox* box, float x, float y, float width) {
  const float square = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
  char shown[160], label[400];
  hux_view_text_prefix_ellipsis(box->label, std::max(0.0f, width - square), shown, sizeof shown);
  const bool cut = std::strcmp(shown, box->label) != 0;
  std::snprintf(label, sizeof label, "%s###%s", shown, box->label);
  ImGui::SetCursorPos(ImVec2(x, y));
  box->changed = ImGui::Checkbox(label, &box->on);
  if (!ImGui::IsItemHovered() || (!cut && !has_text(box->tip))) return;
  ImGui::SetNextWindowSize(ImVec2(32 * ImGui::GetFontSize(), 0));
  ImGui::BeginTooltip();
  if (cut) hux_view_text_wrapped(box->label);
  if (has_text(box->tip)) hux_view_text_wrapped(box->tip);
  ImGui::EndTooltip();
}

struct FooterActions {
  float play_width, side_width;
  float boxes_width;  // the room left of the actions, gap kept
  bool stacked;       // the boxes one above the other
};

// The footer's widths for `count` boxes left of the actions (PLAY labelled
// `play_label`, and the side action where `side_label` is not null) in
// `avail` units.
FooterActions footer_layout(const FooterBox* boxes, int count, const char* play_label, const char* side_label,
                            float avail) {
  const bool side = side_label != nullptr;
  float row = 0, column = 0;
  for (int i = 0; i < count; ++i) {
    const float w = footer_box_width(boxes[i].label);
    row += (i ? kFooterBoxGap : 0) + w;
    column = std::max(column, w);
  }
  const float actions = kPlayWidth + (side ? kSideActionGap + kSideActionWidth : 0);
  const float room = avail - actions - kFooterBoxGap;
  FooterActions a{kPlayWidth, kSideActionWidth, room, false};
  if (count == 0 || row <= room) return a;
  a.stacked = true;
  if (column <= room) return a;
  // The actions narrow by one factor, down to what a label and its margins need.
  const float margin = 2 * ImGui::GetStyle().FramePadding.x;
  float least = (ImGui::CalcTextSize(play_label).x + 21 + margin) / kPlayWidth;  // 21: the play mark and its gap
  if (side) least = std::max(least, (ImGui::CalcTextSize(side_label).x + margin) / kSideActionWidth);
  const float factor = std::clamp((avail - column - kFooterBoxGap) / actions, std::min(least, 1.0f), 1.0f);
  // Whole units, rounded down, so the boxes get no less than the column.
  a.play_width = std::floor(kPlayWidth * factor);
  a.side_width = std::floor(kSideActionWidth * factor);
  a.boxes_width = avail - (a.play_width + (side ? kSideActionGap + a.side_width : 0)) - kFooterBoxGap;
  return a;
}

}  // namespace

const char* hux_view_play_label(const LauncherModel* m) {
  if (!m || !m->over_paused_game) return "PLAY";
  // Over a paused game only another ROM the game plays makes the program restart on it.
  const bool same = std::strcmp(hux_model_launch_path(m), m->paused_rom_path) == 0;
  return same || hux_view_play_resumes_as_is(m) ? "RESUME" : "RESTART";
}

const char* hux_view_play_tip(const LauncherModel* m) {
  if (!m || !m->over_paused_game) return nullptr;
  if (std::strcmp(hux_view_play_label(m), "RESTART") == 0)
    return "The game restarts on the chosen ROM; the paused one is not resumed.";
  // A RESUME that passes over another file the player chose.
  if (!m->content_selected || std::strcmp(hux_model_launch_path(m), m->paused_rom_path) == 0 ||
      !hux_view_play_resumes_as_is(m))
    return nullptr;
  if (m->content_copy_of_paused) return "The chosen file is a copy of the paused game's ROM: the game resumes.";
  return "The game cannot play the chosen file (the card says why): the paused game resumes.";
}

int hux_view_play_blocker(const LauncherModel* m, char* out, size_t size) {
  if (!out || !size) return 0;
  out[0] = '\0';
  if (!m || hux_model_ready_to_play(m)) return 0;
  if (has_text(m->bios_name) && hux_model_bios_missing(m)) {
    std::snprintf(out, size, "Select the %s first", m->bios_name);
    return 1;
  }
  if (m->bios_used && !m->bios_ok) {
    std::snprintf(out, size, "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    return 2;
  }
  if (!m->content_selected || std::strcmp(m->content_size_text, "--") == 0) {
    std::snprintf(out, size, "Select a valid %s first", media_noun(m));
    return 3;
  }
  if (disc_console(m) && (m->disc_state == 0 || m->disc_state == 3)) {
    std::snprintf(out, size, "Select a verified %s first", media_noun(m));
    return 4;
  }
  if (m->job_running) {
    std::snprintf(out, size, "Wait for the current setup job to finish");
    return 5;
  }
  if (m->content_message[0]) {
    char status[64];
    hux_model_content_status_text(m, status, sizeof status);
    std::snprintf(out, size, "%s", status);
    return 6;
  }
  std::snprintf(out, size, "Select a valid %s first", media_noun(m));
  return 7;
}

void hux_view_footer(LauncherModel* m, const LauncherTheme* t, float height) {
  const LauncherTheme* th = t ? t : hux_view_theme();
  const ImVec2 origin = ImGui::GetCursorPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ImU32 left = hux_view_style_scaled(th->colors[kThemeBorder], 0.2f);
  const ImU32 right = hux_view_style_scaled(th->colors[kThemeLink], 0.7f);
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(a, ImVec2(a.x + avail, a.y + kRuleThickness), left, right, right,
                                                      left);
  const float row_top = (height - kRuleThickness - kActionHeight) / 2 + origin.y + kRuleThickness;
  ImGui::Dummy(ImVec2(avail, height));  // the footer's place; its items go back into it

  const bool netplay_footer = m->page == kPageLobby || m->page == kPageNetplay;
  // Over a paused game QUIT GAME, else NETPLAY where netplay is offered.
  const char* side_label = nullptr;
  if (m->over_paused_game) side_label = "QUIT GAME";
  else if (m->netplay_available && m->page <= kPageController) side_label = "NETPLAY";
  const char* play_label = hux_view_play_label(m);
  FooterBox boxes[2];
  int count = 0;
  if (m->page == kPageDashboard) {
    boxes[count++] = FooterBox{"Skip launcher on boot", nullptr, m->settings.skip_launcher != 0, false};
    if (has_text(m->extra_setting_label) && m->extra_setting_get_fn && m->extra_setting_set_fn)
      boxes[count++] = FooterBox{m->extra_setting_label, m->extra_setting_description, m->extra_setting_get_fn() != 0,
                                 false};
  }
  const FooterActions layout = footer_layout(boxes, count, play_label, side_label, avail);
  if (count) {
    const float frame = ImGui::GetFrameHeight(), gap = ImGui::GetStyle().ItemSpacing.y;
    float x = origin.x;
    float y = layout.stacked ? origin.y + kRuleThickness + (height - kRuleThickness - (2 * frame + gap)) / 2
                             : row_top + (kActionHeight - frame) / 2;
    for (int i = 0; i < count; ++i) {
      const float width = layout.stacked ? layout.boxes_width : footer_box_width(boxes[i].label);
      footer_box(&boxes[i], x, y, width);
      if (layout.stacked) y += frame + gap;
      else x += width + kFooterBoxGap;
    }
    if (boxes[0].changed) hux_model_toggle_skip_launcher(m);
    if (count > 1 && boxes[1].changed) m->extra_setting_set_fn(boxes[1].on ? 1 : 0);
  } else if (m->page == kPageSettings && hux_model_has_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(origin.x, row_top + 6));
    if (ImGui::Button("Restore Defaults", ImVec2(150, 34))) hux_model_show_restore_defaults(m);
  }

  if (netplay_footer) {
    ImGui::SetCursorPos(origin);
    if (m->page == kPageLobby) hux_view_room_footer(m, th, height);
    else hux_view_lobby_footer(m, th, height);
  } else {
    const float play_x = origin.x + avail - layout.play_width;
    const float side_x = play_x - kSideActionGap - layout.side_width;
    const ImVec2 side(layout.side_width, kActionHeight);
    if (side_label) {
      ImGui::SetCursorPos(ImVec2(side_x, row_top));
      if (ImGui::Button(side_label, side)) {
        if (m->over_paused_game) m->launch_result = kLaunchQuit;
        else hux_model_set_page(m, kPageNetplayMode);
      }
    }
    // The jump goes to the footer's main action, PLAY (RESUME over a paused
    // game), never to the button beside it: Backspace then Return must not
    // quit the game or leave for netplay. The side button stays one Tab or
    // arrow away.
    if (m->page != kPageNetplayMode)
      play_button(m, play_x, layout.play_width, row_top, footer_focus_asked());
  }
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + height));
}

void hux_view_main_window(LauncherModel* m, const LauncherTheme* t, float logical_width) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  hux_view_backdrop(vp->Pos, vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                 ImGuiWindowFlags_NoSavedSettings;
  const bool open = ImGui::Begin("##launcher", nullptr, flags);
  ImGui::PopStyleColor();
  if (open) {
    netplay_page_rule(m);
    // Header, body and footer are flattened children of one window, so the
    // arrow keys and Tab move between them as between items of one page.
    // Each has its own: 1.86 prefers an item of the focused window over a
    // nearer one in a child, so items of the window itself (the page
    // buttons, PLAY) would otherwise keep the focus away from the page's.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (hux_child_begin_growing("header", 0, false)) header(m, t);
    hux_child_end_growing();
    // The footer takes the rest below the body, item spacing included, so
    // the window never needs to scroll.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float body_height = std::max(80.0f, ImGui::GetContentRegionAvail().y - kFooterHeight - spacing);
    // Every page opens at its top: the pages share this region and its scroll.
    if (m->page != g_shown_page) ImGui::SetNextWindowScroll(ImVec2(0, 0));
    g_shown_page = m->page;
    if (ImGui::BeginChild("body", ImVec2(0, body_height), false, ImGuiWindowFlags_NavFlattened))
      body(m, t, logical_width);
    ImGui::EndChild();
    const ImGuiWindowFlags fixed =
        ImGuiWindowFlags_NavFlattened | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    if (ImGui::BeginChild("footer", ImVec2(0, kFooterHeight), false, fixed)) hux_view_footer(m, t, kFooterHeight);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    popups(m, t);
    escape_resumes(m);
  }
  ImGui::End();
}
