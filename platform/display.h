// Whether this session has somewhere to show a window, as the environment
// tells: an X display (DISPLAY), a Wayland display (WAYLAND_DISPLAY), or a
// video driver chosen by name through SDL_VIDEODRIVER (offscreen, kmsdrm,
// ...), which is the player's own choice and is kept. An empty variable
// names nothing.
#pragma once

bool platform_display_named(void);

// Whether the environment variable `name` is set to something: an empty
// value counts as unset.
bool platform_env_set(const char* name);
