// Fablewick's entry point: the linked game side and the launcher, then the
// desktop host with this title's descriptor.
#include "base/host_services.h"
#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "launcher/launcher.h"
#include "runtime/game_side.h"
#include "title/fablewick_title.h"

int main(int argc, char** argv) {
  desktop_redirect_output_without_stderr();
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  host_install_launcher(launcher_host_entry());
  return corvelquin_desktop_main(fablewick_descriptor(side->game_info), argc, argv);
}
