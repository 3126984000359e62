#include "host/input/selftest.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "base/host_services.h"
#include "host/app/desktop_main.h"
#include "host/app/main_loop.h"
#include "host/app/overlay_loops.h"
#include "host/input/input.h"
#include "host/saves/statemenu.h"

namespace {

constexpr const char kPadName[] = "corvelquin self-test pad";
constexpr int kPadAxes = 6;
constexpr int kPadButtons = 15;
constexpr uint32_t kRewindAfter = 60;   // frames from the browser gesture to the rewind gesture
constexpr uint32_t kVerdictAfter = 120;  // frames from the browser gesture to the verdict

// Virtual gamepad buttons (SDL game-controller order).
enum : int { kButtonSouth = 0, kButtonBack = 4, kButtonRightStick = 8, kButtonRightShoulder = 10,
             kButtonDpadDown = 12, kButtonDpadLeft = 13 };

// Watchdog pumps inside an overlay.
constexpr uint32_t kPumpRelease = 2, kPumpMove = 6, kPumpMoveEnd = 9, kPumpClose = 14, kPumpGiveUp = 40;

constexpr int64_t kUnread = -2, kUnset = -1;

// The browser self-tests drive the browser with the runtime's pad words.
constexpr uint32_t kWordA = 0x0100, kWordX = 0x0200;
constexpr int kBrowserPresents = 30;  // overlay frames drawn while the browser is open

struct Selftest {
  int64_t pad_frame = kUnread;     // OVERLAY_SELFTEST_PAD
  int64_t volume_frame = kUnread;  // VOLUME_DEMO
  bool volume_done;
  int64_t launcher_frame = kUnread;  // INGAME_LAUNCHER_SELFTEST
  bool launcher_done;
  int64_t browser_frame = kUnread;  // OVERLAY_SELFTEST
  bool browser_done;
  int64_t load_frame = kUnread;     // OVERLAY_SELFTEST_LOADAT
  bool load_done;
  SDL_Joystick* pad;  // the test's handle on the virtual device
  int phase;
  uint32_t opened;  // bit (1 << phase)
  bool failed;
  bool have_last;
  uint32_t last_frame;
};

Selftest g_st;

int64_t read_switch(int64_t* cache, const char* name) {
  if (*cache == kUnread) {
    const char* v = host_getenv(name);
    char* end = nullptr;
    const long long n = v ? std::strtoll(v, &end, 10) : -1;
    *cache = v && end != v && n >= 0 ? int64_t(n) : kUnset;
  }
  return *cache;
}

void press(int button, bool down) {
  if (g_st.pad) SDL_JoystickSetVirtualButton(g_st.pad, button, down ? 1 : 0);
}

// SDL maps virtual gamepads itself (button i is game-controller button i);
// should a build not do so, the same mapping is added by hand.
void ensure_mapping(int index) {
  if (SDL_IsGameController(index)) return;
  char guid[64];
  SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
  char mapping[512];
  std::snprintf(mapping, sizeof mapping,
                "%s,%s,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,rightstick:b8,leftshoulder:b9,"
                "rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,"
                "lefttrigger:a4,righttrigger:a5,",
                guid, kPadName);
  if (SDL_GameControllerAddMapping(mapping) < 0)
    std::fprintf(stderr, "[overlay_selftest_pad] cannot map the virtual gamepad: %s\n", SDL_GetError());
}

bool attach(void) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = kPadAxes;
  desc.nbuttons = kPadButtons;
  desc.name = kPadName;  // vendor and product ids stay 0
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return false;
  ensure_mapping(index);
  g_st.pad = SDL_JoystickOpen(index);
  if (!g_st.pad) {
    SDL_JoystickDetachVirtual(index);
    return false;
  }
  // A released trigger rests at the bottom of its travel, as on a real pad.
  SDL_JoystickSetVirtualAxis(g_st.pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
  SDL_JoystickSetVirtualAxis(g_st.pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
  host_set_selftest_pad(SDL_JoystickInstanceID(g_st.pad));
  return true;
}

void pad_frame(uint32_t frame) {
  const int64_t n = read_switch(&g_st.pad_frame, "OVERLAY_SELFTEST_PAD");
  if (n < 0 || !g_st.pad) return;
  if (g_st.have_last && g_st.last_frame == frame) return;
  g_st.have_last = true;
  g_st.last_frame = frame;
  const int64_t f = frame;
  if (f == n) {
    std::printf("[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frame);
    g_st.phase = SELFTEST_PHASE_BROWSER;
    press(kButtonBack, true);
    press(kButtonRightShoulder, true);
  } else if (f == n + kRewindAfter) {
    std::printf("[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frame);
    g_st.phase = SELFTEST_PHASE_REWIND;
    press(kButtonBack, true);
    press(kButtonRightStick, true);
  } else if (f == n + kVerdictAfter) {
    const uint32_t both = 1u << SELFTEST_PHASE_BROWSER | 1u << SELFTEST_PHASE_REWIND;
    if ((g_st.opened & both) != both) {
      std::printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                  g_st.opened & 1u << SELFTEST_PHASE_BROWSER ? "rewind" : "the save-state browser");
      g_st.failed = true;
    }
    std::printf("[overlay_selftest_pad] %s\n",
                g_st.failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
  } else {
    selftest_pad_release_all();
  }
}

void volume_frame(uint32_t frame) {
  const int64_t n = read_switch(&g_st.volume_frame, "VOLUME_DEMO");
  if (n < 0 || g_st.volume_done || int64_t(frame) < n) return;
  g_st.volume_done = true;
  host_step_volume(-1);
}

// Opens the save-state browser as its pad chord does; false when it did not open.
bool open_browser(void) {
  statemenu_open_gesture(0);
  statemenu_open_gesture(STATEMENU_CHORD);
  return statemenu_is_open();
}

// A press and release of one button inside the open browser, as two pad
// reads one tick apart.
void tap(uint32_t word) {
  const uint32_t t = SDL_GetTicks();
  statemenu_pad(word, t);
  statemenu_pad(0, t + 1);
}

// The browser's own words about an action that did not happen ("SAVE
// FAILED: SLOT 01", "SLOT 01 IS EMPTY", ...), or a plain note.
const char* browser_status(void) {
  const char* s = statemenu_status();
  return s && *s ? s : "no status";
}

// A browser self-test's start, once, at its frame: `announce` (a format
// taking the frame), then the browser opened. False when it is not the
// test's time, or the browser did not open (a failure).
bool browser_test_starts(int64_t* cache, bool* done, const char* name, uint32_t frame, const char* announce) {
  const int64_t n = read_switch(cache, name);
  if (n < 0 || *done || int64_t(frame) < n) return false;
  *done = true;
  std::printf(announce, long(frame));
  if (open_browser()) return true;
  std::printf("[overlay_selftest] FAILED: gesture did not open it\n");
  g_st.failed = true;
  return false;
}

// Loads the selected slot with A. A load that took closes the browser; one
// that failed leaves it open with its reason, and fails the test.
bool load_selected(void) {
  tap(kWordA);
  if (!statemenu_is_open()) return true;
  std::printf("[overlay_selftest] FAILED: the load did not happen (%s)\n", browser_status());
  g_st.failed = true;
  return false;
}

// OVERLAY_SELFTEST: opens the browser, draws it, saves (and loads) with the
// pad as the switches ask, closes it. Any step that does not happen fails.
void browser_frame_switch(uint32_t frame) {
  if (!browser_test_starts(&g_st.browser_frame, &g_st.browser_done, "OVERLAY_SELFTEST", frame,
                           "[overlay_selftest] opening save-state browser at frame %ld\n"))
    return;
  for (int i = 0; i < kBrowserPresents; ++i) overlay_present();
  const bool save_only = host_getenv("OVERLAY_SELFTEST_SAVEONLY") != nullptr;
  const bool save_load = !save_only && host_getenv("OVERLAY_SELFTEST_SAVELOAD") != nullptr;
  if (save_only || save_load) {
    std::printf(save_only ? "[overlay_selftest] pad X (save) only\n" : "[overlay_selftest] pad X (save)...\n");
    const int slot = statemenu_selected();
    tap(kWordX);
    if (!statemenu_slot_exists(slot)) {
      std::printf("[overlay_selftest] FAILED: the save did not happen (%s)\n", browser_status());
      g_st.failed = true;
    }
  }
  if (save_load && statemenu_is_open()) {
    overlay_present();
    std::printf("[overlay_selftest] pad A (load)...\n");
    const bool loaded = load_selected();
    std::printf("[overlay_selftest] after load, menu is %s\n", loaded ? "closed" : "open");
  }
  statemenu_close();
  const bool closed = !statemenu_is_open();
  std::printf("[overlay_selftest] pumped %d present passes, closed: %s\n", kBrowserPresents,
              closed ? "ok" : "STILL OPEN");
  if (!closed) g_st.failed = true;
  host_after_state_load();
}

// OVERLAY_SELFTEST_LOADAT: loads the browser's selected slot with the pad.
void load_frame_switch(uint32_t frame) {
  if (!browser_test_starts(&g_st.load_frame, &g_st.load_done, "OVERLAY_SELFTEST_LOADAT", frame,
                           "[overlay_selftest] loading the state saved earlier, at frame %ld\n"))
    return;
  if (!load_selected()) statemenu_close();
  host_after_state_load();
  std::printf("[overlay_selftest] load issued\n");
}

void launcher_frame_switch(uint32_t frame) {
  const int64_t n = read_switch(&g_st.launcher_frame, "INGAME_LAUNCHER_SELFTEST");
  const DesktopDescriptor* d = host_desktop();
  if (n < 0 || g_st.launcher_done || int64_t(frame) < n || !d || !d->ingame_launcher) return;
  g_st.launcher_done = true;
  std::printf("[ingame_launcher_selftest] opening the launcher at frame %ld\n", long(frame));
  g_host_flags.want_ingame_launcher = true;
}

}  // namespace

void selftest_pad_attach(void) {
  if (read_switch(&g_st.pad_frame, "OVERLAY_SELFTEST_PAD") < 0 || g_st.pad) return;
  const bool ok = attach();
  if (!ok) g_st.failed = true;
  std::printf("[overlay_selftest_pad] virtual gamepad %s\n", ok ? "attached" : "FAILED to attach");
}

void host_selftest_frame(uint32_t frame) {
  pad_frame(frame);
  browser_frame_switch(frame);
  load_frame_switch(frame);
  volume_frame(frame);
  launcher_frame_switch(frame);
}

bool selftest_pad_watchdog(uint32_t pumps) {
  if (!g_st.pad || g_st.phase == SELFTEST_PHASE_NONE) return false;
  const bool browser = g_st.phase == SELFTEST_PHASE_BROWSER;
  switch (pumps) {
    case 0: g_st.opened |= 1u << g_st.phase; break;
    case kPumpRelease: selftest_pad_release_all(); break;
    case kPumpMove: press(browser ? kButtonDpadDown : kButtonDpadLeft, true); break;
    case kPumpMoveEnd: press(browser ? kButtonDpadDown : kButtonDpadLeft, false); break;
    case kPumpClose: press(kButtonSouth, true); break;
    case kPumpGiveUp:
      std::printf("[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                  browser ? "save-state browser" : "rewind");
      g_st.failed = true;
      return true;
    default: break;
  }
  return false;
}

void selftest_pad_release_all(void) {
  for (int b = 0; b < kPadButtons; ++b) press(b, false);
}

bool selftest_pad_exists(void) { return g_st.pad != nullptr; }
bool selftest_failed(void) { return g_st.failed; }
int selftest_phase(void) { return g_st.phase; }
uint32_t selftest_phases_opened(void) { return g_st.opened; }

void selftest_reset(void) {
  if (g_st.pad) {
    const SDL_JoystickID id = SDL_JoystickInstanceID(g_st.pad);
    SDL_JoystickClose(g_st.pad);
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    host_set_selftest_pad(-1);
  }
  g_st = Selftest{};
}
