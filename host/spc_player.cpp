// Placeholder: the host makes the title's SPC player with the desktop main.
// Until then there is none to restart.
#include "host/spc_player.h"

void host_spc_player_restart(void) {}
