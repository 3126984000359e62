// Tier-2 coverage capture: records which guest routines ran on the
// interpreter instead of translated code, for the next generation of the
// translation.
#pragma once
#include <cstdint>

// The game side's request (GameInfo.coverage_request), stored when its
// record is installed.
void tier2_set_game_request(bool requested);
// After every guest frame (and every 16,384 interpreted instructions):
// journal flushes and periodic checkpoints.
void tier2_frame_tick(void);
// The capture switch; every recording call below does nothing while it is off.
bool tier2_capture_enabled(void);

// The mod system's side of the capture switch (its built-in diagnostics
// package): the mod request (non-zero: on), which the switch weighs together
// with the configuration, the environment and the launch options.
void tier2_set_mod_request(int on);
// Non-zero when the built-in coverage package is shown even while capture is
// off (ExposeCoverageMod, "--expose-coverage-mod").
int tier2_expose_coverage_mod(void);
// The source that decided the switch: "default", "mod", "config",
// "environment", "journal environment" or "launch".
const char* tier2_capture_source(void);

// Discovery sites: where control left translated code for a target without
// a translated body. Kinds the interpreter bridge reports:
constexpr uint8_t TIER2_SITE_CALL_GAP = 3;
constexpr uint8_t TIER2_SITE_GOTO_GAP = 4;
// Finds or adds the site (entry_mxe: M << 1 | X | E << 2); the record
// number, or -1 when capture is off or the table is full. A negative mode
// counts a pending hit.
int32_t tier2_note_site(uint32_t site_pc24, uint32_t target_pc24, uint8_t entry_mxe, uint8_t kind, int mode);
// The bridge observed a hit of a recorded site: counts it, stamps the
// capture sequence and the frame, and journals the site once.
void tier2_site_observed(int32_t record);
// A routine entered in work RAM (banks $7E/$7F only): recorded, or its bytes
// checked again for changes.
void tier2_note_ram_routine(uint32_t entry_pc24, uint32_t caller_pc24, uint8_t entry_mxe);
// The cost of one interpreted instruction of the main CPU (mx: M << 1 | X).
void tier2_cost_sample(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
