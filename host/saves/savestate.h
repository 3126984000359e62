// Save states: the whole machine as one byte image, its optional integrity
// wrapper, state files and the numbered slots in the saves folder with their
// thumbnails.
//
// Image (unwrapped), little-endian:
//   0  4  "SLTR", or "SLP1" when the cartridge carries a DSP-1
//   4  4  state version (11 when written; 6-11 load)
//   8  .. the console's blocks (snes_serialize), then the game side's block
//         (GameInfo.state_write); no length field, no padding, no checksum.
// Guarded image (when GameInfo.guard_id gives an id):
//   0  8  "RSGUARD" 01
//   8  8  payload length L
//  16 32  the id, 1-31 bytes, zero-padded
//  48  L  an unwrapped image
//  48+L 4 CRC-32 of bytes 0 .. 47+L
//
// Saving builds the image in memory under the emulation lock, releases the
// lock and only then touches the disk, replacing the file through a flushed
// temporary sibling: an interrupted or failed save leaves the previous file
// whole. Loading proves the image parses on a scratch console first, keeps an
// image of the live machine, and puts that back when the real load fails
// part-way (the game side's block included): a refused load leaves the game
// exactly as it was.
//
// Main thread only. Every GameInfo hook is optional.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SAVESTATE_VERSION = 11;        // what every save writes (the console's SNES_STATE_VERSION)
constexpr uint32_t SAVESTATE_OLDEST_VERSION = 6;  // the oldest layout the loader reads
constexpr uint64_t SAVESTATE_MAX_BYTES = 16777216;  // 16 MiB: images and state files above it are refused
constexpr uint64_t STATE_GUARD_HEAD_BYTES = 48;     // magic, length and id before the payload
constexpr uint64_t STATE_GUARD_EXTRA_BYTES = 52;    // head plus the CRC-32 behind the payload
// Slots: 0-19 are the player's slots 1-20 (the Load and Save hotkeys, the
// browser, "loadstate N" in scripts), their files named with the player's
// number ("save1.sav" is slot 1); 20 is the browser's quick slot.
constexpr int SAVESTATE_SLOTS = 20;
constexpr int SAVESTATE_QUICK_SLOT = 20;
constexpr int SAVESTATE_THUMB_SLOTS = 21;   // every slot has a thumbnail
constexpr size_t SAVESTATE_PATH_MAX = 128;  // slot paths hold at most 127 characters

constexpr const char kSavesFolder[] = "saves";
constexpr const char kResumeStatePath[] = "saves/resume.sav";  // the in-game launcher's restart state

// The ROM a state file was saved from, recorded in front of the image:
//   0  8  "SLROMID" 01
//   8  4  CRC-32 of the ROM image (without a copier header), little-endian
//  12 32  SHA-256 of the ROM image
//  44 24  the ROM's title for messages, zero-padded
//  68 ..  the state image
// Files without it (older ones) load as before.
constexpr uint64_t SAVESTATE_ROM_RECORD_BYTES = 68;
constexpr size_t SAVESTATE_ROM_TITLE_MAX = 24;  // bytes, the terminator included when shorter
struct SaveRomIdentity {
  uint32_t crc32;
  uint8_t sha256[32];
  char title[SAVESTATE_ROM_TITLE_MAX + 1];
};

// Thumbnail file "<slot file>.thumb": "STHB", width 128, height 112 (little-endian u32
// each), then 128 x 112 pixels 0xAARRGGBB with alpha 0xFF, top row first.
constexpr int SAVESTATE_THUMB_WIDTH = 128;
constexpr int SAVESTATE_THUMB_HEIGHT = 112;
constexpr size_t SAVESTATE_THUMB_PIXELS = 128 * 112;
constexpr size_t SAVESTATE_THUMB_FILE_BYTES = 12 + 4 * SAVESTATE_THUMB_PIXELS;  // 57,356

enum SlotAction : int {
  SLOT_ACTION_SAVE = 1,
  SLOT_ACTION_LOAD = 2,
};

// Writes the machine's state to `path` (temporary sibling, flushed, renamed
// over), behind the record of the ROM playing when one is set. False when the game side's gate refuses (silently) or when the state
// could not be built or written ("Save write error: %s\n" on standard
// output); the previous file is then untouched.
bool savestate_save_file(const char* path);

// Builds the image (guarded when the title has a guard id) into `buffer` and
// returns its size; with a null buffer returns the size it needs. 0 when the
// gate refuses, the guard id is unusable, the console is not attached or the
// image does not fit.
uint64_t savestate_build_image(uint8_t* buffer, uint64_t capacity);

// True when the image was accepted and is now the machine's state. Any
// refusal, also one found only while the real load ran, leaves the machine as
// it was. A success restarts the audio output (unless preserve-audio is set),
// restarts the sprite tracker, calls GameInfo.state_post_load and bumps the
// state generation. The S-DSP's output ring is the image's, with the frames
// that waited unplayed at the save (rewind's images; snapshot loads keep
// the live ring).
bool savestate_load_memory(const uint8_t* image, uint64_t size);

