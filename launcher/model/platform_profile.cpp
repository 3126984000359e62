/*
 * Builds a fixed table of per-console launcher profiles and maps console ids and names onto it.
 * build_table fills each row from base_row plus per-console overrides, and table() builds it once
 * on first use. The exported lookups all return pointers into that one static table. is_kind
 * matches an id against a per-console alias list. hux_config_apply_platform writes
 * console-specific fields into a LauncherConfig, and hux_profile_for_display_name finds the row
 * for a config by its console name, falling back on its flags.
 */
#include "launcher/model/platform_profile.h"

#include <cstddef>
#include <cstring>

#include "base/text_util.h"

namespace {

// ---- Actions ------------------------------------------------------------------------------

// clang-format off
constexpr ProfileAction kSnesActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"X", 6}, {"Y", 7}, {"L", 8}, {"R", 9},
    {"Start", 10}, {"Select", 11}};
// Actions are named buttons with numbers counting up from 0 in list order; action_count comes from
// the array length through set_actions.
constexpr ProfileAction kPsxActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Triangle", 4}, {"Circle", 5}, {"Cross", 6}, {"Square", 7},
    {"L1", 8}, {"L2", 9}, {"R1", 10}, {"R2", 11}, {"L3", 12}, {"R3", 13}, {"Start", 14}, {"Select", 15},
    {"L-Stick Up", 16}, {"L-Stick Down", 17}, {"L-Stick Left", 18}, {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21}, {"R-Stick Left", 22}, {"R-Stick Right", 23}};
constexpr ProfileAction kGbaActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8},
    {"Select", 9}};
constexpr ProfileAction kN64Actions[] = {
    {"A", 0}, {"B", 1}, {"Z", 2}, {"Start", 3}, {"D-Pad Up", 4}, {"D-Pad Down", 5}, {"D-Pad Left", 6},
    {"D-Pad Right", 7}, {"L", 8}, {"R", 9}, {"C-Up", 10}, {"C-Down", 11}, {"C-Left", 12}, {"C-Right", 13},
    {"Stick Up", 14}, {"Stick Down", 15}, {"Stick Left", 16}, {"Stick Right", 17}};
constexpr ProfileAction kNesActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7}};
constexpr ProfileAction kGenesisActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"C", 6}, {"Start", 7}, {"X", 8}, {"Y", 9},
    {"Z", 10}, {"Mode", 11}};
constexpr ProfileAction kGbActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7}};
constexpr ProfileAction kNdsActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"X", 6}, {"Y", 7}, {"L", 8}, {"R", 9},
    {"Start", 10}, {"Select", 11}};
constexpr ProfileAction kVbActions[] = {
    {"Left D-Pad Up", 0}, {"Left D-Pad Down", 1}, {"Left D-Pad Left", 2}, {"Left D-Pad Right", 3},
    {"Right D-Pad Up", 4}, {"Right D-Pad Down", 5}, {"Right D-Pad Left", 6}, {"Right D-Pad Right", 7},
    {"A", 8}, {"B", 9}, {"L", 10}, {"R", 11}, {"Start", 12}, {"Select", 13}};
constexpr ProfileAction kSmsActions[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"Button 1", 4}, {"Button 2", 5}, {"Start", 6}, {"Pause", 7},
    {"Reset", 8}, {"Button 3", 9}, {"Mode", 10}, {"Select", 11}};
// clang-format on

