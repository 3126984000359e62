// Interpreter bridge: runs guest code that has no translated body on the
// 65816 interpreter core. This header carries what the console needs of it.
#pragma once
#include <cstdint>

// 1 while the bridge runs guest code. While it is set the console's $4212
// poll advance and the untimed APU touch sync stand still (the bridge charges
// the guest clock itself).
uint32_t interp_bridge_active(void);
// Sets the flag and returns the previous value (entries restore it on exit).
uint32_t interp_bridge_set_active(uint32_t active);

// A frame abandoned by a long jump out of guest code: forget the entry state
// of every bridge entry the jump crossed (active flag, nesting depths,
// yield-unwind state), which their exits would otherwise have restored.
void interp_bridge_abandon_reset(void);
