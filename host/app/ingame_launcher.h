// The in-game launcher: the launcher's own window (a second SDL window with
// its own OpenGL context, in this process) over the paused game, opened by
// the OpenLauncher hotkey (Ctrl+L) or the launcher pad gesture. The game
// window hides while it runs and comes back raised, with its output current
// again. What the player changed applies at once where a running game can
// take it; a different ROM, audio output, renderer, audio rate or mod
// selection restarts the executable at shut-down, with the game saved to
// "saves/resume.sav" and resumed there (a different ROM starts afresh). A
// different ROM the game would refuse is not restarted into: the game goes
// on. Closing the launcher's window is RESUME: the launcher hands back the
// ROM the game plays, whatever was chosen.
//
// Main thread only; runs inside one pass of the main loop, so no guest frame
// runs while it is open.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct ConfigRecord;
struct LoopState;

// The mod runtime's state file as it stood at one moment.
struct ModStateSnapshot {
  bool present;       // the file could be read (a file that cannot be read counts as absent)
  std::string bytes;
};
// Reads the file whole; an empty path is absent.
ModStateSnapshot ingame_read_mod_state(const char* path);

// True when both files can be read and hold the same bytes.
bool ingame_same_file_bytes(const char* a, const char* b);

// Whether the game would start on the file at `path` (the checks its start
// makes before building the console: a regular file with bytes, no archive,
// the game side's own check). False with the reason, a lower-case phrase, in
// `why`.
bool ingame_rom_playable(const char* path, char* why, size_t size);

// The first change a running game cannot take, as the log names it: "a
// different ROM" (a chosen path other than the current one whose bytes
// differ, or either file unreadable), "audio output" (EnableAudio or the
// AudioDevice name), "the renderer" (OutputMethod or Renderer), "the audio
// rate" (AudioFreq), "the mods" (the state file appeared, vanished or
// changed), "the self-test" (`selftest_restart`). Null when everything can
// apply at once.
const char* ingame_restart_reason(const ConfigRecord* before, const ConfigRecord* after, const char* current_rom,
                                  const char* chosen_rom, const ModStateSnapshot* mods_before,
                                  const ModStateSnapshot* mods_after, bool selftest_restart);
// The reason a different ROM gives (it restarts without the resume state).
extern const char kIngameReasonRom[];

// Runs the in-game launcher over the paused game (see the top). Returns
// player 1's buttons held when it closed, which the main loop keeps from the
// game until they are released. A quit from the launcher, or a restart,
// clears loop->running.
uint32_t host_ingame_launcher(LoopState* loop);

// Applies a configuration changed while the game runs, against the record as
// it was before: fullscreen, window size, vsync, frame blending, run-ahead,
// rewind, keybinds.ini read again, and the gamepads assigned again when a
// player's source changed.
void host_apply_config_live(const ConfigRecord* before);
