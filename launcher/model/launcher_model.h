// The launcher's whole state for one launcher run: built by `hux_model_init`
// from the host's `LauncherConfig` (what the game and the host offer) and
// `LauncherSettings` (the player's settings), drawn by every page and changed
// only through the model operations of the launcher core.
//
// A plain record of fixed-size fields that lives on the stack of
// `run_window` and owns no heap memory: every pointer in it is borrowed from
// the config, the profile table or static text. Char arrays are filled by
// truncating copies that always terminate. UI thread only; the setup-job
// worker reaches it solely through its job record.
//
// Invariants after `hux_model_init`, kept by every setter: `max_players` is
// 1..8 and not above the profile's player count; every index into a choice
// list is within the list; every setting with a fixed set of values holds one
// of them; `job_progress` is -1 or 0..1; `content_verdict` is 0..6.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/app/launcher_records.h"
#include "host/app/netplay_service.h"
#include "launcher/model/platform_profile.h"

// The page the main window shows; the words are the automation script's.
enum LauncherPage : int32_t {
  kPageDashboard = 0,
  kPageSettings = 1,
  kPageController = 2,
  kPageNetplay = 3,  // lobby browser
  kPageMods = 4,
  kPageAssistTools = 5,
  kPageCredits = 6,
  kPageLobby = 7,  // room
  kPageNetplayMode = 8,
  kPageSignIn = 9,
  kPageLast = kPageSignIn,  // nothing above is ever stored
};

// Written by the pages, read by the frame loop and `run_window`.
enum LaunchResult : int32_t {
  kLaunchRunning = 0,
  kLaunchPlay = 1,
  kLaunchQuit = 2,
  kLaunchRebuild = 3,  // the launcher closes so the host can start the deferred rebuild
};

// Verdicts of content identification.
enum ContentVerdict : int32_t {
  kContentNone = 0,
  kContentVerified = 1,
  kContentNotVerified = 2,
  kContentWrongDump = 3,
  kContentUnknown = 4,
  kContentArchive = 5,
  kContentUnreadable = 6,
};

constexpr int kModelSeats = 8;
constexpr int kModelActions = 24;
constexpr int kModelLabelSize = 32;
constexpr int kModelHotkeys = 18;
constexpr int kModelCameraKeys = 12;
constexpr int kModelMaxDiscs = 8;
constexpr int kModelPathSize = 512;
constexpr int kModelStatusSize = 256;
// A failed job's error: its sentence, the failing program's last lines and the
// log's path.
constexpr int kModelErrorSize = 1024;
constexpr int kModelVersionSize = 64;

// Sentence shown while the toolchain update check still runs in the
// background (`hux_model_poll_toolchain_check`).
constexpr const char kToolchainCheckingText[] = "Checking for toolchain updates...";

struct LauncherModel {
  // ---- Game and console identity
  const char* title;         // "Unknown Game" when the config has none
  const char* region_label;  // "" when none
  const char* console_name;
  const char* media_noun;  // "ROM" when none; "Disc" for disc consoles
  const char* msu1_note;   // the host's MSU-1 patch prompt and audio tooltip
  const char* rom_cfg_name;
  int32_t max_players;             // 1..8
  const PlatformProfile* profile;  // never null after init
  uint8_t is_snes_profile;         // set by run_window: the profile's display name is "SUPER NINTENDO"
  const char* credits_text;
  const char* boxart_path;
  const char* identity_note;

  // ---- Content expectations
  uint32_t expected_crc32;
  int32_t has_expected_crc32;
  const uint8_t* expected_sha256;  // 32-byte digests
  uint64_t expected_sha256_count;
  const char* const* expected_sha1_hex;
  uint64_t expected_sha1_count;
  const LauncherCatalogRow* catalog;
  int32_t catalog_count;
  const char* identify_hint;
  HuxIdentifyUnknownFn identify_unknown_fn;
  void* identify_unknown_ctx;
  // The game's own check of the chosen ROM (null: none). With it the battery
  // save row follows the ROM (`content_save_path`) and the Region row reads
  // the ROM's header (`content_region`).
  HuxRomCheckFn rom_check_fn;
  void* rom_check_ctx;

