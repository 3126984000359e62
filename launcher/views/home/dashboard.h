// The home page's game card and the sections around the files a game runs
// from and keeps: the game-file, BIOS, disc and memory-card widgets, the ROM
// patch section, the game password and the battery save rows, the cover
// gallery of the disc consoles, and every picker completion these sections
// hand to the file picker.
//
// The dashboard page itself, the game card (card_sections.h) and the
// dashboard's popups (pages.h) are declared where the frame loop and the
// card table look for them; this header holds the rest. Host texts, file
// names and disc data are drawn as data. UI thread only, inside a Dear ImGui
// frame, except where a function says it needs none.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "launcher/window/launcher_window.h"
#include "launcher/window/picker_browser.h"

struct LauncherModel;
struct LauncherTheme;

// ---- Game card (page_dashboard.cpp)

// The height of the game card's cover for a body of `body_height` at the
// current style and font: 0 when there is no room for a cover of at least
// 96 units. `width` is the card's inner width (for the wrapped texts).
float hux_view_game_cover_height(const LauncherModel* model, float body_height, float width);

// ---- Cover gallery of the disc consoles (page_dashboard.cpp)

// Largest artwork file opened, and the most texture pixels the gallery keeps.
constexpr uint64_t kGalleryMaxFileBytes = uint64_t(32) << 20;
constexpr int64_t kGalleryMaxPixels = int64_t(32) << 20;

// The gallery as built for the selected disc's serial (for tests).
struct HuxCoverGallery {
  std::string key;  // the serial whose artwork is loaded
  std::vector<std::string> paths;
  std::vector<LauncherTexture> textures;
  int index = 0;
  bool popup_open = false;
};
const HuxCoverGallery& hux_view_gallery(void);

// Draws the gallery (loading it first when the serial changed) in a box.
void hux_view_cover_gallery(LauncherModel* model, float box_height, float width);
// The pictures of `folder`/`name`: regular files (no symbolic links) named
// .png, .jpg, .jpeg or .tga in any case, of at most kGalleryMaxFileBytes,
// in artwork order. Empty when the name is not version-like or anything
// about the folder fails. Needs no frame.
std::vector<std::string> hux_view_scan_artwork(const std::string& folder, const std::string& name);
// 0 front, 1 back, 2 disc, 3 other: by what the file name holds (any case).
int hux_view_art_kind(const std::string& path);
// Artwork order: by kind, then byte by byte.
bool hux_path_less_by_art_kind(const std::string& a, const std::string& b);
// A name that may be used as an artwork folder: 1 to 64 bytes of ASCII
// letters, digits, ".", "-" and "_", not beginning with ".". Keeps a serial
// from reaching outside the artwork folder.
bool hux_view_version_like(const std::string& name);

// ---- Game file, BIOS, discs and memory cards (content_sections.cpp)

// The game-file request: kind open, `title` (empty: "Select game file"), the
// non-null patterns, `filter_label` as description, `inline_browser` as the
// flag; it starts at the selected content when that is a regular file, else
// at RECOMP_DISC_HINT when that names one. Its completion selects the content.
void hux_view_select_game_disc(PickerRequest* out, LauncherModel* model, const char* title,
                               const char* const* patterns, int count, const char* filter_label, int inline_browser);
void hux_view_select_game(LauncherModel* model, const char* title, const char* const* patterns, int count,
                          const char* filter_label, int inline_browser);
// "Select ROM" (or the media noun) with the host's content patterns, else the profile's.
void hux_view_select_rom(LauncherModel* model);
// The content patterns a game-file picker offers: the host's when it gave
// any, else the profile's.
struct HuxContentPatterns {
  const char* const* patterns;
  int count;
  const char* filter_label;
};
HuxContentPatterns hux_view_content_patterns(const LauncherModel* model);
void hux_view_select_bios(LauncherModel* model, const char* title, int inline_browser);
// The SYSTEM section and the BIOS row of a console whose BIOS has a name.
void hux_view_system(LauncherModel* model, const LauncherTheme* theme);
void hux_view_bios(LauncherModel* model, const LauncherTheme* theme);
// "Switch BIOS?" and "BIOS not ready to Play", drawn every frame (they close
// themselves the frame after their model flag was cleared).
void hux_view_bios_switch_popup(LauncherModel* model, const LauncherTheme* theme);
void hux_view_bios_not_ready_popup(LauncherModel* model, const LauncherTheme* theme);
// The disc verdict with its checklist, `width` wide.
void hux_view_disc_verdict(LauncherModel* model, const LauncherTheme* theme, float width);
// The multi-disc list of the first-run setup.
void hux_view_disc_list(LauncherModel* model, const LauncherTheme* theme, const char* const* patterns, int count,
                        const char* filter_label, const char* help_text);
// Memory-card slot 0 or 1 of the save card.
void hux_view_memcards(LauncherModel* model, const LauncherTheme* theme, int slot);

// ---- ROM patch, game password and battery save (save_sections.cpp)

void hux_view_rom_patch(LauncherModel* model, const LauncherTheme* theme);
void hux_view_password_and_save(LauncherModel* model, const LauncherTheme* theme);
// The password row's edit state, shared by every place that draws the row.
extern bool password_editing;
extern char password_edit_buffer[128];

// ---- Picker completions: each captures the model (and the slot or disc)
// and runs one model operation with the chosen path; a cancelled picker
// (null) changes nothing.
PickerCompletion hux_pick_done_content(LauncherModel* model);
PickerCompletion hux_pick_done_bios(LauncherModel* model);
PickerCompletion hux_pick_done_disc(LauncherModel* model, int disc);
PickerCompletion hux_pick_done_memcard(LauncherModel* model, int slot);
PickerCompletion hux_pick_done_new_memcard(LauncherModel* model, int slot);
PickerCompletion hux_pick_done_patch(LauncherModel* model);
PickerCompletion hux_pick_done_battery_save(LauncherModel* model);
