// Entry points of launcher modules that are not part of this build yet (the
// mod provider table). The setup-job worker and the settings operations call
// them already; until the module arrives its entries answer at once, as its
// absence requires (pending_parts.cpp). A module that arrives takes its
// declarations into its own header and its definitions out of
// pending_parts.cpp.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

// ---- Used by the setup-job worker and the settings operations; each arrives
// with its own module.

// The mod provider table: whether it imports content for a mod, and the import
// itself (any thread; `progress` gets `job`). The VSync query names an enabled
// feature whose record sets `forces_vsync_off` (the field agreed with the
// provider) in `out`; false when none does.
bool hux_mods_import_available(const ModLauncherProvider* provider);
int hux_mods_import_content(const ModLauncherProvider* provider, const char* id_a, const char* id_b, const char* id_c,
                            const char* resource_path, const char* input, HuxProgressFn progress, void* job,
                            char* error, size_t error_size);
bool hux_mods_vsync_off_feature(const ModLauncherProvider* provider, char* out, size_t size);
