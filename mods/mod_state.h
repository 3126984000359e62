// The player's mod selection, kept between runs in "state.toml" directly in
// the mods folder: the chosen version of each package, which features are
// on, the option values that were set and the files or folders picked for
// resources, plus paths that several packages share.
//
// The reader is tolerant: it never refuses a file's content, it only skips
// what it cannot use (among it option values under keys that are no valid
// option id, which could not be written back as they were read). The writer publishes the file whole through
// "state.toml.tmp", so a crash leaves either the old or the new selection.
#pragma once
#include <cstdint>
#include <istream>
#include <map>
#include <string>

struct ModRuntime;

struct ModFeatureState {
  uint8_t enabled = 0;
  // 1 once `enabled` came from the file or the player; while 0 the feature's
  // default decides each time the runtime asks.
  uint8_t enabled_set = 0;
  std::map<std::string, std::string> values;          // option id -> value text
  std::map<std::string, std::string> resource_paths;  // resource id -> path (UTF-8); "" = not chosen
};

struct ModPackageState {
  std::string version;  // chosen version; empty when none was chosen
  std::map<std::string, ModFeatureState> features;
};

// The file's text for the runtime's selection.
std::string mod_state_text(const ModRuntime* rt);

// Writes the selection to "state.toml" in the mods folder: the text goes to
// "state.toml.tmp", is flushed to disk and renamed over the file, and the
// folder is flushed. False with "cannot write mod state", "cannot finish
// writing mod state" or "cannot publish mod state: <system text>" in `err`
// (optional); the old file is then as it was. The selection is not changed.
bool mod_state_write(const ModRuntime* rt, std::string* err);

// Replaces the selection with the one in "state.toml". An absent file is an
// empty selection. False with "cannot read mod state" when the file exists
// but cannot be opened (the selection is then empty). A file-system error
// while checking for the file throws std::filesystem::filesystem_error
// ("exists").
bool mod_state_read(ModRuntime* rt, std::string* err);
// The same over an open stream (the file reader and the fuzzer use it).
void mod_state_read_stream(ModRuntime* rt, std::istream& in);
