// The launcher's calls into the mod provider table that are more than one
// slot: the plan commit before the game starts with the provider's failure
// sentence, whether content can be imported for a mod, the import itself (the
// setup-job worker runs it), the VSync question of the settings page, and
// which features count while the provider is restricted. A null provider,
// or one without the slot, answers "no".
#pragma once
#include <cstddef>

#include "host/app/launcher_records.h"
#include "mods/mod_launcher_provider.h"

// The sentence every failed mod call shows when the provider has none.
constexpr const char kModFailedText[] = "The mod operation failed.";

// The provider's sentence for its last failure into `out`: what its error
// slot answers (`error_fn` with `context`) when that is not empty, else
// kModFailedText. Cut to the field at a UTF-8 character boundary.
void hux_mods_failure_text(const char* (*error_fn)(void*), void* context, char* out, size_t size);

// Commits the provider's plan for the ROM at `rom_path` (null: ""). True when
// it succeeded or the provider has no commit (nothing to commit); false with
// the provider's sentence in `error`. An exception out of the provider ends
// as a failure with its text.
bool hux_mods_commit(const ModLauncherProvider* provider, const char* rom_path, char* error, size_t error_size);

// Whether the provider imports content for a mod (it fills `import_content`).
bool hux_mods_import_available(const ModLauncherProvider* provider);
// Runs the provider's import of (package `id_a`, feature `id_b`, resource
// `id_c`) from `input` into `resource_path`; `progress` gets `job`. Any
// thread. Non-zero on success; on failure `error` holds the provider's
// sentence.
int hux_mods_import_content(const ModLauncherProvider* provider, const char* id_a, const char* id_b, const char* id_c,
                            const char* resource_path, const char* input, HuxProgressFn progress, void* job,
                            char* error, size_t error_size);
// The name of an enabled feature whose record sets `forces_vsync_off`, in
// `out`; false (and "" in `out`) when none does.
bool hux_mods_vsync_off_feature(const ModLauncherProvider* provider, char* out, size_t size);

// Whether the provider has every slot the features view needs (count, get,
// option get, enable, set option); without them only packages are listed.
bool hux_mods_has_feature_slots(const ModLauncherProvider* provider);

// ---- Restricted mode: a provider may lock the features it marks `gated`
// (a capture tool, say) while it is restricted.

// The feature is gated and the provider restricted.
bool hux_mods_feature_locked(const ModLauncherProvider* provider, const ModFeatureInfo* feature);
// Whether the feature counts (is listed, can be switched): any feature that
// is not gated; a gated one only while it is on and the provider is not
// restricted. False for a null feature.
bool hux_mods_feature_active(const ModLauncherProvider* provider, const ModFeatureInfo* feature);
// The number of features that count by the same rule; 0 without the
// provider's feature slots.
int hux_mods_count_active(const ModLauncherProvider* provider);
// Whether a package is shown: false only when the provider is restricted and
// every feature of the package (at least one) is gated. True for a null id.
bool hux_mods_feature_allowed(const ModLauncherProvider* provider, const char* package_id);
