// Tier-2 coverage capture: records which guest routines ran on the
// interpreter instead of translated code, for the next generation of the
// translation.
#pragma once

// The game side's request (GameInfo.coverage_request), stored when its
// record is installed.
void tier2_set_game_request(bool requested);
// After every guest frame: journal flushes and periodic checkpoints.
void tier2_frame_tick(void);
