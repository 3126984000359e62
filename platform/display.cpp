/*
 * Answers from the environment alone, checking DISPLAY, then WAYLAND_DISPLAY, then
 * SDL_VIDEODRIVER, stopping at the first one set.
 */
#include "platform/display.h"

#include <cstdlib>

bool platform_env_set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool platform_display_named(void) {
  return platform_env_set("DISPLAY") || platform_env_set("WAYLAND_DISPLAY") || platform_env_set("SDL_VIDEODRIVER");
}
