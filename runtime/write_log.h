// Write log and call trace: a record of guest writes made inside traced
// routines. The recompiled call stack opens and closes a traced call when a
// routine whose name matches the traced prefix is entered and left.
#pragma once
#include <cstdint>

// True while a traced call may begin: the trace file is open and the traced
// call count is below its maximum.
bool wlog_call_trace_armed(void);
// Starts tracing a call to the named routine (remembers the registers).
void wlog_call_trace_begin(const char* name);
// Ends the traced call; a call that wrote nothing leaves no lines.
void wlog_call_trace_end(void);

// The guest bus reports every write before it is performed: to the call
// trace while a traced call is active, and to the write log while it is on
// (its switches are read at the first ask). width is 1 or 2.
bool wlog_call_trace_active(void);
void wlog_call_trace_write(uint8_t bank, uint16_t address, uint16_t value, int width);
bool wlog_addr_log_on(void);
void wlog_addr_log_write(uint8_t bank, uint16_t address, uint16_t value, int width, const char* via);
