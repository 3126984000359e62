// Entry points of launcher modules that are not part of this build yet (the
// native-dialog self-test, the launcher gamepads and the mod provider table).
// The model, `run_window`, the setup-job worker and the settings operations
// call them already; until each module arrives its entry answers at once, as
// that module's absence requires (pending_parts.cpp). A module that arrives
// takes its declarations into its own header and its definitions out of
// pending_parts.cpp.
#pragma once
#include <cstddef>

#include "launcher/launcher_model.h"

// ---- Native dialogs
// Runs the file-picker self-test when the environment asks for it; true when it ran.
bool hux_picker_selftest(void);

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

// Launcher gamepads: one connected pad as the frame loop lists them.
struct LauncherPad {
  uint32_t instance_id;  // SDL's gamepad instance id
  char name[64];         // "Gamepad" when SDL gives none
  char guid[40];         // SDL's GUID text
  int32_t gyro;
  float gyro_z;
};
