// The automation script: ZEP_SCRIPT, a ";"-separated list of up to 64
// commands, drives the launcher for screenshots and smoke tests. The frame
// loop parses it once at start and runs at most one command per frame; the
// commands switch pages, click, type, press keys and pad buttons (pushed as
// SDL events for the next frame), start binding captures, wait, save PNG
// screenshots of the window and end the launcher. "key:" takes an SDL key
// name, with "shift+" before it to hold Shift. Log lines go to standard
// error tagged "[dbg]". A command with arguments it cannot use does nothing
// and is consumed; the script never stops on an error.
//
// The environment is the player's own, so its paths are used as given.
// Process-wide state; UI thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherWindow;

constexpr int kScriptMaxCommands = 64;
constexpr size_t kScriptTextSize = 2048;     // 2,047 characters of the variable kept
constexpr size_t kScriptTypeTextSize = 256;  // "text:" keeps 255 bytes
constexpr uint32_t kScriptPadId = 42;        // the instance id of synthetic pad events
constexpr uint32_t kScriptMouseId = 42;      // the mouse id of synthetic pointer events

// Reads ZEP_SCRIPT; nothing (and inactive) when it is unset or empty.
void hux_script_parse(void);
// The same over a given text (null: none); the previous script is dropped.
void hux_script_parse_text(const char* text);
bool hux_script_active(void);
int hux_script_command_count(void);
// Command i as parsed, or null.
const char* hux_script_command(int index);

// Runs the next command with the model; when the script is finished, sets
// the model's launch result to quit and answers true.
bool hux_script_step(LauncherWindow* window, LauncherModel* model);
// The same for frames in which a modal owns the loop (no model): only
// "size:", "click:", "key:", "text:", "wait:", "shot:" and "quit" run, others
// wait. True when the script is finished.
bool hux_script_step_modal(LauncherWindow* window);
// The interpreter: true only when the script is finished or "quit" ran.
bool hux_script_run_command(LauncherWindow* window, LauncherModel* model);

// The pointer warped to window point (x, y), with a motion event under the
// script's mouse id; a click adds a left button press and release there.
void hux_script_move_pointer(LauncherWindow* window, int x, int y);
void hux_script_click(LauncherWindow* window, int x, int y);
// A key-down then a key-up event for an SDL key code, the modifier keys
// `mod` (SDL_Keymod bits) held for the press and let go by the key-up, for
// the window (id 0 without one).
void hux_script_key_event(LauncherWindow* window, int32_t key, uint16_t mod = 0);
// Saves the current OpenGL framebuffer's bottom-left width x height pixels
// as an RGB PNG, rows top to bottom. False (logged) on any failure.
bool hux_script_screenshot(const char* path, int width, int height);

// Cuts `text` into pieces of at most `max_bytes` bytes that never split a
// UTF-8 sequence: the length of the first piece (at least 1 while text is
// left; 0 at its end).
size_t hux_script_text_piece(const char* text, size_t length, size_t max_bytes);
