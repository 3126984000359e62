// Write log and call trace: a record of guest writes made inside traced
// routines. The recompiled call stack opens and closes a traced call when a
// routine whose name matches the traced prefix is entered and left.
#pragma once

// True while a traced call may begin: the trace file is open and the traced
// call count is below its maximum.
bool wlog_call_trace_armed(void);
// Starts tracing a call to the named routine (remembers the registers).
void wlog_call_trace_begin(const char* name);
// Ends the traced call; a call that wrote nothing leaves no lines.
void wlog_call_trace_end(void);
