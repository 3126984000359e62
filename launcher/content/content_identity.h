// Content identification: is the selected file the dump this game was built
// from? The ROM data (without a copier or iNES header) is hashed with CRC-32,
// SHA-1 and SHA-256 and compared with the host's expectations and its
// catalog of known dumps; the model gets a verdict and one sentence for the
// player. Small path helpers of the selection code live here too.
//
// The hashes are the program's one implementation in base/checksums; the
// hux_ names are the launcher's spelling of them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"

uint32_t hux_crc32(const void* data, size_t size);  // IEEE 802.3 / zlib
void hux_sha1(const void* data, size_t size, uint8_t out[20]);
void hux_sha1_hex(const uint8_t digest[20], char out[41]);  // 40 lower-case digits
void hux_sha256(const void* data, size_t size, uint8_t out[32]);
void hux_sha256_block(uint32_t state[8], const uint8_t block[64]);

// Hashes the data and sets the content checksums, match flags, verdict,
// matched dump name and message of the model. Always completes.
void hux_model_identify_content(LauncherModel* model, const uint8_t* data, size_t size);

// The phrase naming the ROM the title needs ("" when the host names none).
void hux_model_required_rom_text(const LauncherModel* model, char* out, size_t capacity);

// Copies the renderer id at the settings' renderer_index into renderer_name
// (empty when out of range or when the config gives no ids).
void hux_model_update_renderer_name(LauncherModel* model);

// The running executable's folder without a trailing "/": 1, or 0 when the
// path cannot be had, has no separator or does not fit.
int hux_exe_dir(char* out, size_t capacity);

// The path ends in ".sbi" (ASCII case ignored).
bool hux_path_is_sbi(const char* path);

// 1 when the two paths are equal, or when their file names without folder
// and extension are equal ignoring ASCII case and not empty; else 0.
int hux_path_same_name(const char* a, const char* b);

// Copies `name` to `out`, replacing every `word` (ASCII case ignored) that is
// followed by an optional blank and `old_number` (not followed by a further
// digit) with the word as it stood, a blank when `with_blank` is set, and
// `new_number`. The number of replacements; 0 when `out` would overflow.
int hux_disc_name_with_number(const char* name, const char* word, int with_blank, int old_number, int new_number,
                              char* out, size_t capacity);