  // ---- Content state
  uint8_t content_selected;
  char content_path[kModelPathSize];
  char content_file_name[128];
  char content_size_text[48];  // "--" while the file is not readable
  char content_sha1_hex[41];
  char content_sha256_hex[65];
  char content_crc32_hex[9];
  uint8_t crc_match;
  uint8_t sha256_match;
  uint8_t sha1_match;
  int32_t content_verdict;  // ContentVerdict
  char matched_dump_name[128];
  char content_message[1024];
  uint8_t content_refused;               // the game's check refused the file: PLAY stays off
  char content_save_path[kModelPathSize];  // the battery save the game keeps for it, "" none
  char content_region[kModelLabelSize + 8];  // "(Europe)" from the ROM's header, "" none
  char paused_rom_path[kModelPathSize];      // over a paused game: the ROM it plays
  uint8_t content_copy_of_paused;  // over a paused game: the chosen file is another path to the same bytes
  uint8_t content_fixed;  // the host fixed the content; the ROM selection file is not read
  const char* cover_source;
  uint8_t save_card_flag;  // the save card adds a Quick Mods tile

  // ---- Feature gates ("offered": the page shows the option)
  uint8_t msu1_offered;
  uint8_t has_battery_save;
  uint8_t solar_sensor_offered;
  uint8_t over_paused_game;
  uint8_t ingame_launcher;
  uint8_t integer_scaling_offered;
  uint8_t hd_textures_offered;
  uint8_t zapper_offered;
  uint8_t per_seat_controller_types;
  uint8_t controller_types_from_profile;
  uint8_t tpak_offered;
  uint8_t window_size_offered;
  uint8_t renderer_offered;
  uint8_t resolution_offered;
  uint8_t antialiasing_offered;
  uint8_t texture_filtering_offered;
  uint8_t screen_model_offered;
  uint8_t present_target_offered;
  uint8_t audio_option_offered;
  uint8_t skip_fmv_offered;
  uint8_t display_option_f;
  uint8_t rewind_offered;
  uint8_t vsync_offered;
  uint8_t bios_used;
  uint8_t deadzone_offered;
  uint8_t present_thread_offered;
  uint8_t linear_filter_hidden;
  uint8_t controller_page_flag;
  uint8_t mouse_offered;
  uint8_t gyro_offered;
  uint8_t scaling_filter_offered;
  uint8_t affine_smoothing_offered;
  uint8_t frame_blend_offered;
  uint8_t run_ahead_offered;
  uint8_t shader_offered;
  uint8_t fmv_filter_offered;
  uint8_t scanlines_offered;
  uint8_t rom_patch_offered;
  uint8_t virtual_stylus_offered;
  uint8_t bindings_in_settings;  // binding changes go to the settings instead of the binding files
  uint8_t aspect_locked;
  uint8_t aspect_experimental;
  uint8_t identity_card_offered;
  uint8_t content_flag_a;
  uint8_t netplay_available;          // the config enables netplay and gives a service table
  uint8_t setup_jobs_available;       // the config's codegen_present
  uint8_t setup_job_from_setup_page;  // the running setup job came from the first-run setup page

  // ---- Numbers and choice lists (a list is kept only with its pointer and a count)
  int32_t default_controller_type;  // 0..2
  uint32_t aspect_mask;
  int32_t tpak_seats;      // 0..4
  int32_t shortcut_count;  // 0..8
  int32_t pad_code_index;  // shortcut whose pad binding is a chord, -1 none
  int32_t ff_speed_min;    // 2 when the config gives less than 1
  int32_t ff_speed_max;    // never below ff_speed_min
  int32_t ff_speed_scale;  // 1..1000
  const char* const* aspect_choices;
  int32_t aspect_choice_count;
  const char* aspect_label;
  const char* aspect_description;
  const char* const* renderer_labels;
  const char* const* renderer_ids;
  int32_t renderer_count;
  const char* renderer_hint;
  const char* const* resolution_labels;
  const int32_t* resolution_values;
  int32_t resolution_count;
  const char* resolution_hint;
  const char* const* texture_filter_labels;
  const int32_t* texture_filter_values;
  int32_t texture_filter_count;
  const char* const* screen_layout_labels;
  int32_t screen_layout_count;
  const char* const* language_labels;
  int32_t language_count;
  const char* const* audio_choices;
  int32_t audio_choice_count;
  const char* const* shortcut_names;
  int32_t default_shortcut_keys[8];
  int32_t default_shortcut_pads[8];
  uint8_t assist_mode;  // the shortcuts act only while assist tools are on
  const char* assist_description;
  const LauncherDiscRow* disc_rows;
  int32_t disc_count;  // rows with a path, at most 8
  int32_t disc_index;  // current disc, -1 without a set
  const char* bios_name;
  const char* const* bios_patterns;
  int32_t bios_pattern_count;
  const char* bios_filter_label;
  const char* const* content_patterns;  // take the place of the profile's
  int32_t content_pattern_count;
  const char* content_filter_label;
  const char* const* netplay_view_labels;
  int32_t netplay_view_count;  // 0..16, only with netplay

