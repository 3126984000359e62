// The two records the desktop host and the launcher exchange: what the host
// tells the launcher about the game and itself (`LauncherConfig`), and the
// player's settings handed over and taken back (`LauncherSettings`), with the
// fixed-size records their hooks fill.
//
// The host builds both (host/app/launcher_handoff.h); the launcher reads the
// config and edits the settings in place (launcher/launcher.h). Every string,
// list and hook in the config is borrowed by the launcher and never freed
// there. A null optional hook or list is an absent feature; i32 flags count
// as "non-zero". Texts are NUL-terminated UTF-8; char arrays are filled by
// truncating copies that always terminate.
//
// The hook result records and `MatchSession` are shared with other programs
// of the launcher family, so their layouts are pinned below.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherSettings;
struct ModLauncherProvider;
struct NetplayServiceTable;

// ---------------------------------------------------------------------------
// Records a host hook fills. The launcher zero-fills each before the call.

// A BIOS check (verify hooks).
struct BiosCheckResult {
  int32_t usable;         // the file is a usable BIOS
  int32_t message_ok;     // the message describes a good state
  char message[160];      // may be empty
  int32_t needs_prepare;  // a retail BIOS that is not part of the build yet
  int32_t not_required;   // the title needs no BIOS file
};
static_assert(sizeof(BiosCheckResult) == 176);
static_assert(offsetof(BiosCheckResult, needs_prepare) == 168);

// What a disc console's identity hook reports about a disc image.
struct DiscIdentityResult {
  char serial[16];
  char region[8];
  int32_t iso_header_ok;
  int32_t state;  // 0 not recognised, 1 verified, 2 with warnings, 3 failed
  int32_t track_count;
  int32_t netplay_ok;  // the tracks are valid for netplay
  char title[65];
  char netplay_message[160];  // why the disc cannot serve for netplay
  int32_t sbi_state;          // 2 SBI present, 1 missing, 0 none needed
  int32_t close_launcher;     // the host asks the launcher to close (result 4)
};
static_assert(sizeof(DiscIdentityResult) == 276);
static_assert(offsetof(DiscIdentityResult, netplay_message) == 105);
static_assert(offsetof(DiscIdentityResult, sbi_state) == 268);

// A memory-card image's block map (reader hook).
struct MemcardReadResult {
  int32_t formatted;
  uint8_t reserved[4];
  uint8_t block_used[15];  // blocks 1..15, non-zero = in use
  uint8_t reserved2;
};
static_assert(sizeof(MemcardReadResult) == 24);
static_assert(offsetof(MemcardReadResult, block_used) == 8);

// The cartridge in a Transfer Pak (cartridge hook).
struct TpakCartInfo {
  int32_t host_word;  // the host's own, not read by the launcher
  char title[96];
  char save_description[32];
  char cart_id[16];
  int32_t icon_kind;  // 1..4, else the generic icon
};
static_assert(sizeof(TpakCartInfo) == 152);
static_assert(offsetof(TpakCartInfo, icon_kind) == 148);

// A negotiated netplay match, carried from the netplay service through the
// launcher to the host. The launcher reads three fields and copies the rest
// as a block.
struct MatchSession {
  uint32_t valid;      // non-zero: the record describes a match
  int32_t local_seat;  // this player's seat, 0-based; negative = not known
  uint8_t service_a[132];
  uint32_t session_id;  // the service's id of the match (logged)
  uint8_t service_b[104];
};
static_assert(sizeof(MatchSession) == 248);
static_assert(offsetof(MatchSession, session_id) == 140);

// One known dump as the launcher's catalog shows it.
struct LauncherCatalogRow {
  const char* name;
  const char* sha256_hex;
  const char* sha1_hex;
  const char* crc32_hex;
  int32_t title_match;  // non-zero: this title's own dump
  const char* note;
};
static_assert(sizeof(LauncherCatalogRow) == 48);

// One disc of a multi-disc title.
struct LauncherDiscRow {
  int32_t number;     // 0: position + 1
  const char* label;  // may be null
  const char* default_path;
};

// ---------------------------------------------------------------------------
// Hook types. Caller-owned result buffers come with their capacity.

