// Choosing the ROM when the launcher does not: the command line's file is
// taken even unverified (with a warning), unless there is nothing to play in
// it (missing, unreadable, empty, an archive); a remembered (rom.cfg) or
// dialog-chosen file must be the right dump, else the player is told why and
// asked again until they cancel. The desktop main remembers the choice in
// rom.cfg beside the executable once the ROM has loaded, so a file that
// cannot be played never becomes the next start's choice.
#pragma once
#include <cstddef>

#include "base/rom_identity.h"
#include "host/app/working_folder.h"

// The player's hint shown after a refusal when the title gives none.
constexpr const char kRomDefaultHint[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

// What the verifier checks against; the desktop main fills it from the title.
struct RomPickContext {
  const char* expected_sha256;  // null when the title gives none
  const KnownDump* rows;        // the known-dump catalog
  int row_count;
  const char* title_name;  // null or empty: "This game"
  const char* hint;
};

// Accepts (non-zero) or rejects a path; `allow_unverified` is set for a file
// named on the command line.
using RomVerifyFn = int (*)(const char* path, int allow_unverified, void* context);

// 1 with the chosen path in `path` (at most size - 1 characters), 0 when the
// player chose nothing or the candidate was refused. argv[1..] may hold a
// candidate (the first argument that is not empty and does not begin with
// "-"). rom.cfg is only read here, never written.
int rom_pick_verified(int argc, char** argv, char* path, size_t size, const RomPickContext* context);
int rom_pick_loop(int argc, char** argv, char* path, size_t size, RomVerifyFn verify, void* verify_context);
// Identifies the file against a RomPickContext (null: no catalog, no
// expected hash). Verdicts other than verified go to standard error; a
// rejected file gets a warning box, unless it is simply gone. With
// `allow_unverified` a file that holds nothing to play (unreadable, empty, an
// archive) is refused with the one line of rom_say_refused.
int rom_verify_callback(const char* path, int allow_unverified, void* context);

// The reason a file that is there but gives no bytes to read is refused
// with: a device, a pipe, a socket, or a read that failed.
inline constexpr const char kRomCouldNotBeRead[] = "it could not be read";
// Why a file cannot be played before anything looks inside it ("there is no
// such file", "it is a folder, not a file", "the file is empty",
// kRomCouldNotBeRead for anything but a regular file, ...), or null when it
// is a regular file that opens for reading and holds bytes. Only a regular
// file is opened (a pipe's open would wait for a writer).
const char* rom_file_problem(const char* path);
// Why bytes read whole from a ROM file are no ROM at all, or null: more than
// 4 GiB ("the file is far larger than any SNES cartridge"), or an archive the
// player forgot to unpack ("zipped ROMs are not supported: unpack it first",
// and the like for 7-Zip, RAR and gzip).
const char* rom_image_problem(const void* bytes, size_t size);
// The one line a ROM that cannot be played gets, on standard error:
// "Cannot play <path>: <reason>."
void rom_say_refused(const char* path, const char* reason);

// rom.cfg: one line, the full path of the last ROM used. 1 when a non-empty
// path was read (buffer emptied first; CR and LF removed).
int romcfg_read(char* buffer, size_t size);
// 1 when rom.cfg now names `path` (written through a temporary sibling); a
// null or empty path writes nothing.
int romcfg_write(const char* path);
// "rom.cfg" beside the executable (in the working folder when the
// executable's folder is not writable or cannot be named).
void romcfg_path(char* buffer, size_t size);

// The open-file dialog for ROMs ("Select SNES ROM"); 1 with the full path.
int rom_open_dialog(char* buffer, size_t size);

// The warning box of a refused ROM (tests capture it; null restores the real one).
using RomWarningBoxFn = void (*)(const char* caption, const char* text);
void rom_choice_set_warning_box(RomWarningBoxFn box);
