/*
 * Points six fields of the runtime's global hook record, g_recomp_host_hooks, at host functions;
 * calling it again only stores the same pointers.
 */
#include "host/app/runtime_hooks.h"

#include "host/audio/audio_output.h"
#include "host/audio/mixer.h"
#include "host/audio/spc_player.h"
#include "host/saves/runahead.h"
#include "mods/mod_runtime_c.h"
#include "runtime/host_link.h"

namespace {

// The audio_restart hook takes one function with no arguments, so the audio output and then the
// SPC player are restarted here together.
void restart_audio() {
  audio_output_restart();
  host_spc_player_restart();
}

}  // namespace

void host_install_runtime_hooks(void) {
  RecompHostHooks& h = g_recomp_host_hooks;
  h.audio_restart = restart_audio;
  h.stop_voices = mixer_stop_all;
  h.runahead_active = runahead_active;
  h.mods_frame_tick = snes_mod_runtime_frame_tick_c;
  h.mods_filter_apu_write = snes_mod_runtime_filter_apu_write_c;
  h.mods_vram_write = mod_vram_watch_note_write;
}
