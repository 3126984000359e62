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
// with OpenGL; then, in a release folder, the release check
// (host/app/updater.h).
void title_on_config_loaded(void);

// The game side this program was built with, by its build name: "setup" (no
// game code yet), "floor" (every routine on the interpreter), "generated"
// (the generator's translated code); the Credits page says which. Another
// name, or none set, leaves the page saying only what every build does.
void fablewick_set_game_side(const char* name);

// The launcher's configuration: the note that shaders need OpenGL, the
// Credits page and the "Check for updates on start" setting.
void title_extend_launcher_config(LauncherConfig* config);
