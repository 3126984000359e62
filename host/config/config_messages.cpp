/*
 * Sends every configuration message to the stream given to config_set_message_stream, or to
 * standard error while none is set.
 */
#include "host/config/config_messages.h"

#include <cstdarg>

namespace {
FILE* g_messages;  // null: standard error
}  // namespace

void config_set_message_stream(FILE* stream) { g_messages = stream; }

void config_message(const char* fmt, ...) {
  FILE* out = g_messages ? g_messages : stderr;
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(out, fmt, ap);
  va_end(ap);
}
