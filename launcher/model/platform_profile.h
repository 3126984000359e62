// The console kinds the launcher serves. What differs between consoles lives
// in one read-only `PlatformProfile` per kind (bindable actions, players,
// controller pictures, dashboard cards, file patterns, hotkeys shown) and in
// `hux_config_apply_platform`, which fills the console part of a host's
// `LauncherConfig`. This program passes "snes"; the other rows serve the
// other runtimes of the launcher family.
#pragma once
#include <cstdint>

#include "host/app/launcher_records.h"

constexpr int kProfileMaxActions = 24;
constexpr int kProfileCount = 11;
constexpr int kProfileOptionFlags = 16;

struct ProfileAction {
  const char* name;
  int32_t index;
};

struct ProfileControllerType {
  int32_t id;
  const char* label;
  int32_t action_count;
};

// Fills the used-block map of a memory card (none of the profiles has one).
using ProfileMemcardMaskFn = int (*)(const char* card_path, uint16_t* mask);
// Identifies a disc image (none of the profiles has one).
using ProfileDiscIdentityFn = int (*)(const char* content_path, DiscIdentityResult* out);

struct PlatformProfile {
  const char* id;                // console id ("snes", "psx", ...)
  const char* display_name;      // console name as a config gives it ("SUPER NINTENDO")
  const char* console_code;      // null for "snes", "vb" and "smsgg"
  const char* media_noun;        // "ROM" or "Disc"
  const ProfileAction* actions;  // bindable actions in display order
  int32_t action_count;          // at most 24
  const char* pad_image;         // controller pictures in the assets folder
  const char* pad_image_analog;
  const char* pad_image_digital;
  int32_t max_players;                            // caps the model's player count
  int32_t aux_flag_a;                             // 1 for "psx" and "genesis"; read by those consoles' pages
  int32_t key_slots;                              // keyboard keys per action: 0, 1 or 2
  const ProfileControllerType* controller_types;  // null: one kind of pad
  int32_t controller_type_count;
  int32_t pad_bindings_offered;  // the controller page shows a gamepad seat's pad bindings
  const int32_t* binding_grid;   // action indexes, column by column; null: free layout
  int32_t binding_grid_columns;
  int32_t binding_grid_rows;  // used only when columns x rows equals the action count
  int32_t all_seats_local;    // every seat up to 4 is local (else the host's Transfer Pak seats limit them)
  int32_t aux_flag_b;         // 0 in every row
  int32_t save_card_kind;     // 0 none, 1 battery save, 2 memory cards
  int32_t memcard_slots;      // 1..2
  ProfileMemcardMaskFn memcard_mask_fn;
  int32_t option_flags[kProfileOptionFlags];  // switches read by other consoles' pages
  int32_t console_count_offered;              // the settings' console_count_setting is clamped
  int32_t aux_flag_c;                         // 0 in every row
  int32_t media_kind;                         // 0 cartridge, 1 disc
  ProfileDiscIdentityFn disc_identity_fn;
  uint32_t hotkey_mask;  // bit i: hotkey i of the 18 is offered
  // Null-terminated card id lists: home page, settings page, controller page.
  const char* const* dashboard_columns[3];
  const char* const* screen_models;
  int32_t screen_model_count;
  const char* const* file_patterns;  // patterns of the content file dialog
  int32_t file_pattern_count;
  const char* file_filter_label;
  const char* const* renderer_labels;  // null-terminated defaults when the host gives none
  int32_t fixed_sample_rate;           // the audio section hides the sample-rate row
  const char* brand_image;
  const char* wordmark_image;
};

// The eleven rows, SNES first.
const PlatformProfile* hux_profile_table(void);
const PlatformProfile* hux_profile_snes(void);
// The row of a console id ("snes", "psx", ..., "vb", "smsgg"; exact), or null.
const PlatformProfile* hux_profile_by_id(const char* id);

// 1 when the id is one of the console's aliases (ASCII case-insensitive,
// whole string), else 0; null gives 0.
int hux_platform_is_snes(const char* console_id);
int hux_platform_is_psx(const char* console_id);
int hux_platform_is_nes(const char* console_id);
int hux_platform_is_gb(const char* console_id);
int hux_platform_is_gbc(const char* console_id);
int hux_platform_is_genesis(const char* console_id);
int hux_platform_is_nds(const char* console_id);

// Fills the console part of a zero-filled config for a console id; fields it
// does not name stay as they are. 1 for a known id, 0 for null, an unknown
// id or a null config.
int hux_config_apply_platform(const char* console_id, LauncherConfig* config);

// The profile of a config's console name; never null.
const PlatformProfile* hux_profile_for_display_name(const LauncherConfig* config);
