// The save-state browser: a modal menu over the frozen game that shows the
// 21 slots (the player's slots 1-20, the same the Load and Save hotkeys
// reach, and the quick slot) three at a time, each with its thumbnail and
// file date, and saves or loads the selected one. Opened with
// the Select+R pad chord; driven by the pad, the number keys and Escape.
// This module holds its state, input handling, thumbnails and the 512 x 448
// picture; the overlay loop (host/app/overlay_loops.h) pumps events into it
// and presents the picture.
//
// Pad words are the runtime's: 0x0001 B, 0x0004 Select, 0x0010 Up, 0x0020
// Down, 0x0100 A, 0x0200 X, 0x0800 R.
//
// Main thread only; saves and loads take the emulation lock inside the
// save-state module.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/saves/savestate.h"

constexpr uint32_t STATEMENU_CHORD = 0x0804;  // Select + R
constexpr int STATEMENU_SLOTS = SAVESTATE_THUMB_SLOTS;  // slots 0-19 and the quick slot 20
constexpr int STATEMENU_IMAGE_WIDTH = 512, STATEMENU_IMAGE_HEIGHT = 448;
// The frame capture's room: the widest host frame (1,024) at interlaced
// height (448), so a wide hi-res picture (800 x 448) fits.
constexpr size_t STATEMENU_CAPTURE_PIXELS = 1024 * 448;
constexpr int STATEMENU_REPEAT_FIRST_MS = 350, STATEMENU_REPEAT_MS = 90;

// The host's frame capture for thumbnails at save time: fills `dst` (room
// for `capacity` pixels) and gives the size; false when there is nothing.
typedef int (*StatemenuCapture)(uint32_t* dst, size_t capacity, int* w, int* h);

// 1 when this pad word newly completes the chord and opened the browser.
int statemenu_open_gesture(uint32_t pad);
bool statemenu_is_open(void);
// Acts on newly pressed buttons and held directions (auto-repeat: 350 ms,
// then every 90 ms). Remembers the pad word also while closed.
void statemenu_pad(uint32_t pad, uint32_t now_ms);
// Number keys pick slots 1-10, '-' and '=' 11 and 12, 'q' the quick slot;
// Escape and Backspace close.
// Repeated key events are ignored.
void statemenu_key(int key, bool repeat);
void statemenu_move(int delta);  // wraps around the 21 slots
void statemenu_act(int save);    // 0 load, 1 save, on the selected slot
// Closes; returns the buttons held at that moment, which stay masked from
// the game until released.
uint32_t statemenu_close(void);
uint32_t statemenu_filter_held(uint32_t pad);

// 1 with the picture (redrawn when something changed), or 0 and zeros when
// closed.
int statemenu_image(const uint32_t** pixels, int* width, int* height);
void statemenu_draw(void);

// The latest guest picture, kept for the next save's thumbnail (only while
// closed).
void statemenu_capture_thumbnail(const uint32_t* pixels, int w, int h);
void statemenu_make_thumbnail(const uint32_t* pixels, int w, int h);
void statemenu_set_capture(StatemenuCapture capture);
int statemenu_save_slot(int slot);  // 1 when saved
// The thumbnail beside a slot just saved (the save hotkeys', Autosave's and
// the browser's): the host frame captured now, else the latest picture seen.
void statemenu_write_slot_thumbnail(int slot);
void statemenu_load_thumbnails(void);
bool statemenu_slot_exists(int slot);  // the slot file exists and is not empty

// ---- Inspection (tests, the overlay) --------------------------------------

int statemenu_selected(void);
const char* statemenu_status(void);
// The slot's thumbnail as last read (128 x 112), null when it has none.
const uint32_t* statemenu_slot_thumbnail(int slot);
// Back to the state at process start.
void statemenu_reset(void);