// Progress of a setup job, from any thread: fraction 0..1 (-1 unknown) and a
// sentence; `job` is the context the launcher passed to the hook.
using HuxProgressFn = void (*)(void* job, float fraction, const char* text);
// Job hooks: input, result text, error sentence; non-zero on success.
using HuxPrepareFn = int (*)(const char* input, char* result, size_t result_size, char* error, size_t error_size);
using HuxJobFn = int (*)(const char* input, char* result, size_t result_size, char* error, size_t error_size,
                         HuxProgressFn progress, void* job);
// mode 0 from the zip (null when none), 1 download when missing, 2 force update.
using HuxToolchainInstallFn = int (*)(int mode, const char* zip_path, char* error, size_t error_size,
                                      HuxProgressFn progress, void* job);
using HuxBiosPrepareFn = int (*)(const char* bios_path, char* error, size_t error_size, HuxProgressFn progress,
                                 void* job);
using HuxFlagFn = int (*)(void);
using HuxSetFlagFn = void (*)(int on);
using HuxTextFn = const char* (*)(void);
// Non-zero: an update is available; both versions filled as far as known.
using HuxToolchainCheckFn = int (*)(char* installed, size_t installed_size, char* latest, size_t latest_size);
using HuxSelectionSavedFn = void (*)(void* ctx, const char* rom_path, const char* bios_path);
using HuxDiscSetSavedFn = void (*)(void* ctx, const char* const* paths, int count, const char* bios_path);
using HuxBiosVerifyFn = int (*)(const char* bios_path, BiosCheckResult* out);
using HuxBiosVerify2Fn = int (*)(void* ctx, const char* bios_path, const char* content_path, BiosCheckResult* out);
using HuxSbiFn = int (*)(const char* disc_path, const char* sbi_path, char* out, size_t out_size, char* error,
                         size_t error_size);
using HuxDiscIdentityFn = int (*)(const char* content_path, DiscIdentityResult* out);
using HuxMemcardReaderFn = int (*)(const char* card_path, MemcardReadResult* out);
using HuxTpakCartFn = int (*)(const char* rom_path, const char* save_path, TpakCartInfo* out);
// Names a file that matches no known dump in one sentence; non-zero when it did.
using HuxIdentifyUnknownFn = int (*)(void* ctx, const uint8_t* data, size_t size, char* out, size_t out_size);
// What the game will make of a ROM file, asked on the bytes the launcher
// read: 1 when it plays, with the battery save the game keeps for it in
// `save_path` ("" when the cartridge keeps none; null when not wanted) and
// the size of the cartridge's battery RAM in `save_bytes` (0 with no save;
// null when not wanted); 0 with the reason, a lower-case phrase, in `why`.
using HuxRomCheckFn = int (*)(void* ctx, const char* rom_path, const uint8_t* data, size_t size, char* why,
                              size_t why_size, char* save_path, size_t save_size, uint32_t* save_bytes);
// A netplay page opened (1, page) or the launcher went back home (0, 0).
using HuxPageHookFn = void (*)(int opened, int page);
// Hooks whose use belongs to other consoles' hosts; this launcher only carries them.
using HuxOpaqueHook = void (*)(void);

// ---------------------------------------------------------------------------

