/*
 * A save-state browser drawn into its own image, with all of its state in the one record g_menu.
 * The open gesture watches for the chord's rising edge. After that, statemenu_pad and
 * statemenu_key move the selection or call statemenu_act, which saves through statemenu_save_slot
 * or loads a slot file. Any change clears `clean`, so statemenu_image redraws only when asked
 * after a change. Closing records the buttons still held, and statemenu_filter_held hides them
 * from the game until they are released. A thumbnail is scaled from frames seen while the browser
 * is closed, or from the capture callback at save time, and is written beside the slot when it is
 * saved.
 */
#include "host/saves/statemenu.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/saves/savestate.h"
#include "host/video/draw.h"
#include "host/video/osd.h"

namespace {

constexpr uint32_t kPadB = 0x0001, kPadUp = 0x0010, kPadDown = 0x0020, kPadA = 0x0100, kPadX = 0x0200;
constexpr int kKeyBackspace = 8, kKeyEscape = 27;
constexpr size_t kStatusMax = 48;

struct StateMenu {
  bool open;
  int slot;
  bool thumbs_loaded;
  bool clean;  // the picture is up to date (false at start: drawn on first use)
  char status[kStatusMax];
  // 0 when neither Up nor Down is held; otherwise the direction now repeating, with repeat_due the
  // tick of its next step.
  int repeat_dir;
  uint32_t repeat_due;
  uint32_t last_pad;
  uint32_t gesture_pad;  // the pad word the open gesture saw last
  // Buttons down when the browser closed; statemenu_filter_held masks them until each one is
  // released.
  uint32_t held_at_close;
  uint32_t slot_thumb[STATEMENU_SLOTS][SAVESTATE_THUMB_PIXELS];
  bool slot_thumb_valid[STATEMENU_SLOTS];
  // The latest scaled thumbnail, kept until a save writes it; pending_valid stays false until one
  // scale succeeds.
  uint32_t pending_thumb[SAVESTATE_THUMB_PIXELS];
  bool pending_valid;
  StatemenuCapture capture;
  uint32_t capture_buffer[STATEMENU_CAPTURE_PIXELS];
  uint32_t image[STATEMENU_IMAGE_WIDTH * STATEMENU_IMAGE_HEIGHT];
};
// Zero-initialised as a global: closed, slot 0, nothing loaded; statemenu_reset puts it back to
// that.
StateMenu g_menu;

bool quick(int slot) { return slot == SAVESTATE_QUICK_SLOT; }

// The slot file's path; false when the name would not fit.
bool slot_path(int slot, char* out, size_t capacity) {
  // A count at or past the capacity means the path was cut short, so the slot has no usable name.
  const int n = savestate_slot_path(slot, out, capacity);
  return n >= 0 && size_t(n) < capacity;
}

// -1 when the file is missing or empty, else its modification time.
time_t slot_time(int slot) {
  char path[SAVESTATE_PATH_MAX];
  struct stat st;
  // A zero-length file counts as empty, so its card shows NEW and a load of it is refused.
  if (!slot_path(slot, path, sizeof path) || stat(path, &st) != 0 || st.st_size <= 0) return time_t(-1);
  return st.st_mtime;
}

void set_status(const char* format, int slot) {
  // Slots print 1-based; the quick-slot formats have no conversion, so the extra argument is
  // ignored.
  std::snprintf(g_menu.status, sizeof g_menu.status, format, slot + 1);
  g_menu.clean = false;
}

void fill(int x, int y, int w, int h, uint32_t c) {
  draw_fill_rect(g_menu.image, STATEMENU_IMAGE_WIDTH, STATEMENU_IMAGE_HEIGHT, x, y, w, h, c);
}
void outline(int x, int y, int w, int h, uint32_t c) {
  draw_rect_outline(g_menu.image, STATEMENU_IMAGE_WIDTH, STATEMENU_IMAGE_HEIGHT, x, y, w, h, c);
}
void text(int x, int y, const char* s, uint32_t c, int scale = 1) {
  draw_text(g_menu.image, STATEMENU_IMAGE_WIDTH, STATEMENU_IMAGE_HEIGHT, x, y, s, c, scale);
}
void badge(int x, int y, int glyph, uint32_t c) {
  draw_button_badge(g_menu.image, STATEMENU_IMAGE_WIDTH, STATEMENU_IMAGE_HEIGHT, x, y, glyph, c);
}

void draw_card(int slot, int y0) {
  const bool selected = slot == g_menu.slot;
  fill(20, y0, 472, 106, selected ? 0xFF2B2830 : 0xFF191D27);
  outline(20, y0, 472, 106, selected ? 0xFFFFD24D : 0xFF303746);
  char label[24];  // "SLOT " and any int
  if (quick(slot))
    std::snprintf(label, sizeof label, "QUICK");
  else
    std::snprintf(label, sizeof label, "SLOT %02d", slot + 1);
  text(32, y0 + 14, label, selected ? 0xFFFFD24D : 0xFFE2E5EB);

  const time_t when = slot_time(slot);
  constexpr int kBoxX = 108, kBoxW = 116, kBoxH = 100;
  const int box_y = y0 + 3;
  if (g_menu.slot_thumb_valid[slot]) {
    const uint32_t* thumb = g_menu.slot_thumb[slot];
    for (int k = 0; k < kBoxH; ++k) {
      // Nearest-neighbour scaling: box row k reads thumbnail row SAVESTATE_THUMB_HEIGHT*k/100, and
      // column c reads SAVESTATE_THUMB_WIDTH*c/116; alpha is forced opaque.
      const uint32_t* row = thumb + size_t(SAVESTATE_THUMB_HEIGHT * k / kBoxH) * SAVESTATE_THUMB_WIDTH;
      uint32_t* out = g_menu.image + size_t(box_y + k) * STATEMENU_IMAGE_WIDTH + kBoxX;
      for (int c = 0; c < kBoxW; ++c) out[c] = row[SAVESTATE_THUMB_WIDTH * c / kBoxW] | 0xFF000000u;
    }
    outline(kBoxX, box_y, kBoxW, kBoxH, 0xFF3A4352);
  } else {
    fill(kBoxX, box_y, kBoxW, kBoxH, 0xFF242A35);
    outline(kBoxX, box_y, kBoxW, kBoxH, 0xFF3A4352);
    if (when == time_t(-1))
      text(142, y0 + 46, "NEW", 0xFF707887);
    else
      text(142, y0 + 46, "SAVED", 0xFF9AA3B2);
  }

  char date[32] = "NEW SLOT";
  struct tm local;
  // If localtime_r fails, the card keeps "NEW SLOT" even though the file exists.
  if (when != time_t(-1) && localtime_r(&when, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  text(242, y0 + 42, date, selected ? 0xFFFFFFFF : 0xFFB2B8C2);
  if (selected) text(420, y0 + 84, "SELECT", 0xFFFFD24D);
}

}  // namespace

// ---------------------------------------------------------------------------

int statemenu_open_gesture(uint32_t pad) {
  const uint32_t before = g_menu.gesture_pad;
  g_menu.gesture_pad = pad;
  if (g_menu.open) return 0;
  // Opens only on the rising edge of the whole chord. gesture_pad is updated even while open, so a
  // chord still held after closing does not reopen the browser.
  if ((pad & STATEMENU_CHORD) != STATEMENU_CHORD || (before & STATEMENU_CHORD) == STATEMENU_CHORD) return 0;
  g_menu.open = true;
  // The chord that opened the browser is no press inside it: still held at
  // the first pump, it would otherwise close the browser at once.
  g_menu.last_pad = pad;
  g_menu.status[0] = '\0';
  g_menu.thumbs_loaded = false;
  g_menu.repeat_dir = 0;
  g_menu.clean = false;
  return 1;
}

bool statemenu_is_open(void) { return g_menu.open; }

void statemenu_pad(uint32_t pad, uint32_t now_ms) {
  const uint32_t before = g_menu.last_pad;
  g_menu.last_pad = pad;
  if (!g_menu.open) return;
  const uint32_t newly = pad & ~before;
  // Closes on a new press of a chord button while the whole chord is held, or on a new B press.
  if (((newly & STATEMENU_CHORD) && (pad & STATEMENU_CHORD) == STATEMENU_CHORD) || (newly & kPadB)) {
    statemenu_close();
    return;
  }
  if (newly & kPadA) {
    statemenu_act(0);
    return;
  }
  if (newly & kPadX) {
    statemenu_act(1);
    return;
  }
  // Down wins when Up and Down are both held.
  const int dir = (pad & kPadDown) ? 1 : (pad & kPadUp) ? -1 : 0;
  if (dir == 0) {
    g_menu.repeat_dir = 0;
    return;
  }
  // The first press moves at once and waits REPEAT_FIRST_MS; holding then steps every REPEAT_MS; a
  // change of direction starts over.
  if (dir == g_menu.repeat_dir) {
    // Wrapping tick arithmetic: due when now is not before repeat_due.
    if (int32_t(now_ms - g_menu.repeat_due) < 0) return;
    g_menu.repeat_due = now_ms + STATEMENU_REPEAT_MS;
  } else {
    g_menu.repeat_dir = dir;
    g_menu.repeat_due = now_ms + STATEMENU_REPEAT_FIRST_MS;
  }
  statemenu_move(dir);
}

void statemenu_key(int key, bool repeat) {
  // Auto-repeat events are ignored, so holding Escape or a digit acts once.
  if (!g_menu.open || repeat) return;
  if (key == kKeyBackspace || key == kKeyEscape) {
    statemenu_close();
    return;
  }
  int slot = -1;
  // '1'-'9' pick slots 0-8, '0' picks 9, '-' picks 10, '=' picks 11, and 'q' picks the quick slot.
  if (key >= '1' && key <= '9') slot = key - '1';
  else if (key == '0') slot = 9;
  else if (key == '-') slot = 10;
  else if (key == '=') slot = 11;
  else if (key == 'q') slot = SAVESTATE_QUICK_SLOT;
  if (slot < 0) return;
  g_menu.slot = slot;
  g_menu.status[0] = '\0';
  g_menu.clean = false;
}

void statemenu_move(int delta) {
  // The double modulo keeps negative steps in range: slot 0 with delta -1 gives STATEMENU_SLOTS-1.
  g_menu.slot = ((g_menu.slot + delta) % STATEMENU_SLOTS + STATEMENU_SLOTS) % STATEMENU_SLOTS;
  g_menu.status[0] = '\0';
  g_menu.clean = false;
}

void statemenu_act(int save) {
  const int s = g_menu.slot;
  savestate_make_folders();
  char path[SAVESTATE_PATH_MAX];
  // Without a usable path, a save reports failure and a load reports the slot as empty.
  const bool named = slot_path(s, path, sizeof path);
  if (save) {
    // The browser says so on its own status line: a toast as well would be
    // drawn over its heading.
    if (named && statemenu_save_slot(s)) {
      set_status(quick(s) ? "QUICK STATE SAVED" : "SAVED SLOT %02d", s);
    } else {
      set_status(quick(s) ? "QUICK SAVE FAILED" : "SAVE FAILED: SLOT %02d", s);
    }
    return;
  }
  if (!named || !statemenu_slot_exists(s)) {
    set_status(quick(s) ? "QUICK SLOT IS EMPTY" : "SLOT %02d IS EMPTY", s);
    return;
  }
  if (!savestate_load_file(path)) {
    set_status(quick(s) ? "QUICK LOAD FAILED" : "LOAD FAILED: SLOT %02d", s);
    return;
  }
  if (quick(s))
    osd_toast("Quick state loaded", 0);
  else
    osd_toast_slot_loaded(s + 1);
  // Closes only after a successful load; on failure the browser stays open and shows the status
  // line.
  statemenu_close();
}

uint32_t statemenu_close(void) {
  // Returned so the caller also learns which buttons to hold back from the game.
  g_menu.held_at_close = g_menu.last_pad;
  g_menu.open = false;
  g_menu.repeat_dir = 0;
  g_menu.status[0] = '\0';
  g_menu.clean = false;
  return g_menu.held_at_close;
}

uint32_t statemenu_filter_held(uint32_t pad) {
  // Example: A (0x0100) held at close is masked while pad is 0x0100; a pad of 0 clears the bit, so
  // the next A press passes.
  const uint32_t out = pad & ~g_menu.held_at_close;
  g_menu.held_at_close &= pad;
  return out;
}

int statemenu_image(const uint32_t** pixels, int* width, int* height) {
  const bool open = g_menu.open;
  // Redraws only when something changed since the last draw.
  if (open && !g_menu.clean) statemenu_draw();
  if (pixels) *pixels = open ? g_menu.image : nullptr;
  if (width) *width = open ? STATEMENU_IMAGE_WIDTH : 0;
  if (height) *height = open ? STATEMENU_IMAGE_HEIGHT : 0;
  return open ? 1 : 0;
}

void statemenu_draw(void) {
  fill(0, 0, STATEMENU_IMAGE_WIDTH, STATEMENU_IMAGE_HEIGHT, 0xFF0F1118);
  fill(0, 0, STATEMENU_IMAGE_WIDTH, 40, 0xFF171B25);
  text(20, 12, "SAVE STATES", 0xFFFFD24D, 2);
  text(384, 16, "SELECT+R MENU", 0xFFB8BDC8);
  if (!g_menu.thumbs_loaded) statemenu_load_thumbnails();

  // Three cards with the selection in the middle, clamped at the ends: slot 0 shows rows 0-2 and
  // the last slot shows the final three.
  int first = g_menu.slot - 1;
  if (first < 0) first = 0;
  if (first > STATEMENU_SLOTS - 3) first = STATEMENU_SLOTS - 3;
  char range[32];
  std::snprintf(range, sizeof range, "%02d-%02d / %02d", first + 1, first + 3, STATEMENU_SLOTS);
  text(20, 42, range, 0xFF7F8796);
  for (int row = first; row < first + 3; ++row) draw_card(row, 52 + 112 * (row - first));

  fill(0, 388, STATEMENU_IMAGE_WIDTH, 60, 0xFF171B25);
  // Two legends, each saying whose buttons it names: the pad's (badges) and
  // the keyboard's (player 1's keys in keybinds.ini drive the same buttons).
  text(20, 402, "PAD", 0xFF7F8796);
  badge(52, 398, 'A', 0xFF6BE06B);
  text(76, 402, "LOAD", 0xFFE2E5EB);
  badge(132, 398, 'X', 0xFF5FA8FF);
  text(156, 402, "SAVE", 0xFFE2E5EB);
  badge(212, 398, 'B', 0xFFFF6B6B);
  text(236, 402, "BACK", 0xFFE2E5EB);
  text(316, 402, "UP DOWN SLOT", 0xFF7F8796);
  text(20, 422, "KEYBOARD: X KEY LOAD  S KEY SAVE  ESC BACK  1-0 SLOT  Q QUICK", 0xFFB8BDC8);
  if (g_menu.status[0]) text(20, 436, g_menu.status, 0xFFFFD24D);
  g_menu.clean = true;
}

void statemenu_capture_thumbnail(const uint32_t* pixels, int w, int h) {
  // Captures only while closed, so the thumbnail shows the game rather than the browser.
  if (g_menu.open || w < 1 || h < 1) return;
  statemenu_make_thumbnail(pixels, w, h);
}

void statemenu_make_thumbnail(const uint32_t* pixels, int w, int h) {
  if (savestate_thumb_scale(pixels, w, h, g_menu.pending_thumb)) g_menu.pending_valid = true;
}

void statemenu_set_capture(StatemenuCapture capture) { g_menu.capture = capture; }

int statemenu_save_slot(int slot) {
  savestate_make_folders();
  char path[SAVESTATE_PATH_MAX];
  if (!slot_path(slot, path, sizeof path) || !savestate_save_file(path)) return 0;
  statemenu_write_slot_thumbnail(slot);
  return 1;
}

void statemenu_write_slot_thumbnail(int slot) {
  int w = 0, h = 0;
  // The callback's frame is used only when its reported size is positive and fits the buffer;
  // otherwise the earlier pending thumbnail stands.
  if (g_menu.capture && g_menu.capture(g_menu.capture_buffer, STATEMENU_CAPTURE_PIXELS, &w, &h) && w > 0 && h > 0 &&
      uint64_t(w) * uint64_t(h) <= STATEMENU_CAPTURE_PIXELS)
    statemenu_make_thumbnail(g_menu.capture_buffer, w, h);
  // Writes only for slots in 0..STATEMENU_SLOTS-1 that have a valid thumbnail, then rereads every
  // slot so the card shows what is on disk.
  if (slot >= 0 && slot < STATEMENU_SLOTS && g_menu.pending_valid) (void)savestate_thumb_write(slot, g_menu.pending_thumb);
  statemenu_load_thumbnails();
  g_menu.clean = false;
}

void statemenu_load_thumbnails(void) {
  // Each slot's validity is whatever savestate_thumb_read returns, so a missing thumbnail leaves
  // that card unpictured.
  for (int s = 0; s < STATEMENU_SLOTS; ++s) g_menu.slot_thumb_valid[s] = savestate_thumb_read(s, g_menu.slot_thumb[s]);
  g_menu.thumbs_loaded = true;
}

bool statemenu_slot_exists(int slot) { return slot_time(slot) != time_t(-1); }

int statemenu_selected(void) { return g_menu.slot; }
const char* statemenu_status(void) { return g_menu.status; }

const uint32_t* statemenu_slot_thumbnail(int slot) {
  if (slot < 0 || slot >= STATEMENU_SLOTS || !g_menu.slot_thumb_valid[slot]) return nullptr;
  return g_menu.slot_thumb[slot];
}

void statemenu_reset(void) { std::memset(&g_menu, 0, sizeof g_menu); }
