/*
 * Exposes the mod runtime to C callers through wrappers that catch every exception, report it
 * through last_error and the log, and return 0 or null instead. It also runs the per-frame hooks
 * and APU write filters, throttling their failure reports with per-entry counters that are reset
 * at each plugin activation.
 */
#include "mods/mod_runtime_c.h"

#include <cstdio>
#include <exception>

#include "base/host_log.h"
#include "mods/mod_commit.h"
#include "mods/mod_hooks.h"
#include "mods/mod_resolver.h"
#include "mods/mod_runtime.h"

namespace {

// A hook that throws on every frame or every APU port write would print a
// line each time: only the 1st, 2nd, 4th, 8th... failure of an entry is
// reported. Counted per entry, from each plugin activation on.
struct FailureCount {
  uint64_t count;
};
FailureCount g_frame_tick_failures;
FailureCount g_apu_filter_failures;

void report_counted(FailureCount* counter, const char* entry) {
  // Reports when n is a power of two: n=4 gives 4&3=0 and is reported, while n=6 gives 6&5=4 and
  // is not.
  const uint64_t n = ++counter->count;
  if ((n & (n - 1)) == 0) mod_report_current_exception(entry);
}

}  // namespace

void mod_report_failure(const char* entry, std::string_view message) {
  host_say(stderr, "mods: %s failed: %.*s\n", entry, int(message.size()), message.data());
  // Assigning the string can throw, and this runs inside catch handlers, so a second exception
  // must not escape.
  try {
    mod_runtime()->last_error = "Mods are unavailable: " + std::string(message);
  } catch (...) {
    // Out of memory while reporting: the line above is all there is.
  }
}

void mod_report_current_exception(const char* entry) {
  try {
    // Rethrows the exception being handled, so this may only be called from inside a catch block;
    // with none active the program terminates.
    throw;
  } catch (const std::exception& e) {
    mod_report_failure(entry, e.what());
  } catch (...) {
    mod_report_failure(entry, "unknown exception");
  }
}

extern "C" {

void snes_mod_runtime_set_rom_catalog_c(const KnownDump* rows, int count) { mod_set_rom_catalog(rows, count); }

int snes_mod_runtime_initialize_c(const char* mods_folder, const char* game_id, const char* expected_sha256) {
  try {
    // A null folder falls back to a relative "mods" folder, and null strings become empty strings,
    // which initialisation rejects as an invalid target.
    const std::filesystem::path folder = mods_folder ? std::filesystem::path(mods_folder) : "mods";
    std::string err;  // the reason reaches the host through the last error
    return mod_runtime_initialize(mod_runtime(), folder, game_id ? game_id : "",
                                  expected_sha256 ? expected_sha256 : "", &err)
               ? 1
               : 0;
  } catch (...) {
    mod_report_current_exception("snes_mod_runtime_initialize_c");
    return 0;
  }
}

const char* snes_mod_runtime_last_error_c(void) {
  try {
    // The pointer stays valid only until last_error is next assigned.
    return mod_runtime()->last_error.c_str();
  } catch (...) {
    mod_report_current_exception("snes_mod_runtime_last_error_c");
    return nullptr;
  }
}

int snes_mod_runtime_commit_c(const char* rom_path) {
  try {
    return mod_runtime_commit(mod_runtime(), rom_path ? rom_path : "", nullptr) ? 1 : 0;
  } catch (...) {
    mod_report_current_exception("snes_mod_runtime_commit_c");
    return 0;
  }
}

void snes_mod_runtime_activate_plugins_c(void) {
  try {
    // Resetting here restarts the 1st, 2nd, 4th reporting sequence for each activation.
    g_frame_tick_failures = FailureCount{};
    g_apu_filter_failures = FailureCount{};
    mod_activate_plugins(mod_runtime());
  } catch (...) {
    mod_report_current_exception("snes_mod_runtime_activate_plugins_c");
  }
}

const ModLauncherProvider* snes_mod_runtime_launcher_provider_c(void) {
  try {
    // Null until an initialisation has succeeded.
    return mod_runtime()->initialized ? mod_launcher_provider() : nullptr;
  } catch (...) {
    mod_report_current_exception("snes_mod_runtime_launcher_provider_c");
    return nullptr;
  }
}

void snes_mod_runtime_frame_tick_c(void) {
  std::vector<ModFrameTickHook>& hooks = mod_frame_tick_list();
  if (hooks.empty()) return;
  // By index: a hook may append another one.
  for (size_t i = 0; i < hooks.size(); ++i) {
    // Copied before the call because a hook that appends may reallocate the vector and invalidate
    // a reference into it.
    const ModFrameTickHook hook = hooks[i];
    if (!hook) continue;
    try {
      hook();
    } catch (...) {
      report_counted(&g_frame_tick_failures, "snes_mod_runtime_frame_tick_c");
      // After a throw, the rest of this frame's hooks are skipped.
      return;
    }
  }
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  std::vector<ModApuWriteFilter>& filters = mod_apu_filter_list();
  if (filters.empty()) return 0;
  for (size_t i = 0; i < filters.size(); ++i) {
    const ModApuWriteFilter filter = filters[i];
    if (!filter) continue;
    try {
      // The first filter returning nonzero stops the chain and reports the write as taken; later
      // filters are not called.
      if (filter(address, value)) return 1;
    } catch (...) {
      report_counted(&g_apu_filter_failures, "snes_mod_runtime_filter_apu_write_c");
      return 0;
    }
  }
  return 0;
}

}  // extern "C"

void mod_vram_watch_note_write(uint16_t vram_word_address) {
  (void)vram_word_address;
  // Any write marks the watch as changed while it is enabled, whatever the address.
  ModVramWatch* w = mod_vram_watch_state();
  if (w->enabled) w->vram_changed = 1;
}
