// The spine of the executable: the title's description of itself
// (`DesktopDescriptor`), and `corvelquin_desktop_main`, which owns the
// start-up order (descriptor, crash hooks, command line, working folder,
// configuration, mods, ROM choice, SDL, output back end, ROM, game side,
// window, audio, saves, diagnostics), runs the main loop and owns the
// shut-down order and the exit code.
//
// Exit codes: 0 normal end (also help and a quit from the launcher), 1 a
// failure at start-up or a failed restart, 2 a bad descriptor or command
// line, 3 an input script's wait timed out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/rom_identity.h"
#include "host/app/command_line.h"
#include "host/video/output.h"

struct FrameStats;
struct GameInfo;
struct LauncherConfig;
struct LauncherHostInputs;
struct ModLauncherProvider;
struct SDL_Window;

// The title's SPC player: the host only starts (and restarts) it, through the
// third slot; the other two belong to the title.
struct SpcPlayer {
  void (*title_op0)(SpcPlayer* player);
  void (*title_op1)(SpcPlayer* player);
  void (*restart)(SpcPlayer* player);
};

// What the title supplies. Pointers are optional unless marked required; a
// null hook is an absent feature.
struct DesktopDescriptor {
  const char* display_name;        // required: the game's name in titles, messages and catalog rows
  const char* window_title;        // null or empty: "<display_name> (Recompiled)"
  const char* launcher_title;      // null or empty: "<display_name> — Launcher"
  const char* region;              // region text of the expected dump
  const char* default_rom_file;    // ROM file name looked for when none is named
  const char* expected_sha256;     // 64 hex digits: SHA-256 of the expected dump
  const char* expected_crc32;      // 8 hex digits: CRC-32 of the expected dump
  const char* game_id;             // catalog id for the mod runtime; null or empty: no mods
  const char* build_tag;           // version text; null reads as "dev"
  const char* env_prefix;          // second prefix of environment switches
  const char* sram_path;           // battery-save path shown by the launcher
  const char* default_config_text;  // the whole text of a new config.ini, in place of the built-in one
  GameInfo* game_info;             // required: the game side's record
  int32_t max_players;             // below 3 counts as 2, above 8 as 8
  uint32_t launcher_flags;         // passed unchanged to the launcher
  uint32_t launcher_flags2;
  double simulation_hz;            // guest frame rate; 0 or less: 60.098811862
  int32_t native_width;            // below 1: 256
  int32_t native_height;           // below 1: 224
  uint32_t widescreen;             // a frame wider than 256 carries equal margins each side
  uint32_t alternate_hotkeys;      // the alternate default hotkey layout
  uint32_t offer_display_aspect;   // the launcher offers the display-aspect choice
  uint32_t offer_shaders;          // the launcher offers shader presets; a configured shader forces OpenGL
  SpcPlayer* (*create_spc_player)(void);
  const ModLauncherProvider* (*get_mods_provider)(void);  // in place of the mod runtime's
  void (*on_config_loaded)(void);                        // after the configuration files are read
  void (*on_rom_loaded)(const uint8_t* rom, uint32_t size);
  void (*on_state_restored)(void);  // after a state load, a reset or an overlay
  void (*on_pre_frame)(void);
  void (*on_post_frame)(const FrameStats* stats);
  int (*is_free_running)(void);  // nonzero: a late frame does not re-anchor the pacer
  void (*choose_native_size)(int drawable_w, int drawable_h, int* w, int* h);
  void (*on_frame_number)(uint32_t frame);
  void (*on_frame_buffer)(const uint32_t* frame, uint32_t frame_no);
  int (*compose_frame)(uint32_t* dst, size_t stride, const uint32_t* src, int w, int h, double alpha);
  double (*present_rate)(double display_hz);  // a positive answer turns on interpolated presents
  int (*window_width)(int native_w);          // at scale 1; absent: (native_w x 5 + 2) / 4
  int (*window_height)(void);                 // at scale 1; absent: 240
  void (*adjust_output_rect)(uint32_t frame_w, uint32_t frame_h, uint32_t out_w, uint32_t out_h, OutputRect* rect);
  const char* const* aspect_choices;  // the title's own aspect labels for the launcher
  int32_t aspect_choice_count;
  const char* aspect_label;        // null: "Aspect ratio"
  const char* aspect_description;
  const char* const* extra_dump_sha1s;  // SHA-1 texts of further dumps that count as this title's
  int32_t extra_dump_sha1_count;
  uint32_t rewind_rows;     // rewind settings exist
  uint32_t ingame_launcher;  // the OpenLauncher hotkey and the in-game launcher exist
  void (*extend_launcher_config)(LauncherConfig* config);
  const void* reserved0;  // never read
  const void* reserved1;  // never read
  void (*on_shutdown)(void);
  const KnownDump* known_dumps;
  int32_t known_dump_count;
  const char* rom_hint;  // null: kRomDefaultHint
  void (*on_frame_buffer2)(const uint32_t* frame, uint32_t frame_no);
};

