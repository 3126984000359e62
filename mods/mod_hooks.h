// Where code compiled into the program (trusted plugins and the hooks of the
// translated game code) attaches to the running game: three lists of plain
// functions, and the VRAM-write watch the PPU reports to.
//
// The lists are built before main runs and stay for the process: the frame
// tick and the APU-write filter run on every frame and every APU port write,
// and with nothing registered each is one size test. Main thread only.
#pragma once
#include <cstdint>
#include <vector>

struct ModRuntime;

using ModActivationHook = void (*)(void);
using ModFrameTickHook = void (*)(void);
// Non-zero swallows the write.
using ModApuWriteFilter = int (*)(uint16_t port, uint8_t value);

// Appended to by whoever wants a hook; a null entry is skipped.
std::vector<ModActivationHook>& mod_plugin_activation_list(void);
std::vector<ModFrameTickHook>& mod_frame_tick_list(void);
std::vector<ModApuWriteFilter>& mod_apu_filter_list(void);

// Plugin activation, once after the console is built: nothing while the
// runtime is not initialised; else the frame-tick and APU-write lists are
// emptied, every activation hook runs, then every plugin of the committed
// plan (by plugin id). They append the hooks for this run.
void mod_activate_plugins(ModRuntime* rt);

struct ModVramWatch {
  char name[64];
  char language[16];
  char mode[16];
  uint8_t enabled;       // gates vram_changed
  uint8_t active;        // not used by this program
  uint8_t vram_changed;  // set by every VRAM write while enabled
};

ModVramWatch* mod_vram_watch_state(void);
