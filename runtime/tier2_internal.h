// What the two halves of coverage capture share beyond the public interface:
// the capture flag that every recording call tests first.
#pragma once
#include "runtime/tier2_coverage.h"

extern int g_tier2_capture;     // 1 while capture is on
extern bool g_tier2_resolved;   // the switch has been worked out at least once

inline bool tier2_capture_on(void) { return g_tier2_resolved ? g_tier2_capture != 0 : tier2_capture_enabled() != 0; }

// Empties the three tables (tier2_forget_all).
void tier2_records_forget(void);
