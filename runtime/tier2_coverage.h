// Tier-2 coverage capture: records which guest code ran on the interpreter
// instead of translated code, for the next generation of the translation.
//
// Three tables are kept in memory (tier2_records.cpp): discovery sites
// (where control left translated code for a target without a body), routines
// run from work RAM (fingerprinted, so code that changes between runs is
// marked nondeterministic) and the cost of every interpreted instruction.
// Two files are written from them (tier2_coverage.cpp): a journal of JSON
// lines, one per site as it is first seen, and a checkpoint document with
// everything, rewritten every few seconds through a temporary file that is
// flushed to disk and renamed over the previous one.
//
// Capture is off unless the game side, the mod system, config.ini, the
// environment or the command line asks for it. Every recording call does
// nothing while it is off. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>

// ---- the capture switch --------------------------------------------------------
//
// Worked out from, in rising priority: the game side's and the mod system's
// requests, config.ini's CoverageCapture, the boolean environment switch
// (CORVELQUIN_TIER2_CAPTURE, else CORVELQUIN_TIER2), the journal switch
// (CORVELQUIN_TIER2_JOURNAL) and "--coverage-capture=".

// 1 while capture is on (worked out first when it never was).
int tier2_capture_enabled(void);
// The game side's request (GameInfo.coverage_request), stored when its
// record is installed.
void tier2_set_game_request(bool requested);
// The mod system's request (its built-in Coverage Capture feature); nonzero
// is on.
void tier2_set_mod_request(int on);
// config.ini and the command line: `expose` shows the built-in coverage
// package even while capture is off; each override is -1 (not given), 0 or 1.
void tier2_set_overrides(bool expose, int config_override, int launch_override);
// 1 when the built-in coverage package is shown even while capture is off.
int tier2_expose_coverage_mod(void);
// Which input decided: "default", "mod", "config", "environment",
// "journal environment" or "launch".
const char* tier2_capture_source(void);
// Works the switch out again (the environment is read anew). A change from
// on to off runs the game side's capture-off hook and flushes the journal.
void tier2_resolve_capture(void);

// ---- files ------------------------------------------------------------------------
//
// The checkpoint ("the export") goes to CORVELQUIN_TIER2_MANIFEST, else to
// <folder>/<title>/<capture id>.json, the folder being CORVELQUIN_COVERAGE_DIR
// or "corvelquin-coverage" in the user's data folder: $LOCALAPPDATA, else
// $XDG_DATA_HOME, else ~/.local/share (made when missing), else the working
// folder;
// the journal to CORVELQUIN_TIER2_JOURNAL, else beside the export as
// ".jsonl". Titles in paths keep letters, digits and "-", other characters
// become "_".

constexpr int TIER2_PATH_MAX = 1023;  // characters of the export and journal paths

// Once per capture (again when capture turns on after paths were made while
// it was off): the executable's digest, the capture id, both paths, and the
// folders when capture is on. Reports "[coverage] enabled (...)" or why the
// paths could not be made (both files are then off: tier2_failed()).
void tier2_prepare_paths(const char* title);
// Prepares the paths; the export path ("" after a failure).
const char* tier2_export_path(const char* title);
const char* tier2_journal_path(void);  // "" until prepared, or after a failure
const char* tier2_capture_id(void);    // "" until prepared
// SHA-256 of the running executable, 64 lower-case hex digits ("" until the
// first preparation with capture on, or when it could not be read).
const char* tier2_build_digest(void);

// The open journal, opened (appending, fully buffered) on first use; null
// while capture is off or after a failure.
FILE* tier2_journal_open(const char* title);
void tier2_journal_flush(void);
void tier2_journal_close(void);  // runs at process exit
struct Tier2SiteRecord;
// Appends the site's journal line; a row that cannot be written is counted
// and reported in the next checkpoint.
void tier2_journal_row(const Tier2SiteRecord* site);
// The JSON head both files start with, left open for the caller's fields.
void tier2_write_header(FILE* f, const char* title, bool checkpoint);
uint64_t tier2_next_sequence(void);  // +1, then the new value
bool tier2_has_identity(void);       // the game side named its ROM's SHA-256
bool tier2_failed(void);             // a path, journal or flush error happened

// After every guest frame, and from the interpreter bridge every 16,384
// interpreted instructions: flushes the journal when the wall-clock second
// changed, and writes a checkpoint when more than 4 seconds have passed.
void tier2_frame_tick(void);
// A checkpoint now, when capture is on and the ROM's identity is known.
void tier2_checkpoint_if_enabled(const char* title);
// Writes the checkpoint to "<export>.tmp", flushes it to disk and renames it
// over the export. False (the previous export untouched) on any failure.
bool tier2_write_checkpoint(const char* export_path, const char* title);
// Renames `from` over `to` and flushes `to`'s folder entry to disk; false
// when the rename failed (nothing replaced).
bool tier2_replace_file(const char* from, const char* to);