  // ---- Host hooks and their texts
  const char* password_text_path;
  HuxOpaqueHook controller_hook;
  const char* password_save_path;
  HuxOpaqueHook device_hook_d;
  int32_t password_min_save_size;
  int32_t password_offset;
  const char* battery_save_path;
  // The size of the cartridge's battery RAM behind it, from the game's ROM
  // check (0: not known), and the last refused import's reason ("" none).
  uint32_t battery_save_bytes;
  char battery_save_message[kModelStatusSize];
  HuxDiscIdentityFn disc_identity_hook;
  HuxSbiFn sbi_hook;
  HuxMemcardReaderFn memcard_reader_hook;
  HuxBiosVerifyFn bios_verify_hook;
  HuxBiosVerify2Fn bios_verify2_hook;
  void* bios_hook_ctx;
  HuxTpakCartFn tpak_cart_hook;
  HuxPageHookFn page_hook;
  NetplayServiceTable* netplay;
  const ModLauncherProvider* mods;  // null: no mod system
  const char* extra_setting_label;
  const char* extra_setting_description;
  HuxFlagFn extra_setting_get_fn;
  HuxSetFlagFn extra_setting_set_fn;
  HuxSelectionSavedFn selection_saved_fn;
  HuxDiscSetSavedFn disc_set_saved_fn;
  void* selection_hook_ctx;
  uint8_t selection_files_by_host;
  HuxPrepareFn prepare_fn;
  HuxJobFn prepare_progress_fn;
  HuxBiosPrepareFn bios_prepare_fn;
  const char* bios_prepare_label;
  const char* bios_not_in_build_text;
  const char* bios_prepare_button_label;
  const char* bios_compile_text;
  const char* bios_ready_text;
  HuxJobFn rebuild_fn;
  void (*rebuild_abandoned_fn)(void);  // the config's
  HuxJobFn pgo_optimize_fn;
  HuxJobFn fmv_timing_fn;
  const char* fmv_optimize_status_text;
  const char* fmv_optimize_done_text;
  const char* fmv_timing_status_text;
  const char* fmv_timing_done_text;

  // ---- First-run setup
  uint8_t setup_generate_step;
  uint8_t rebuild_offered;
  uint8_t rebuild_exits;
  uint8_t setup_build;
  uint8_t toolchain_managed;
  const char* setup_action_label;
  const char* setup_action_description;
  const char* setup_step_label;
  const char* setup_generating_text;
  const char* setup_building_text;
  const char* rebuild_scheduling_text;
  const char* rebuild_exiting_text;
  HuxFlagFn toolchain_usable_fn;
  HuxToolchainInstallFn toolchain_install_fn;
  HuxToolchainCheckFn toolchain_check_update_fn;
  HuxTextFn toolchain_missing_text_fn;
  HuxTextFn toolchain_in_use_text_fn;
  const char* setup_project_text;    // the project folder line the setup shows, or null
  const char* setup_project_folder;  // the project folder's path, or null
  const char* setup_blocked_text;    // why nothing can be built in this project (its folder's name), or null
  const char* toolchain_source_url;  // the toolchain pack's page for people, or null
  uint8_t toolchain_nothing_to_download;  // no pack is pinned: only the system's tools or a zip
  uint8_t setup_active;  // the setup page is shown instead of the main window
  int32_t toolchain_step_done;
  uint8_t toolchain_ok;
  uint8_t toolchain_update_available;
  uint8_t toolchain_kept;  // the player chose to keep the current toolchain
  // The update check runs in the background; its answer arrives through
  // hux_model_poll_toolchain_check.
  uint8_t toolchain_check_pending;
  uint32_t toolchain_check_ticket;  // which background check answers this model
  char toolchain_installed_version[kModelVersionSize];
  char toolchain_latest_version[kModelVersionSize];
  int32_t toolchain_auto_download;          // 1 after init unless there is nothing to download: the toolchain step downloads by itself
  char toolchain_zip_path[kModelPathSize];  // a toolchain pack the player chose
  uint8_t rebuild_requested;
  char rebuild_script_path[kModelPathSize];  // kept by run_window at exit

