// This title's description for the desktop host, and its hooks.
#pragma once

struct DesktopDescriptor;
struct GameInfo;

// The descriptor for "Fablewick" with the game side's GameInfo.
const DesktopDescriptor* fablewick_descriptor(GameInfo* game_info);

// After config.ini is read: a configuration that names no renderer starts
// with OpenGL.
void title_on_config_loaded(void);
