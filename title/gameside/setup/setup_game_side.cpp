// The setup game side: no translated game code. Frames would run on the
// interpreter floor, but a setup build never gets that far: SnesInit ends the
// run with the message that tells the player how to make a playable build.
#include <cstdio>
#include <cstdlib>

#include "base/host_log.h"
#include "base/host_services.h"
#include "runtime/game_side.h"

namespace {

// This setup build's GameInfo slots route frames to the interpreter floor.
GameInfo g_game_info = [] {
  GameInfo info{};
  info.name = "fablewick";
  info.state_prefix = "save";
  info.frame_entry = interp_run_frame;
  info.frame_render = interp_render_frame;
  info.frame_state_reset = interp_frame_state_reset;
  return info;
}();

GameSideExports g_exports = game_side_exports_base(&g_game_info, SnesInit);

}  // namespace

extern "C" const GameSideExports* game_side_exports(void) { return &g_exports; }

extern "C" bool SnesInit(const uint8_t* rom, uint32_t size) {
  (void)rom;
  (void)size;
  // Not a fault of the program: the player is told what to do, and the run
  // ends without a crash report.
  static const char kText[] =
      "This is a setup build: it has no game code of its own and cannot play a ROM.\n"
      "It builds the playable game from the game's project folder (the folder holding corvelquin/corvelquin_cli.py "
      "and recomp/bank00.cfg). Start it from that folder's build/ folder, or set CORVELQUIN_PROJECT_ROOT to the "
      "project folder, then choose \"Generate & rebuild\" on the first-run setup page. In a checkout of the "
      "sources, scripts/sample-project lays out such a folder with a setup build in it.";
  host_warning_box("Setup build", kText);
  host_say(stderr, "%s\n", kText);
  std::exit(1);
}
