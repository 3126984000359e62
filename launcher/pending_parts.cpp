// Stand-ins for launcher modules not built yet; see pending_parts.h. Each
// returns at once: no mod imports content.
#include "launcher/pending_parts.h"

// ---- The mod provider table

bool hux_mods_import_available(const ModLauncherProvider*) { return false; }

int hux_mods_import_content(const ModLauncherProvider*, const char*, const char*, const char*, const char*,
                            const char*, HuxProgressFn, void*, char* error, size_t error_size) {
  if (error && error_size) error[0] = '\0';
  return 0;
}

bool hux_mods_vsync_off_feature(const ModLauncherProvider*, char* out, size_t size) {
  if (out && size) out[0] = '\0';
  return false;
}
