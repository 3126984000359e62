// Starting a game process for a netplay match negotiated elsewhere. The
// process that ran the lobby writes a launch record and starts the game with
// RECOMP_NETPLAY_LAUNCH naming it; run_window then opens no window: the
// record goes to the netplay service, the negotiated match session lands in
// the caller's settings and the answer is PLAY with the ROM path, or the
// hand-off refuses with a one-line reason and the answer is quit. Either way
// a one-line JSON answer is left beside the record, at the record path with
// ".status" appended:
//     {"ok":true}
//     {"ok":false,"why":"<reason>"}
#pragma once
#include <cstddef>
#include <string>

#include "host/app/launcher_records.h"

constexpr const char* kNetplayLaunchVariable = "RECOMP_NETPLAY_LAUNCH";
constexpr size_t kNetplayRecordPathSize = 1024;  // a longer record path is refused, never cut
constexpr size_t kNetplayStatusPathSize = 1100;
constexpr long kNetplayRecordMaxBytes = 4L * 1024 * 1024;
constexpr size_t kNetplayReasonSize = 512;

// False when RECOMP_NETPLAY_LAUNCH is unset or empty: the launcher runs
// normally. Otherwise the variable is removed from the environment (later
// runs and child processes do not see it) and the hand-off takes the call
// over: true, with *result 0 (PLAY; the session stored in `settings`, the ROM
// path in `out_path`) or 1 (quit, the settings untouched). A missing
// `settings` record, or an `out_path` too small for the ROM path, is refused
// rather than reported as success. Runs before any window exists, on the
// thread that calls run_window.
bool hux_netplay_handoff(LauncherSettings* settings, const LauncherConfig* config, const char* current_rom_path,
                         char* out_path, size_t out_capacity, int* result);

// Writes the answer beside the record (through a temporary sibling, so the
// reader never sees half a line). Nothing happens for a null or empty path,
// a status path that does not fit, or a file that cannot be written.
void hux_netplay_write_status(const char* record_path, bool ok, const char* reason);

// The answer's line, newline included: bytes 0x01..0x1F of the reason become
// blanks, '"' and '\' get a backslash, everything else is kept as it is.
std::string hux_netplay_status_text(bool ok, const char* reason);
