#include "runtime/interp_bridge.h"

namespace {
uint32_t g_active;  // 1 while inside the bridge
}

uint32_t interp_bridge_active(void) { return g_active; }

uint32_t interp_bridge_set_active(uint32_t active) {
  const uint32_t previous = g_active;
  g_active = active ? 1 : 0;
  return previous;
}

// Only the active flag exists so far; the rest of the entry state arrives
// with the bridge.
void interp_bridge_abandon_reset(void) { g_active = 0; }
