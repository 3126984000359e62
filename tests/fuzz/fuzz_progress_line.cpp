// The generator's output as the setup pipeline reads it: split into lines,
// each line's JSON fields read at every capacity, and progress lines handed
// on (log and error events are left out: they only add the same reader and
// a line on standard error).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "codegen/generator.h"

namespace {

void progress(void*, float fraction, const char* text) {
  volatile size_t n = text ? std::strlen(text) : 0;
  (void)n;
  (void)fraction;
}

void on_line(const char* line, void*) {
  char out[4096];
  for (const char* field : {"event", "message", "phase", "version", "tag_name"})
    for (size_t capacity : {size_t(1), size_t(2), size_t(7), size_t(64), sizeof out})
      codegen_json_string(line, field, out, capacity);
  (void)codegen_json_pct(line);
  char event[64];
  codegen_json_string(line, "event", event, sizeof event);
  if (line[0] == '{' && std::strcmp(event, "log") != 0 && std::strcmp(event, "error") != 0)
    codegen_progress_line(line, progress, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GeneratorLines lines{};
  // Fed in uneven pieces, as a pipe delivers them.
  const char* bytes = reinterpret_cast<const char*>(data);
  for (size_t at = 0, piece = 1; at < size; at += piece, piece = piece * 3 % 511 + 1)
    codegen_lines_feed(&lines, bytes + at, piece < size - at ? piece : size - at, on_line, nullptr);
  codegen_lines_finish(&lines, on_line, nullptr);
  return 0;
}
