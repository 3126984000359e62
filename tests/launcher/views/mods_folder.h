// A packages folder for the Mods page's tests over the real mod provider:
// a HUD package with a boolean, a choice and an integer option, a music
// package whose feature needs a folder, a package whose manifest does not
// read, and the process's mod runtime started on the folder.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "host/app/launcher_records.h"
#include "mods/mod_runtime_c.h"
#include "tests/mods/mod_fixtures.h"

namespace mods_folder {

inline const std::string kHudOptions =
    "[[option]]\nfeature = \"hud\"\nid = \"shadow\"\nlabel = \"Drop shadow\"\ntype = \"boolean\"\ndefault = false\n"
    "description = \"A shadow under the status bar.\"\n"
    "[[option]]\nfeature = \"hud\"\nid = \"layout\"\nlabel = \"Layout\"\ntype = \"choice\"\ndefault = \"left\"\n"
    "[[option.choice]]\nvalue = \"left\"\nlabel = \"Left side\"\n"
    "[[option.choice]]\nvalue = \"right\"\nlabel = \"Right side\"\n"
    "[[option]]\nfeature = \"hud\"\nid = \"scale\"\nlabel = \"Scale\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
    "step = 3\ndefault = 3\n";

inline std::string hud(const std::string& version) {
  return mod_fixtures::manifest("hud.pack", version,
                  mod_fixtures::feature("hud", "group = \"Interface\"\ndescription = \"Moves the status bar to the side.\"\n",
                          "Widescreen HUD") +
                      kHudOptions,
                  "HUD Pack");
}

inline std::string music() {
  return mod_fixtures::manifest("music.pack", "1.0.0",
                  mod_fixtures::feature("msu", "group = \"Audio\"\n", "MSU-1 Music") +
                      "[[resource]]\nfeature = \"msu\"\nid = \"tracks\"\nlabel = \"Music tracks\"\n"
                      "format = \"directory\"\n",
                  "Music Pack");
}

inline void install(const std::string& mods, const std::string& id, const std::string& version,
                    const std::string& text) {
  mod_fixtures::write_bytes(std::filesystem::path(mods) / "packages" / id / version / "manifest.toml", text);
}

// The three packages and the broken one.
inline void install_all(const std::string& mods) {
  install(mods, "hud.pack", "1.0.0", hud("1.0.0"));
  install(mods, "hud.pack", "1.1.0", hud("1.1.0"));
  install(mods, "music.pack", "1.0.0", music());
  install(mods, "broken.pack", "0.1.0", "format_version = 1\nid = \"broken.pack\"\nversion = \n");
}

// Starts the mod runtime on the folder for the fixture ROM and hands its
// provider to the launcher's config.
inline void start(const std::string& mods, LauncherConfig* config) {
  ASSERT_EQ(snes_mod_runtime_initialize_c(mods.c_str(), mod_fixtures::kGame, mod_fixtures::target_sha().c_str()), 1)
      << snes_mod_runtime_last_error_c();
  config->mods = snes_mod_runtime_launcher_provider_c();
}

}  // namespace mods_folder
