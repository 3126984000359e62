// The one escaping rule for text written into JSON reports (crash reports,
// the post-mortem report, coverage journals and checkpoints).
#pragma once
#include <cstddef>
#include <cstdint>

// Backslash and double quote get a backslash, LF, CR and tab become \n, \r
// and \t, other bytes below 0x20 become \u00XX, everything else is copied.
// Reads at most `in_max` bytes of `in` (stopping at a NUL; null reads as
// empty) and stops before a character when fewer than seven bytes of `out`
// remain (room for the longest escape and the NUL); a UTF-8 character left
// incomplete at the end of the text is dropped. Returns the length written.
// Signal-safe.
size_t json_escape(char* out, size_t cap, const char* in, size_t in_max = SIZE_MAX);
