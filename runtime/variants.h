// The variants registry: the forms a title can run in (differently
// configured or patched, each with its own save namespace). Up to 32 rows:
// built-in rows the title registers itself, and package rows the mod system
// registers from the installed mod packages. One row may be current.
//
// The record is shared with the mod system, which fills the registration
// part, and with the game side: its layout is pinned below.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kVariantMaxRows = 32;
constexpr uint32_t kVariantMaxBootPokes = 8;

// A byte written into the console's memory before the variant boots.
struct VariantBootPoke {
  uint32_t address;  // 24-bit bus address
  uint8_t value;
};

struct VariantRecord {
  // Registration part: what a package registration fills, from `id` up to and
  // including `boot_entry`. Every text is NUL-terminated.
  char id[64];              // unique, compared exactly
  char display_name[64];    // empty: the id
  char module[64];          // module of the title that serves the variant
  char save_namespace[64];  // folder of its saves; empty: the id
  char selector_group[64];  // variants among which one is selected; empty: "default"
  int32_t selector_order;
  uint8_t selector_wram_present;
  uint32_t selector_wram_offset;  // WRAM offset (below 0x20000) of the selector byte
  uint8_t selector_wram_value;
  char package_id[64];
  char feature_id[64];
  char source_rom_id[64];  // resource of the package holding the source ROM
  uint8_t source_rom_sha256[32];
  uint8_t source_rom_sha256_present;
  char patch_path[1024];  // UTF-8
  uint8_t patch_target_sha256[32];
  uint8_t patch_target_sha256_present;
  VariantBootPoke boot_pokes[kVariantMaxBootPokes];
  uint32_t poke_count;  // pokes in use, at most 8
  uint32_t boot_entry;  // 24-bit bus address; 0 when none
  // The registry's own fields.
  int32_t builtin;  // 1: registered by the title; 0: by a mod package
  char status[160];
};

static_assert(sizeof(VariantBootPoke) == 8);
static_assert(offsetof(VariantRecord, selector_order) == 320);
static_assert(offsetof(VariantRecord, selector_wram_present) == 324);
static_assert(offsetof(VariantRecord, selector_wram_offset) == 328);
static_assert(offsetof(VariantRecord, selector_wram_value) == 332);
static_assert(offsetof(VariantRecord, package_id) == 333);
static_assert(offsetof(VariantRecord, source_rom_sha256) == 525);
static_assert(offsetof(VariantRecord, source_rom_sha256_present) == 557);
static_assert(offsetof(VariantRecord, patch_path) == 558);
static_assert(offsetof(VariantRecord, patch_target_sha256) == 1582);
static_assert(offsetof(VariantRecord, patch_target_sha256_present) == 1614);
static_assert(offsetof(VariantRecord, boot_pokes) == 1616);
static_assert(offsetof(VariantRecord, poke_count) == 1680);
static_assert(offsetof(VariantRecord, boot_entry) == 1684);
static_assert(offsetof(VariantRecord, builtin) == 1688);
static_assert(offsetof(VariantRecord, status) == 1692);
static_assert(sizeof(VariantRecord) == 1852);

// The row with this id, else a new zeroed row (the title fills it and sets
// `builtin`). Null for a null id, or when all 32 rows are used:
// "[variant] registry full (32); '<id>' dropped".
VariantRecord* recomp_variant_add(const char* id);
// Removes every package row; built-in rows keep their order. When the current
// row was removed, the first remaining row becomes current (none when no row
// is left), and the removed row's id is remembered: registering a package
// variant of that id again makes it current again, so rebuilding the package
// rows keeps the player's choice.
void recomp_variant_drop_packages(void);
// Registers a package variant from the registration part of `description`.
// Null for a null description, an empty id, or the id of a built-in row
// ("[variant] package variant '<id>' collides with the title's builtin
// variant; ignored"). The row (an existing package row of that id is reused)
// gets the registration part with every text terminated, the id for an empty
// display name and save namespace, "default" for an empty selector group, at
// most 8 boot pokes, `builtin` 0 and the status "not yet checked".
VariantRecord* recomp_variant_register_package(const VariantRecord* description);

uint32_t recomp_variant_count(void);
VariantRecord* recomp_variant_at(uint32_t index);  // null past the count
VariantRecord* recomp_variant_current(void);       // null when none
// Makes the row with this id current; false (nothing changes) when no row has it.
bool recomp_variant_select(const char* id);
// Empties the registry (for a fresh title and for tests).
void recomp_variant_reset(void);
