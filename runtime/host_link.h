// What the runtime asks of the layers above it (the host and the mod
// runtime). The host fills the record at start-up; an empty slot does
// nothing, so the runtime runs under tests and tools without a desktop.
#pragma once
#include <cstdint>

struct RecompHostHooks {
  // Console reset, under the emulation lock: the audio output and the SPC
  // player start over.
  void (*audio_restart)(void);
  // Console reset: the host's sample mixer stops every voice.
  void (*stop_voices)(void);
  // True while run-ahead replays frames: the APU's wall-clock charge stops.
  bool (*runahead_active)(void);
  // Once per visible frame, after the APU caught up.
  void (*mods_frame_tick)(void);
  // A CPU write to an APU port from translated code; nonzero drops it.
  int (*mods_filter_apu_write)(uint16_t address, uint8_t value);
  // Every VRAM word written through $2118/$2119, once per byte.
  void (*mods_vram_write)(uint16_t word_address);
};

// The one record, zeroed until the host fills it.
extern RecompHostHooks g_recomp_host_hooks;

// The console's and translated code's VRAM writes go through here to the mods.
void recomp_note_vram_write(uint16_t word_address);
