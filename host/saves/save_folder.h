// Whose saves these are. The title's own dump keeps the saves folder itself;
// any other ROM gets a folder of its own inside it, named from its identity,
// "saves/<title>-<CRC-32>" (the title from the ROM's header, else from its
// file name, cut to letters, digits and "_"), so playing two ROMs never mixes
// their states, thumbnails or battery saves. The identity also goes into
// every state file saved, and a file of another ROM is refused on load
// (savestate.h).
//
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/saves/savestate.h"

constexpr size_t SAVE_FOLDER_TITLE_MAX = 24;  // characters of the title part of a folder name

// The identity of a ROM file's bytes (the image after a copier header):
// CRC-32, SHA-256 and the title. `path` gives the title when the image has
// no header that scores (null: "rom").
void save_rom_identity(const uint8_t* file, size_t size, const char* path, SaveRomIdentity* id);
// "saves/<title>-<CRC-32>", the title cleaned: runs of anything but ASCII
// letters and digits become one "_", none at either end, at most 24
// characters; "rom" when nothing is left.
void save_folder_name(const SaveRomIdentity* id, char* out, size_t size);
// The folder a ROM file's saves go to: "saves" itself for the title's own
// dump (`title_sha256`, null when the title expects none), else
// "saves/<title>-<CRC-32>". `id` gets the identity.
void save_folder_for_rom(const uint8_t* file, size_t size, const char* path, const uint8_t* title_sha256,
                         SaveRomIdentity* id, char* out, size_t out_size);
// Installs the identity and the folder for the ROM about to play, and logs
// "saves: <folder>". `title_sha256` is the title's expected dump (null when
// the title expects none): that ROM keeps "saves" itself. The first time a
// ROM's folder is chosen while saves from before lie in "saves" itself, one
// line says where this ROM's go now and that those stay where they are.
void saves_select_for_rom(const uint8_t* file, size_t size, const char* path, const uint8_t* title_sha256);
