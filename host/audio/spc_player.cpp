// The title's SPC player, made by the desktop main when the title has one.
#include "host/audio/spc_player.h"

#include "host/app/desktop_main.h"

void host_spc_player_restart(void) {
  SpcPlayer* player = host_spc_player();
  if (player && player->restart) player->restart(player);
}
