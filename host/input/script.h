// Input scripts ("--script FILE"): a run driven without a player. A script
// presses controller buttons for a number of frames, waits, waits for a work
// RAM value, writes work RAM, loads state slots, resets, switches turbo or
// the renderer, dumps the console state and ends the run. The desktop main
// loop and the headless runner step it once before each guest frame.
//
// Script text, one command a line ("#" starts a comment; a line holds at most
// 255 characters; ADDR, VALUE and HEXBYTES are hexadecimal, counts decimal):
//
//   wait N                       N more frames before the next command
//   press BUTTONS [N]            hold BUTTONS for N frames (1)
//   turbo on | turbo off
//   renderer toggle
//   loadstate SLOT               state slot 1-20 (as the Load hotkeys count
//                                them), or quick
//   reset                        console reset, battery RAM kept
//   poke ADDR HEXBYTES           write work RAM before the next frame
//   pokefor ADDR HEXBYTES N      the same before each of N frames
//   forcepoke ADDR HEXBYTES      from then on after every frame
//   until ADDR OP VALUE [T]      wait until the byte at ADDR is (OP "==") or
//   until16 ADDR OP VALUE [T]    is not (OP "!=") VALUE; the little-endian
//                                word with until16; at most T frames (36,000),
//                                then the run ends with exit code 3
//   dump NAME                    state dump into CORVELQUIN_DUMP_DIR
//   quit                         end the run (exit code 0)
//
// BUTTONS are names joined by "+", "," or "|": up down left right a b x y l r
// start select; "p1:" or "p2:" before a name picks the player for it and the
// names after it (p2:a+start is player 2's A and Start). ADDR is a work RAM
// offset (0-1FFFF: bank $7E, then $7F). A dump NAME is letters, digits, ".",
// "_" and "-" without "..", so a dump stays inside its folder.
//
// Entries that take frames (press, poke, pokefor, forcepoke, loadstate,
// reset) use one pass more than their count: the pass after their last frame
// moves to the next entry and presses nothing. Waits for a value, dumps,
// turbo, renderer and quit take no frames of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t SCRIPT_LINE_MAX = 255;            // characters of a line, its end not counted
constexpr int32_t SCRIPT_UNTIL_TIMEOUT = 36000;    // frames an until waits by default (10 minutes)
constexpr uint32_t SCRIPT_WRAM_SIZE = 0x20000;
constexpr int SCRIPT_SLOTS = 20;  // loadstate 1-20, and quick

enum ScriptKind : uint8_t {
  SCRIPT_PRESS,      // pad word of players 1 (bits 0-11) and 2 (12-23)
  SCRIPT_TURBO,      // instant: on when `value` is 1
  SCRIPT_RENDERER,   // instant: the ToggleRenderer host command
  SCRIPT_QUIT,       // instant
  SCRIPT_DUMP,       // instant
  SCRIPT_UNTIL,      // instant once the value holds
  SCRIPT_RESET,
  SCRIPT_FORCEPOKE,  // adds a persistent poke
  SCRIPT_POKE,       // poke and pokefor
  SCRIPT_LOADSTATE,
};

struct ScriptEntry {
  ScriptKind kind;
  uint32_t pad;          // press: the pad word
  int32_t frames;        // frames the entry stays active (1 unless the line says otherwise)
  int32_t wait_before;   // frames to wait before it starts (the waits since the entry before)
  uint32_t address;      // work RAM offset of until and the pokes
  std::vector<uint8_t> bytes;  // poke bytes
  uint8_t width;         // until: 1 byte or 2 (little-endian word)
  bool negate;           // until: "!="
  uint16_t value;        // until: the value compared; turbo: 1 on, 0 off
  int32_t timeout;       // until: frames to wait at most
  int32_t waited;        // until: frames waited so far
  int32_t slot;          // loadstate: the save-state slot (slot_action's numbering)
  std::string dump_name;
};

struct ScriptPoke {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

struct InputScript {
  bool active;  // a script was loaded (with or without entries)
  std::vector<ScriptEntry> entries;
  size_t index;        // the entry running
  bool waiting;        // counting down the entry's wait
  int32_t countdown;   // frames left of the wait or of the entry
  bool finished;       // the run is to end
  bool timed_out;      // ...with exit code 3: an until timed out or a turbo/renderer line was wrong
  int bad_lines;       // lines reported as unreadable while loading
  uint8_t connected;   // bit 0: a press holds player 1 buttons, bit 1: player 2
  std::vector<ScriptPoke> pokes;  // forcepokes, applied after every frame
};

// The picture a dump takes: the host frame, its row pitch in bytes, the first
// of the 256 console columns (the widescreen margin) and its height.
struct ScriptFrame {
  const uint32_t* pixels;
  int pitch;
  int first_column;
  int height;
};

// Reads a script file into an empty record and prints "script: loaded %d
// entries from '%s'". A file that does not open prints "script: cannot open
// '%s'" and leaves the record inactive (false). Lines that cannot be read are
// reported one by one and skipped; `bad_lines` counts them.
bool script_load(InputScript* script, const char* path);
// The same from text in memory (`name` is the file name for the messages).
void script_parse_text(InputScript* script, const char* text, size_t size, const char* name);
// Once before each guest frame: applies the persistent pokes, runs the
// instant entries that are due and returns the pad word for this frame (0
// while waiting). After it the caller checks `finished`.
uint32_t script_step(InputScript* script, const ScriptFrame* shown);
// After every guest frame: writes each persistent poke into work RAM.
void script_apply_pokes(const InputScript* script);
// Buttons as a pad word (player 2 shifted by 12); unknown names are reported
// and add nothing.
uint32_t script_parse_buttons(const char* text);

// The desktop's script ("--script"); inactive without one.
extern InputScript g_input_script;
// script_apply_pokes of the desktop's script, after every guest frame.
void host_apply_script_pokes(void);
