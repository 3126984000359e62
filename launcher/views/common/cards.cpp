// The cards' draw functions: each card is a child window (bordered and
// growing with its content, or fixed without scrolling) around one section.
// Every child is closed after its content, whether or not it was visible.
#include <imgui.h>

#include <cfloat>
#include <cstdio>

#include "launcher/model/dashboard_cards.h"
#include "launcher/window/picker_browser.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/theme.h"
#include "launcher/consoles/transfer_pak.h"
#include "launcher/views/common/card_sections.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/model/view_state.h"

namespace {

// A card that does not scroll: its controls join the page's keyboard order.
constexpr ImGuiWindowFlags kFixedFlags =
    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NavFlattened;
// The picture reserve is 88 by 112. The text column starts 100 to the right of the slot's left
// edge, which leaves 12 px between the picture and the text.
constexpr float kPakPictureWidth = 88, kPakPictureHeight = 112;
constexpr float kPakTextColumn = 100;  // text column, right of the picture
constexpr float kCartIconSize = 28;

// Without a theme, this returns the current style's text colour, whatever `which` asks for.
ImVec4 theme_color(const LauncherTheme* theme, int which) {
  if (!theme) return ImGui::GetStyleColorVec4(ImGuiCol_Text);
  const LauncherThemeRgba& c = theme->colors[which];
  return ImVec4(c.r, c.g, c.b, c.a);
}

// Returns the theme's spacing metric, or 16 px when there is no theme. It sets the gap between
// tiles and between the two battery-save buttons.
float theme_spacing(const LauncherTheme* theme) { return theme ? theme->metrics[kThemeSpacing] : 16.0f; }

// A bordered child that grows with its content when `grows`, else a fixed
// one (the rest of the column) without scrolling; `draw` inside when visible.
template <typename Draw>
void card_child(const char* id, bool grows, Draw draw) {
  // The fixed branch asks for size (0,0), so the child fills the rest of the column in both width
  // and height.
  if (grows) {
    if (hux_child_begin_growing(id, 0, true)) draw();
    hux_child_end_growing();
  } else {
    if (ImGui::BeginChild(id, ImVec2(0, 0), true, kFixedFlags)) draw();
    ImGui::EndChild();
  }
}

// Returns a pointer into `path` just past the last '/' or '\\', without copying. For example,
// "roms/gb\\zelda.gb" gives "zelda.gb", and a path ending in a separator gives an empty name.
const char* file_name_of(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

}  // namespace

// Passes the flag game_card_fills_column through unchanged to the game card.
void hux_card_game(LauncherModel* m, const LauncherTheme* t) { hux_view_game_card(m, t, game_card_fills_column); }

void hux_card_controller(LauncherModel* m, const LauncherTheme* t) { hux_view_player_tabs(m, t); }

void hux_card_identity(LauncherModel* m, const LauncherTheme* t) {
  card_child("identity", true, [&] {
    hux_view_section_header("ONLINE", t);
    ImGui::TextUnformatted(hux_text("Player name"));
    // -FLT_MIN stretches the field to the full width of the card.
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The name is edited in place in the settings buffer. Passing sizeof as the capacity keeps
    // typing within that array.
    ImGui::InputTextWithHint("##identity_name", hux_text("console default"), m->settings.online_name,
                             sizeof m->settings.online_name);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s",
                        hux_text("The name other players see online (the console nickname). Leave empty for the "
                                 "default."));
    // The note is drawn only when the pointer is non-null and the text is non-empty. It appears
    // wrapped, in the label colour.
    if (m->identity_note && *m->identity_note) {
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PushStyleColor(ImGuiCol_Text, theme_color(t, kThemeLabel));
      ImGui::TextWrapped("%s", hux_text(m->identity_note));
      ImGui::PopStyleColor();
    }
  });
}

