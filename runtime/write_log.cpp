// Placeholder: the write log and its call trace arrive with their own module.
// Until then no trace file is ever open, so no call is traced and no write
// is logged.
#include "runtime/write_log.h"

bool wlog_call_trace_armed(void) { return false; }
void wlog_call_trace_begin(const char*) {}
void wlog_call_trace_end(void) {}
bool wlog_call_trace_active(void) { return false; }
void wlog_call_trace_write(uint8_t, uint16_t, uint16_t, int) {}
bool wlog_addr_log_on(void) { return false; }
void wlog_addr_log_write(uint8_t, uint16_t, uint16_t, int, const char*) {}
