// Page 0, the dashboard: the cards the console's profile lists for the home
// page in one or two columns, the game card at their head, and the cover
// gallery of the disc consoles.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/bindings/seats.h"
#include "launcher/consoles/bios.h"
#include "launcher/consoles/discs.h"
#include "launcher/content/content_selection.h"
#include "launcher/content/rom_patch.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/model/dashboard_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/view_state.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/section_text.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"

using namespace hux_sections;
namespace fs = std::filesystem;

namespace {

// The dashboard's regions let the arrow keys cross their borders: a card
// never traps the keyboard away from the footer's PLAY.
constexpr ImGuiWindowFlags kFlat = ImGuiWindowFlags_NavFlattened;


constexpr float kTwoColumnWidth = 820;  // logical width from which the page has two columns
constexpr float kLeftColumnWidth = 400;
constexpr float kMinCover = 96, kMaxCover = 368;
constexpr int kTallPlayerSlots = 3;  // from this many players the save card fills the right column

const ImVec4 kRefusedColor(0.93f, 0.36f, 0.36f, 1.0f);  // the card's heading for a file the game cannot play
constexpr double kCopiedSeconds = 2.0;                   // "Copied" stays this long after "Copy details"
double g_copied_until = -1;                              // Dear ImGui time until which it shows

// The height of the region the dashboard draws in, stored each frame before
// the game card sizes its cover from it.
float dashboard_body_height = 0;

HuxCoverGallery g_gallery;

// The list ends at its first null pointer; a null list matches nothing, and ids must match
// exactly, byte for byte.
bool listed(const char* const* ids, const char* id) {
  for (const char* const* p = ids; p && *p; ++p)
    if (!std::strcmp(*p, id)) return true;
  return false;
}

// A card of the home page: listed by the profile and shown for the model.
const DashboardCard* home_card(const LauncherModel* m, const char* const* ids, const char* id) {
  // A card must be both listed by the profile and returned by hux_card_shown. Otherwise the result
  // is null, and draw_stack skips it.
  return listed(ids, id) ? hux_card_shown(m, id) : nullptr;
}

void draw_card(LauncherModel* m, const LauncherTheme* t, const DashboardCard* card) {
  // Scoping each card's widgets by its id lets two cards use the same widget labels without their
  // ids colliding.
  ImGui::PushID(card->id);
  card->draw(m, t);
  ImGui::PopID();
}

// Cards one under the other with the theme's spacing between them.
void draw_stack(LauncherModel* m, const LauncherTheme* t, std::initializer_list<const DashboardCard*> cards) {
  // The spacing goes only between cards that are drawn, so skipped nulls leave no gap: {game,
  // null, save} gets exactly one Dummy.
  bool first = true;
  for (const DashboardCard* c : cards) {
    if (!c) continue;
    if (!first) ImGui::Dummy(ImVec2(0, hux_view_metric(kThemeSpacing)));
    draw_card(m, t, c);
    first = false;
  }
}

// The password row is offered when either the password text path or the password save path has
// text.
bool password_offered(const LauncherModel* m) {
  return has_text(m->password_text_path) || has_text(m->password_save_path);
}

// The warning shows only for a console whose BIOS has a name and which the model reports as
// missing it.
bool bios_warning(const LauncherModel* m) { return has_text(m->bios_name) && hux_model_bios_missing(m); }

void game_file_button(LauncherModel* m, float w) {
  // A fixed content gets an explanation instead of a button, so the picker cannot be opened from
  // here.
  if (m->content_fixed) {
    text_in(kThemeLabel, "This disc was chosen before the game started. To change it, quit and start again.");
    return;
  }
  const char* noun = media_noun(m);
  const int disc = hux_model_disc_number(m, hux_model_current_disc(m));
  // The disc number is shown only when there are at least two discs and the current disc has a
  // number of 1 or more; disc 2 of 3 gives the label "Browse For <noun> 2".
  const bool numbered = hux_model_disc_count(m) >= 2 && disc >= 1;
  const char* sbi = m->sbi_hook ? " / SBI" : "";
  // snprintf truncates a long noun or translation to fit the buffer instead of overflowing it.
  char label[48], title[64];
  if (numbered) {
    std::snprintf(label, sizeof label, "%s %s %d%s", hux_text("Browse For"), noun, disc, sbi);
    std::snprintf(title, sizeof title, "Select %s %d", noun, disc);
  } else {
    std::snprintf(label, sizeof label, "%s %s%s", hux_text("Browse For"), noun, sbi);
    std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
  }
  // These are the host's content patterns when it gave any, else the profile's.
  const HuxContentPatterns p = hux_view_content_patterns(m);
  ImGui::PushID("game_file");
  // Without a desktop picker the button opens the built-in browser itself.
  if (ImGui::Button(label, ImVec2(w, 34))) hux_view_select_game(m, title, p.patterns, p.count, p.filter_label, 0);
  ImGui::PopID();
}

// The verdict of a cartridge: mark and one-line status, centred, then the
// identification message with "Copy details".
void content_verdict(LauncherModel* m, float w) {
  const bool ok = hux_model_content_verified(m);
  char status[64];
  hux_model_content_status_text(m, status, sizeof status);
  const float h = ImGui::GetTextLineHeight();
  // The centred line is the mark (one text-line height wide), the 6-unit gap and the status text.
  // Its left offset (w - line) / 2 is clamped at 0 so a line wider than the card starts at the
  // left edge.
  const float line = h + 6 + ImGui::CalcTextSize(status).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - line) / 2));
  if (hux_model_content_unplayable(m)) {
    // A file the game cannot play: red, apart from the amber of a ROM it
    // plays without knowing it.
    hux_view_status_mark(false, nullptr, &kRefusedColor);
    ImGui::SameLine(0, 6);
    ImGui::PushStyleColor(ImGuiCol_Text, kRefusedColor);
    ImGui::TextUnformatted(status);
    ImGui::PopStyleColor();
  } else {
    hux_view_status_mark(ok);
    ImGui::SameLine(0, 6);
    text_in(ok ? kThemeSuccess : kThemeWarning, status);
  }
  // Without an identification message there is nothing to copy, so neither the message nor the
  // button is drawn.
  if (!m->content_message[0]) return;
  ImGui::Dummy(ImVec2(0, 4));
  wrapped_in(kThemeLabel, m->content_message, w);
  // The label says "Copied" for a while after a press, under the same id.
  const bool copied = ImGui::GetTime() < g_copied_until;
  // The text after "###" is the widget id, so swapping the visible label between "Copied" and
  // "Copy details" keeps the same button, with its hover and press state.
  if (ImGui::SmallButton(hux_text(copied ? "Copied###copy_details" : "Copy details###copy_details"))) {
    char details[2048];
    hux_model_content_details_text(m, details, sizeof details);
    ImGui::SetClipboardText(details);
    // The label flips back once ImGui::GetTime passes this mark. Because g_copied_until starts at
    // -1, it reads "Copy details" before the first press.
    g_copied_until = ImGui::GetTime() + kCopiedSeconds;
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text("Copy this file's checksums and the required ROM"));
}