void hux_card_save(LauncherModel* m, const LauncherTheme* t) {
  // Only save_card_kind 2 gets the tiled layout. With no profile, or any other kind, the card is
  // the plain SAVES card holding the password and battery rows.
  if (!m->profile || m->profile->save_card_kind != 2) {
    card_child("save", true, [&] {
      hux_view_section_header("SAVES", t);
      hux_view_save_rows(m, t);
    });
    return;
  }
  const float width = ImGui::GetContentRegionAvail().x;
  const float gap = theme_spacing(t);
  // The first l.slots tiles are memory-card slots. Every tile from index l.slots on is Quick Mods.
  const SaveCardLayout l = hux_save_card_layout(m, int(width), int(gap));
  // Tall mode needs the flag to be set before this call and at least 180 px of height left.
  // Because the flag is cleared at the end of this function, it lasts one frame unless it is set
  // again.
  save_card_tall = save_card_tall && ImGui::GetContentRegionAvail().y > 180;
  for (int i = 0; i < l.tiles; ++i) {
    const bool quick_mods = i >= l.slots;
    // Worked example with per_row 2: tile 0 starts the row, and tile 1 follows on the same line
    // after `gap`. Tile 2 (i nonzero, i % 2 == 0) first gets a dummy `gap` high, then starts a new
    // row.
    if (i % l.per_row) ImGui::SameLine(0, gap);
    else if (i) ImGui::Dummy(ImVec2(0, gap));
    // "mcc"/"mcp" plus any int plus the terminator fits in 16 chars. Each tile therefore gets its
    // own pair of child ids.
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", i);
    std::snprintf(inner, sizeof inner, "mcp%d", i);
    // Both the outer and the inner child are drawn with a transparent fill. The colour is popped
    // after both have ended.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    auto content = [&] {
      if (quick_mods) hux_view_quick_mods(m, t);
      else hux_view_memcard_slot(m, t, i);
    };
    if (!quick_mods && !save_card_tall) {
      // Out of tall mode a memory-card tile grows with its content.
      if (hux_child_begin_growing(outer, float(l.tile_width), false)) {
        if (hux_child_begin_growing(inner, 0, true)) content();
        hux_child_end_growing();
      }
      hux_child_end_growing();
    } else {
      // Quick Mods is fixed at 250 px and its inner child scrolls (flags 0). In tall mode a
      // memory-card tile takes all the remaining height, and its inner child does not scroll.
      const float height = quick_mods ? 250.0f : ImGui::GetContentRegionAvail().y;
      if (ImGui::BeginChild(outer, ImVec2(float(l.tile_width), height), false, ImGuiWindowFlags_NavFlattened)) {
        const ImGuiWindowFlags flags = quick_mods ? 0 : kFixedFlags;
        if (ImGui::BeginChild(inner, ImVec2(0, 0), true, flags)) content();
        ImGui::EndChild();
      }
      ImGui::EndChild();
    }
    ImGui::PopStyleColor();
  }
  save_card_tall = false;
}

void hux_card_tpak(LauncherModel* m, const LauncherTheme* t) {
  const float gap = theme_spacing(t);
  const float width = ImGui::GetContentRegionAvail().x;
  // Draws one pak tab per entry of l.seats, each l.column_width wide. The grid spacing follows the
  // same rule as the save tiles.
  const TpakCardLayout l = hux_tpak_card_layout(m, int(width), int(gap));
  for (int k = 0; k < l.count; ++k) {
    if (k % l.per_row) ImGui::SameLine(0, gap);
    else if (k) ImGui::Dummy(ImVec2(0, gap));
    hux_view_pak_tab(m, t, l.seats[k], float(l.column_width));
  }
}

void hux_card_video(LauncherModel* m, const LauncherTheme* t) {
  // Whether the card grows is decided on each frame by hux_card_video_grows. When it does not
  // grow, it fills the rest of the column without scrolling.
  card_child("disp", hux_card_video_grows(m), [&] { hux_view_display_section(m, t); });
}

void hux_card_audio(LauncherModel* m, const LauncherTheme* t) {
  card_child("audio", hux_card_audio_grows(m), [&] { hux_view_audio_section(m, t); });
}

void hux_card_input(LauncherModel* m, const LauncherTheme* t) {
  card_child("input", true, [&] { hux_view_input_section(m, t); });
}

void hux_card_system(LauncherModel* m, const LauncherTheme* t) {
  card_child("system", true, [&] { hux_view_system_section(m, t); });
}

void hux_card_solar(LauncherModel* m, const LauncherTheme* t) {
  card_child("solar", true, [&] { hux_view_solar_section(m, t); });
}

void hux_card_hotkeys(LauncherModel* m, const LauncherTheme* t) {
  card_child("hotkeys", true, [&] { hux_view_hotkeys_section(m, t); });
}

void hux_card_controller_config(LauncherModel* m, const LauncherTheme* t) { hux_view_controller_page(m, t); }

