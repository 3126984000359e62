#include "title/fablewick_title.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/app/desktop_main.h"
#include "host/app/launcher_records.h"
#include "host/app/updater.h"
#include "host/config/config.h"
#include "host/video/output.h"

namespace {

// The version, kept in the program's bytes where scripts/package-release
// reads it (the marker, then the number, then NULs to the slot's end), so a
// package is named after the program it holds and not after the source.
constexpr char kVersionStamp[64] = "fablewick-release-version:0.1.0";
constexpr const char* kVersion = kVersionStamp + sizeof "fablewick-release-version:" - 1;

}  // namespace

void title_on_config_loaded(void) {
  if (!g_config.Renderer[0]) {
    std::snprintf(g_config.Renderer, sizeof g_config.Renderer, "opengl");
    g_config.OutputMethod = kOutputMethodOpenGl;
  }
  // Only a release folder asks the release service (never a checkout or a
  // build folder); the answer is offered from the main loop when it comes.
  update_start_up(kVersion);
}

namespace {

// The Credits page: what this is, and the libraries it is built with and
// their licences. Its first sentences depend on the game side.
constexpr const char kCreditsGenerated[] =
    "Fablewick runs a static recompilation of the SNES game \"Fablewick\": the game's 65816 code, translated "
    "ahead of time, is compiled into this program, which supplies the console hardware, its coprocessors and the "
    "desktop around them.";
constexpr const char kCreditsFloor[] =
    "Fablewick runs the SNES game \"Fablewick\" on the runtime of its static recompilation. This build holds no "
    "translated code: every routine of the game runs on the runtime's 65816 interpreter, beside the console "
    "hardware, its coprocessors and the desktop around them.";
constexpr const char kCreditsSetup[] =
    "Fablewick runs a static recompilation of the SNES game \"Fablewick\". This build holds no game code yet: its "
    "setup translates the game's 65816 code from your ROM and builds the program that plays it, with the console "
    "hardware, its coprocessors and the desktop around it.";
constexpr const char kCreditsAnySide[] =
    "Fablewick runs the SNES game \"Fablewick\" on the runtime of its static recompilation, which supplies the "
    "console hardware, its coprocessors and the desktop around them.";
constexpr const char kCreditsRest[] =
    " The game itself is not part of it: it plays the ROM you own.\n\n"
    "Built with:\n"
    "SDL2 (zlib licence): windows, input and sound.\n"
    "Dear ImGui (MIT licence): this launcher.\n"
    "stb (public domain or MIT licence): image files.\n"
    "Mesa / OpenGL (MIT licence): the picture.\n"
    "GoogleTest (BSD 3-clause licence) and Google Benchmark (Apache 2.0 licence): its tests and benchmarks.\n"
    "cc65 (zlib licence): the test and demo ROMs.";

const char* g_credits_side = kCreditsAnySide;
std::string g_credits;  // the page's text, built when the launcher asks

}  // namespace

void fablewick_set_game_side(const char* name) {
  const std::string side = name ? name : "";
  g_credits_side = side == "generated" ? kCreditsGenerated
                   : side == "floor"   ? kCreditsFloor
                   : side == "setup"   ? kCreditsSetup
                                       : kCreditsAnySide;
}

void title_extend_launcher_config(LauncherConfig* config) {
  config->renderer_hint = "Shaders need OpenGL: choosing one switches the renderer to OpenGL.";
  g_credits = std::string(g_credits_side) + kCreditsRest;
  config->credits_text = g_credits.c_str();
  // The box only where the check can happen: a checkout or a build folder
  // never checks, and a ticked box there would say it does.
  if (!update_copy_updates(nullptr, nullptr, 0)) return;
  config->extra_setting_label = "Check for updates on start";
  config->extra_setting_description =
      "Look for a newer release on GitHub when the game starts and offer to install it. Saves, save states and "
      "settings are kept.";
  config->extra_setting_get_fn = update_get_check_on_start;
  config->extra_setting_set_fn = update_set_check_on_start;
}

const DesktopDescriptor* fablewick_descriptor(GameInfo* game_info, const char* dump_sha256, const char* dump_crc32) {
  static DesktopDescriptor d = [] {
    DesktopDescriptor t{};
    t.display_name = "Fablewick";
    t.window_title = "Fablewick";
    t.region = "USA";
    t.default_rom_file = "Fablewick (USA).sfc";
    // Without translated code generated from a particular dump no dump is
    // expected and the catalog is empty: the ROM choice accepts every
    // readable ROM (the floor game side plays any LoROM or HiROM image). A
    // generated game side names its dump below; the desktop then lists it as
    // the known dump.
    t.expected_sha256 = nullptr;
    t.expected_crc32 = nullptr;
    t.known_dumps = nullptr;
    t.known_dump_count = 0;
    t.game_id = "fablewick-usa";
    t.build_tag = kVersion;
    t.sram_path = "saves/save.srm";
    t.max_players = 2;
    t.offer_shaders = 1;
    t.on_config_loaded = title_on_config_loaded;
    t.ingame_launcher = 1;
    t.extend_launcher_config = title_extend_launcher_config;
    return t;
  }();
  d.game_info = game_info;
  d.expected_sha256 = dump_sha256 && std::strlen(dump_sha256) == 64 ? dump_sha256 : nullptr;
  d.expected_crc32 = d.expected_sha256 && dump_crc32 && std::strlen(dump_crc32) == 8 ? dump_crc32 : nullptr;
  return &d;
}
