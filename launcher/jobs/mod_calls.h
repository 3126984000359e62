// The launcher's calls into the mod provider table that are more than one
// slot: whether content can be imported for a mod, the import itself (the
// setup-job worker runs it) and the VSync question of the settings page.
// A null provider, or one without the slot, answers "no".
#pragma once
#include <cstddef>

#include "host/app/launcher_records.h"
#include "mods/mod_launcher_provider.h"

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
