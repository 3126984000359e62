// Player seats and the binding capture state.
//
// Up to eight seats each take input from nothing, the keyboard or one
// gamepad; seats 0 and 1 may carry a controller type; every seat has a stick
// deadzone; every player has up to 24 key and 24 pad bindings in the
// settings. The capture state is the small state machine the controller page,
// the hotkey and assist tables and the capture view share while the launcher
// waits for the key or button to bind: the view turns the input into a code
// and calls the store operations here; the binding files are written by the
// binding bridge.
//
// Out-of-range seats are clamped; out-of-range actions, shortcuts, hotkeys
// and camera keys make the begin operations do nothing; a store outside the
// current bound is dropped. UI thread only.
#pragma once

#include "launcher/model/launcher_model.h"

// ---- Seats and players

enum SeatSource : int32_t { kSeatNone = 0, kSeatKeyboard = 1, kSeatGamepad = 2 };

// Source 2 takes the pad's instance id, name (null: "Gamepad") and GUID (null:
// none); other sources clear them. Control characters in the name and GUID a
// device reports are dropped before they reach the model.
void hux_model_assign_seat_source(LauncherModel* model, int seat, int source, int instance_id, const char* name,
                                  const char* guid);
void hux_model_sync_controller_type(LauncherModel* model, int seat);
void hux_model_use_keyboard(LauncherModel* model, int with_mouse);
const char* hux_model_seat_source_label(const LauncherModel* model, int seat);
bool hux_model_selected_seat_is_gamepad(const LauncherModel* model);
// What a player card says of its seat's device: the keyboard is always
// there; a gamepad seat is present only while its pad (by GUID, else by
// instance id) is among the connected `pads`.
enum SeatPresence : int32_t { kSeatUnassigned = 0, kSeatPresent = 1, kSeatPadMissing = 2 };
struct LauncherPad;
SeatPresence hux_model_seat_presence(const LauncherModel* model, int seat, const LauncherPad* pads, int count);
void hux_model_set_controller_type(LauncherModel* model, int seat, int type);
int hux_model_action_count_for_seat(const LauncherModel* model, int seat);  // 0..24
void hux_model_set_deadzone(LauncherModel* model, int seat, int percent);
int hux_model_player_slot_count(const LauncherModel* model);  // 1..8
int hux_model_local_seat_count(const LauncherModel* model);   // 0..4
void hux_model_open_controller_page(LauncherModel* model, int seat);
bool hux_model_multitap_offered(const LauncherModel* model);
bool hux_model_multitap(const LauncherModel* model);
bool hux_model_multitap_analog_offered(const LauncherModel* model);
bool hux_model_multitap_analog(const LauncherModel* model);
void hux_model_toggle_multitap(LauncherModel* model);
void hux_model_toggle_multitap_analog(LauncherModel* model);

// ---- Binding capture

// Begins a key capture of an action; returns the profile's action count
// (12 without a profile) whether or not the action was in range.
int hux_capture_begin_key(LauncherModel* model, int action);
void hux_capture_begin_key_slot(LauncherModel* model, int action, int slot);
int hux_capture_begin_pad(LauncherModel* model, int action);
void hux_capture_begin_shortcut(LauncherModel* model, int shortcut, int pad);
void hux_capture_begin_hotkey(LauncherModel* model, int hotkey);
void hux_capture_begin_camera(LauncherModel* model, int index);
// "Map All Bindings" (PlayStation profile only): 24 captures in a fixed order.
void hux_capture_begin_map_all(LauncherModel* model);
void hux_capture_map_all_next(LauncherModel* model);
void hux_capture_store_key(LauncherModel* model, int code);
void hux_capture_store_pad(LauncherModel* model, int code);
// The pad code of a button: 1000 + (1 << button) for the chord shortcut,
// else button + 1; 0 for a button above 31.
int hux_capture_pad_code(const LauncherModel* model, int shortcut, int button);
void hux_capture_cancel(LauncherModel* model);
void hux_capture_cancel_hotkey(LauncherModel* model);
void hux_capture_cancel_camera(LauncherModel* model);

// ---- Resets

void hux_model_reset_shortcuts(LauncherModel* model);
void hux_model_reset_seat_bindings(LauncherModel* model, int seat);
