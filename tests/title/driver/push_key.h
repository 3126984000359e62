// Key events pushed into SDL's queue by the title's test drivers, where the
// main loop's event pump (or the launcher window's) finds them as a player's.
#pragma once
#include <SDL.h>

#include <cstdint>

// One key going down (SDL_KEYDOWN) or up (SDL_KEYUP) with its modifiers.
inline void push_key_event(uint32_t type, SDL_Keycode key, uint16_t mod) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}
