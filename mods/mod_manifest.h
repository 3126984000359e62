// Mod packages: the records of one package's manifest.toml, the reader that
// validates a manifest before the package exists for the rest of the mod
// system, and the identifier rules the whole mod system shares.
//
// A package is a folder with manifest.toml at its root. It targets ROMs by
// game id and SHA-256, and declares features (what a player turns on or off)
// with their options, resources (files or folders the player supplies, among
// them external ROMs), title variants, trusted plugins and, in old packages,
// ROM patches. Nothing reads a manifest but mod_parse_manifest.
//
// Records are plain values; text is UTF-8 in std::string.
#pragma once
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "mods/toml_subset.h"

struct ModTarget {
  std::string game_id;
  std::string rom_sha256;  // 64 lower-case hex digits
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string description;
  std::string group = "General";
  uint8_t default_enabled = 0;
  uint8_t experimental = 0;
  uint8_t presentation_only = 0;
  std::vector<std::string> plugins;   // trusted plugin ids, from [[plugin]] sections
  // The manifest's "requires" key (a C++ keyword): "package/feature"
  // references, only parsed here, resolved by the resolver.
  std::vector<std::string> requirements;
};

enum ModOptionType : int32_t {
  kModOptionBoolean = 0,
  kModOptionChoice = 1,
  kModOptionInteger = 2,
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group;  // no "General" default for options
  int32_t type = kModOptionBoolean;  // ModOptionType
  // The manifest's "default" key (a C++ keyword): always text, whatever the type.
  std::string default_value = "false";
  int64_t min = 0;
  int64_t max = 1;
  int64_t step = 1;
  std::vector<ModChoice> choices;
};

// One record for [[resource]] and [[external_rom]]; nothing keeps which
// header declared it. A folder resource has the format "directory" or
// "folder"; every other one is a file resource.
struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string format;
  std::string identity;
  std::string normalized_sha1;    // 40 lower-case hex digits, or empty
  std::string normalized_sha256;  // 64 lower-case hex digits, or empty: a ROM the player supplies
  std::string shared_key;         // resources of several packages with one key share a path
  std::string file_patterns;      // for the file dialog, e.g. "*.z64,*.v64,*.n64"
  std::string file_description;
  int64_t size = 0;  // bytes; 0 when not given
  uint8_t required = 1;
  std::string sha256;
};

struct ModVariant {
  std::string feature;
  std::string id;
  std::string display_name;
  std::string module;
  std::string save_namespace;
  std::string selector_group;
  int64_t selector_order = 0;
  uint8_t has_selector_wram = 0;
  uint32_t selector_wram_offset = 0;  // WRAM offset, below 0x20000
  uint8_t selector_wram_value = 0;
  std::string source_rom;  // id of a resource or external ROM of the same feature
  std::string patch;       // id of a [[patch]] of the same feature
  std::vector<ModBootPoke> boot_pokes;  // at most 8
  uint32_t boot_entry = 0;              // 24-bit bus address; 0 when not given
};

struct ModPatch {
  std::string feature;
  std::string id;
  std::string file;  // relative to the package folder
  std::string target_sha256;
};

struct ModPackage {
  int32_t engine_owned = 0;    // non-zero only for the built-in diagnostics package
  int32_t format_version = 0;  // 1 once a manifest was read
  std::string id;
  std::string version;  // one safe folder name (mod_valid_version)
  std::string name;
  std::string author;
  std::string description;
  std::string license;
  std::filesystem::path install_folder;  // empty after parsing; the catalog scan sets it
  std::vector<ModTarget> targets;
  std::vector<ModFeature> features;     // in manifest order
  std::vector<ModOption> options;       // of all features, in manifest order
  std::vector<ModResource> resources;   // of all features, in manifest order
  std::vector<ModVariant> variants;
  std::vector<ModPatch> patches;
};

// 1 to 96 of [a-z0-9._-], neither first nor last ".". Package, feature,
// option, resource, variant, patch and plugin ids and shared resource keys.
bool mod_valid_id(std::string_view text);
// Exactly 64 of [0-9a-f].
bool mod_valid_sha256_hex(std::string_view text);
// A package version names the version's folder under packages/<id>/, so it
// must be one harmless path component: 1 to 31 of [0-9A-Za-z._+-], not
// beginning with "." (which also rules out "." and ".."). 31 bytes fit the
// launcher's char[32] version fields.
bool mod_valid_version(std::string_view text);
// Version order: the numbers in the text (runs of digits) compared as
// numbers, one after another (1.10.0 after 1.9.0; a version whose numbers
// are a prefix of another's comes first); equal numbers fall back to the
// whole text byte by byte. The newest version is the greatest.
bool mod_version_less(std::string_view a, std::string_view b);
struct ModVersionLess {
  bool operator()(const std::string& a, const std::string& b) const { return mod_version_less(a, b); }
};

// The option value rule, for a manifest's default and for values a player
// sets: boolean "true"/"false"; choice one of the choices' values; integer a
// decimal number within [min, max] on the grid min + k * step (step > 0).
// On failure `err` gets the label followed by " must be true or false",
// " has an unknown choice" or " is outside its allowed range".
bool mod_check_option_value(const ModOption& option, std::string_view value, std::string* err);

// Reads and validates a manifest into a freshly constructed package. False
// with one sentence in `err` (optional) on the first problem; the package is
// then partly filled and must be discarded. A package declaring [[patch]]
// sections is accepted with one deprecation line on standard error.
bool mod_parse_manifest(const std::filesystem::path& path, ModPackage* package, std::string* err);
// The same over an open stream (the file reader and the fuzzer use it); a read
// error ends the lines as the end of the text does.
bool mod_parse_manifest_stream(std::istream& in, ModPackage* package, std::string* err);
