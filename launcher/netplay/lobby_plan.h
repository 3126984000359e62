// The lobby's mod plan as the launcher works with it: the files the plan's
// mods need from this player (their own copies of other games) and the
// room header's line about the local mods.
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
#include "launcher/jobs/mod_files.h"

struct LauncherModel;

// The files this player must select for the lobby's plan: for every plan
// entry installed here, the required and unsatisfied resources of each
// feature it names (unique by label). Empty without a table, a provider or
// any of the slots involved.
std::vector<HuxMissingFile> hux_net_plan_files(const LauncherModel* model, const NetplayServiceTable* table);
// The list as one text, "package/feature/resource;" per file in list order:
// it grows exactly when a file joins the list.
std::string hux_net_plan_files_key(const std::vector<HuxMissingFile>& files);

// The room header's one line: "Mods: vanilla match", "Mods: <first>" or
// "Mods: <first> +N more" over the enabled features that count.
std::string hux_net_mods_summary(const ModLauncherProvider* provider);