// The host's description of the game for the launcher; zero-filled, then
// filled, before each launcher run, and outliving the run.
struct LauncherConfig {
  const char* title;         // "Unknown Game" when null
  const char* region_label;  // e.g. "(USA)"; "" when null
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t* expected_sha256;  // expected_sha256_count digests of 32 bytes
  uint64_t expected_sha256_count;
  const char* const* expected_sha1_hex;  // 40 hex digits each
  uint64_t expected_sha1_count;
  int32_t content_flag_a;
  int32_t max_players;  // 0: 2
  int32_t msu1_offered;
  const char* msu1_note;
  const char* msu1_patch_path;
  const char* battery_save_path;  // null over a running game
  const char* console_name;       // "SUPER NINTENDO"
  const char* console_id;         // null for the SNES
  const char* config_ini_path;    // "config.ini" when null
  const char* keybinds_path;
  int32_t per_seat_controller_types;
  int32_t controller_types_from_profile;
  int32_t default_controller_type;  // 0..2
  int32_t tpak_offered;
  uint32_t aspect_mask;  // allowed aspect choices 0..2
  int32_t window_size_offered;
  int32_t renderer_offered;  // also gates config.ini Renderer
  int32_t resolution_offered;
  int32_t antialiasing_offered;
  int32_t texture_filtering_offered;
  int32_t screen_model_offered;
  int32_t present_target_offered;
  int32_t audio_option_offered;
  int32_t skip_fmv_offered;
  int32_t display_option_f;
  int32_t bios_used;
  int32_t deadzone_offered;
  const char* media_noun;  // "ROM" when null
  const char* const* language_labels;
  int32_t language_count;
  HuxDiscIdentityFn disc_identity_hook;
  HuxMemcardReaderFn memcard_reader_hook;
  const char* boxart_path;
  const char* const* aspect_choices;
  int32_t aspect_choice_count;
  int32_t aspect_experimental;
  const char* const* audio_choices;
  int32_t audio_choice_count;
  const char* const* renderer_labels;
  int32_t renderer_count;
  const char* const* renderer_ids;  // written to the settings' renderer_name
  const char* renderer_hint;
  int32_t tpak_seats;  // 0..4
  HuxTpakCartFn tpak_cart_hook;
  int32_t controller_page_flag;
  int32_t mouse_offered;
  int32_t integer_scaling_offered;
  int32_t hd_textures_offered;
  const char* password_text_path;
  HuxOpaqueHook controller_hook;
  const char* password_save_path;
  HuxOpaqueHook device_hook_d;
  int32_t password_min_save_size;
  int32_t password_offset;
  int32_t zapper_offered;
  int32_t solar_sensor_offered;
  int32_t aspect_locked;
  int32_t netplay_enabled;
  NetplayServiceTable* netplay;
  int32_t netplay_start_page;
  const char* netplay_start_lobby;
  int32_t force_setup;
  HuxBiosVerifyFn bios_verify_hook;
  HuxPrepareFn prepare_fn;  // job kind 0 without progress
  const char* setup_action_label;
  const char* setup_action_description;
  const char* rom_cfg_name;
  HuxSelectionSavedFn selection_saved_fn;
  void* selection_hook_ctx;
  const ModLauncherProvider* mods;  // null: no mods
  int32_t gyro_offered;
  int32_t scaling_filter_offered;
  int32_t affine_smoothing_offered;
  const char* const* screen_layout_labels;
  int32_t screen_layout_count;
  int32_t setup_generate_step;
  const char* setup_step_label;
  const char* setup_generating_text;
  const char* setup_building_text;
  HuxJobFn prepare_progress_fn;  // job kind 0 with progress
  HuxJobFn rebuild_fn;           // job kind 1
  // A prepare job succeeded but the rebuild that follows it will not run
  // (its result was dropped, or the rebuild's worker could not start): what
  // the prepare hook kept for that rebuild is let go. May be null.
  void (*rebuild_abandoned_fn)(void);
  int32_t rebuild_offered;
  int32_t rebuild_exits;  // the rebuild job ends the launcher (result 3)
  const char* rebuild_scheduling_text;
  const char* rebuild_exiting_text;
  HuxJobFn pgo_optimize_fn;  // job kind 3
  const char* fmv_optimize_status_text;
  const char* fmv_optimize_done_text;
  HuxJobFn fmv_timing_fn;  // job kind 4
  const char* fmv_timing_status_text;
  const char* fmv_timing_done_text;
  int32_t setup_build;  // no game code in this executable: first-run setup required
  int32_t toolchain_managed;
  HuxFlagFn toolchain_usable_fn;
  HuxToolchainInstallFn toolchain_install_fn;  // job kind 2
  int32_t rewind_offered;
  int32_t vsync_offered;
  int32_t codegen_present;  // without it the job hooks, setup texts and gates are ignored
  HuxToolchainCheckFn toolchain_check_update_fn;
  HuxTextFn toolchain_missing_text_fn;
  const char* aspect_label;
  const char* aspect_description;
  const LauncherSettings* default_settings;  // "Restore Defaults"
  int32_t assist_mode;
  const char* assist_description;
  const char* credits_text;
  int32_t bindings_in_settings;
  const char* const* shortcut_names;
  int32_t shortcut_count;  // 0..8
  int32_t identity_card_offered;
  const char* identity_note;
  int32_t shader_offered;  // also gates config.ini Shader
  int32_t fmv_filter_offered;
  const int32_t* default_shortcut_keys;  // 8 entries
  const int32_t* default_shortcut_pads;  // 8 entries
  int32_t ff_speed_min;
  int32_t ff_speed_max;
  int32_t rom_patch_offered;
  const char* rom_patch_note;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  const LauncherDiscRow* disc_set;
  int32_t disc_set_count;
  const char* icon_path;
  HuxDiscSetSavedFn disc_set_saved_fn;
  int32_t virtual_stylus_offered;
  HuxSbiFn sbi_hook;
  int32_t frame_blend_offered;
  int32_t run_ahead_offered;
  int32_t aspect_offered;  // gates config.ini DisplayAspect
  int32_t over_paused_game;
  int32_t ingame_launcher;
  int32_t scanlines_offered;
  const char* const* netplay_view_labels;
  int32_t netplay_view_count;
  const char* const* content_patterns;  // replace the profile's patterns
  int32_t content_pattern_count;
  const char* content_filter_label;
  const char* bios_name;
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_filter_label;
  HuxBiosVerify2Fn bios_verify2_hook;
  void* bios_hook_ctx;
  int32_t selection_files_by_host;  // rom.cfg, disc.cfg, bios.cfg are the host's
  const char* const* resolution_labels;
  const int32_t* resolution_values;
  int32_t resolution_count;
  const char* resolution_hint;
  int32_t present_thread_offered;
  HuxPageHookFn page_hook;
  HuxBiosPrepareFn bios_prepare_fn;  // job kind 5
  const char* bios_prepare_label;
  const char* bios_not_in_build_text;
  const char* bios_prepare_button_label;
  const char* bios_compile_text;
  const char* bios_ready_text;
  int32_t pad_code_base;  // one-based shortcut whose pad binding is a chord
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const LauncherCatalogRow* catalog;
  int32_t catalog_count;
  const char* identify_hint;  // appended to a wrong-dump message
  HuxIdentifyUnknownFn identify_unknown_fn;
  void* identify_unknown_ctx;
  int32_t ff_speed_scale;  // 1..1000, else 1
  int32_t content_fixed;   // the host fixes the content; rom.cfg is not read
  const char* cover_source;
  int32_t save_card_flag;
  int32_t linear_filter_hidden;
  const char* extra_setting_label;
  const char* extra_setting_description;
  HuxFlagFn extra_setting_get_fn;
  HuxSetFlagFn extra_setting_set_fn;
  const char* setup_project_text;    // the setup pipeline's project folder, as a line the setup page shows
  const char* setup_project_folder;  // that folder's path (where the setup's ROM picker starts), or null
  const char* toolchain_source_url;  // where people read about the build toolchain pack; null: none
  // No toolchain pack can be downloaded (the project pins none: no address,
  // version and SHA-256): the tools step offers the system's tools and a zip.
  int32_t toolchain_nothing_to_download;
  // Which build tools are in use ("the system's ...", "the portable pack in
  // ..."), for the setup's tools step; null: not said.
  HuxTextFn toolchain_in_use_text_fn;
  // What the setup page says first: how the last rebuild ended when it
  // failed (its reason and log), or null.
  const char* setup_notice;
  // Why the setup's jobs cannot build in this project (its folder's name),
  // one sentence the setup page shows before anything runs; those jobs are
  // refused while it is set. Null: nothing stands in the way.
  const char* setup_blocked_text;
  HuxRomCheckFn rom_check_fn;        // null: the launcher's own identification only
  void* rom_check_ctx;
};

