// MSU-1: a process-wide cartridge enhancement with a large data file and
// streamed 44.1 kHz audio tracks, driven through $2000-$2007. Files follow
// the published conventions: "%s.msu" for data and "%s-%u.pcm" for tracks,
// where the base path comes from CORVELQUIN_MSU1 (a file base or a pack
// folder) or, when that says "on", from the ROM path.
//
// This unit owns the record, the registers and the files, and plays the
// track in the console's time: the S-DSP asks for one sample of it with
// every output frame it makes (msu1_mix_sample), so the track moves on with
// emulated time whether or not a sound device listens, sounds in step with
// the S-DSP, and its place is part of the console's state.
//
// Threads: everything runs on the emulation thread; the audio thread never
// touches the record (it only drains the S-DSP's ring).
#pragma once
#include <cstdint>
#include <cstdio>

struct SaveStream;

constexpr uint32_t MSU1_BASE_SIZE = 1024;   // base path buffer: at most 1,023 characters
constexpr uint32_t MSU1_PATH_SIZE = 1056;   // track and data paths
constexpr uint32_t MSU1_RATE_HZ = 44100;    // track frames a second
// The console makes 32,040 sound frames a second: each one moves the track
// on by 44,100 / 32,040 = 735 / 534 frames. The play position counts in
// 1/534 of a track frame, so the resampling is exact over any length.
constexpr uint32_t MSU1_CONSOLE_RATE_HZ = 32040;
constexpr uint32_t MSU1_PHASE_ONE = 534;   // 1/534 track frame units in one frame
constexpr uint32_t MSU1_PHASE_STEP = 735;  // units one console sound frame moves on
static_assert(uint64_t(MSU1_RATE_HZ) * MSU1_PHASE_ONE == uint64_t(MSU1_CONSOLE_RATE_HZ) * MSU1_PHASE_STEP,
              "the phase step is the rate ratio");
constexpr uint32_t MSU1_CACHE_FRAMES = 2048;  // track frames read from the file at once
// The track is band-limited on its way to the console's rate: each console
// sound frame is a windowed-sinc low-pass (Kaiser window, beta 5.6, cut at
// 14,800 Hz) of the 64 track frames around the play position, the kernel
// taken at the position's exact 1/534-frame phase. Content above the
// console's 16,020 Hz Nyquist frequency, which would fold back into the
// audible band, comes out 50 dB down and more (about 60 dB from 16.2 kHz
// on); up to 13.6 kHz passes within 0.02 dB (-0.5 dB at 14 kHz, -9 dB at
// 15 kHz), and the images a 44.1 kHz track carries at 44.1 kHz - f stay
// 75 dB down. The kernel is centred on the play position, so the track
// sounds where it plays, with no delay; it reads ahead in the file and
// looks back in play order (silence before the first frame, the track's
// end before the loop point once the track has looped).
constexpr uint32_t MSU1_FILTER_TAPS = 64;    // track frames under the kernel
constexpr uint32_t MSU1_FILTER_BEFORE = 31;  // of them before the play position's own frame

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
  uint64_t track_frames;   // frames of the open track
  uint64_t play_frame;     // the track frame the next console sound frame starts from
  uint16_t play_phase;     // and how far past it, in 1/534 frame (0-533)
  uint8_t looped;          // the play position went on from the end to the loop point since the
                           // track was selected: the frames before the loop point are the end's
  // Frames read ahead from the track file: [cache_first, cache_first + cache_count).
  uint64_t cache_first;
  uint32_t cache_count;
  Msu1Frame cache[MSU1_CACHE_FRAMES];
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

// One console sound frame (1/32,040 s) of the playing track: the track
// band-limited at the play position (above), scaled by the volume, added to
// the S-DSP's frame with saturation to 16 bits, and the position moved on by
// 735/534 frames. At the end of the track it goes on from the loop point
// while `repeat` is set (a loop point at or past the end ends it), else
// `playing` clears; a read error ends it too. Nothing while stopped. The
// S-DSP calls it for every frame it makes, muted or not.
void msu1_mix_sample(int32_t* left, int32_t* right);

// The MSU-1's block of the console's state image (MSU1_STATE_BYTES,
// little-endian), either direction:
//   0  8  data position: the data file offset the next $2001 read takes
//   8  8  play position: bits 0-47 the track frame the next console sound
//         frame starts from (from the first frame of the selected track),
//         bits 48-63 how far past it in 1/534 frame (0-533; older images
//         hold 0 there)
//  16  2  track
//  18  1  status: b0 playing, b1 repeat, b2 track missing, b3 a track is open,
//         b4 the track has looped (older images hold 0 there)
//  19  1  volume
//  20  4  the seek address bytes ($2000-$2003)
// A load reopens the track and both files at their positions while MSU-1 is
// active, and only stops playback while it is not.
constexpr uint32_t MSU1_STATE_BYTES = 24;
void msu1_serialize(SaveStream* stream);
// What an image without the block leaves: the track stopped.
void msu1_stop(void);
