// The mod start-up tests' driver: Fablewick's executable on the test game
// side, with the expected ROM digest taken from FW_EXPECTED_SHA256 (the
// title itself names no dump yet, so its mod runtime never starts). The mods
// folder is the player's, beside the executable.
#include <cstdlib>

#include "base/host_services.h"
#include "host/app/desktop_main.h"
#include "runtime/game_side.h"
#include "title/fablewick_title.h"

int main(int argc, char** argv) {
  desktop_redirect_output_without_stderr();
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  DesktopDescriptor d = *fablewick_descriptor(side->game_info);
  d.expected_sha256 = std::getenv("FW_EXPECTED_SHA256");
  return corvelquin_desktop_main(&d, argc, argv);
}
