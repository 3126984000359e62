// Console kinds: the aliases of each console id, what a host's config gets
// for an id, which profile a console name finds, and the SNES row this
// program shows.
#include "launcher/model/platform_profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace platform_profile_test {

namespace {

// For every id, only the predicate of the named kind must answer 1. Case is ignored ("SFC",
// "snes"), but "super nintendo" with a space, "snes2", the empty string and null match no kind.
TEST(PlatformProfile, ConsoleIdAliases) {
  using IsFn = int (*)(const char*);
  const struct {
    const char* name;
    IsFn is;
  } kinds[] = {{"snes", hux_platform_is_snes}, {"psx", hux_platform_is_psx}, {"nes", hux_platform_is_nes},
               {"gb", hux_platform_is_gb},     {"gbc", hux_platform_is_gbc}, {"genesis", hux_platform_is_genesis},
               {"nds", hux_platform_is_nds}};
  struct Case {
    const char* id;
    const char* kind;  // the one kind that answers 1; null: none
  } cases[] = {
      {"snes", "snes"},
      {"SFC", "snes"},
      {"SuperNintendo", "snes"},
      {"super nintendo", nullptr},
      {"PS1", "psx"},
      {"PlayStation", "psx"},
      {"famicom", "nes"},
      {"NintendoEntertainmentSystem", "nes"},
      {"DMG", "gb"},
      {"gameboy", "gb"},
      {"GBC", "gbc"},
      {"cgb", "gbc"},
      {"MD", "genesis"},
      {"MegaDrive", "genesis"},
      {"segagenesis", "genesis"},
      {"ds", "nds"},
      {"NintendoDS", "nds"},
      {"gba", nullptr},
      {"snes2", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    // The expected value is 1 only when the case's kind equals this predicate's name, and 0
    // otherwise, including when the case's kind is null.
    for (const auto& k : kinds) EXPECT_EQ(k.is(c.id), c.kind && std::strcmp(c.kind, k.name) == 0 ? 1 : 0) << k.name;
  }
}

// Known ids return 1. The console id stays null for some known kinds, such as SNES, Master System
// and Virtual Boy. Handheld kinds set one player; the others keep the caller's 3. The media noun
// is expected to be "ROM" even when the id is unknown or null.
TEST(PlatformProfile, ApplyPlatformFillsTheConsolePart) {
  struct Case {
    const char* id;
    int result;
    const char* console_id;
    const char* console_name;
    const char* media_noun;
    int32_t max_players;  // the caller's 3 unless the console sets its own
  } cases[] = {
      {"snes", 1, nullptr, "SUPER NINTENDO", "ROM", 3},
      {"SFC", 1, nullptr, "SUPER NINTENDO", "ROM", 3},
      {"psx", 1, "psx", "PLAYSTATION", "Disc", 3},
      {"gameboyadvance", 1, "gba", "GAME BOY ADVANCE", "ROM", 1},
      {"nintendo64", 1, "n64", "NINTENDO 64", "ROM", 3},
      {"famicom", 1, "nes", "NINTENDO ENTERTAINMENT SYSTEM", "ROM", 3},
      {"megadrive", 1, "genesis", "SEGA GENESIS", "ROM", 3},
      {"GBC", 1, "gbc", "GAME BOY COLOR", "ROM", 1},  // "gb" is a prefix of it, yet it is its own kind
      {"gb", 1, "gb", "GAME BOY", "ROM", 1},
      {"ds", 1, "nds", "NINTENDO DS", "ROM", 1},
      {"gg", 1, nullptr, "MASTER SYSTEM", "ROM", 3},
      {"virtualboy", 1, nullptr, "VIRTUAL BOY", "ROM", 3},
      {"jaguar", 0, nullptr, nullptr, "ROM", 3},
      {nullptr, 0, nullptr, nullptr, "ROM", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id ? c.id : "(null)");
    LauncherConfig config{};
    // The caller's 3 players and the rewind switch are set beforehand, to see which fields the
    // console part overwrites.
    config.max_players = 3;
    config.rewind_offered = 1;
    EXPECT_EQ(hux_config_apply_platform(c.id, &config), c.result);
    EXPECT_STREQ(config.console_id, c.console_id);
    EXPECT_STREQ(config.console_name, c.console_name);
    EXPECT_STREQ(config.media_noun, c.media_noun);
    EXPECT_EQ(config.max_players, c.max_players);
  }
  // A null config is expected to be refused with 0.
  EXPECT_EQ(hux_config_apply_platform("snes", nullptr), 0);

  // SNES is expected to set `content_flag_a` and leave `rewind_offered` alone. PlayStation is
  // expected to clear three fields and turn on `bios_used`.
  LauncherConfig snes{};
  snes.rewind_offered = 1;
  hux_config_apply_platform("snes", &snes);
  EXPECT_EQ(snes.content_flag_a, 1);
  EXPECT_EQ(snes.rewind_offered, 1) << "fields the console part does not name stay";
  LauncherConfig psx{};
  psx.rewind_offered = psx.content_flag_a = psx.scanlines_offered = 1;
  hux_config_apply_platform("psx", &psx);
  EXPECT_EQ(psx.rewind_offered + psx.content_flag_a + psx.scanlines_offered, 0) << "the PlayStation part clears them";
  EXPECT_EQ(psx.bios_used, 1);
}

// The display name is matched without regard to case, and it takes precedence over the flag:
// "super nintendo" still finds SNES with `renderer_offered` 1. Broader names such as "NINTENDO" or
// "famicom disk system" are expected to find the NES row.
TEST(PlatformProfile, ProfileForDisplayName) {
  struct Case {
    const char* name;
    int32_t renderer_offered;
    const char* id;
  } cases[] = {
      {"SUPER NINTENDO", 0, "snes"},
      {"super nintendo", 1, "snes"},
      {"PlayStation", 0, "psx"},
      {"Famicom", 0, "nes"},
      {"NINTENDO", 0, "nes"},
      {"famicom disk system", 0, "nes"},
      {"GENESIS", 0, "genesis"},
      {"GAME BOY", 0, "gb"},
      {"game boy color", 0, "gbc"},
      {"Game Boy Advance", 0, "gba"},
      {"NINTENDO 64", 0, "n64"},
      {"NINTENDO DS", 0, "nds"},
      {"MASTER SYSTEM", 0, "smsgg"},
      {"VIRTUAL BOY", 0, "vb"},
      // Not a display name: the flags decide.
      {"SNES", 0, "snes"},
      {"SNES", 1, "psx"},
      {"", 0, "snes"},
      {nullptr, 1, "psx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    LauncherConfig config{};
    config.console_name = c.name;
    config.renderer_offered = c.renderer_offered;
    EXPECT_STREQ(hux_profile_for_display_name(&config)->id, c.id);
  }
  // A null config is expected to give the SNES profile.
  EXPECT_STREQ(hux_profile_for_display_name(nullptr)->id, "snes");
}

// `hux_profile_snes` and the lookup by id must return the same row. The row must have twelve
// actions whose indexes equal their positions, an identity binding grid, and four file patterns.
TEST(PlatformProfile, TheSnesRow) {
  const PlatformProfile* p = hux_profile_snes();
  EXPECT_EQ(p, hux_profile_by_id("snes"));
  ASSERT_EQ(p->action_count, 12);
  std::string names;
  for (int i = 0; i < p->action_count; i++) {
    EXPECT_EQ(p->actions[i].index, i);
    names += std::string(p->actions[i].name) + " ";
  }
  EXPECT_EQ(names, "Up Down Left Right A B X Y L R Start Select ");
  EXPECT_EQ(p->max_players, 2);
  EXPECT_EQ(p->key_slots, 1);
  EXPECT_EQ(p->hotkey_mask, 0xC7FFu);
  ASSERT_EQ(p->binding_grid_columns * p->binding_grid_rows, p->action_count);
  for (int i = 0; i < 12; i++) EXPECT_EQ(p->binding_grid[i], i);
  EXPECT_EQ(p->save_card_kind, 1);
  EXPECT_EQ(p->media_kind, 0);
  EXPECT_STREQ(p->console_code, nullptr);
  EXPECT_STREQ(p->dashboard_columns[0][1], "controller");
  EXPECT_STREQ(p->dashboard_columns[1][2], "hotkeys");
  EXPECT_STREQ(p->dashboard_columns[1][3], nullptr);
  ASSERT_EQ(p->file_pattern_count, 4);
  EXPECT_STREQ(p->file_patterns[3], "*.swc");
  EXPECT_STREQ(p->file_filter_label, "SNES ROM (.sfc .smc .fig .swc)");
  // The two option flags are expected to sum to 1.
  EXPECT_EQ(p->option_flags[3] + p->option_flags[4], 1);
}

// Checks every table row. Looking up a row's id must return that very row. Action indexes must run
// from 0 in order. Controller types must use no more actions than the profile has. The hotkey mask
// must stay below bit 18.
TEST(PlatformProfile, EveryRowIsConsistent) {
  const PlatformProfile* rows = hux_profile_table();
  for (int r = 0; r < kProfileCount; r++) {
    const PlatformProfile& p = rows[r];
    SCOPED_TRACE(p.id);
    EXPECT_EQ(hux_profile_by_id(p.id), &p);
    ASSERT_GT(p.action_count, 0);
    ASSERT_LE(p.action_count, kProfileMaxActions);
    for (int i = 0; i < p.action_count; i++) EXPECT_EQ(p.actions[i].index, i);
    if (p.binding_grid) {
      ASSERT_EQ(p.binding_grid_columns * p.binding_grid_rows, p.action_count);
      uint32_t seen = 0;
      // Each grid entry sets its action's bit. With 12 actions the result must be (1 << 12) - 1 =
      // 0xFFF. Since the grid has exactly as many entries as actions, covering every bit means no
      // action repeats.
      for (int i = 0; i < p.action_count; i++) seen |= 1u << p.binding_grid[i];
      EXPECT_EQ(seen, (1u << p.action_count) - 1) << "every action once in the grid";
    }
    for (int i = 0; i < p.controller_type_count; i++) EXPECT_LE(p.controller_types[i].action_count, p.action_count);
    EXPECT_GE(p.max_players, 1);
    EXPECT_LT(p.hotkey_mask, 1u << 18);
    // Every dashboard column list in the row must be non-null.
    for (const char* const* list : p.dashboard_columns) ASSERT_NE(list, nullptr);
  }
  // Spot checks on three other rows: the N64 grid, the Genesis controller type 1, and the
  // PlayStation memory-card slots.
  EXPECT_EQ(hux_profile_by_id("n64")->binding_grid[4], 0);
  EXPECT_EQ(hux_profile_by_id("genesis")->controller_types[1].action_count, 12);
  EXPECT_EQ(hux_profile_by_id("psx")->memcard_slots, 2);
}

}  // namespace

}  // namespace platform_profile_test
