// MSU-1: a process-wide cartridge enhancement with a large data file and
// streamed 44.1 kHz audio tracks, driven through $2000-$2007. Files follow
// the published conventions: "%s.msu" for data and "%s-%u.pcm" for tracks,
// where the base path comes from CORVELQUIN_MSU1 (a file base or a pack
// folder) or, when that says "on", from the ROM path.
//
// This unit owns the record, the registers and the files; the host's audio
// output resamples the playing track into its blocks (host/msu1_mix.h)
// through msu1_track_read.
//
// Threads: the registers run on the emulation thread and take the emulation
// lock themselves; msu1_init and msu1_set_rom_path run on the main thread
// and take it too, since the audio thread may be reading the track;
// msu1_track_read runs on the audio thread, whose caller holds the lock.
#pragma once
#include <cstdint>
#include <cstdio>

struct SaveStream;

constexpr uint32_t MSU1_BASE_SIZE = 1024;   // base path buffer: at most 1,023 characters
constexpr uint32_t MSU1_PATH_SIZE = 1056;   // track and data paths
constexpr uint32_t MSU1_RATE_HZ = 44100;    // track frames a second
constexpr int32_t MSU1_CARRY_FRAMES = 8;

// Maps a track number to a file path (game side); false = no such track.
// The path must be non-empty and NUL-terminated within out_size bytes.
typedef bool (*Msu1TrackResolver)(void* context, const char* base_path, uint16_t track, char* out_path,
                                  uint32_t out_size);

struct Msu1Frame {
  int16_t left, right;  // little-endian in the track file
};

struct Msu1State {
  uint8_t msu_enabled;    // CORVELQUIN_MSU1 was set, not empty, and usable
  uint8_t base_from_rom;  // the base path comes from the ROM path
  uint8_t base_known;     // base holds a usable base path
  char base[MSU1_BASE_SIZE];
  char pack_ext[8];       // ".pcm" as a detected pack spells it (".PCM" ...); empty: not detected
  uint8_t pack_digits;    // digits of a detected pack's zero-padded track numbers ("-01": 2); 0: not padded
  FILE* track_file;       // open track, or null
  uint32_t loop_point;    // frames from the first frame
  uint32_t data_offset;   // byte offset of the first frame: 8 with a header, 0 without
  uint8_t playing;
  uint8_t repeat;
  uint8_t track_missing;  // the last track request found no usable file
  uint8_t volume;         // 0-255; 255 after set-up
  uint16_t track;         // the low byte is latched by $2004
  FILE* data_file;        // "%s.msu", opened on first use
  uint8_t data_file_tried;
  uint8_t seek[4];        // data seek address, bytes 0-3 ($2000-$2003)
  // The host's resampler (msu1_mix); set-up leaves these alone.
  Msu1Frame* scratch;     // source frames of the current mix call
  int32_t scratch_frames; // its capacity
  int32_t carry_count;    // source frames carried to the next mix call, at most 8
  double resample_pos;    // fractional source position carried between mix calls
  Msu1Frame carry[MSU1_CARRY_FRAMES];
  Msu1TrackResolver track_resolver;  // game-side input; null: the naming rule finds tracks
  void* track_resolver_ctx;
};

Msu1State* msu1_state(void);  // the process-wide record

// Set-up from CORVELQUIN_MSU1 (runs again for every new game side): closes
// both files, clears the state, and reads the switch: "1", "on", "auto" or
// "true" (any case) wait for the ROM path; anything else is the base path
// (a folder is searched for a pack). Reports on standard output.
void msu1_init(void);
// The mod system's MSU-1 folder, handed over in place of the environment
// (which other threads may be reading while the player commits mods): a
// non-empty folder is the base itself (never a keyword), "" turns MSU-1 off
// whatever CORVELQUIN_MSU1 says, null goes back to the environment. Taken at
// the next msu1_init. False (nothing changes) when the folder does not fit
// the base.
bool msu1_set_base_override(const char* folder);
// The base from the ROM path without its extension, when set-up waits for
// it; and when nothing set MSU-1 up (neither CORVELQUIN_MSU1 nor a mod), a
// data file "<ROM path without extension>.msu" beside the ROM turns it on
// with that base, its tracks "<base>-N.pcm".
void msu1_set_rom_path(const char* path);
// Enabled with a known base: the registers answer.
bool msu1_active(void);
uint8_t msu1_read_register(uint16_t address);  // $2000-$2007 (address AND 7)
void msu1_write_register(uint16_t address, uint8_t value);
// When the base names a folder: the most common track-name prefix in it
// becomes the base ("folder/name"), and the spelling of its files is kept.
void msu1_detect_pack(void);

// Audio thread, caller holds the emulation lock: reads up to `frames` frames
// of the playing track into `out`, continuing from the loop point as often
// as needed while `repeat` is set. Returns the frames read; fewer means the
// track ended (no repeat, a read error, or a loop pass that found nothing)
// and `playing` is now 0.
int32_t msu1_track_read(Msu1Frame* out, int32_t frames);

// The MSU-1's block of the console's state image (MSU1_STATE_BYTES,
// little-endian), either direction:
//   0  8  data position: the data file offset the next $2001 read takes
//   8  8  play position: frames from the first frame of the selected track
//  16  2  track
//  18  1  status: b0 playing, b1 repeat, b2 track missing, b3 a track is open
//  19  1  volume
//  20  4  the seek address bytes ($2000-$2003)
// A load reopens the track and both files at their positions while MSU-1 is
// active, and only stops playback while it is not.
constexpr uint32_t MSU1_STATE_BYTES = 24;
void msu1_serialize(SaveStream* stream);
// What an image without the block leaves: the track stopped.
void msu1_stop(void);

// The playing track's place in its file as the audio output has it. A state
// load that keeps the audio going (run-ahead) takes it before and gives it
// back afterwards: when the same track plays on, it continues from there
// instead of jumping back to the moment the state was taken.
struct Msu1Playback {
  uint8_t valid;
  uint16_t track;
  int64_t file_position;  // bytes
  int32_t carry_count;
  double resample_pos;
  Msu1Frame carry[MSU1_CARRY_FRAMES];
};
void msu1_playback_capture(Msu1Playback* out);
void msu1_playback_restore(const Msu1Playback* in);
