// MSU-1: a process-wide cartridge enhancement with a large data file and
// streamed 44.1 kHz audio tracks, driven through $2000-$2007 and mixed into
// the host's output blocks on the audio thread. Files follow the published
// conventions: "%s.msu" for data and "%s-%u.pcm" for tracks.
#pragma once
#include <cstdint>
#include <cstdio>

// Maps a track number to a file path (game side); false = no such track.
typedef bool (*Msu1TrackResolver)(void* context, const char* base_path, uint16_t track, char* out_path,
                                  uint32_t out_size);

struct Msu1Frame {
  int16_t left, right;
};

struct Msu1State {
  uint8_t msu_enabled;    // CORVELQUIN_MSU1 was set and not empty
  uint8_t base_from_rom;  // the base path comes from the ROM path
  uint8_t base_known;     // base holds a usable base path
  char base[1024];
  FILE* track_file;
  uint32_t loop_point;    // frames
  uint32_t data_offset;   // byte offset of the first frame: 8 with a header, 0 without
  uint8_t playing;
  uint8_t repeat;
  uint8_t track_missing;
  uint8_t volume;         // 255 after set-up
  uint16_t track;
  FILE* data_file;
  uint8_t data_file_tried;
  uint8_t seek[4];
  Msu1Frame* scratch;     // source frames of the current mix call
  int32_t scratch_frames;
  int32_t carry_count;    // at most 8
  double resample_pos;
  Msu1Frame carry[8];
  Msu1TrackResolver track_resolver;  // game-side input
  void* track_resolver_ctx;
};

Msu1State* msu1_state(void);  // the process-wide record

// Reads the MSU-1 choice when the console is built. The choice comes from
// the base override when one is set, else from CORVELQUIN_MSU1: "1", "on",
// "auto" or "true" take the base from the ROM path, any other non-empty text
// is the base itself (a folder is searched for the data file and the
// tracks), unset or empty leaves MSU-1 off.
void msu1_init(void);
// The mod system's MSU-1 folder, handed over in place of the environment
// (which other threads may be reading): a non-empty folder is the base
// itself, "" turns MSU-1 off whatever the environment says, null goes back
// to the environment. Taken at the next msu1_init. False (nothing changes)
// when the folder does not fit the base.
bool msu1_set_base_override(const char* folder);
void msu1_set_rom_path(const char* path);
bool msu1_active(void);
uint8_t msu1_read_register(uint16_t address);  // $2000-$2007
void msu1_write_register(uint16_t address, uint8_t value);
void msu1_mix(int16_t* frames, int count);  // adds the playing track into an interleaved stereo block
void msu1_detect_pack(void);
