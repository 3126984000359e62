// The title's SPC player, when the host made one at start-up.
#pragma once

// Restarts the player through its (re)start operation; nothing when there is
// none. The caller holds the emulation lock.
void host_spc_player_restart(void);
