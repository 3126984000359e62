// The setup game side: no translated game code. Frames would run on the
// interpreter floor, but a setup build never gets that far: SnesInit ends the
// run with the message that tells the player how to make a playable build.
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
  host_fatal_error(
      "This is a setup build with no recompiled game code.\n"
      "Start it with --launcher and use \"Generate & rebuild\" with your own ROM; the rebuilt executable in build/ "
      "is the playable one.");
}
