// The feature resolver: the rules by which features are switched on and off
// (the default, requirements, rival features claiming one trusted plugin,
// pruning), the resolve that checks every enabled feature against the
// catalog target, its requirements, its required resources and its trusted
// plugins, and the status of a resource path with its ROM check.
//
// The built-in coverage feature is not kept in the selection alone: coverage
// capture owns the truth, gets every change as the mod request and is asked
// back when the feature is read.
#pragma once
#include <map>
#include <string>

#include "mods/mod_runtime.h"

struct KnownDump;

// Whether the feature is on. Creates its selection entry; while the player
// never set it, the feature's default decides.
bool mod_feature_enabled(ModRuntime* rt, const ModPackage& package, const ModFeature& feature);
// Switches a feature on or off as the player would (the entry becomes set).
void mod_feature_set_enabled(ModRuntime* rt, const ModPackage& package, const ModFeature& feature, bool on);
// On, with its plugin rivals off and its requirements on (followed 17 deep);
// callers pass depth 0.
void mod_feature_enable_with_requirements(ModRuntime* rt, const ModPackage& package, const ModFeature& feature,
                                          int depth);
// Every other enabled feature sharing a trusted plugin id with this one goes off.
void mod_feature_conflicts(ModRuntime* rt, const ModPackage& package, const ModFeature& feature);
// Until nothing changes: every enabled feature that requires an installed
// feature that is off goes off.
void mod_feature_prune(ModRuntime* rt);

// The plan for the current selection.
ModPlan mod_resolve(ModRuntime* rt);

// Whether `path` satisfies the resource, with the sentence for the player in
// `status` (optional; always set when given). A ROM resource is hashed once
// per file version (size, times, inode) and the wrong-ROM sentence worked out
// once per expected digest and catalog.
bool mod_resource_status(const ModResource& resource, const std::string& path, std::string* status);

// The trusted plugins compiled into the program: plugin id -> activation.
std::map<std::string, void (*)(void)>& mod_trusted_plugins(void);

// The title's known dumps for the wrong-ROM sentences; the rows are kept by
// pointer. Each call starts a new catalog generation.
void mod_set_rom_catalog(const KnownDump* rows, int count);
