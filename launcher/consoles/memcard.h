// PlayStation memory cards: the formatted 128 KiB card image the launcher
// creates, the two slots' card files, and the block map the host's reader
// hook reports. Dormant for this SNES title.
//
// The card image is 1,024 frames of 128 bytes; byte 127 of every frame is the
// XOR of its bytes 0..126. Frame 0 is the header ("MC"), frames 1..15 the
// directory, 16..35 the broken-sector list, 63 a copy of frame 0, and the
// data blocks from byte 8,192 on.
#pragma once
#include <cstdint>

#include "launcher/model/launcher_model.h"

constexpr int kMemcardSize = 131072;
constexpr int kMemcardFrameSize = 128;

// Writes a formatted card image into `image` (kMemcardSize bytes).
void hux_memcard_format(uint8_t* image);
// Creates a new formatted card file (it must not exist yet; owner read and
// write only). 0 on success, -1 otherwise; a card that could not be written
// whole is removed again.
int hux_memcard_create(const char* path);

// Picker completions: a new card for the slot, or an existing card file.
void hux_model_create_memory_card(LauncherModel* model, int slot, const char* path);
void hux_model_set_memory_card(LauncherModel* model, int slot, const char* path);
// Asks the host's reader hook for the card's block map.
void hux_model_probe_memcard(LauncherModel* model, int slot);
// Bit i set: block i+1 in use. 0 while the map is not known.
uint16_t hux_model_memcard_block_mask(LauncherModel* model, int slot);
// The block map is known (the card was read, or made empty by this run);
// otherwise the page shows it as unknown rather than guessing.
bool hux_model_memcard_block_map_known(LauncherModel* model, int slot);
void hux_model_toggle_memcard(LauncherModel* model, int slot);
