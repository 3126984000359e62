// Placeholder: the write log and its call trace arrive with their own module.
// Until then no trace file is ever open, so no call is traced.
#include "runtime/write_log.h"

bool wlog_call_trace_armed(void) { return false; }
void wlog_call_trace_begin(const char*) {}
void wlog_call_trace_end(void) {}
