// Write log and call trace: records of guest writes for diagnostics.
//
// The write log (CORVELQUIN_WLOG_ADDR="first:last:path", hexadecimal
// addresses) writes one line per write whose 16-bit address, in any bank,
// lies in first..last, up to CORVELQUIN_WLOG_ADDR_CAP lines (2,000,000):
//   f<frame, %-6d> BB:AAAA=VV w1 <routine>
// and with CORVELQUIN_WLOG_STATE the registers and the direct-page variables
// the title keeps at D+$34..$57 after it (bytes that are not plain memory
// print as "--": the log never touches I/O). CORVELQUIN_WLOG_ADDR_HALT
// ="offset:minimum" (hexadecimal) ends the process with exit code 42 when
// that work-RAM byte is written with at least the minimum, after a report
// and the interpreter's recent history on standard error.
//
// The call trace (CORVELQUIN_WLOG=path) records every write made while a
// routine whose name begins with CORVELQUIN_WLOG_FUNC_PREFIX runs, between
// "# CALL" and "# EXIT" lines, for the first CORVELQUIN_WLOG_MAXCALLS (3)
// calls that write anything. The recompiled call stack opens and closes the
// traced calls.
//
// Both files are for diagnostics and go to paths from the user's own
// environment. Frame thread only.
#pragma once
#include <cstdint>
#include <cstdio>

// Reads the write log's switches and opens its file (the first ask does it).
void wlog_addr_init(void);
// Opens the call trace's file once.
void wlog_call_trace_open(void);

// True while a traced call may begin: the trace file is open and the traced
// call count is below its maximum.
bool wlog_call_trace_armed(void);
// Starts tracing a call to the named routine (remembers the registers).
void wlog_call_trace_begin(const char* name);
// Ends the traced call; a call that wrote nothing leaves no lines and does
// not count.
void wlog_call_trace_end(void);

// The guest bus reports every write before it is performed: to the call
// trace while a traced call is active, and to the write log while it is on
// (its switches are read at the first ask). width is 1 or 2.
bool wlog_call_trace_active(void);
void wlog_call_trace_write(uint8_t bank, uint16_t address, uint16_t value, int width);
bool wlog_addr_log_on(void);
void wlog_addr_log_write(uint8_t bank, uint16_t address, uint16_t value, int width, const char* via);

// What the HALT prints after its report: (lines, stream). The interpreter
// bridge's diagnostics install their recent-history dump at start-up.
typedef void (*WlogHaltDump)(int lines, FILE* out);
void wlog_set_halt_dump(WlogHaltDump dump);

// Closes both files and forgets the switches, so that the next ask reads
// the environment again (tests).
void wlog_reload(void);
