// Fuzzes the automation script: the parser over any bytes, then every
// command run against a model as frames would (modal frames in between),
// with SDL's event queue up and no window, so nothing is written to disk.
// Checks the parser's limits and that text events are never empty and never
// exceed SDL's 31 bytes.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/window/launcher_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool events_up = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
  static LauncherModel model;
  if (!events_up) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  hux_script_parse_text(text.c_str());
  const int count = hux_script_command_count();
  if (count < 0 || count > kScriptMaxCommands) std::abort();
  for (int i = 0; i < count; ++i) {
    const char* c = hux_script_command(i);
    if (!c || !*c || *c == ' ' || std::strchr(c, ';') || std::strlen(c) >= kScriptTextSize) std::abort();
  }

  hux_model_init(&model, nullptr, nullptr, nullptr);
  // Waits can hold the script for billions of frames: a bounded run.
  for (int frame = 0; frame < 4 * kScriptMaxCommands; ++frame) {
    model.job_running = frame % 7 == 0;
    const bool done = frame % 3 == 2 ? hux_script_step_modal(nullptr) : hux_script_step(nullptr, &model);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type != SDL_TEXTINPUT) continue;
      const size_t n = std::strlen(e.text.text);
      if (n == 0 || n > SDL_TEXTINPUTEVENT_TEXT_SIZE - 1) std::abort();
    }
    if (done) break;
  }
  return 0;
}
