// Sprite motion tracker: once per rendered frame each sprite is compared
// with the previous frame, and sprites that moved a little count as moving
// for a few frames (used by the widescreen sprite wrap).
#pragma once

struct Ppu;

void ppu_track_sprite_motion(Ppu* ppu, int line);  // every rendered line
void ppu_reset_sprite_tracker(Ppu* ppu);           // after a state load; null does nothing
