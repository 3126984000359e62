// Run-ahead: hidden frames run past the shown one to cut input latency, then
// the console is put back from a snapshot.
#pragma once

// True while run-ahead is on (at least one frame ahead) and a console exists.
bool runahead_active(void);