  // ---- Background job display
  uint8_t job_running;
  float job_spinner;   // 0..1
  float job_progress;  // -1 unknown
  char job_title[128];
  char job_status[kModelStatusSize];
  char job_error[kModelErrorSize];
  // The launcher run this model is, as the setup-job worker tells runs apart
  // (0 until its first job): a job of an earlier run is never collected.
  uint32_t job_run;

  // ---- Settings
  LauncherSettings settings;          // the live copy every setter changes
  LauncherSettings default_settings;  // the host's defaults for "Restore Defaults"
  uint8_t has_default_settings;

  // ---- Navigation and status
  int32_t page;                        // LauncherPage
  int32_t launch_result;               // LaunchResult
  // PLAY goes back to the paused game as it stands (its window closed,
  // Escape, or RESUME while the chosen file is not one to restart on): its
  // ROM goes on and rom.cfg stays as it was.
  uint8_t resumes_paused_game;
  int32_t selected_seat;               // the player whose controller page is open
  char status_line[kModelStatusSize];  // the one-sentence status shown to the player
  uint8_t disc_check_close;            // a disc identity hook asked to close: run_window returns 4
  uint8_t netplay_page_hook_called;
  uint8_t skip_launcher_popup;
  uint8_t restore_defaults_popup;
  uint8_t fmv_optimize_popup;
  uint8_t fmv_timing_popup;

  // ---- ROM patches and the MSU-1 patch
  const char* rom_patch_note;
  const char* rom_patch_cache_dir;
  const char* rom_patch_expected_sha1;
  char rom_patch_status[kModelStatusSize];
  char patched_rom_path[kModelPathSize];
  char patched_rom_sha1[41];
  const char* msu1_patch_path;
  uint8_t msu1_patch_applicable;  // the patch applies to the selected ROM
  uint8_t msu1_patched;           // the selected ROM is the patched one

  // ---- Game password
  char password_text[128];

  // ---- BIOS
  uint8_t bios_ok;
  uint8_t bios_message_ok;
  uint8_t bios_needs_prepare;
  char bios_message[kModelStatusSize];
  uint8_t bios_not_required;
  uint8_t bios_message_is_error;
  uint8_t bios_switch_popup;
  char pending_bios_path[kModelPathSize];
  uint8_t bios_prepare_requested;
  uint8_t has_previous_bios;
  char previous_bios[kModelPathSize];
  uint8_t bios_popup_open;

  // ---- Disc set and disc identity
  char disc_paths[kModelMaxDiscs][kModelPathSize];  // empty: the row's default
  char disc_labels[kModelMaxDiscs][32];
  char disc_serial[16];
  char disc_region[8];
  uint8_t disc_iso_header_ok;
  int32_t disc_state;  // 0 not recognised, 1 verified, 2 with warnings, 3 failed
  int32_t disc_track_count;
  int32_t disc_netplay_ok;
  char disc_title[65];
  char disc_netplay_message[160];
  int32_t disc_sbi_state;

  // ---- Memory cards and Transfer Pak
  uint8_t memcard_created[2];
  uint8_t memcard_formatted[2];
  uint8_t memcard_read[2];
  uint16_t memcard_mask[2];  // bit i = block i+1 in use
  TpakCartInfo tpak_cart[4];
  uint8_t tpak_cart_identified[4];

  // ---- Seats, pads and binding capture
  int32_t seat_pad_id[kModelSeats];  // gamepad instance id, 0 none
  char seat_pad_name[kModelSeats][64];
  uint8_t capturing;
  int32_t capture_action;
  int32_t capture_slot;
  uint8_t capture_pad;
  uint8_t map_all_active;
  uint8_t map_all_pad;
  int32_t map_all_step;
  uint8_t capture_binding;
  uint8_t capture_camera;
  int32_t camera_index;
  uint8_t capture_shortcut;
  uint8_t capture_hotkey;
  int32_t hotkey_index;

