#include "mods/mod_hooks.h"

#include "mods/mod_runtime.h"

namespace {

// Namespace-scope lists: constant-initialised before anything runs, so the
// per-frame and per-write entries pay no first-use check.
std::vector<ModActivationHook> g_activation_hooks;
std::vector<ModFrameTickHook> g_frame_tick_hooks;
std::vector<ModApuWriteFilter> g_apu_write_filters;

ModVramWatch g_vram_watch = {"", "en", "off", 0, 1, 1};

}  // namespace

std::vector<ModActivationHook>& mod_plugin_activation_list(void) { return g_activation_hooks; }
std::vector<ModFrameTickHook>& mod_frame_tick_list(void) { return g_frame_tick_hooks; }
std::vector<ModApuWriteFilter>& mod_apu_filter_list(void) { return g_apu_write_filters; }

void mod_activate_plugins(ModRuntime* rt) {
  if (!rt->initialized) return;
  g_frame_tick_hooks.clear();
  g_apu_write_filters.clear();
  // By index: an activation hook may append further hooks.
  for (size_t i = 0; i < g_activation_hooks.size(); ++i)
    if (ModActivationHook hook = g_activation_hooks[i]) hook();
  for (const ModResolvedPlugin& plugin : rt->active_plan.plugins)
    if (plugin.activate) plugin.activate();
}

ModVramWatch* mod_vram_watch_state(void) { return &g_vram_watch; }
