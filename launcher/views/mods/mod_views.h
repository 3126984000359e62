// The Mods page's parts (page_mods.cpp draws the page and the features
// view, mod_packages.cpp the installed-packages view, mod_options.cpp the
// option widgets, mod_files.cpp the rows of a feature's files). What they do
// to the mods is in launcher/jobs/mod_edits.h and mod_files.h; here only the
// drawing. Every text of a provider record comes from a package manifest and
// is drawn as data. UI thread only, inside a Dear ImGui frame.
#pragma once
#include <cstddef>

#include "mods/mod_launcher_provider.h"

struct LauncherModel;
struct LauncherTheme;

// The features view: a list of features by group and the selected one's details.
void hux_view_mod_manager(LauncherModel* model, const LauncherTheme* theme);
// The installed-packages view: packages, versions, removal, package options.
void hux_view_mod_list(LauncherModel* model, const LauncherTheme* theme);
// The feature's status and the resolver's messages about it.
void hux_view_mod_validation(LauncherModel* model, const LauncherTheme* theme, const ModFeatureInfo* feature);
// "by: " and the author text, the names of its links drawn as links.
void hux_view_mod_author(const char* author, const ModLinkInfo* links, int link_count, const LauncherTheme* theme);
// "Source: " and the project's link (captioned `label`, or "Project page").
void hux_view_mod_source(const char* label, const char* url);
// A button captioned `caption` that picks a mod archive and installs it.
void hux_view_mod_install_button(LauncherModel* model, const char* caption);
// A selectable of `height` whose caption (any text, "##" included) is drawn
// as data; its id is `id`. True when clicked.
bool hux_view_mod_selectable(const char* id, const char* caption, bool selected, float height);

// ---- Option widgets (mod_options.cpp)
// One option of a feature: the widget its type asks for, a changed value
// sent to the provider.
void hux_view_option_choice(LauncherModel* model, const ModFeatureInfo* feature, const ModOptionInfo* option);
// One package-level option: the same widgets, never drawn disabled, choices
// and values through the package-level slots.
void hux_view_package_option(LauncherModel* model, const char* package_id, const ModOptionInfo* option);
// The integer and text fields: true with the new value text in `out` when
// the player finished an edit.
bool hux_view_option_integer(const ModOptionInfo* option, char* out, size_t size);
bool hux_view_option_text(const ModOptionInfo* option, char* out, size_t size);

// ---- A feature's files (mod_files.cpp)
void hux_view_mod_resource_row(LauncherModel* model, const LauncherTheme* theme, const ModFeatureInfo* feature,
                               const ModResourceInfo* resource);