// The host's region label without the brackets a file name puts round it:
// "(USA)" shows as "USA".
std::string region_shown(const char* label) {
  // Brackets are stripped only when they open and close the label: "(USA)" becomes "USA", "()"
  // becomes empty, and "USA" or "(USA" stay as they are.
  const size_t n = std::strlen(label);
  if (n >= 2 && label[0] == '(' && label[n - 1] == ')') return std::string(label + 1, n - 2);
  return label;
}

void meta_table(const LauncherModel* m) {
  // EndTable runs only when BeginTable returned true, as Dear ImGui requires.
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  auto row = [](const char* key, const char* value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text_in(kThemeLabel, hux_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
  };
  // Disc consoles never get a Region row; other consoles get one only when the host gave a region
  // label.
  if (!disc_console(m) && has_text(m->region_label)) row("Region", region_shown(m->region_label).c_str());
  row("File", m->content_file_name);
  ImGui::EndTable();
}

void msu1_offer(LauncherModel* m, float w) {
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, hux_view_color(kThemePanelHover));
  ImGui::PushStyleColor(ImGuiCol_Border, hux_view_color(kThemeWarning));
  const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // hux_child_end_growing runs whether or not the block was shown, pairing with this begin.
  const bool shown = hux_child_begin_growing("msu1_patch_block", w, true, fixed);
  // The colours are popped before the buttons are drawn so the buttons keep the normal theme.
  ImGui::PopStyleColor(2);  // the block's own colours, not its buttons'
  if (shown) {
    const float inner = ImGui::GetContentRegionAvail().x;
    text_in(kThemeWarning, hux_text("MSU-1 patch available"));
    wrapped_in(kThemeLabel,
               has_text(m->msu1_note) ? m->msu1_note
                                      : hux_text("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                                                 "(the original is never modified)?"),
               inner);
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button(hux_text("Patch ROM"), ImVec2(inner, 32))) hux_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, hux_view_metric(kThemeGapSmallest)));
    if (ImGui::Button(hux_text("Skip (Play Unpatched)"), ImVec2(inner, 32))) hux_model_skip_msu1_patch(m);
  }
  hux_child_end_growing();
}

