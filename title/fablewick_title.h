// This title's description for the desktop host, and its hooks.
#pragma once

struct DesktopDescriptor;
struct GameInfo;
struct LauncherConfig;

// The descriptor for "Fablewick" with the game side's GameInfo. A game side
// generated from a particular dump names it (lower-case hex SHA-256 and
// CRC-32): that dump is then the one expected; null expects none.
const DesktopDescriptor* fablewick_descriptor(GameInfo* game_info, const char* dump_sha256 = nullptr,
                                              const char* dump_crc32 = nullptr);

// After config.ini is read: a configuration that names no renderer starts
// with OpenGL.
void title_on_config_loaded(void);

// The launcher's configuration: the note that shaders need OpenGL.
void title_extend_launcher_config(LauncherConfig* config);
