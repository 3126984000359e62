// The lobby's mod plan as the launcher works with it: the files the plan's
// mods need from this player (their own copies of other games), the labels
// of the files other members still have to select, and the rules that say
// which of the local provider's features count.
//
// The plan itself is the host's and comes through the netplay service. Mods
// fetched from the host arrive through the service, which installs them like
// any other package (the archive installer's path, size and manifest checks;
// packages are data, this program runs no code of theirs) and only when the
// archive's SHA-256 is the one the host announced for that plan entry; the
// launcher asks the player before every download. UI thread only.
#pragma once
#include <string>
#include <vector>

#include "host/app/netplay_service.h"
#include "mods/mod_launcher_provider.h"

struct LauncherModel;

// One file a mod of the plan needs that this player has not selected.
struct NetplayPlanFile {
  std::string package_id;
  std::string feature_id;
  std::string package_name;
  ModResourceInfo resource;
};

// The files this player must select for the lobby's plan: for every plan
// entry installed here, the required and unsatisfied resources of each
// feature it names (unique by label). Empty without a table, a provider or
// any of the slots involved.
std::vector<NetplayPlanFile> hux_net_plan_files(const LauncherModel* model, const NetplayServiceTable* table);
// The list as one text, "package/feature/resource;" per file in list order:
// it grows exactly when a file joins the list.
std::string hux_net_plan_files_key(const std::vector<NetplayPlanFile>& files);

// The names of the files a member still has to select, from their
// ";"-separated items "package/feature": every required resource label of
// each feature (the feature id when the provider names none), each once,
// joined with ", ". Items without "/" name nothing.
std::string hux_net_needed_file_labels(const ModLauncherProvider* provider, const char* keys);

// The non-empty pieces of `text` between `separator`s, as written.
std::vector<std::string> hux_net_split(const std::string& text, char separator);

// Whether a feature counts for this player: not gated, or enabled while the
// provider is not restricted. A null feature never counts.
bool hux_net_feature_active(const ModLauncherProvider* provider, const ModFeatureInfo* feature);
// Features that count, over the provider's feature list (0 without one).
int hux_net_count_active(const ModLauncherProvider* provider);
// False only for a package whose every feature is gated while the provider
// is restricted (at least one such feature existing).
bool hux_net_package_allowed(const ModLauncherProvider* provider, const char* package_id);
// The room header's one line: "Mods: vanilla match", "Mods: <first>" or
// "Mods: <first> +N more" over the enabled features that count.
std::string hux_net_mods_summary(const ModLauncherProvider* provider);
