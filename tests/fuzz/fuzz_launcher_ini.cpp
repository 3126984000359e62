// Fuzzes the launcher's readers and writer of the player's INI files: the
// config.ini view, launcher-window.ini and the line-preserving key setter,
// all over the same bytes and in memory (nothing is read from or written to
// disk). The setter must keep every line it does not own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/config_ini_view.h"
#include "launcher/model/ini_set.h"
#include "launcher/launcher.h"
#include "launcher/model/platform_profile.h"

namespace {

size_t count_lines(const char* text, size_t size) {
  size_t lines = 0;
  for (size_t i = 0; i < size; i++) lines += text[i] == '\n';
  return lines + (size && text[size - 1] != '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  LauncherConfig config{};
  hux_config_apply_platform("snes", &config);
  const uint8_t flags = size ? data[0] : 0;
  config.shader_offered = flags & 1;
  config.vsync_offered = flags & 2;
  config.rewind_offered = flags & 4;
  config.msu1_offered = flags & 8;

  if (FILE* f = fmemopen(const_cast<char*>(text), size, "rb")) {
    LauncherSettings s{};
    hux_settings_read_config_ini(&s, &config, f);
    std::fclose(f);
  }
  if (FILE* f = fmemopen(const_cast<char*>(text), size, "rb")) {
    int w = 0, h = 0;
    if (hux_window_size_parse(f, &w, &h) && (w < 200 || w > 16384 || h < 200 || h > 16384)) std::abort();
    std::fclose(f);
  }

  static const struct {
    const char* section;
    const char* key;
  } kKeys[] = {{"Sound", "Volume"}, {"KeyMap", "Reset"}, {"GamepadMap", "Controls"}, {"Controller.0300", "Name"}};
  const auto& k = kKeys[flags % 4];
  const std::string value = std::to_string(flags);
  std::string out;
  if (!hux_ini_set_text(text, size, k.section, k.key, value.c_str(), &out)) std::abort();
  // One line replaced or inserted, or a section appended (with its blank line).
  const size_t before = count_lines(text, size), after = count_lines(out.data(), out.size());
  if (after < before || after > before + 3) std::abort();
  if (out.empty() || out.back() != '\n') std::abort();
  if (out.find(std::string(k.key) + " = " + value + "\n") == std::string::npos) std::abort();
  return 0;
}