  // ---- Binding labels
  char key_label[kModelSeats][kModelActions][kModelLabelSize];
  char key2_label[kModelSeats][kModelActions][kModelLabelSize];
  char pad_label[kModelSeats][kModelActions][kModelLabelSize];
  char camera_label[kModelCameraKeys][kModelLabelSize];
  char hotkey_label[kModelHotkeys][kModelLabelSize];
  uint8_t zapper_on;
  uint8_t crosshair_on;

  // ---- Mods page (the selected feature is view_state.h's mods_selected_feature)
  uint8_t mods_show_packages;     // 1: the installed-packages view, 0: the features view
  int32_t mods_selected_package;  // provider index of the package in the packages view's detail pane
  char mods_search[96];           // the search text both views share

  // ---- Netplay (the pages' own view state joins with the netplay pages)
  char player_name_edit[64];
  char lobby_url[256];
  char lobby_name[96];
  char host_port[16];
  char advertised_ip[64];
  char direct_host[64];
  char direct_port[16];
  int32_t selected_lobby;
  uint8_t rollback;
  int32_t input_delay;
  uint8_t manual_input_delay;
  int32_t input_prediction;
  uint8_t public_ip_queried;
  uint8_t lobby_settings_popup;
  int32_t net_players;  // 2..8
  uint8_t lobby_list_requested;
  uint8_t lan_room;
  char room_address[96];

  // ---- Netplay: mode, sign-in and lobby browser pages and their popups
  int32_t lobby_list_mode;  // 1 LAN/Direct IP, 2 the lobby server
  char lobby_status[160];   // the netplay pages' status sentence
  char lobby_name_error[128];
  char lobby_password[64];  // Host Lobby: handed to the service only, never stored
  char preferred_ip[64];    // the advertised address chosen last
  int32_t local_address_count;
  NetplayLocalAddress local_addresses[8];
  uint8_t host_lan_only;  // the room to create is a LAN/Direct IP room
  int32_t room_seats;
  char join_password[64];  // Join Direct and Join Lobby: handed to the service only
  uint8_t host_lobby_popup;
  uint8_t join_lobby_popup;
  uint8_t join_direct_popup;
  uint8_t automatch_chooser_popup;
  uint8_t network_settings_popup;
  uint8_t player_name_popup;
  uint8_t moderation_popup;
  uint8_t report_popup;
  uint8_t match_found_open;      // "Match found" was opened for the current offer
  uint8_t player_name_prompted;  // the Player Name popup opened itself once
  char name_error[128];
  char server_chat_input[256];
  int32_t server_chat_seen;
  uint8_t server_chat_refocus;
  char report_message_id[40];
  char report_sender[64];
  int32_t report_reason;  // 0..6
  char report_note[512];
  char report_error[160];

  // ---- Netplay room (page 7): seats, chat, match settings, lobby mods
  uint8_t lobby_mods_popup;
  char lobby_chat_input[256];
  int32_t lobby_chat_seen;  // serial of the last chat row scrolled to
  uint8_t lobby_chat_refocus;
  uint8_t manual_input_prediction;
  char public_ip[64];
  char match_relay_text[200];
};

// Builds the model. Settings and config may each be null; `current_rom_path`
// is the ROM the host has (null or empty: none). Cannot fail: missing fields
// fall back to defaults and out-of-range settings are repaired.
void hux_model_init(LauncherModel* model, const LauncherSettings* settings, const LauncherConfig* config,
                    const char* current_rom_path);

// Once per frame: takes the answer of a toolchain update check that was still
// running when the model was built. Nothing while none is pending.
void hux_model_poll_toolchain_check(LauncherModel* model);
// How long hux_model_init waits for the toolchain update check before it
// leaves the answer to the polls (250 ms; 0 sets that again); returns the
// wait before. A seam for tests, whose check thread a loaded machine may
// start later than that.
int hux_model_set_toolchain_check_wait_ms(int ms);

// The label of a keyboard key before the binding files are read: the SNES
// defaults for the first twelve actions, "(unbound)" after them.
const char* hux_model_default_key_label(int action);
