// Where the configuration readers report what they could not use (unknown
// keys, bad values, full binding tables): standard error unless a test or
// tool points them elsewhere.
#pragma once
#include <cstdio>

// Null sends the messages back to standard error.
void config_set_message_stream(FILE* stream);
void config_message(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