int corvelquin_desktop_main(const DesktopDescriptor* descriptor, int argc, char** argv);

// ---- Process-wide state the desktop main sets ------------------------------

const DesktopDescriptor* host_desktop(void);  // null before start-up
const char* host_program_name(void);          // argv[0], or null
// The path keybinds.ini is found beside: the executable's own path (in
// `buffer`; a path in the working folder when the executable's folder is not
// writable), else argv[0] as it was before the working folder moved.
const char* desktop_keybinds_reference(char* buffer, size_t size);
const char* host_config_path(void);           // the --config path, or null
const char* host_rom_path(void);              // the resolved ROM, "" before it is chosen
const char* host_launcher_title(void);        // the launcher window's title
const char* host_mod_state_path(void);        // the mod runtime's state file, "" without mods
bool host_mods_page_offered(void);            // the launcher shows a Mods page (a mod provider is there)
// What the launcher hand-off needs of the start-up: the title, its catalog
// and identity, and whether the mod runtime came up.
void desktop_launcher_inputs(LauncherHostInputs* out);
SDL_Window* host_game_window(void);           // null before the window exists
SpcPlayer* host_spc_player(void);             // the title's SPC player, or null
bool host_netplay_match(void);                // no code of this executable starts a match

// ---- Pieces of start-up, kept apart for tests --------------------------------

constexpr int kDesktopWindowTitleSize = 128;
constexpr int kDesktopLauncherTitleSize = 160;
constexpr int kDesktopRomPathSize = 1024;

// The window and launcher titles with their defaults.
void desktop_window_title(const DesktopDescriptor* d, char* out, size_t size);
void desktop_launcher_title(const DesktopDescriptor* d, char* out, size_t size);

// 1 when `expected_sha256` has exactly 64 and `expected_crc32` exactly 8 hex
// digits (either case): the digests as bytes, the CRC read most significant
// digit first. 0 otherwise (the identity is absent).
int desktop_parse_rom_identity(const DesktopDescriptor* d, uint8_t sha256_out[32], uint32_t* crc_out);
// The same for the running title's descriptor.
int host_parse_title_rom_identity(uint8_t sha256_out[32], uint32_t* crc_out);

// The known-dump catalog: the title's rows, then a row for the expected dump
// ("<name> (<region>)") when the SHA-256 has 64 characters and no row has it.
// Returns the rows (std::free them; null when there are none) and the count.
KnownDump* desktop_build_catalog(const DesktopDescriptor* d, int* count, char* expected_name, size_t name_size);

// Settings clamped before use: WindowScale at most 10 (0 means 2), AudioFreq
// 11,025..48,000 (else 44,100), AudioChannels 1 or 2 (else 2), AudioSamples a
// power of two (else 2,048). Returns the window scale.
int desktop_clamp_settings(void);
// The window size: WindowSize when both numbers are set, else the title's
// base size at scale 1 (host_window_base_size) times `scale`.
void desktop_window_size(int scale, int* w, int* h);

// Whether the launcher opens, first match winning: --paused, --script or
// --framedump, SDL's dummy video driver, --no-launcher or a non-empty
// CORVELQUIN_NO_LAUNCHER: no launcher; --launcher: launcher; a ROM on the
// command line: no launcher; SkipLauncher with a rom.cfg file that opens:
// that ROM, unverified; otherwise the launcher.
enum LauncherChoice { kLauncherNone, kLauncherOpen, kLauncherSkippedCached };
LauncherChoice desktop_launcher_decision(const CommandLineOptions* options, const char* video_driver,
                                         const char* no_launcher_env, bool skip_launcher, bool cached_rom_opens);

// The log file of a process started without standard error: the
// executable's path with the extension of its file name (text from its last
// ".", never a leading one) replaced by ".log", or ".log" appended when the
// file name has none. 0 when the path is empty, 256 characters or longer, or
// the result does not fit.
int desktop_log_path(const char* exe_path, char* out, size_t size);
// `main`'s first act: when standard error is not open, reopen it (and
// standard output) on the log file beside the executable, unbuffered.
void desktop_redirect_output_without_stderr(void);

// Text handed to SDL and the system (window titles, paths, the clipboard)
// is UTF-8: the character type follows the environment when its codeset is
// UTF-8, else C.UTF-8. Numbers keep the C locale.
void desktop_use_utf8_text(void);
// True when `path` names the host's own resume state ("saves/resume.sav" in
// the working folder), which a successful load deletes; any other state file
// the player names is kept.
bool desktop_is_own_resume_state(const char* path);

// CORVELQUIN_DEBUG_PORT as the player wrote it: true with the port (1..65535)
// for an integer in any base prefix without trailing characters.
bool desktop_parse_debug_port(const char* text, int* port);
