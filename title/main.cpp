// Fablewick's entry point: the linked game side and the launcher (with the
// setup pipeline in a setup build), then the desktop host with this title's
// descriptor.
#include "base/host_services.h"
#include "codegen/codegen.h"
#include "host/app/desktop_main.h"
#include "host/app/launcher_handoff.h"
#include "launcher/launcher.h"
#include "runtime/game_side.h"
#include "title/fablewick_title.h"

int main(int argc, char** argv) {
  desktop_redirect_output_without_stderr();
  const GameSideExports* side = game_side_exports();
  if (!recomp_install_game_side(side)) host_fatal_error("the game side does not match this runtime");
  fablewick_set_game_side(FW_GAME_SIDE_NAME);
#ifdef FW_SETUP_BUILD
  // No game code here: the launcher offers the setup pipeline, which builds it.
  host_install_launcher(codegen_launcher_entry(launcher_host_entry()));
#else
  // A rebuild of this very game killed after it was in place is finished.
  codegen_finish_rebuild_at_start();
  host_install_launcher(launcher_host_entry());
#endif
  return corvelquin_desktop_main(
      fablewick_descriptor(side->game_info, side->source_dump_sha256, side->source_dump_crc32), argc, argv);
}