constexpr int32_t kSnesGrid[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// 18 entries fill the 3 columns by 6 rows set on the N64 row, and each value is an index into
// kN64Actions. kSnesGrid likewise has 12 entries for 3 by 4.
constexpr int32_t kN64Grid[] = {4, 5, 6, 7, 0, 1, 2, 3, 14, 15, 16, 17, 10, 11, 12, 13, 8, 9};

// Two entries, so the Genesis row's controller_type_count becomes 2 through count_of.
constexpr ProfileControllerType kGenesisTypes[] = {{0, "3-Button", 8}, {1, "6-Button", 12}};

// ---- Cards, lists, patterns ---------------------------------------------------------------

const char* const kHomeGameController[] = {"game", "controller", nullptr};
// Dashboard and settings lists end with nullptr rather than carrying a count.
const char* const kHomePsx[] = {"game", "controller", "save", nullptr};
const char* const kHomeN64[] = {"game", "controller", "tpak", nullptr};
const char* const kHomeNds[] = {"game", "controller", "identity", nullptr};
const char* const kSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
const char* const kSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
const char* const kSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
const char* const kSettingsVideoAudio[] = {"video", "audio", nullptr};
const char* const kSettingsSystem[] = {"video", "audio", "system", nullptr};
const char* const kSettingsNds[] = {"video", "audio", "input", nullptr};
const char* const kControllerPage[] = {"controller_config", nullptr};

// Screen model lists have no terminator; their length reaches the row through count_of as
// screen_model_count.
const char* const kGbaScreens[] = {"Raw", "Unlit", "Frontlit", "Backlit", "Classic"};
const char* const kGbScreens[] = {"DMG",
                                  "Game Boy Pocket",
                                  "Game Boy Light",
                                  "Black & White",
                                  "Amber (Phosphor)",
                                  "Super Game Boy",
                                  "Super Game Boy (No Border)"};
// Renderer labels end with nullptr, unlike the counted screen and file lists.
const char* const kNesRenderers[] = {"Accelerated", "Software", nullptr};

// File patterns are counted through set_files, so they need no terminator.
const char* const kSnesFiles[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
const char* const kPsxFiles[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
const char* const kGbaFiles[] = {"*.gba", "*.agb", "*.bin"};
const char* const kN64Files[] = {"*.z64", "*.n64", "*.v64"};
const char* const kNesFiles[] = {"*.nes"};
const char* const kGenesisFiles[] = {"*.bin", "*.md", "*.gen", "*.smd"};
const char* const kGbFiles[] = {"*.gb", "*.gbc", "*.sgb"};
const char* const kNdsFiles[] = {"*.nds", "*.srl"};
const char* const kVbFiles[] = {"*.vb", "*.vboy", "*.bin"};

template <typename T, size_t N>
constexpr int32_t count_of(const T (&)[N]) {
  return int32_t(N);
}

// Every row starts from this and names what differs.
PlatformProfile base_row(const char* id, const char* display_name, const char* console_code) {
  // Value-initialized, so every field that neither this function nor a later override sets stays
  // zero or null.
  PlatformProfile p{};
  p.id = id;
  p.display_name = display_name;
  p.console_code = console_code;
  p.media_noun = "ROM";
  p.save_card_kind = 1;
  p.memcard_slots = 1;
  p.dashboard_columns[0] = kHomeGameController;
  // Column 1 is left null here, and each row sets its own settings list there.
  p.dashboard_columns[2] = kControllerPage;
  return p;
}

template <size_t N>
void set_actions(PlatformProfile* p, const ProfileAction (&a)[N]) {
  // Stores a pointer to the static array, not a copy, so the arrays must outlive the table.
  p->actions = a;
  p->action_count = int32_t(N);
}

template <size_t N>
void set_files(PlatformProfile* p, const char* const (&f)[N], const char* label) {
  p->file_patterns = f;
  p->file_pattern_count = int32_t(N);
  // The label is set together with the patterns, but a row can override it later, as gbc does.
  p->file_filter_label = label;
}

struct ProfileTable {
  PlatformProfile rows[kProfileCount];
};

// Rows go in at indices 0 to 10 in the same order as the Kind enum. hux_profile_for_display_name
// indexes rows by Kind, so reordering here without reordering the enum returns the wrong console.
ProfileTable build_table(void) {
  ProfileTable t{};
  PlatformProfile* r = t.rows;

  PlatformProfile& snes = r[0] = base_row("snes", "SUPER NINTENDO", nullptr);
  set_actions(&snes, kSnesActions);
  snes.pad_image = "pad.tga";
  snes.max_players = 2;
  snes.key_slots = 1;
  snes.pad_bindings_offered = 1;
  snes.binding_grid = kSnesGrid;
  snes.binding_grid_columns = 3;
  snes.binding_grid_rows = 4;
  // Only the SNES row sets these four flags; every other row keeps zeros from base_row.
  for (int i = 0; i < 4; i++) snes.option_flags[i] = 1;
  snes.hotkey_mask = 0xC7FF;
  snes.dashboard_columns[1] = kSettingsSnes;
  set_files(&snes, kSnesFiles, "SNES ROM (.sfc .smc .fig .swc)");

  PlatformProfile& psx = r[1] = base_row("psx", "PLAYSTATION", "psx");
  psx.media_noun = "Disc";
  set_actions(&psx, kPsxActions);
  psx.pad_image = "pad.tga";
  psx.pad_image_analog = "pad_analog.tga";
  psx.pad_image_digital = "pad_digital.tga";
  psx.max_players = 8;
  psx.aux_flag_a = 1;
  psx.key_slots = 2;
  // PSX is the only row with two memory card slots and a save card kind of 2, overriding the
  // base_row defaults of 1.
  psx.save_card_kind = 2;
  psx.memcard_slots = 2;
  psx.media_kind = 1;
  psx.hotkey_mask = 0x2C391;
  psx.dashboard_columns[0] = kHomePsx;
  psx.dashboard_columns[1] = kSettingsPsx;
  set_files(&psx, kPsxFiles, "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)");
  psx.fixed_sample_rate = 1;
  psx.brand_image = "brand_psx.tga";

  PlatformProfile& gba = r[2] = base_row("gba", "GAME BOY ADVANCE", "gba");
  set_actions(&gba, kGbaActions);
  gba.pad_image = "pad_gba.tga";
  gba.max_players = 1;
  gba.hotkey_mask = 0x3F5;
  gba.dashboard_columns[1] = kSettingsGba;
  gba.screen_models = kGbaScreens;
  gba.screen_model_count = count_of(kGbaScreens);
  set_files(&gba, kGbaFiles, "Game Boy Advance ROM (.gba)");

  PlatformProfile& n64 = r[3] = base_row("n64", "NINTENDO 64", "n64");
  set_actions(&n64, kN64Actions);
  n64.pad_image = "pad_n64.tga";
  n64.max_players = 4;
  n64.key_slots = 1;
  n64.pad_bindings_offered = 1;
  n64.binding_grid = kN64Grid;
  n64.binding_grid_columns = 3;
  n64.binding_grid_rows = 6;
  n64.all_seats_local = 1;
  n64.dashboard_columns[0] = kHomeN64;
  n64.dashboard_columns[1] = kSettingsVideoAudio;
  set_files(&n64, kN64Files, "N64 ROM (.z64 .n64 .v64)");
  n64.wordmark_image = "wordmark_n64.tga";

  PlatformProfile& nes = r[4] = base_row("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes");
  set_actions(&nes, kNesActions);
  nes.pad_image = "pad_nes.tga";
  nes.max_players = 4;
  nes.dashboard_columns[1] = kSettingsSystem;
  set_files(&nes, kNesFiles, "NES ROM (.nes)");
  nes.renderer_labels = kNesRenderers;
  // The NES row also sets renderer_labels, the only row to do so.
  nes.fixed_sample_rate = 1;
  nes.brand_image = "brand_nes.tga";

  PlatformProfile& genesis = r[5] = base_row("genesis", "SEGA GENESIS", "genesis");
  set_actions(&genesis, kGenesisActions);
  genesis.pad_image = "pad_genesis.tga";
  genesis.max_players = 4;
  genesis.aux_flag_a = 1;
  genesis.key_slots = 1;
  genesis.controller_types = kGenesisTypes;
  genesis.controller_type_count = count_of(kGenesisTypes);
  genesis.pad_bindings_offered = 1;
  genesis.console_count_offered = 1;
  genesis.dashboard_columns[1] = kSettingsVideoAudio;
  set_files(&genesis, kGenesisFiles, "Sega Genesis ROM (.bin/.md/.gen/.smd)");
  genesis.brand_image = "brand_genesis.tga";

  PlatformProfile& gb = r[6] = base_row("gb", "GAME BOY", "gb");
  set_actions(&gb, kGbActions);
  gb.pad_image = "pad_gb.tga";
  gb.max_players = 1;
  gb.key_slots = 2;
  gb.dashboard_columns[1] = kSettingsSystem;
  gb.screen_models = kGbScreens;
  gb.screen_model_count = count_of(kGbScreens);
  set_files(&gb, kGbFiles, "Game Boy ROM (.gb/.gbc)");
  gb.brand_image = "brand_gb.tga";

  // Copies the whole finished gb row, so gbc inherits gb's actions, screen models, file patterns,
  // key slots and dashboard columns; only the fields below differ.
  PlatformProfile& gbc = r[7] = gb;
  gbc.id = "gbc";
  gbc.display_name = "GAME BOY COLOR";
  gbc.console_code = "gbc";
  gbc.pad_image = "pad_gbc.tga";
  // Only the label changes; the patterns stay kGbFiles, so both rows accept the same extensions.
  gbc.file_filter_label = "Game Boy Color ROM (.gbc/.gb)";
  gbc.brand_image = "brand_gbc.tga";

  PlatformProfile& nds = r[8] = base_row("nds", "NINTENDO DS", "nds");
  set_actions(&nds, kNdsActions);
  nds.pad_image = "pad_nds.tga";
  nds.max_players = 1;
  // NDS and SMS set save_card_kind to 0 instead of the base_row default of 1.
  nds.save_card_kind = 0;
  nds.dashboard_columns[0] = kHomeNds;
  nds.dashboard_columns[1] = kSettingsNds;
  set_files(&nds, kNdsFiles, "Nintendo DS ROM (.nds .srl)");
  nds.fixed_sample_rate = 1;
  nds.brand_image = "brand_nds.tga";

  PlatformProfile& vb = r[9] = base_row("vb", "VIRTUAL BOY", nullptr);
  set_actions(&vb, kVbActions);
  vb.pad_image = "pad.tga";
  vb.max_players = 4;
  vb.key_slots = 1;
  vb.pad_bindings_offered = 1;
  vb.hotkey_mask = 0x7FF;
  vb.dashboard_columns[1] = kSettingsSnes;
  set_files(&vb, kVbFiles, "Virtual Boy ROM (.vb .vboy .bin)");

  // The id "smsgg" is the first alias of kSms, so hux_profile_by_id needs this exact string.
  PlatformProfile& sms = r[10] = base_row("smsgg", "MASTER SYSTEM", nullptr);
  set_actions(&sms, kSmsActions);
  sms.pad_image = "pad.tga";
  sms.max_players = 2;
  sms.save_card_kind = 0;
  sms.hotkey_mask = 0x7FF;
  sms.dashboard_columns[1] = kSettingsSnes;
  return t;
}

const ProfileTable& table(void) {
  // A function-local static is initialized once, on the first call to any accessor, and C++11
  // makes that initialization thread-safe. Every later call returns the same object.
  static const ProfileTable t = build_table();
  return t;
}

// ---- Console ids --------------------------------------------------------------------------

enum Kind { kSnes, kPsx, kGba, kN64, kNes, kGenesis, kGb, kGbc, kNds, kVb, kSms, kKindCount };

const char* const* aliases(Kind k) {
  // Five slots fit at most four aliases plus the nullptr that stops is_kind's loop. Genesis uses
  // all five.
  static const char* const kAliases[kKindCount][5] = {
      {"snes", "sfc", "supernintendo", nullptr},
      {"psx", "ps1", "playstation", nullptr},
      {"gba", "gameboyadvance", nullptr},
      {"n64", "nintendo64", nullptr},
      {"nes", "famicom", "nintendoentertainmentsystem", nullptr},
      {"genesis", "megadrive", "md", "segagenesis", nullptr},
      {"gb", "gameboy", "dmg", nullptr},
      {"gbc", "gameboycolor", "cgb", nullptr},
      {"nds", "nintendods", "ds", nullptr},
      {"vb", "virtualboy", nullptr},
      {"smsgg", "sms", "gg", nullptr},
  };
  return kAliases[k];
}

int is_kind(const char* id, Kind k) {
  if (!id) return 0;
  // Walks the alias row until its nullptr and returns 1 on the first alias that str_ieq accepts,
  // so "megadrive" counts as kGenesis.
  for (const char* const* a = aliases(k); *a; a++)
    if (str_ieq(id, *a)) return 1;
  return 0;
}

// The two host shortcuts of the DS runtimes, unbound until the player binds them.
const char* const kNdsShortcutNames[] = {"Shortcut 1", "Shortcut 2"};
// Eight zero entries, more than the two shortcut names; only the first two line up with
// kNdsShortcutNames.
constexpr int32_t kNdsShortcutKeys[8] = {};
constexpr int32_t kNdsShortcutPads[8] = {};

// Zeroes the options that other platform branches turn on, such as resolution and antialiasing
// from the N64 branch. This keeps them from carrying over into a PSX config. None of these fields
// are among those the PSX branch sets, so calling this last does not undo anything.
void clear_psx_options(LauncherConfig* c) {
  c->content_flag_a = 0;
  c->aspect_mask = 0;
  c->resolution_offered = 0;
  c->antialiasing_offered = 0;
  c->texture_filtering_offered = 0;
  c->screen_model_offered = 0;
  c->present_target_offered = 0;
  c->audio_option_offered = 0;
  c->skip_fmv_offered = 0;
  c->fmv_filter_offered = 0;
  c->scanlines_offered = 0;
  c->rewind_offered = 0;
}

}  // namespace

// Returns a pointer to row 0 of the static table; it stays valid for the rest of the program.
const PlatformProfile* hux_profile_table(void) { return table().rows; }
const PlatformProfile* hux_profile_snes(void) { return &table().rows[0]; }

// Uses strcmp, so only a row's exact id matches. "ps1" finds nothing here, although
// hux_platform_is_psx accepts it.
const PlatformProfile* hux_profile_by_id(const char* id) {
  if (!id) return nullptr;
  for (const PlatformProfile& p : table().rows)
    if (std::strcmp(p.id, id) == 0) return &p;
  return nullptr;
}

int hux_platform_is_snes(const char* id) { return is_kind(id, kSnes); }
int hux_platform_is_psx(const char* id) { return is_kind(id, kPsx); }
int hux_platform_is_nes(const char* id) { return is_kind(id, kNes); }
int hux_platform_is_gb(const char* id) { return is_kind(id, kGb); }
int hux_platform_is_gbc(const char* id) { return is_kind(id, kGbc); }
int hux_platform_is_genesis(const char* id) { return is_kind(id, kGenesis); }
int hux_platform_is_nds(const char* id) { return is_kind(id, kNds); }

// Writes only the fields each branch names; all others keep whatever the caller left in c. Returns
// 1 for a recognized id and 0 otherwise. A null c returns 0 and writes nothing. A null or unknown
// id still resets console_id to null and media_noun to "ROM".
int hux_config_apply_platform(const char* id, LauncherConfig* c) {
  if (!c) return 0;
  if (is_kind(id, kPsx)) {
    c->console_id = "psx";
    c->console_name = "PLAYSTATION";
    c->media_noun = "Disc";
    c->per_seat_controller_types = 1;
    c->controller_types_from_profile = 1;
    c->window_size_offered = 1;
    c->renderer_offered = 1;
    c->display_option_f = 1;
    c->bios_used = 1;
    c->deadzone_offered = 1;
    c->linear_filter_hidden = 1;
    c->vsync_offered = 1;
    clear_psx_options(c);
    return 1;
  }
  if (is_kind(id, kSnes)) {
    // SNES leaves console_id null, like SMS and VB below, although its profile row has id "snes".
    c->console_id = nullptr;
    c->console_name = "SUPER NINTENDO";
    c->media_noun = "ROM";
    c->content_flag_a = 1;
    return 1;
  }
  if (is_kind(id, kGba)) {
    c->console_id = "gba";
    c->console_name = "GAME BOY ADVANCE";
    c->media_noun = "ROM";
    c->max_players = 1;
    c->screen_model_offered = 1;
    c->bios_used = 1;
    return 1;
  }
  if (is_kind(id, kN64)) {
    c->console_id = "n64";
    c->console_name = "NINTENDO 64";
    c->media_noun = "ROM";
    c->renderer_offered = 1;
    c->resolution_offered = 1;
    c->antialiasing_offered = 1;
    return 1;
  }
  if (is_kind(id, kNes)) {
    c->console_id = "nes";
    c->console_name = "NINTENDO ENTERTAINMENT SYSTEM";
    c->media_noun = "ROM";
    c->integer_scaling_offered = 1;
    c->hd_textures_offered = 1;
    c->renderer_offered = 1;
    return 1;
  }
  if (is_kind(id, kGenesis)) {
    c->console_id = "genesis";
    c->console_name = "SEGA GENESIS";
    c->media_noun = "ROM";
    c->per_seat_controller_types = 1;
    c->controller_types_from_profile = 1;
    c->content_flag_a = 1;
    return 1;
  }
  // The gb and gbc alias lists share no entry, so one branch can serve both. For example, "cgb"
  // makes color true and writes "gbc" and "GAME BOY COLOR".
  if (is_kind(id, kGbc) || is_kind(id, kGb)) {
    const bool color = is_kind(id, kGbc);
    c->console_id = color ? "gbc" : "gb";
    c->console_name = color ? "GAME BOY COLOR" : "GAME BOY";
    c->media_noun = "ROM";
    c->screen_model_offered = 1;
    c->max_players = 1;
    return 1;
  }
  if (is_kind(id, kNds)) {
    c->console_id = "nds";
    c->console_name = "NINTENDO DS";
    c->media_noun = "ROM";
    c->resolution_offered = 1;
    c->antialiasing_offered = 1;
    c->bios_used = 1;
    c->virtual_stylus_offered = 1;
    c->bindings_in_settings = 1;
    // The count of 2 matches the two names; the default key and pad arrays point at the
    // zero-filled tables above.
    c->shortcut_count = 2;
    c->shortcut_names = kNdsShortcutNames;
    c->default_shortcut_keys = kNdsShortcutKeys;
    c->default_shortcut_pads = kNdsShortcutPads;
    c->max_players = 1;
    return 1;
  }
  if (is_kind(id, kSms) || is_kind(id, kVb)) {
    // is_kind runs again to choose the name, since the combined test above does not record which
    // alias list matched.
    c->console_name = is_kind(id, kSms) ? "MASTER SYSTEM" : "VIRTUAL BOY";
    c->media_noun = "ROM";
    c->console_id = nullptr;
    return 1;
  }
  c->console_id = nullptr;
  c->media_noun = "ROM";
  return 0;
}

// A null config gets the SNES row, the same as a config that matches no name and has none of the
// fallback flags.
const PlatformProfile* hux_profile_for_display_name(const LauncherConfig* c) {
  const PlatformProfile* rows = table().rows;
  if (!c) return &rows[kSnes];
  static const struct {
    const char* name;
    Kind kind;
  } kNames[] = {
      {"PLAYSTATION", kPsx},
      {"SUPER NINTENDO", kSnes},
      {"NINTENDO 64", kN64},
      {"SEGA GENESIS", kGenesis},
      {"GENESIS", kGenesis},
      {"GAME BOY ADVANCE", kGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", kNes},
      {"NINTENDO", kNes},
      {"FAMICOM", kNes},
      {"FAMICOM DISK SYSTEM", kNes},
      {"GAME BOY COLOR", kGbc},
      {"GAME BOY", kGb},
      {"NINTENDO DS", kNds},
      {"MASTER SYSTEM", kSms},
      {"VIRTUAL BOY", kVb},
  };
  // The whole string must match, so "GAME BOY" never matches the "GAME BOY COLOR" entry, and the
  // list order does not matter. A null or empty name skips straight to the flag test.
  if (c->console_name && *c->console_name)
    for (const auto& n : kNames)
      if (str_ieq(c->console_name, n.name)) return &rows[n.kind];
  // Used only when the name finds nothing. For example, a config named "SATURN" with
  // renderer_offered set to 1 gets the PSX row, and the same config with all five flags at 0 gets
  // the SNES row.
  const bool disc_like = c->per_seat_controller_types || c->window_size_offered || c->renderer_offered ||
                         c->bios_used || c->resolution_offered;
  return disc_like ? &rows[kPsx] : &rows[kSnes];
}
