// Fuzzes the config.ini reader (sections, keys, key and pad binding lists)
// and the merge-writer over the same bytes. Include lines are not followed,
// so nothing outside the input is read; nothing is written to disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "host/config/config_writer.h"
#include "host/config/keymap.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config_set_message_stream(std::fopen("/dev/null", "w"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  config_reset_state();
  // The first byte also picks the writer's options: player count, rewind
  // rows and the alternate hotkey layout.
  const uint8_t flags = size ? data[0] : 0;
  SetPlayerCount(2 + (flags & 7));
  if (flags & 8) EnableRewindRows();
  if (flags & 16) UseAlternateHotkeys();

  char* text = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(text, data, size);
  text[size] = '\0';
  ParseIniText("fuzz.ini", text, 0, false);
  ApplyDefaultKeyBindings();
  ApplyDefaultPadMaps(ConfigPlayerCount());
  (void)LookupKeyBinding(size ? data[size - 1] : 0, flags);
  (void)LookupPadBinding(flags % 136, 0xFFFFFFFFu);

  // Merge the record back into the original bytes (the record may point into `text`).
  KvsRow rows[kConfigRowCount];
  config_build_rows(rows);
  ByteBuffer out{};
  config_merge_text(rows, kConfigRowCount, reinterpret_cast<const char*>(data), size, &out);
  std::free(out.data);

  config_reset_state();
  std::free(text);
  return 0;
}