// The player's settings handed to the launcher and taken back.
struct LauncherSettings {
  int32_t output_method;  // 0 SDL, 1 SDL-Software, 2 OpenGL
  int32_t window_scale;   // 1..8
  int32_t fullscreen;     // 0 off, 1 borderless, 2 exclusive
  int32_t ignore_aspect_ratio;
  int32_t linear_filtering;
  int32_t enable_audio;
  int32_t audio_freq;      // Hz
  int32_t volume;          // 0..100
  int32_t seat_source[8];  // 0 none, 1 keyboard, 2 gamepad
  int32_t deadzone[8];     // percent 0..100
  int32_t skip_launcher;
  int32_t msu1_enabled;
  char msu1_dir[512];
  int32_t controller_type[8];  // seats 0 and 1 used
  int32_t display_aspect;      // 0..2
  int32_t display_width;       // 960, 1280, 1600 or 1920
  int32_t renderer_index;
  int32_t resolution_scale;  // 1..4
  int32_t antialiasing;      // 0, 2, 4 or 8
  int32_t texture_filter;
  int32_t screen_model;
  int32_t frame_interpolation;
  int32_t refresh_target;  // 0 (display), 90, 120, 144, 165 or 240
  int32_t hq_spu;
  int32_t skip_fmv;
  int32_t language;
  char bios_path[512];  // empty: automatic
  char memcard_path[2][512];
  int32_t memcard_enabled[2];
  char audio_device[128];  // empty: system default
  char tpak_rom[4][512];
  char tpak_save[4][512];
  int32_t tpak_override[4];  // 1 on, -1 off, 0 follow the cartridge
  int32_t mouse_with_keyboard;
  float mouse_sensitivity;  // 0.01..0.5
  int32_t invert_x;
  int32_t invert_y;
  int32_t mouse_button_action[3];  // -1 none
  int32_t integer_scaling;
  int32_t hd_textures;
  char hd_texture_dir[512];
  int32_t console_count_setting;  // 1..16, 0 means 8
  int32_t aspect_lock;
  char player_name[64];
  MatchSession match_session;  // cleared by the launcher on quit
  char pad_guid[8][40];
  float gyro_sensitivity;  // 0.25..4.0
  int32_t sharp_fractional;
  int32_t affine_smoothing;
  char solar_postal_code[16];
  char solar_country[8];
  int32_t solar_fixed;
  int32_t solar_level;     // 0..8
  int32_t solar_full_sun;  // 300..1200 W/m2
  int32_t screen_layout;
  int32_t multitap;
  int32_t multitap_analog;
  int32_t assist_enabled;
  int32_t key_bindings[8][24];  // key code per player and action (SDL scancode, 0 unbound)
  int32_t pad_bindings[8][24];  // pad code per player and action
  int32_t fast_forward;         // in units of the config's ff_speed_scale
  int32_t shortcut_keys[8];
  int32_t shortcut_pads[8];
  int32_t rewind_depth;     // 50, 100, 150 or 200
  int32_t rewind_interval;  // 1, 4, 8, 12 or 15
  char online_name[64];
  char shader_path[512];
  int32_t fmv_filter;  // 1..4
  int32_t vsync_mode;  // 1 on, 2 off, 3 adaptive
  int32_t rom_patch_enabled;
  char rom_patch_path[512];
  char patched_source_path[512];
  char patched_rom_sha1[41];
  char patched_rom_crc32[9];  // "%08x"
  int32_t rewind_enabled;
  int32_t disc_number;     // one-based
  int32_t virtual_stylus;  // -1 off, else on
  int32_t frame_blend;
  int32_t run_ahead;  // 0..4
  char renderer_name[64];
  int32_t seat_gamepad[8];  // instance id + 1 of a gamepad seat's pad, 0 none
  int32_t scanlines;
  int32_t scanline_strength;  // 1..100, 0 unset
  int32_t netplay_list_index;
  int32_t internal_resolution;
  int32_t zapper_pending;     // 0, 1 or -1 (none)
  int32_t crosshair_pending;  // 0, 1 or -1 (none)
  int32_t render_thread;
  int32_t present_thread;
  int32_t frame_generation;  // "Smooth motion"
  int32_t ff_toggle_mode;    // fast-forward shortcut: 0 hold, 1 toggle
};
// The match record follows the player's name directly: other programs of the
// family find it there.
static_assert(offsetof(LauncherSettings, match_session) == offsetof(LauncherSettings, player_name) + 64);
