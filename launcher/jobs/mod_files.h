// Files a mod feature needs from the player (a file, a folder or another
// game's ROM that the feature's manifest names as a resource): asking for
// one through the file picker and handing the choice to the mod provider,
// which checks it; asking for every required file still missing, one after
// another; and the lists the netplay pages show (the missing files of a
// feature, the file names a room's requirement list needs).
//
// UI thread only; the picker's completions run on it too.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "mods/mod_launcher_provider.h"

// What one request carries from the picker's call to its completion.
struct HuxModFileRequest {
  LauncherModel* model = nullptr;
  const ModLauncherProvider* provider = nullptr;
  std::string package_id, feature_id, resource_id, label;
  bool import = false;  // the resource is imported as game content (the provider imports)
  // Called last with the chosen path (null: cancelled) and whether the
  // provider took it.
  std::function<void(const char* path, bool ok)> follow_up;
};

// The picker's patterns of a resource: its comma-separated list without the
// empty pieces, each spelled as written.
std::vector<std::string> hux_mods_split_patterns(const char* patterns);

// Opens the picker for one resource (a folder picker for a folder resource)
// titled with its label. Nothing without a provider that takes paths.
void hux_mods_request_file(LauncherModel* model, const char* package_id, const char* feature_id,
                           const ModResourceInfo* resource,
                           std::function<void(const char* path, bool ok)> follow_up = nullptr);
// The request's completion: an importable resource starts the import job;
// any other path goes to the provider, "<label> verified. Changes apply on
// PLAY." or the provider's sentence. Then the follow-up.
void hux_mods_apply_chosen_file(const HuxModFileRequest& request, const char* path);
// Asks for the first required resource at or after `start` that has no
// path; after each accepted file the next one; a cancel leaves "<label> not
// selected. Select it under Files before PLAY.".
void hux_mods_request_missing(LauncherModel* model, const char* package_id, const char* feature_id, int start);

// A required file of a feature that is not satisfied.
struct HuxMissingFile {
  std::string package_id, feature_id, package_name;
  ModResourceInfo resource;
};
// Adds the feature's required, unsatisfied files to `list`, once per label.
void hux_mods_collect_missing(const ModLauncherProvider* provider, const char* package_id, const char* package_name,
                              std::vector<HuxMissingFile>* list, const char* feature_id);
// One requirement item ("package/feature"): the labels of the feature's
// required files, or the feature id when it has none, each added once.
void hux_mods_requirement_names(const ModLauncherProvider* provider, std::vector<std::string>* names,
                                const std::string& item);
// A requirement list ("a/x;b/y") as the file names it needs, joined with ", ".
std::string hux_view_mod_requirements(const LauncherModel* model, const char* requirements);
