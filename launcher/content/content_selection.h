// The content the game runs from (here the ROM image; a disc image for the
// disc consoles of the launcher family): the one operation every way of
// choosing it ends in, the texts the pages show about it, and the
// predicates that enable PLAY and the mod lists.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/model/launcher_model.h"

// Largest file read as a cartridge ROM: above it the file is refused before
// anything is read ("This file is too large to be a ROM."). 64 MiB covers
// every cartridge console of the family but the DS, whose cards reach 512 MiB.
constexpr uint64_t kContentLimitCartridge = uint64_t(64) << 20;
constexpr uint64_t kContentLimitNds = uint64_t(512) << 20;
uint64_t hux_model_content_size_limit(const LauncherModel* model);

// Records the path as the content, measures and identifies the file, follows
// the disc set and the disc identity, and decides whether the MSU-1 patch
// applies. Also the completion of the game picker (null: nothing selected).
void hux_model_select_content(LauncherModel* model, const char* path);
char* hux_model_content_path(LauncherModel* model);
// "" for a null model; the prepared patched ROM when there is one; else the content.
const char* hux_model_launch_path(const LauncherModel* model);
bool hux_model_content_verified(const LauncherModel* model);
// One line ("ROM verified", "Wrong ROM", ...) into out; its length.
int hux_model_content_status_text(const LauncherModel* model, char* out, size_t size);
// The "Copy details" text: title and status, file, checksums, the dump it was
// identified as, the required ROM and the message. Its length.
int hux_model_content_details_text(const LauncherModel* model, char* out, size_t size);
bool hux_model_catalog_has_title_dump(const LauncherModel* model);
// The host expects a particular dump: an expected CRC-32, SHA-256 or SHA-1,
// or a catalog row of the title's own dump. Only a verified ROM plays then.
bool hux_model_expects_dump(const LauncherModel* model);
// The game's check of the file PLAY is about to start (the launch path, read
// again: it may have changed since it was chosen). False, with the reason on
// the card and in the status line, when the game would refuse it; true
// without a check.
bool hux_model_launch_checks_out(LauncherModel* model);
// The chosen cartridge file is refused by its verdict: an archive, a file
// that could not be read, is empty or too large, or one the game's check
// refuses (too small, no header, a board this console lacks). False on disc
// consoles.
bool hux_model_content_refused(const LauncherModel* model);
// The chosen cartridge file is one PLAY will not start: a refused one (above),
// or where the host expects a particular dump, any other ROM. The card's heading is red then
// (a ROM that plays without being the known dump is amber). False on disc
// consoles, whose discs have a verdict of their own.
bool hux_model_content_unplayable(const LauncherModel* model);
bool hux_model_ready_to_play(const LauncherModel* model);
bool hux_model_mods_editable(const LauncherModel* model);