void game_card_body(LauncherModel* m, const LauncherTheme* t) {
  const float w = ImGui::GetContentRegionAvail().x;
  const bool disc = disc_console(m);
  // The cover is sized from dashboard_body_height, which hux_page_dashboard stores before drawing
  // any card, so the game card always sees the current frame's region.
  const float cover = hux_view_game_cover_height(m, dashboard_body_height, w);
  // A height of 0 means there is no room for a cover of at least kMinCover, so no cover is drawn.
  if (cover > 0) {
    if (disc) hux_view_cover_gallery(m, cover, w);
    else hux_view_image_fit(hux_view_textures().boxart, cover, w);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (disc) hux_view_disc_verdict(m, t, w);
  else content_verdict(m, w);
  ImGui::Dummy(ImVec2(0, 10));
  meta_table(m);
  ImGui::Dummy(ImVec2(0, 12));
  game_file_button(m, w);
  if (bios_warning(m)) {
    ImGui::Dummy(ImVec2(0, 10));
    char required[160];
    // The line reads "<BIOS name> required", truncated to 159 bytes if the name is long.
    std::snprintf(required, sizeof required, "%s %s", m->bios_name, hux_text("required"));
    wrapped_in(kThemeWarning, required, w);
    if (m->bios_message[0]) wrapped_in(kThemeLabel, m->bios_message, w);
    wrapped_in(kThemeLabel, hux_text("Select it in Settings > System."), w);
  }
  if (m->job_error[0]) wrapped_in(kThemeWarning, m->job_error, w);
  if (m->msu1_patch_applicable) msu1_offer(m, w);
  // The separator and the password and battery save rows appear only when there is a battery save
  // or a password path.
  if (m->has_battery_save || password_offered(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Separator, hux_view_color(kThemeBorder));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    hux_view_password_and_save(m, t);
  }
}

// ---- Cover gallery

std::string artwork_folder(const LauncherModel* m) {
  // A cover source from the model overrides the default. Otherwise the asset root is normalised,
  // its trailing slashes are dropped and "/artwork" is appended, so "assets/" yields
  // "assets/artwork".
  if (has_text(m->cover_source)) return m->cover_source;
  std::string root = fs::path(hux_view_asset_path("")).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root + "/artwork";
}

void load_gallery(const LauncherModel* m, const std::string& key) {
  // The previous serial's textures are deleted first. The key is then set even if nothing loads,
  // so a serial with no artwork is not scanned again every frame.
  hux_view_free_gallery();
  g_gallery.key = key;
  int64_t pixels = 0;
  for (const std::string& path : hux_view_scan_artwork(artwork_folder(m), key)) {
    LauncherTexture texture = hux_texture_load(path.c_str());
    // An id of 0 marks a file that failed to load; it is skipped, and its path is not kept either.
    if (!texture.id) continue;
    // The pixel count is computed in 64 bits so that width times height cannot overflow int.
    const int64_t size = int64_t(texture.width) * int64_t(texture.height);
    // An image that would push the total past kGalleryMaxPixels is deleted and skipped, but later
    // smaller images may still fit. With the 32Mi budget, two 4096x4096 images (16Mi each) fit and
    // a third does not.
    if (pixels + size > kGalleryMaxPixels) {
      hux_texture_delete(&texture);
      continue;
    }
    pixels += size;
    // paths and textures grow together, so the same index names a file and its texture.
    g_gallery.paths.push_back(path);
    g_gallery.textures.push_back(texture);
  }
}

const LauncherTexture& gallery_image(void) {
  if (g_gallery.textures.empty()) return hux_view_textures().boxart;
  // With no gallery textures the box art stands in. The modulo keeps any index in range.
  return g_gallery.textures[size_t(g_gallery.index) % g_gallery.textures.size()];
}

void gallery_popup(void) {
  // The popup is opened once, when the flag is set and the popup is not already open. The size
  // (80% by 85% of the display) and the centred position apply only as it appears.
  if (g_gallery.popup_open && !ImGui::IsPopupOpen("Cover gallery")) {
    ImGui::OpenPopup("Cover gallery");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  }
  // Passing &popup_open gives the modal a close button that clears the flag when pressed.
  if (!ImGui::BeginPopupModal("Cover gallery", &g_gallery.popup_open, ImGuiWindowFlags_NoSavedSettings)) return;
  const ImVec2 room = ImGui::GetContentRegionAvail();
  // Two frame heights are left below the image for the Close button.
  hux_view_image_box(gallery_image(), room.x, room.y - 2 * ImGui::GetFrameHeightWithSpacing(), "##large_cover");
  if (hux_view_popup_cancel_button(hux_text("Close"), ImVec2(0, 0))) {
    g_gallery.popup_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// ---- Dashboard

void hux_page_dashboard(LauncherModel* m, const LauncherTheme* t, float logical_width) {
  // The height is stored before the null checks, on every frame, so hux_view_game_cover_height
  // never sizes a cover from a stale region.
  dashboard_body_height = ImGui::GetContentRegionAvail().y;
  if (!m || !m->profile) return;
  const char* const* ids = m->profile->dashboard_columns[kTabDashboard];
  // The game card needs only to be listed; unlike the other cards, it is not filtered through
  // hux_card_shown.
  const DashboardCard* game = listed(ids, "game") ? hux_card_find("game") : nullptr;
  const DashboardCard* controller = home_card(m, ids, "controller");
  const DashboardCard* tpak = home_card(m, ids, "tpak");
  const DashboardCard* identity = home_card(m, ids, "identity");
  const DashboardCard* save = home_card(m, ids, "save");
  const float gap = hux_view_metric(kThemeSpacing);

  // Below kTwoColumnWidth every card is stacked in one column, and the game card never fills a
  // column.
  if (logical_width < kTwoColumnWidth) {
    game_card_fills_column = false;
    draw_stack(m, t, {game, controller, tpak, identity, save});
    return;
  }
  // game_card_fills_column is true only while the left column is drawn and only when there is no
  // save card. It is cleared right after, so no other card sees it.
  game_card_fills_column = !save;
  // The column containers are transparent, so only the cards themselves paint a background. This
  // is popped at the end of the page.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // With a save card, the left column grows to the game card's height. Without one, a child of
  // height 0 stretches the column to the bottom of the page.
  if (save) {
    if (hux_child_begin_growing("dash_l", kLeftColumnWidth, false) && game) draw_card(m, t, game);
    hux_child_end_growing();
  } else {
    if (ImGui::BeginChild("dash_l", ImVec2(kLeftColumnWidth, 0), false, kFlat) && game) draw_card(m, t, game);
    ImGui::EndChild();
  }
  game_card_fills_column = false;
  // In the wide layout the whole right column, including tpak, identity and save, is drawn only
  // when a controller card exists.
  if (controller) {
    ImGui::SameLine(0, gap);
    if (!save) {
      if (ImGui::BeginChild("dash_r", ImVec2(0, 0), false, kFlat)) draw_stack(m, t, {controller, tpak, identity});
      ImGui::EndChild();
    } else if (hux_model_player_slot_count(m) < kTallPlayerSlots) {
      if (hux_child_begin_growing("dash_r", 0, false)) draw_stack(m, t, {controller, tpak, identity, save});
      hux_child_end_growing();
    } else {
      const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | kFlat;
      // Otherwise the right column is a fixed, non-scrolling child filling the rest of the page,
      // at least 80 units high.
      const float height = std::max(80.0f, ImGui::GetContentRegionAvail().y);
      if (ImGui::BeginChild("dash_r", ImVec2(0, height), false, fixed)) {
        // The controller card gets everything but 300 units and one gap, at least 100. With 700
        // units available and a gap of 8, it gets 392.
        const float ctrl = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap);
        if (ImGui::BeginChild("dash_ctrl", ImVec2(0, ctrl), false, kFlat)) draw_card(m, t, controller);
        ImGui::EndChild();
        draw_stack(m, t, {tpak, identity});
        ImGui::Dummy(ImVec2(0, gap));
        // save_card_tall is set only around the save card's draw in this tall layout.
        save_card_tall = true;
        draw_card(m, t, save);
        save_card_tall = false;
      }
      ImGui::EndChild();
    }
  }
  ImGui::PopStyleColor();
}

void hux_view_dashboard_popups(LauncherModel* m, const LauncherTheme* t) {
  // Both popups are drawn every frame so they can close themselves once their model flags are
  // cleared.
  hux_view_bios_switch_popup(m, t);
  hux_view_bios_not_ready_popup(m, t);
}

// ---- Game card

float hux_view_game_cover_height(const LauncherModel* m, float body_height, float width) {
  if (!m) return 0;
  const bool disc = disc_console(m);
  // These are fixed estimates of the card's height without the cover: 372 for a disc console, 198
  // otherwise. Each optional section shown below adds its own amount.
  float used = disc ? 372 : 198;
  if (hux_model_disc_count(m) > 1) used += 62;
  if (m->has_battery_save) used += 96;
  if (password_offered(m)) used += 96;
  if (bios_warning(m)) used += 110;
  if (m->msu1_patch_applicable) used += 198;
  if (m->job_error[0]) used += wrapped_height(m->job_error, width) + ImGui::GetStyle().ItemSpacing.y;
  if (!disc && m->content_message[0]) used += 40 + wrapped_height(m->content_message, width);
  // For a cartridge with a battery save, used = 198 + 96 = 294; with a 900-unit body and padding
  // of 8, 900 - 16 - 294 = 590, clamped to 368. A 400-unit body gives 90, below 96, so the
  // function returns 0.
  const float cover = std::min(kMaxCover, body_height - 2 * ImGui::GetStyle().WindowPadding.y - used);
  return cover >= kMinCover ? cover : 0;
}

void hux_view_game_card(LauncherModel* m, const LauncherTheme* t, bool fills_column) {
  if (!m) return;
  if (fills_column) {
    // A card that fills its column is a bordered child reaching the bottom of the region;
    // otherwise it grows to its content.
    if (ImGui::BeginChild("game", ImVec2(0, 0), true, kFlat)) game_card_body(m, t);
    ImGui::EndChild();
  } else {
    if (hux_child_begin_growing("game", 0, true)) game_card_body(m, t);
    hux_child_end_growing();
  }
}

// ---- Cover gallery

const HuxCoverGallery& hux_view_gallery(void) { return g_gallery; }

void hux_view_free_gallery(void) {
  for (LauncherTexture& texture : g_gallery.textures) hux_texture_delete(&texture);
  // Reassigning a default gallery also clears the key, the index and the popup flag.
  g_gallery = HuxCoverGallery{};
}

void hux_view_cover_gallery(LauncherModel* m, float box_height, float width) {
  if (!m) return;
  const std::string key = m->disc_serial;
  // The artwork is reloaded only when the selected disc's serial differs from the loaded key.
  if (key != g_gallery.key) load_gallery(m, key);
  const ImVec2 top = ImGui::GetCursorPos();
  // A bordered empty box with a note is drawn only when there is neither gallery artwork nor box
  // art (id 0).
  if (g_gallery.textures.empty() && !hux_view_textures().boxart.id) {
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRect(a, ImVec2(a.x + width, a.y + box_height), hux_view_color_u32(kThemeBorder),
                                        4.0f);
    ImGui::Dummy(ImVec2(width, box_height));
    text_in(kThemeLabel, hux_text("No readable cover images in this folder."));
    return;
  }
  // An empty gallery counts as one image, the box art fallback, so no arrows or counter appear.
  const int count = g_gallery.textures.empty() ? 1 : int(g_gallery.textures.size());
  if (g_gallery.index >= count) g_gallery.index = 0;
  // With two or more images, room for an arrow button is kept on each side of the image.
  const float arrow = count >= 2 ? ImGui::GetFrameHeight() + 4 : 0;
  ImGui::SetCursorPos(ImVec2(top.x + arrow, top.y));
  // A click on the image sets popup_open, which gallery_popup turns into the large view.
  if (hux_view_image_box(gallery_image(), width - 2 * arrow, box_height, "##enlarge_cover"))
    g_gallery.popup_open = true;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hux_text("Click to enlarge"));
  if (count >= 2) {
    const float y = top.y + (box_height - ImGui::GetFrameHeight()) / 2;
    ImGui::SetCursorPos(ImVec2(top.x, y));
    // Adding count before the modulo wraps backwards without going negative: index 0 of 3 becomes
    // 2.
    if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_gallery.index = (g_gallery.index + count - 1) % count;
    ImGui::SetCursorPos(ImVec2(top.x + width - ImGui::GetFrameHeight(), y));
    if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_gallery.index = (g_gallery.index + 1) % count;
  }
  // The cursor moves below the box, and the zero-height Dummy records the full width in the
  // layout.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + box_height));
  ImGui::Dummy(ImVec2(width, 0));
  if (count >= 2) {
    char counter[32];
    // The counter is 1-based: the first of three images shows "1 / 3".
    std::snprintf(counter, sizeof counter, "%u / %u", unsigned(g_gallery.index + 1), unsigned(count));
    const float tw = ImGui::CalcTextSize(counter).x;
    ImGui::SetCursorPosX(top.x + std::max(0.0f, (width - tw) / 2));
    text_in(kThemeLabel, counter);
  }
  gallery_popup();
}

// ---- Artwork folder

bool hux_view_version_like(const std::string& name) {
  // This check runs before any filesystem call, so a serial containing "/" or "..", or beginning
  // with ".", never forms a path.
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int hux_view_art_kind(const std::string& path) {
  // Only the lowercased file name is tested, not its folders. "front" is tested first, so
  // "front_back.png" is kind 0.
  const std::string name = hux_str_lower(fs::path(path).filename().string());
  if (name.find("front") != std::string::npos) return 0;
  if (name.find("back") != std::string::npos) return 1;
  if (name.find("disc") != std::string::npos) return 2;
  return 3;
}

bool hux_path_less_by_art_kind(const std::string& a, const std::string& b) {
  const int ka = hux_view_art_kind(a), kb = hux_view_art_kind(b);
  if (ka != kb) return ka < kb;
  return a.compare(b) < 0;  // std::string compares as unsigned bytes
}

std::vector<std::string> hux_view_scan_artwork(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  // An invalid name returns an empty list without touching the filesystem.
  if (!hux_view_version_like(name)) return found;
  std::error_code ec;
  const fs::path dir = fs::absolute(fs::path(folder) / name, ec);
  if (ec) return {};
  fs::directory_iterator it(dir, ec);
  if (ec) return {};
  // increment(ec) reports errors instead of throwing. Any error during the listing returns an
  // empty list rather than a partial one.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {};
    const fs::directory_entry& entry = *it;
    std::error_code kind_ec;
    // is_symlink looks at the entry itself, so a link is rejected even if it points to a regular
    // file. An entry whose kind cannot be read is skipped.
    if (entry.is_symlink(kind_ec) || kind_ec || !entry.is_regular_file(kind_ec) || kind_ec) continue;
    const std::string ext = hux_str_lower(entry.path().extension().string());
    // The extension is compared in lower case, so "COVER.PNG" is accepted.
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".tga") continue;
    std::error_code size_ec;
    const uintmax_t size = entry.file_size(size_ec);
    // A file whose size cannot be read, or that is larger than kGalleryMaxFileBytes, is skipped.
    if (size_ec || size > kGalleryMaxFileBytes) continue;
    found.push_back(entry.path().string());
  }
  // This catches an error set by the increment that ended the loop, which the check inside the
  // loop never sees.
  if (ec) return {};
  // Sorting by kind puts front covers first, then backs, then discs, then the rest.
  std::sort(found.begin(), found.end(), hux_path_less_by_art_kind);
  return found;
}
