// The headless runner's engine, shared by fablewick-headless, its benchmark
// and the regression tests: the command line, and a session that runs a ROM
// on the floor game side frame by frame with a fixed pad-1 schedule and,
// when given, an input script (host/input/script.h), every frame rendered
// (as the desktop program renders shown frames) into a 256x224 picture and
// the S-DSP output collected on request.
//
// One session at a time: it owns the process's console.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/ppu/ppu.h"

struct InputScript;

constexpr int HEADLESS_WIDTH = 256;
constexpr int HEADLESS_HEIGHT = 224;
constexpr uint32_t HEADLESS_MAX_FRAMES = 100000000;  // about 19 days of play
constexpr uint16_t HEADLESS_PAD_MASK = 0xFFF;        // the runtime's 12-bit pad word

// From `frame` on (frames count from 0), pad 1 holds `buttons`: B, Y,
// Select, Start, Up, Down, Left, Right, A, X, L, R from bit 0.
struct HeadlessPad {
  uint32_t frame;
  uint16_t buttons;
};

struct HeadlessOptions {
  const char* rom = nullptr;
  uint32_t frames = 0;
  const char* frame_png = nullptr;  // the last frame as PNG
  const char* wram = nullptr;       // the 128 KiB of work RAM, bank $7E then $7F
  const char* audio = nullptr;      // S-DSP output: signed 16-bit stereo, left first
  const char* script = nullptr;     // an input script; its end ends the run
  std::vector<HeadlessPad> pad1;    // as given; for one frame the last given wins
  int runahead = 0;                 // frames run ahead of the one shown (0-4)
  bool help = false;                // --help or -h: the usage and nothing else
};

// Parses `ROM --frames N [--frame-png FILE] [--wram FILE] [--audio FILE]
// [--script FILE] [--pad1 HEX@FRAME ...] [--runahead N]` (argv[0] is the
// program; with a script, --frames is the most frames to run and may be left
// out), or --help (-h) anywhere, which needs nothing else. False with a
// sentence in `error` for anything else: unknown or repeated options,
// missing values, counts out of range, no ROM.
bool headless_parse_options(int argc, const char* const* argv, HeadlessOptions* out, char* error, size_t error_size);

struct HeadlessSession {
  // The ROM's file, when it has one (set before the start; null: none): the
  // game side looks beside it for coprocessor firmware, the MSU-1 for its
  // data file, and it names the ROM's saves folder as the desktop program
  // names it when the header gives no title.
  const char* rom_path = nullptr;
  uint32_t frame = 0;  // frames run so far
  uint16_t pad1 = 0;   // buttons held now
  size_t next_event = 0;
  std::vector<HeadlessPad> pad1_events;  // sorted by frame at the start (stable)
  std::vector<uint32_t> pixels;          // the last rendered frame, 0x00RRGGBB, 256 per row
  std::vector<int16_t>* audio = nullptr; // when set, each frame's S-DSP output is appended
  bool render = true;                    // render each frame (the runner always does)
  uint32_t render_flags = PPU_RENDER_LAYERED;  // ppu_set_output flags: the renderer (0 = per pixel)
  // When set, stepped before every frame: its buttons join pad 1's (player 2
  // too), its renderer toggles reach the PPU, and its end ends the run.
  InputScript* script = nullptr;
  // Run-ahead (0-4, set before the start): each frame the runner shows is
  // then this many frames ahead of the guest, as the desktop program shows it.
  int runahead = 0;
};

// Installs the floor game side and builds the console for a ROM file's
// bytes (copier header and all); its state slots and battery save are the
// desktop program's for the same ROM (host/saves/save_folder.h). False when the game side refuses the ROM
// (it says why on standard error). The session's picture becomes the PPU's
// output until headless_session_end.
bool headless_session_start(HeadlessSession* session, const uint8_t* rom, size_t size);
// Runs and renders up to `frames` more frames (frames shown, with run-ahead;
// fewer when the script ends); returns how many ran.
uint32_t headless_session_run(HeadlessSession* session, uint32_t frames);
// Detaches the session's picture from the PPU.
void headless_session_end(HeadlessSession* session);
