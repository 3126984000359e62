// Fuzzes the launcher's binding files: keybinds.ini (its reader and its
// line-preserving writer), the pad-binding store's input.ini (reader, repair
// and writer) and the readers of config.ini's binding sections.
//
// keybinds.ini: whatever the old file held, the written file must read back
// as the launcher's tables, and writing it again must change nothing.
// input.ini: two rounds of reading and writing reach a fixed point.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/bind_bridge.h"
#include "launcher/bindings/bind_config_ini.h"
#include "launcher/bindings/keybinds_file.h"
#include "launcher/model/launcher_model.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/model/platform_profile.h"

namespace {

void check_keybinds(const char* text, size_t size, uint8_t flags) {
  hux_keybinds_reset_player(1);
  hux_keybinds_reset_player(2);
  hux_keybinds_set(1 + (flags & 1), flags % 16, flags & 2 ? 0 : 4 + flags % 20);
  int32_t want[2][kKeybindRows];
  for (int p = 0; p < 2; p++)
    for (int r = 0; r < kKeybindRows; r++) want[p][r] = hux_keybinds_get(p + 1, r);

  const std::string out = hux_keybinds_merge_text(text, size);
  if (hux_keybinds_merge_text(out.data(), out.size()) != out) std::abort();
  // The game reads the file as one C string; a NUL byte hides what follows.
  if (std::memchr(text, '\0', size)) return;
  hux_keybinds_parse_text(out.data(), out.size());
  for (int p = 0; p < 2; p++)
    for (int r = 0; r < kKeybindRows; r++)
      if (hux_keybinds_get(p + 1, r) != want[p][r]) std::abort();
}

std::string pad_round(PadBindStore* store, const std::string& old_text) {
  hux_pad_store_parse_text(store, old_text.data(), old_text.size());
  hux_pad_store_repair(store);
  return hux_pad_store_render(store, old_text.data(), old_text.size());
}

void check_pad_store(const char* text, size_t size, uint8_t flags) {
  static PadBindStore store;
  store = PadBindStore{};
  store.spec = flags & 4 ? &kPadSpecN64 : &kPadSpecPsx;
  const std::string first = pad_round(&store, std::string(text, size));
  const std::string second = pad_round(&store, first);
  if (pad_round(&store, second) != second) std::abort();
}

void check_config_readers(const char* text, size_t size) {
  static LauncherModel* model = nullptr;
  static std::string path;
  if (!model) {
    // In memory where the system has it: the file is rewritten every run.
    char folder[] = "/dev/shm/fuzz_bindings_XXXXXX";
    char fallback[] = "/tmp/fuzz_bindings_XXXXXX";
    const char* made = mkdtemp(folder);
    if (!made) made = mkdtemp(fallback);
    if (!made) std::abort();
    path = std::string(made) + "/config.ini";
    static std::string folder_path = made;
    std::atexit([] {
      std::remove(path.c_str());
      std::remove((folder_path + "/keybinds.ini").c_str());
      rmdir(folder_path.c_str());
    });
    model = new LauncherModel;
    LauncherConfig config{};
    hux_config_apply_platform("snes", &config);
    hux_model_init(model, nullptr, &config, nullptr);
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    hux_bind_load_all(model, path.c_str(), (std::string(made) + "/keybinds.ini").c_str());
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(text, 1, size, f);
  std::fclose(f);
  hux_bind_config_forget();
  hux_bind_load_hotkey_labels(model);
  for (const auto& label : model->hotkey_label)
    if (!std::memchr(label, '\0', sizeof label)) std::abort();
  for (int player = 0; player < 2; player++) {
    SnesPadNames names;
    hux_bind_snes_read_gamepad_map(player, names);
    for (const auto& name : names)
      if (!std::memchr(name, '\0', sizeof name)) std::abort();
  }
  char value[32];
  if (hux_bind_snes_controller_value("aaaa", "Name", value, sizeof value) && !value[0]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const uint8_t flags = size ? data[0] : 0;
  check_keybinds(text, size, flags);
  check_pad_store(text, size, flags);
  check_config_readers(text, size);
  return 0;
}
