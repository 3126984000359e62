// Fablewick desktop entry point. Installs the linked game side and builds the
// console for the ROM named on the command line; the desktop main loop comes
// with the host.
#include <cstdio>
#include <vector>

#include "host/host_services.h"
#include "runtime/game_side.h"

int main(int argc, char** argv) {
  if (!recomp_install_game_side(game_side_exports())) host_fatal_error("the game side does not match this runtime");
  recomp_install_game_info(recomp_game_side()->game_info);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s ROM\n", argv[0]);
    return 2;
  }
  FILE* f = std::fopen(argv[1], "rb");
  if (!f) host_fatal_error("unable to load rom");
  std::vector<uint8_t> rom;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) rom.insert(rom.end(), buf, buf + n);
  std::fclose(f);
  if (!recomp_game_side()->snes_init(rom.data(), uint32_t(rom.size()))) host_fatal_error("unable to load rom");
  std::fprintf(stderr, "Fablewick: the console is built; the desktop main loop is not part of this build yet.\n");
  return 0;
}
