// ROM patches: BPS, IPS and IPS32 applied to a copy of a ROM, and the two
// launcher operations that use them (the player's patch, applied into the
// content-addressed patched-ROM cache at PLAY, and the title's MSU-1 patch).
//
// The readers work on whole buffers, never change the source, and return a
// new buffer (std::free it). A patch is outside input: every size and
// offset in it is checked before use, and an output above `max_output` is
// refused before anything that large is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"

// Largest patched ROM when the caller names no limit.
constexpr size_t kPatchDefaultMaxOutput = size_t(64) << 20;

// "PATCH" or "IPS32" go to the IPS reader, "BPS1" to the BPS reader, anything
// else is refused.
bool hux_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
                     size_t* out_size, size_t max_output = kPatchDefaultMaxOutput);
bool hux_patch_apply_bps(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size, size_t max_output = kPatchDefaultMaxOutput);
bool hux_patch_apply_ips(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size, size_t max_output = kPatchDefaultMaxOutput);

// At PLAY: applies the player's patch to the verified ROM into the cache and
// points the launch path at the result. True when there is nothing to do or
// the patched ROM is ready; false leaves the reason in rom_patch_status.
bool hux_model_prepare_patched_rom(LauncherModel* model);

// The dashboard's "Patch ROM": writes the MSU-1 patched ROM beside the
// source ("name.msu1.ext") and selects it. A file already there is used when
// it holds exactly the patched ROM and is never overwritten otherwise.
void hux_model_apply_msu1_patch(LauncherModel* model);

// "name.msu1.ext" beside the source: ".msu1" goes before the first "." of
// the file name. 0 when it does not fit.
int hux_msu1_output_path(const char* source, char* out, size_t capacity);
// The cache file of a source and patch: "<folder>/<source sha1>-<patch
// sha1><extension of the source>" (".rom" when it has none or a longer one
// than 12 characters). 0 when it would be 512 characters or longer.
int hux_patch_cache_path(const char* folder, const char* source_path, const char* source_sha1, const char* patch_sha1,
                         char* out, size_t capacity);