void hux_card_tpak_slot(LauncherModel* m, const LauncherTheme* t, int seat) {
  // Only seats 0 to 3 are drawn; a null model or any other seat draws nothing. PushID(seat) keeps
  // the repeated button labels distinct between slots.
  if (!m || seat < 0 || seat >= 4) return;
  ImGui::PushID(seat);
  const char* rom = m->settings.tpak_rom[seat];
  const bool has_rom = rom[0] != '\0';
  const TpakCartInfo& info = m->tpak_cart[seat];
  // The cartridge info counts only while a ROM path is set.
  const bool identified = has_rom && m->tpak_cart_identified[seat];
  // box is the smaller of the available width and 420. button is box - 100, but never below 80.
  // For example, 300 available gives box 300 and button 200, while 150 gives box 150 and button
  // 80.
  const float box = ImGui::GetContentRegionAvail().x < 420 ? ImGui::GetContentRegionAvail().x : 420;
  const float button = box - 100 > 80 ? box - 100 : 80;
  // All positions are relative to the cursor on entry. After the picture's dummy, the cursor goes
  // back to the top row to draw the text column.
  const ImVec2 top = ImGui::GetCursorPos();
  const float text_x = top.x + kPakTextColumn;
  const ImVec4 text = theme_color(t, kThemeText), label = theme_color(t, kThemeLabel);

  ImGui::Dummy(ImVec2(kPakPictureWidth, kPakPictureHeight));  // the Transfer Pak picture's place
  ImGui::SetCursorPos(ImVec2(text_x, top.y));
  ImGui::Dummy(ImVec2(kCartIconSize, kCartIconSize));  // the cartridge kind's icon
  ImGui::SetCursorPos(ImVec2(text_x + 32, top.y));
  // The title is "Empty" without a ROM. Otherwise it is the identified title when non-empty, else
  // the ROM's file name.
  const char* title = !has_rom ? "Empty" : identified && info.title[0] ? info.title : file_name_of(rom);
  // The clip width is button - 32 because the text starts 32 right of text_x, beside the icon.
  // With no ROM, the title uses the label colour.
  hux_view_text_clipped(title, button - 32, has_rom ? &text : &label);
  ImGui::SetCursorPosX(text_x + 32);
  char detail[160];
  // The description and ID are joined with a middle dot. snprintf cuts the result at 159 bytes.
  if (!has_rom) std::snprintf(detail, sizeof detail, "No cartridge");
  else if (identified && info.save_description[0] && info.cart_id[0])
    std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", info.save_description, info.cart_id);
  else if (identified && info.save_description[0]) std::snprintf(detail, sizeof detail, "%s", info.save_description);
  else std::snprintf(detail, sizeof detail, "No save data");
  hux_view_text_clipped(detail, button - 32, &label);

  // The two buttons sit 48 and 80 below the top, within the picture's 112 px. The battery block
  // starts 10 px below the picture.
  ImGui::SetCursorPos(ImVec2(text_x, top.y + 48));
  // The picker calls back later with the chosen path, or with null on cancel. The lambda captures
  // only m and seat, by value.
  if (ImGui::Button(hux_text(has_rom ? "Change cartridge..." : "Insert cartridge..."), ImVec2(button, 28)))
    hux_view_pick_open(m, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                       [m, seat](const char* path) {
                         if (path) hux_model_set_tpak_cart_rom(m, seat, path);
                       });
  bool removed = false;
  if (has_rom) {
    ImGui::SetCursorPos(ImVec2(text_x, top.y + 80));
    if (ImGui::Button(hux_text("Remove"), ImVec2(button, 26))) {
      hux_model_remove_tpak_cart(m, seat);
      if (hux_model_seat_pak_kind(m, seat) != 1) hux_model_toggle_tpak(m, seat);
      removed = true;
    }
  }
  ImGui::SetCursorPos(ImVec2(top.x, top.y + kPakPictureHeight + 10));
  if (has_rom || removed) {
    ImGui::PushStyleColor(ImGuiCol_Text, label);
    ImGui::TextUnformatted(hux_text("Battery save"));
    ImGui::PopStyleColor();
    // An empty save path is shown as the default text. "Use default" writes "" back.
    const char* save = m->settings.tpak_save[seat];
    hux_view_text_clipped(save[0] ? file_name_of(save) : "Default (runtime chooses)", box, &text);
    // Two buttons and one gap span the box. For example, box 420 with spacing 16 gives 202 per
    // button.
    const float half = (box - theme_spacing(t)) / 2;
    if (ImGui::Button(hux_text("Browse save..."), ImVec2(half, 26)))
      hux_view_pick_open(m, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                         [m, seat](const char* path) {
                           if (path) hux_model_set_tpak_cart_save(m, seat, path);
                         });
    ImGui::SameLine(0, theme_spacing(t));
    if (ImGui::Button(hux_text("Use default"), ImVec2(half, 26))) hux_model_set_tpak_cart_save(m, seat, "");
  }
  ImGui::PopID();
}
