// What the Mods page does, apart from drawing: the edits it sends through the
// mod provider table (switch a feature, disable all, install an archive,
// options, versions, removal, quick mods, a cleared file), the search and
// the order of its lists, the author line with its links, and the numbers of
// an integer option.
//
// Every edit goes through the provider the model holds; a failure leaves one
// sentence in the model's status line (the provider's own, else "The mod
// operation failed.") and changes nothing else. Edits reach the mod runtime
// at once and the game when PLAY commits the plan. Texts of the provider's
// records come from package manifests: they are compared and copied here,
// never used as a format. UI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "mods/mod_launcher_provider.h"

constexpr const char kModInstalledText[] = "Package installed. Changes apply when you press PLAY.";
constexpr const char kModAllDisabledText[] = "All mod features disabled. Changes apply on PLAY.";

// The provider's last error, or "The mod operation failed.", into the
// status line.
void hux_mods_set_failed(LauncherModel* model);
// After any mod change: the BIOS is verified again when the console uses one
// and the host can verify it (a mod can change which BIOS the game needs).
void hux_mods_changed(LauncherModel* model);

// ---- Lists
// The features view's search: the feature's texts (name, id, group, author,
// description, package name and id, status, and the tag word) contain the
// search text, ASCII letters compared in either case. An empty or null
// search takes every feature.
bool hux_mods_feature_matches(const char* search, const ModFeatureInfo* feature);
// The packages view's search over name, id, author and description.
bool hux_mods_package_matches(const char* search, const ModPackageInfo* package);
// Feature order: group, name, package id, feature id, byte by byte.
bool hux_mods_order_less(const ModFeatureInfo& a, const ModFeatureInfo& b);
// The tag's word and explanation (1 experimental, 2 developer); null otherwise.
const char* hux_mods_tag_word(int tag);
const char* hux_mods_tag_explanation(int tag);

// The archive extension and the dialog's filter label the provider gives,
// or the launcher's own when it gives none.
const char* hux_mods_archive_extension(const ModLauncherProvider* provider);
const char* hux_mods_archive_label(const ModLauncherProvider* provider);

// ---- Edits
// Switches one feature. Fails (with the sentence) without the provider's
// switch, while mods cannot be edited, or for a feature that does not count
// (hux_mods_feature_active). Switched on, the feature's required files that
// have none yet are asked for one after another (mod_files.h).
bool hux_mods_set_feature(LauncherModel* model, const ModFeatureInfo* feature, bool enabled);
// Switches every feature off that is on and not locked. When the provider
// refuses one, those already switched off go back on (last first) and the
// refusal is shown. True with "All mod features disabled..." on success.
bool hux_mods_disable_all(LauncherModel* model);
// The install picker's completion: installs the archive at `path` (null:
// cancelled, nothing happens).
void hux_pick_done_install_mod(LauncherModel* model, const char* path);
// "Show in Quick Mods".
bool hux_mods_set_quick_mod(LauncherModel* model, const ModFeatureInfo* feature, bool shown);
// A new option value for a feature's option, or (`feature_id` null) for a
// package-level option. The BIOS check follows whatever the answer.
bool hux_mods_set_option(LauncherModel* model, const char* package_id, const char* feature_id, const char* option_id,
                         const char* value);
// The packages view: the whole package on or off, another installed version,
// a version removed (the selection then moves up one, staying at 0).
bool hux_mods_enable_package(LauncherModel* model, const char* package_id, bool enabled);
bool hux_mods_select_version(LauncherModel* model, const char* package_id, const char* version);
bool hux_mods_remove_version(LauncherModel* model, const char* package_id, const char* version);
// "Clear selection" of an optional file.
bool hux_mods_clear_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                             const ModResourceInfo* resource);
// "Open folder" of a folder resource: its folder in the file manager, with
// "<label> opened." or "Could not open folder: <why>" in the status line.
// `open_folder` answers true or false with the reason (the views' opener).
bool hux_mods_open_resource_folder(LauncherModel* model, const ModResourceInfo* resource,
                                   bool (*open_folder)(const char* folder, std::string* why));

// ---- Integer options
// The value text as a number: base 10, the whole text; anything else gives
// `min` (an empty text gives 0).
int64_t hux_mods_option_parse(const char* text, int64_t min);
// `value` brought within min..max, then down onto the step grid that starts
// at `min` (a step below 1 counts as 1). Exact over the whole 64-bit range.
int64_t hux_mods_option_snap(int64_t value, int64_t min, int64_t max, int64_t step);

// ---- The author line
// The author text cut into pieces: plain text, and the names of the links
// (those with a name and a URL) where they occur, each the earliest one
// from where the walk stands (the first link in list order on a tie).
struct HuxAuthorPiece {
  std::string text;
  const char* url;  // the link's URL; null for plain text
};
std::vector<HuxAuthorPiece> hux_mods_author_pieces(const char* author, const ModLinkInfo* links, int link_count);

// ---- Resource rows
// The status text's colour: a theme colour (LauncherThemeColor), or
// kModStatusGreen for a satisfied HD texture pack.
constexpr int kModStatusGreen = -1;
int hux_mods_resource_status_color(const ModResourceInfo* resource);
// The row's button: "Select Texture Pack Folder", "Change folder", "Change
// file", "Select folder" or "Select file".
const char* hux_mods_resource_button(const ModResourceInfo* resource);
// The last component of a path (after the last "/" or "\").
const char* hux_mods_path_tail(const char* path);
