// The commit between PLAY and the game: the ROM checked against the catalog
// target, the selection resolved and saved, and what the plan needs applied
// before the console is built (the MSU-1 folder and the title variants of
// the installed packages). Repeatable: the launcher commits at PLAY and the
// desktop host commits again before the game starts.
#pragma once
#include <string>

#include "mods/mod_runtime.h"

// Nothing happens (success) while the runtime is not initialised. An empty
// `rom_path` skips the ROM check. A ROM other than the catalog target is
// refused while a feature of an installed package is on; with none on it only
// costs the mods nothing, and the game starts with the selection committed.
// False with the reason in `err` (optional) and `last_error`.
bool mod_runtime_commit(ModRuntime* rt, const std::string& rom_path, std::string* err);

// Hands MSU-1 the folder of the first MSU-1 pack of an enabled feature, or
// turns MSU-1 off when there is none. Every such pack must pass its check;
// false with its status sentence otherwise.
bool mod_apply_msu1_resources(ModRuntime* rt, std::string* err);

// Replaces the package rows of the variants registry with the variants of
// every package in use.
void mod_build_variant_catalog(ModRuntime* rt);