// ---- records ------------------------------------------------------------------------

// Discovery site kinds.
constexpr uint8_t TIER2_SITE_INDIRECT_GOTO = 1;
constexpr uint8_t TIER2_SITE_BANK_MISS = 2;
constexpr uint8_t TIER2_SITE_CALL_GAP = 3;
constexpr uint8_t TIER2_SITE_GOTO_GAP = 4;  // any other value: "indirect_dispatch"

constexpr uint32_t TIER2_JOURNALED_PENDING = 1u << 0;   // journal_flags: journaled by a pending hit
constexpr uint32_t TIER2_JOURNALED_OBSERVED = 1u << 3;  // journaled by a hit the bridge observed

struct Tier2SiteRecord {
  uint32_t site_pc24;    // where control left translated code
  uint32_t target_pc24;  // where it wanted to go
  uint8_t entry_mxe;     // M << 1 | X | E << 2 at entry
  uint8_t site_kind;     // TIER2_SITE_*
  uint64_t completed_hits, observed_hits, yielded_hits, pending_hits, bail_hits;
  uint64_t sequence;            // capture sequence of the latest counted hit
  uint32_t journal_flags;       // TIER2_JOURNALED_*
  const char* fallback_reason;  // the game side's resolver, or "exact_entry_unavailable"
  int32_t first_frame, last_frame;
};

constexpr int TIER2_RAM_ROUTINE_BYTES = 512;  // bytes fingerprinted from the entry on
constexpr int TIER2_RAM_ROUTINES = 64;

struct Tier2RamRoutine {
  uint32_t entry_pc24;  // in bank $7E or $7F
  uint32_t first_caller;
  uint8_t entry_mxe;
  bool nondeterministic;  // a later fingerprint differed from the first
  uint16_t likely_len;    // 0: unknown (printed as 512)
  uint32_t hash;          // FNV-1a of the bytes at first sight
  uint64_t hits;
  int32_t first_frame;
  uint8_t bytes[TIER2_RAM_ROUTINE_BYTES];  // the code at first sight
};

// Finds or adds the site; the record number, or -1 when capture is off or
// the table is full (counted as an overflowed tuple). A negative mode counts
// a pending hit, stamps the sequence and journals the site once.
int32_t tier2_note_site(uint32_t site_pc24, uint32_t target_pc24, uint8_t entry_mxe, uint8_t kind, int mode);
// The bridge saw a hit of a recorded site: counts it, stamps the capture
// sequence and the frame, and journals the site once.
void tier2_site_observed(int32_t record);
// Why `target` has no exact translated entry: the game side's resolver, else
// "exact_entry_unavailable".
const char* tier2_fallback_reason(uint32_t target_pc24, uint8_t entry_mxe, const void* records, uint32_t count);
// A routine entered in work RAM (banks $7E/$7F only): recorded, or its bytes
// checked again (the first 64 hits, then every 256th).
void tier2_note_ram_routine(uint32_t entry_pc24, uint32_t caller_pc24, uint8_t entry_mxe);
// The cost of one interpreted instruction (mx: M << 1 | X) of the main CPU,
// and of a coprocessor (processor 1: the SA-1).
void tier2_cost_sample(uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);
void tier2_cost_sample_coproc(uint8_t processor, uint32_t pc24, uint8_t mx, uint8_t emulation, uint32_t cycles);

// Table views (for the checkpoint and tests).
uint32_t tier2_site_count(void);
const Tier2SiteRecord* tier2_site(int32_t record);  // null out of range
uint64_t tier2_overflowed_tuples(void);
uint32_t tier2_ram_routine_count(void);
const Tier2RamRoutine* tier2_ram_routine(uint32_t index);  // null out of range
uint64_t tier2_ram_routines_overflow(void);
uint64_t tier2_dropped_cost_samples(void);

// JSON writers: every site object with its separator ("\n" before the
// first, ",\n" before the others, then `indent`), one site object, every
// WRAM routine object likewise, the cost section, and the post-mortem
// report's "execution_share" line (written whether or not capture is on).
void tier2_write_sites(FILE* f, const char* indent);
void tier2_write_site(FILE* f, const Tier2SiteRecord* site);
void tier2_write_ram_routines(FILE* f, const char* indent);
void tier2_write_costs(FILE* f);
void tier2_report_execution_share(FILE* f);

// Points the post-mortem report's "execution_share" section here.
void tier2_wire_crash_sources(void);

// For tests: forgets every input, table and file as at process start (an
// open journal is closed).
void tier2_forget_all(void);
