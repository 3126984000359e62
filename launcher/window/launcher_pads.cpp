/*
 * Keeps up to kLauncherPadSlots SDL game controllers open between calls. hux_pads_refresh lists
 * the attached controllers into the caller's records, opens a slot for each newly seen one,
 * switches each pad's gyro on or off to match want_gyro, and closes slots whose controller is no
 * longer listed. The other calls find a pad by instance id among the open slots, so a pad is
 * visible to them only after a refresh has opened it. hux_pads_close_all releases every slot.
 */
#include "launcher/window/launcher_pads.h"

#include <SDL.h>

#include <cstdio>

#include "base/host_log.h"

namespace {

struct PadSlot {
  uint32_t instance_id;
  SDL_GameController* handle;  // null: the slot is free
  int32_t gyro_on;             // the launcher switched this pad's gyro on
};

PadSlot g_slots[kLauncherPadSlots];

// Only occupied slots match, so a free slot's zeroed id is never found.
PadSlot* slot_of(uint32_t id) {
  for (PadSlot& s : g_slots)
    if (s.handle && s.instance_id == id) return &s;
  return nullptr;
}

void close_slot(PadSlot* s) {
  // The gyro is switched off before the handle closes, and the slot is then zeroed to mark it
  // free.
  if (s->gyro_on) SDL_GameControllerSetSensorEnabled(s->handle, SDL_SENSOR_GYRO, SDL_FALSE);
  SDL_GameControllerClose(s->handle);
  *s = PadSlot{};
}

// Device text goes to the log and the pages: control characters (a line
// break in a name would forge log lines) are shown as "?".
void copy_device_text(char* out, size_t size, const char* text, const char* fallback) {
  // snprintf cuts the text to size and always terminates it; null or empty text takes the
  // fallback.
  std::snprintf(out, size, "%s", text && *text ? text : fallback);
  for (char* p = out; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) *p = '?';
}

}  // namespace

int hux_pads_refresh(LauncherPad* records, int capacity, int want_gyro) {
  if (!records || capacity < 1) return 0;
  // At most min(capacity, slots) records are cleared and filled; with a capacity of 2 and 4 pads,
  // only the first two are listed.
  const int n = capacity < kLauncherPadSlots ? capacity : kLauncherPadSlots;
  for (int i = 0; i < n; ++i) records[i] = LauncherPad{};
  int filled = 0;
  const int devices = SDL_NumJoysticks();
  for (int device = 0; device < devices && filled < n; ++device) {
    if (!SDL_IsGameController(device)) continue;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device);
    // A negative instance id is skipped without being listed.
    if (id < 0) continue;
    LauncherPad& r = records[filled++];
    r.instance_id = uint32_t(id);
    copy_device_text(r.name, sizeof r.name, SDL_GameControllerNameForIndex(device), "Gamepad");
    char guid[64] = "";
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof guid);
    copy_device_text(r.guid, sizeof r.guid, guid, "");

    // An already open slot is reused, so a pad stays open across refreshes; a new pad takes the
    // first free slot.
    PadSlot* slot = slot_of(r.instance_id);
    if (!slot) {
      for (PadSlot& s : g_slots)
        if (!s.handle) {
          slot = &s;
          break;
        }
      if (slot) {
        slot->handle = SDL_GameControllerOpen(device);
        if (slot->handle) {
          slot->instance_id = r.instance_id;
          char* mapping = SDL_GameControllerMapping(slot->handle);
          host_say(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", r.instance_id,
                   r.name[0] ? r.name : "Gamepad", r.guid[0] ? r.guid : "unknown", mapping ? mapping : "");
          // The mapping string comes from SDL and is released with SDL_free.
          SDL_free(mapping);
        } else {
          slot = nullptr;  // listed, not opened
        }
      }
    }
    // A pad with no slot (slots full or open failed) stays listed but gets no gyro reading.
    if (!slot) continue;
    if (want_gyro) {
      if (!slot->gyro_on && SDL_GameControllerHasSensor(slot->handle, SDL_SENSOR_GYRO) &&
          SDL_GameControllerSetSensorEnabled(slot->handle, SDL_SENSOR_GYRO, SDL_TRUE) == 0)
        slot->gyro_on = 1;
      float data[3] = {};
      // gyro and gyro_z are set only after a successful read, so a failed read leaves the record
      // at zero.
      if (slot->gyro_on && SDL_GameControllerGetSensorData(slot->handle, SDL_SENSOR_GYRO, data, 3) == 0) {
        r.gyro = 1;
        r.gyro_z = data[2];
      }
    } else if (slot->gyro_on) {
      // With want_gyro off, every sensor this module enabled is switched back off.
      SDL_GameControllerSetSensorEnabled(slot->handle, SDL_SENSOR_GYRO, SDL_FALSE);
      slot->gyro_on = 0;
    }
  }
  // Slots whose pad is missing from this list are closed, whether the pad was unplugged or fell
  // beyond the capacity.
  for (PadSlot& s : g_slots) {
    if (!s.handle) continue;
    bool listed = false;
    for (int i = 0; i < filled && !listed; ++i) listed = records[i].instance_id == s.instance_id;
    if (!listed) close_slot(&s);
  }
  return filled;
}

SDL_GameController* hux_pads_slot_by_id(uint32_t instance_id) {
  const PadSlot* s = slot_of(instance_id);
  return s ? s->handle : nullptr;
}

bool hux_pads_idle(uint32_t instance_id) {
  const PadSlot* s = slot_of(instance_id);
  // An unknown id counts as idle.
  if (!s) return true;
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
    if (SDL_GameControllerGetButton(s->handle, SDL_GameControllerButton(b))) return false;
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
    const int v = SDL_GameControllerGetAxis(s->handle, SDL_GameControllerAxis(a));
    // An axis counts as at rest when its value lies within plus or minus kLauncherPadIdleLimit.
    if (v < -kLauncherPadIdleLimit || v > kLauncherPadIdleLimit) return false;
  }
  return true;
}

uint32_t hux_pads_buttons(uint32_t instance_id) {
  const PadSlot* s = slot_of(instance_id);
  if (!s) return 0;
  uint32_t bits = 0;
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
    if (SDL_GameControllerGetButton(s->handle, SDL_GameControllerButton(b))) bits |= 1u << b;
  return bits;
}

void hux_pads_close_all(void) {
  for (PadSlot& s : g_slots)
    if (s.handle) close_slot(&s);
}