// Reads a state file of 1 byte to 16 MiB whole and loads it through
// savestate_load_file_bytes (silent but for another game's file). Loading a
// state file (this, the slots, Autosave, the browser, a resume state) drops
// the frames that waited unplayed in the S-DSP's output ring at the save:
// they were the host's backlog then, sound from before the saved instant,
// so the first sound after the load is the state's own.
bool savestate_load_file(const char* path);

// The hotkeys', Autosave's and input scripts' one operation: saves or loads
// a slot file in the saves folder. True on success. A failure the player
// caused by pressing the key is shown as a toast ("Slot %d empty", "Slot %d
// save failed", "Slot %d load failed", "Slot %d is another game's", quick-slot
// forms for the quick slot, the slot shown as the player counts it, from 1); a
// gate refusal stays silent.
bool savestate_slot_action(int action, int slot);

// The slot file's name in the saves folder F, as snprintf counts it (a result
// >= capacity means it was cut; slots outside 0-20 give -1), with n the
// player's number of the slot (slot + 1):
//   GameInfo.state_prefix set:  "F/<prefix>quick.sav", "F/<prefix><n>.sav"
//   GameInfo.name set:          "F/<name>_quick.sav", "F/<name>_save<n>.sav"
//   neither:                    "F/quick.sav", "F/save<n>.sav"
int savestate_slot_path(int slot, char* out, size_t capacity);
// The slot as the player counts it: "1" to "20", or "quick".
const char* savestate_slot_name(int slot);

// The folder the slots, their thumbnails and the battery save go to:
// "saves" unless another was chosen (save_folder.h). Null or empty puts back
// "saves"; a name of SAVESTATE_PATH_MAX - 16 characters or more is refused
// (false, the folder unchanged).
bool savestate_set_folder(const char* folder);
const char* savestate_folder(void);
// Creates the saves folder (and "saves" above it); errors are ignored (the
// save that needs it reports).
void savestate_make_folders(void);

// The ROM that state files are recorded and checked against; null forgets
// it (files are then saved without the record, and any file loads).
void savestate_set_rom_identity(const SaveRomIdentity* id);
// Loads the bytes of a state file: the ROM record, when there is one, must
// name the ROM playing (else one line on standard error, "Not loading
// <name>: it was saved from another game (...).", and false), then the
// image loads as savestate_load_memory loads it, but with the output ring's
// unplayed frames dropped (savestate_load_file). `name` is for the message.
bool savestate_load_file_bytes(const uint8_t* bytes, uint64_t size, const char* name);

// Saves the machine to "saves/resume.sav" (creating the folder) and puts that
// path, made absolute, into `out`. False when the path does not fit or the
// save failed.
bool savestate_save_resume(char* out, size_t capacity);

// Snapshot loads keep the S-DSP output ring and the host's sample voices
// across the load and skip the audio restart; everything else leaves it off.
void savestate_set_preserve_audio(bool on);
bool savestate_preserve_audio(void);

// ---- Guard wrapper --------------------------------------------------------

// An id is usable when it is 1 to 31 bytes long.
bool state_guard_id_ok(const char* id);
// Wraps the L-byte payload already at offset 48 of `buffer`: writes the head
// and the CRC-32 and returns L + 52; with a null buffer returns L + 52. 0 for
// an unusable id, a size that overflows or a capacity below L + 52.
uint64_t state_guard_wrap(uint8_t* buffer, uint64_t capacity, uint64_t payload_length, const char* id);
// Finds the payload of an image. A guarded image needs a usable id equal to
// its own, a length that matches the size and a matching CRC-32; an unguarded
// image is its own payload and is accepted only when `id` is null.
bool state_guard_unwrap(const uint8_t* image, uint64_t size, const char* id, const uint8_t** payload,
                        uint64_t* payload_length);

// ---- Thumbnails -----------------------------------------------------------

// "<slot file>.thumb" for slots 0-20, as snprintf counts it; -1 for other slots.
int savestate_thumb_path(int slot, char* out, size_t capacity);
// Point-samples a w x h picture (rows of w pixels) down to 128 x 112 with the
// alpha byte forced to 0xFF: row i takes source row h * i / 112, column j
// source column w * j / 128. False (nothing written) for sizes below 1.
bool savestate_thumb_scale(const uint32_t* pixels, int w, int h, uint32_t* thumb);
// Writes a slot's thumbnail file (temporary sibling, renamed over). False for
// slots without thumbnails or when the file could not be written.
bool savestate_thumb_write(int slot, const uint32_t* thumb);
// Reads a slot's thumbnail; false unless the header reads "STHB", 128, 112
// and every pixel is there.
bool savestate_thumb_read(int slot, uint32_t* thumb);
