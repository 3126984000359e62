// The rewind start-up tests' driver: Fablewick's executable (its launcher and
// the test game side) with the rewind settings switched on in its
// descriptor. The title itself keeps no rewind settings; a title that does
// gets the launcher's rewind rows, the [Rewind] keys of config.ini and the
// ring set up from them, which is what these runs exercise.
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
  DesktopDescriptor d = *fablewick_descriptor(side->game_info);
  d.rewind_rows = 1;
  return corvelquin_desktop_main(&d, argc, argv);
}
