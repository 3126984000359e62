// The first-run setup: the modal that walks the player through what the
// launcher needs before the game can be played or built (the build tools,
// the BIOS where the console has one, the game file or discs, and the step
// that generates the game's sources and rebuilds), and the "Setup progress"
// modal shown instead while a setup job runs. Its decisions are the setup
// gates and job starters of launcher/jobs/setup_job.h; the job's result comes
// in through the poll at the top of every frame.
//
// Both modals live under one fixed id scope, so they stay the same popups
// whether the main window draws them or the frame loop does (while a job
// runs), and the page can close whichever it no longer draws: a popup left
// open without being drawn would still count as open for the main window.
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include "launcher/consoles/bios.h"
#include "launcher/jobs/setup_job.h"
#include "launcher/launcher.h"
#include "launcher/model/launcher_model.h"
#include "launcher/views/home/dashboard.h"
#include "launcher/views/common/escape_layer.h"
#include "launcher/views/common/file_browser.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/setup/page_setup.h"
#include "launcher/views/common/pages.h"
#include "launcher/views/common/prepare_modal.h"
#include "launcher/views/common/section_text.h"
#include "launcher/views/common/view_setup.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

using namespace hux_sections;

namespace {

// Draws the first-run setup as one of two modals: the setup popup, or the "Setup progress" popup
// while a job runs. hux_page_first_run_setup runs each frame. It pushes one fixed id scope
// (kScope) and polls the job. It then closes whichever popup it will not draw and draws the other.
// Inside the setup popup, setup_modal picks the built-in file browser, the toolchain step or the
// content step. Pickers store their results in the model through completions, and buttons call the
// hux_model_* functions. Whenever a job starts, the setup popup closes so the progress modal can
// take over on the same frame.
constexpr const char kScope[] = "##first_run_setup";
constexpr const char kSetupPopup[] = "First-run setup";
constexpr const char kProgressPopup[] = "Setup progress";
constexpr float kSetupWidth = 640;
constexpr float kSetupWidthBrowsing = 720;  // the built-in browser runs inside the setup
constexpr float kSetupMinWidth = 520;
// Caps the setup's height at this share of the main viewport; a 1000 px tall viewport gives at
// most 920 px, beyond which the popup's content scrolls.
constexpr float kSetupMaxHeightShare = 0.92f;
constexpr float kProgressWidth = 480;
constexpr float kProgressBarHeight = 14;
constexpr const char kEllipsis[] = "\xE2\x80\xA6";
constexpr const char kDash[] = "\xE2\x80\x94";
constexpr const char kNoneSelected[] = "(none selected)";
constexpr const char kRedumperUrl[] = "https://github.com/superg/redumper";

// The values hux_view_console_family returns as a plain int; ContentPlan::family and the step
// builders compare against them.
enum Family { kFamilyOther = 0, kFamilyPlayStation = 1, kFamilyGba = 2, kFamilySnes = 3 };

// printf into a std::string (the texts with a title, a noun or a number).
std::string printf_text(const char* fmt, ...) {
  // vsnprintf stops at the buffer's size and always ends the text, so anything past 1023 bytes is
  // cut off instead of overflowing.
  va_list args;
  va_start(args, fmt);
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

// Any text that names the game falls back to a generic phrase when the model has no title.
const char* title_of(const LauncherModel* m) { return has_text(m->title) ? m->title : "this game"; }

void spacer(float height) { ImGui::Dummy(ImVec2(0, height)); }

// A button that may be disabled; hovering a disabled one shows `why` (when given).
bool button(const char* label, ImVec2 size, bool enabled, const char* why = nullptr) {
  ImGui::BeginDisabled(!enabled);
  // The label goes straight to ImGui, so a "##" suffix in it keeps the id apart from the visible
  // text.
  const bool clicked = ImGui::Button(label, size);
  ImGui::EndDisabled();
  if (!enabled && has_text(why) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", why);
  // Requiring `enabled` as well means a disabled button never reports a click to its caller.
  return clicked && enabled;
}

void tooltip(const char* text) {
  // AllowWhenDisabled lets the hint appear on a button drawn inside BeginDisabled.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// "OK" in the success colour or "Needed" in the warning colour, aligned
// with the buttons of its line; the next item follows on the same line.
void status_tag(bool ok) {
  ImGui::AlignTextToFramePadding();
  text_in(ok ? kThemeSuccess : kThemeWarning, hux_text(ok ? "OK" : "Needed"));
  ImGui::SameLine();
}

// A chosen file's path cut to `width` (the empty text when there is none),
// then the cursor at the end of that width on the same line.
void path_field(const char* path, const char* empty, float width, bool plain_when_empty = false) {
  const bool set = has_text(path);
  // A chosen path, or the empty text when plain_when_empty is set, uses the normal text colour;
  // otherwise the empty text is dimmed in the label colour.
  const ImVec4 color = hux_view_color(set || plain_when_empty ? kThemeText : kThemeLabel);
  const float x = ImGui::GetCursorPosX();
  hux_view_text_clipped(set ? path : hux_text(empty), width, &color);
  // Placing the next item at a fixed x keeps the Browse buttons in one column whatever the path's
  // length: with x=20, width=320 and spacing 12 the button starts at 352.
  ImGui::SameLine(x + width + ImGui::GetStyle().ItemSpacing.x);
}

// The lines a step ends with: the job's status, then its error.
void status_lines(const LauncherModel* m) {
  // Status is drawn before error, each only when its first byte is non-zero, so an empty status or
  // error adds no spacing.
  if (m->job_status[0]) {
    spacer(8);
    wrapped_in(kThemeSuccess, m->job_status);
  }
  if (m->job_error[0]) {
    spacer(6);
    wrapped_in(kThemeWarning, m->job_error);
  }
}

// Why nothing can be built in this project (its folder's name), when that
// is so: said on each step, before anything runs.
void blocked_line(const LauncherModel* m) {
  if (!has_text(m->setup_blocked_text)) return;
  spacer(6);
  wrapped_in(kThemeWarning, m->setup_blocked_text);
}

void quit_button(LauncherModel* m) {
  // Only records the choice in launch_result; the page does not close any popup here.
  if (ImGui::Button(hux_text("Quit"), ImVec2(100, 34))) m->launch_result = kLaunchQuit;
}

// Under a step with no way back: the setup must be answered, and Quit is no
// way out that an Escape may take for the player.
void escape_note(void) {
  wrapped_in(kThemeLabel, hux_text("Escape does not close the setup: finish it, or press Quit."));
}

// The popup of this page with `id`, closed when it is open but no longer drawn.
void close_if_open(const char* name) {
  // The id is hashed under the current id stack, so this must be called inside the kScope override
  // pushed by hux_page_first_run_setup. Otherwise the id would not match the popup opened there.
  ImGuiContext& g = *GImGui;
  const ImGuiID id = ImGui::GetID(name);
  for (int level = 0; level < g.OpenPopupStack.Size; ++level)
    if (g.OpenPopupStack[level].PopupId == id) {
      // ClosePopupToLevel closes this popup and every popup opened above it, and the `true` asks
      // ImGui to restore focus to the window beneath.
      ImGui::ClosePopupToLevel(level, true);
      return;
    }
}

// ---- Pickers

void pick_toolchain_zip(LauncherModel* m) {
  // An inline request runs inside the setup modal, which then widens to kSetupWidthBrowsing. The
  // completion only stores the chosen path; it starts nothing.
  PickerRequest r;
  r.kind = kPickOpen;
  r.title = "Select cmake-clang-v1 toolchain zip";
  r.patterns = {"*.zip"};
  r.description = "Toolchain zip archives";
  r.start_path = m->toolchain_zip_path;
  r.inline_browser = 1;
  r.completion = hux_pick_done_toolchain_zip(m);
  hux_view_pick(m, std::move(r));
}

// Families other than kFamilyPlayStation also accept "*.*" for raw dumps. In either case the
// completion hands the path straight to hux_model_prepare_disc, so picking a file starts the
// prepare job.
void pick_disc_to_prepare(LauncherModel* m, int family) {
  PickerRequest r;
  r.kind = kPickOpen;
  if (family == kFamilyPlayStation) {
    r.title = "Select disc (.cue/.bin/.car)";
    r.patterns = {"*.cue", "*.bin", "*.car"};
    r.description = "PlayStation disc (.cue/.bin/.car)";
  } else {
    r.title = "Select raw disc dump to convert";
    r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
    r.description = "Disc dump";
  }
  r.inline_browser = 1;
  r.completion = hux_pick_done_prepare_disc(m);
  hux_view_pick(m, std::move(r));
}

// The ROM: on the chosen one, else in the project folder, where the setup
// is run and a ROM is usually put, rather than in the home folder.
void pick_rom(LauncherModel* m, const char* title) {
  PickerRequest r;
  const HuxContentPatterns patterns = hux_view_content_patterns(m);
  hux_view_select_game_disc(&r, m, title, patterns.patterns, patterns.count, patterns.filter_label, 1);
  std::error_code ec;
  // The error_code overload makes a failing existence check count as "no ROM named" rather than
  // throwing.
  const bool rom_named = m->content_path[0] && std::filesystem::exists(m->content_path, ec);
  // The project folder is used only when hux_view_select_game_disc left no start path and no
  // existing ROM is named.
  if (r.start_path.empty() && !rom_named && has_text(m->setup_project_folder)) r.start_path = m->setup_project_folder;
  hux_view_pick(m, std::move(r));
}

// ---- Toolchain step

// `optional` where the tools already work and no update waits: no "Needed"
// beside an empty zip field then.
void toolchain_zip_block(LauncherModel* m, bool optional) {
  spacer(8);
  // Called only when automatic download is off, so it is the zip route's sole input.
  ImGui::TextUnformatted(hux_text("Toolchain zip"));
  // A version to match only where the project pins one.
  wrapped_in(kThemeLabel,
             hux_text(m->toolchain_nothing_to_download
                          ? "Choose a cmake-clang-v1-*.zip downloaded from the vantrel-toolchains releases."
                          : "Choose a cmake-clang-v1-*.zip downloaded from the vantrel-toolchains releases. Its "
                            "version must be the one this project pins."));
  if (has_text(m->toolchain_source_url))
    hux_text_link_url(hux_text("Open vantrel-toolchains releases"), m->toolchain_source_url);
  spacer(4);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 6));
  // The "OK"/"Needed" tag is left out only when the zip is optional and none is chosen. An empty
  // optional field thus shows no warning.
  if (m->toolchain_zip_path[0] || !optional) status_tag(m->toolchain_zip_path[0] != '\0');
  path_field(m->toolchain_zip_path, kNoneSelected, 320);
  if (ImGui::Button(hux_text("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) pick_toolchain_zip(m);
  ImGui::PopStyleVar();
}

void toolchain_step(LauncherModel* m) {
  // An update is offered only for tools that already work, when a newer pack is reported and the
  // player has not pressed Skip this session (toolchain_kept).
  const bool update = m->toolchain_ok && m->toolchain_update_available && !m->toolchain_kept;
  // Without a pinned pack nothing can be downloaded: the step says so and
  // offers only the system's tools and a zip.
  const bool pinned = !m->toolchain_nothing_to_download;
  const char* title = title_of(m);
  text_in(kThemeAccent, hux_text(update ? "Toolchain update" : "Build tools"));
  const char* intro = update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                               "current install for this session, or install from an offline zip."
                      : pinned ? "%s builds game sources on your machine. Install the portable cmake/clang pack "
                                 "(cmake-clang-v1), or provide a matching zip for offline setup."
                               : "%s builds game sources on your machine with cmake, ninja, a C compiler and "
                                 "python3: this system's, or a portable cmake/clang pack (cmake-clang-v1) from a zip.";
  wrapped_in(kThemeLabel, printf_text(hux_text(intro), title).c_str());
  blocked_line(m);
  // Tools that already work (the system's, or a pack installed earlier) are
  // named: Next goes on with them, the pack below stays optional. Only this
  // step says Next: the sentence alone is what the ROM step shows after it.
  const char* in_use = m->toolchain_ok && !update && m->toolchain_in_use_text_fn ? m->toolchain_in_use_text_fn() : nullptr;
  if (has_text(in_use)) {
    spacer(6);
    wrapped_in(kThemeSuccess, printf_text("%s %s", in_use, hux_text("Next goes on with them.")).c_str());
  }
  spacer(12);
  ImGui::TextUnformatted(hux_text("1. Portable toolchain"));
  const bool repo = has_text(m->toolchain_source_url);
  wrapped_in(kThemeLabel,
             hux_text(!pinned ? "This project pins no cmake-clang-v1 pack, so there is nothing to download. Install "
                                "cmake, ninja-build, a C compiler and python3 from this system's packages and press "
                                "Next, or pick a cmake-clang-v1 zip below."
                      : repo  ? "Automatic download fetches the cmake-clang-v1 pack this project pins (version and "
                                "SHA-256) and caches it for reuse. Uncheck to browse a local zip instead (for offline "
                                "machines, grab a release asset from the repo below)."
                              : "Automatic download fetches the cmake-clang-v1 pack this project pins (version and "
                                "SHA-256) and caches it for reuse. Uncheck to browse a local zip instead (for offline "
                                "machines)."));
  const char* installed = m->toolchain_installed_version;
  const char* latest = m->toolchain_latest_version;
  // The version line is shown during an update or when either version is known; an unknown side is
  // shown as kDash.
  if (update || installed[0] || latest[0]) {
    spacer(4);
    const std::string versions =
        printf_text(hux_text("Installed: %s   Latest: %s"), installed[0] ? installed : kDash, latest[0] ? latest : kDash);
    text_in(update ? kThemeWarning : kThemeSuccess, versions.c_str());
  }
  if (repo) {
    spacer(4);
    text_in(kThemeLabel, hux_text("Source / manual download:"));
    ImGui::SameLine();
    hux_text_link_url(hux_view_repo_label(m->toolchain_source_url).c_str(), m->toolchain_source_url);
  }
  // A local copy feeds the checkbox so the model's int flag is written back only when the box
  // changes.
  bool download = pinned && m->toolchain_auto_download != 0;
  if (pinned) {
    spacer(6);
    if (ImGui::Checkbox(hux_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &download)) {
      m->toolchain_auto_download = download;
      // Turning download on clears job_error, so a stale message such as a rejected zip path
      // disappears.
      if (download) m->job_error[0] = '\0';
    }
  }
  // The zip is optional exactly when the tools already work and no update is pending, matching the
  // "Next goes on with them" line above.
  if (!download) toolchain_zip_block(m, m->toolchain_ok && !update);
  status_lines(m);
  spacer(14);
  // hux_model_toolchain_step_done decides whether the button is enabled; the tooltip explains a
  // disabled one.
  if (button(hux_text(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34),
             hux_model_toolchain_step_done(m), hux_text("Enable automatic download or select a toolchain zip"))) {
    hux_model_toolchain_step(m);
    // If the step started a job, the setup popup closes now; next frame `setup` is false and only
    // the progress modal is drawn.
    if (m->job_running) ImGui::CloseCurrentPopup();
  }
  if (update) {
    ImGui::SameLine();
    // Keeping the toolchain sets toolchain_kept through the model, so next frame `update` is false
    // and the ordinary step is shown.
    if (ImGui::Button(hux_text("Skip for now##tc_skip"), ImVec2(140, 34))) hux_model_keep_toolchain(m);
    tooltip(hux_text("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  quit_button(m);
  escape_note();
}

// ---- Content step

// What the content step offers, decided once per frame.
struct ContentPlan {
  // One of the Family values, from hux_view_console_family on the console name.
  int family;
  const char* noun;
  bool ready_build;    // the build carries the game code: only the chosen files are confirmed
  bool bios_rebuild;   // the chosen BIOS must first be prepared
  // True when the build is not ready-made and the model has a prepare or prepare-progress
  // callback; generate_step is drawn only then.
  bool generate_shown;
  bool disc;           // a disc console
};

void content_intro(const LauncherModel* m, const ContentPlan& p) {
  const char* title = title_of(m);
  const bool bios = m->bios_used;
  std::string header, text;
  // The cases are tried in order: a BIOS needing a rebuild wins over a ready build, and a ready
  // build over a fresh setup. A BIOS the model can prepare itself gets the model's own header and
  // text.
  if (p.bios_rebuild && hux_model_can_prepare_bios(m)) {
    header = hux_model_prepare_this_bios_label(m);
    text = hux_model_bios_not_in_build_text(m);
  } else if (p.bios_rebuild) {
    header = hux_text("Rebuild required for this BIOS");
    text = printf_text(hux_text("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                           "rebuild to compile this one in (you need a disc image for that), or switch back to "
                           "OpenBIOS to play now."),
                  title);
  } else if (p.ready_build) {
    header = bios ? printf_text(hux_text("Confirm BIOS and %s"), p.noun) : printf_text(hux_text("Confirm %s"), p.noun);
    if (p.family == kFamilyPlayStation && bios)
      text = printf_text(hux_text("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                             "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                             "picks were cleared from settings."),
                    title);
    else if (bios)
      text = printf_text(hux_text("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                             "previous picks were cleared from settings."),
                    p.noun);
    else
      text = printf_text(hux_text("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous "
                             "pick was cleared from settings."),
                    p.noun);
  } else {
    header = hux_text("Setup required");
    if (p.family == kFamilyPlayStation && bios)
      text = printf_text(hux_text("%s needs a %s to launch. You must legally own the dumps."), title, p.noun);
    else if (p.family == kFamilyGba && bios)
      text = printf_text(hux_text("%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick "
                             "both below (you must legally own these dumps)."),
                    title, p.noun);
    else if (p.family == kFamilySnes)
      text = printf_text(hux_text("%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you "
                             "must legally own this dump)."),
                    title, p.noun);
    else if (bios)
      text = printf_text(hux_text("%s needs a BIOS image and a playable %s before you can launch. Pick both below (you "
                             "must legally own these dumps)."),
                    title, p.noun);
    else
      text = printf_text(hux_text("%s needs a playable %s before you can launch. Pick your file below (you must legally "
                             "own this dump)."),
                    title, p.noun);
  }
  text_in(kThemeAccent, header.c_str());
  wrapped_in(kThemeLabel, text.c_str());
  if (has_text(m->setup_project_text)) wrapped_in(kThemeLabel, m->setup_project_text);
  blocked_line(m);
  spacer(10);
}

void bios_step(LauncherModel* m, const ContentPlan& p) {
  // Each family sets all four texts, so every pointer is assigned before use; only
  // kFamilyPlayStation shows OpenBIOS as its empty value.
  const char *heading, *help, *picker_title, *empty;
  if (p.family == kFamilyGba) {
    heading = "1. GBA BIOS (required)";
    help = "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
           "Advance). Setup packages do not ship a redistributable GBA BIOS.";
    picker_title = "Select GBA BIOS (gba_bios.bin)";
    empty = kNoneSelected;
  } else if (p.family == kFamilyPlayStation) {
    heading = "1. PlayStation BIOS (optional)";
    help = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    picker_title = "Select PlayStation BIOS (SCPH1001.BIN)";
    empty = "OpenBIOS";
  } else {
    heading = "1. BIOS";
    help = "Browse for a BIOS image required by this console.";
    picker_title = "Select BIOS file";
    empty = kNoneSelected;
  }
  ImGui::TextUnformatted(hux_text(heading));
  wrapped_in(kThemeLabel, hux_text(help));
  const char* path = m->settings.bios_path;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 6));
  // The tag follows the model's bios_ok check, not whether a path is set.
  status_tag(m->bios_ok);
  path_field(path, empty, 300);
  if (ImGui::Button(hux_text("Browse BIOS##setup"), ImVec2(120, 32))) hux_view_select_bios(m, hux_text(picker_title), 1);
  if (p.family == kFamilyPlayStation) {
    ImGui::SameLine();
    // Selecting "" clears the BIOS path; the button is enabled only while a path is set, since
    // OpenBIOS is already in use otherwise.
    if (button(hux_text("Use OpenBIOS##setup"), ImVec2(128, 32), has_text(path))) hux_model_select_bios(m, "");
    tooltip(hux_text(has_text(path) ? "Switch to bundled OpenBIOS (no rebuild)." : "OpenBIOS is already selected."));
  }
  ImGui::PopStyleVar();
  if (m->bios_message[0])
    wrapped_in(m->bios_message_is_error || !m->bios_message_ok || m->bios_needs_prepare ? kThemeWarning : kThemeLabel,
               m->bios_message);
  spacer(12);
}

// The extension of a path's file name after its last ".", lower-cased ("" without one).
std::string extension_of(const char* path) {
  // Only the file name is searched, so a dot in a folder name is ignored: "/a.b/track01.BIN" gives
  // ".bin", and "README" gives "".
  const char* name = file_name_of(path);
  const char* dot = std::strrchr(name, '.');
  std::string ext = dot ? dot : "";
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

bool content_needed(const LauncherModel* m, const ContentPlan& p) {
  // A size text of "--" counts as no usable content even when a path is selected; disc consoles
  // are also still needed when disc_state is 0 or 3.
  if (!m->content_selected || std::strcmp(m->content_size_text, "--") == 0) return true;
  return p.disc && (m->disc_state == 0 || m->disc_state == 3);
}

void game_file_step(LauncherModel* m, const LauncherTheme* t, const ContentPlan& p) {
  // Numbered 2 when a BIOS step is drawn as step 1, and 1 otherwise.
  const int number = m->bios_used ? 2 : 1;
  ImGui::TextUnformatted(printf_text("%d. %s %s", number, p.noun, hux_text("image")).c_str());
  switch (p.family) {
    case kFamilyPlayStation:
      wrapped_in(kThemeLabel,
                 printf_text(hux_text("NOTE: dunvexile games require a .cue + .bin dump of the disc, a .chd compressed "
                                 "dump, or an official re-release image (.car, e.g. from the Steam Special Edition). "
                                 "Note the number of tracks required by this project; multitrack discs are often "
                                 "Redump-formatted dumps. You can generate your own from the original disc with "
                                 "redumper (%s). You cannot convert a single-track .bin or .iso to multitrack."),
                        kRedumperUrl)
                     .c_str());
      hux_text_link_url(hux_text("Open redumper"), kRedumperUrl);
      break;
    case kFamilyGba: wrapped_in(kThemeLabel, hux_text("Select your verified Game Boy Advance ROM (.gba).")); break;
    case kFamilySnes: wrapped_in(kThemeLabel, hux_text("Select your Super Nintendo ROM (.sfc / .smc).")); break;
    default: wrapped_in(kThemeLabel, hux_text("Select your game ROM file.")); break;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12, 6));
  status_tag(!content_needed(m, p));
  // With plain_when_empty the "(none selected)" text keeps the normal colour instead of the dimmed
  // label colour.
  path_field(m->content_selected ? m->content_path : "", kNoneSelected, 360, true);
  if (ImGui::Button(printf_text(hux_text("Browse %s##setup"), p.noun).c_str(), ImVec2(128, 32))) {
    const std::string title = p.family == kFamilyPlayStation
                                  ? printf_text(hux_text("Select %s (.cue/.bin/.car/.chd)"), p.noun)
                                  : printf_text(hux_text("Select %s"), p.noun);
    pick_rom(m, title.c_str());
  }
  ImGui::PopStyleVar();
  // The disc verdict gets the full remaining width of the content region.
  if (p.disc) hux_view_disc_verdict(m, t, ImGui::GetContentRegionAvail().x);
  if (p.family == kFamilyPlayStation && m->content_selected && m->content_path[0]) {
    const std::string ext = extension_of(m->content_path);
    // Compared against the lower-cased extension, so ".BIN" and ".Img" also raise the warning.
    if (ext == ".bin" || ext == ".img")
      wrapped_in(kThemeWarning, printf_text(hux_text("You picked a track image (%s). Prefer the matching .cue in the same "
                                                "folder so multitrack discs are handled correctly."),
                                       ext.c_str())
                                    .c_str());
  }
}

void disc_step(LauncherModel* m, const LauncherTheme* t) {
  static const char* const kPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
  // Used instead of game_file_step when the game has two or more discs; the heading shows their
  // count.
  ImGui::TextUnformatted(printf_text(hux_text("%d. Disc images (%d)"), m->bios_used ? 2 : 1, m->disc_count).c_str());
  const std::string help =
      printf_text(hux_text("dunvexile games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                      "re-release image (.car, e.g. from the Steam Special Edition).\n\nA single-track .bin or .iso "
                      "cannot be converted to multitrack. Redump-style dumps are the usual source; you can make your "
                      "own from the original disc with redumper (%s).\n\nAlways point Generate at the .cue when one "
                      "exists."),
             kRedumperUrl);
  // The pattern count comes from the array size, six here, so adding a pattern needs no other
  // change.
  hux_view_disc_list(m, t, kPatterns, int(sizeof kPatterns / sizeof kPatterns[0]),
                     hux_text("Disc image (.cue .bin .img .iso .car .chd)"), help.c_str());
}

void generate_step(LauncherModel* m, const ContentPlan& p) {
  const int number = m->bios_used ? 3 : 2;
  const bool psx = p.family == kFamilyPlayStation;
  spacer(12);
  if (has_text(m->setup_step_label))
    ImGui::TextUnformatted(printf_text("%d. %s", number, m->setup_step_label).c_str());
  else
    ImGui::TextUnformatted(
        printf_text("%d. %s", number, hux_text(psx ? "Generate from disc" : "Convert raw dump (optional)")).c_str());
  if (has_text(m->setup_action_description))
    wrapped_in(kThemeLabel, m->setup_action_description);
  else
    wrapped_in(kThemeLabel,
               hux_text(psx ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                              "with the local SDK, then verifies digests against the game identity. Always point "
                              "Generate at the .cue when one exists."
                            : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                              "here. Output is written next to the game."));
  // The model's own label wins; otherwise a rebuild label is used when a rebuild is offered and
  // its callback exists, and then a family-based label.
  const char* label = has_text(m->setup_action_label)          ? m->setup_action_label
                      : m->rebuild_offered && m->rebuild_fn     ? hux_text("Generate & rebuild\xE2\x80\xA6")
                      : psx                                     ? hux_text("Prepare disc\xE2\x80\xA6")
                                                                : hux_text("Convert raw dump\xE2\x80\xA6");
  // The host's label is shown as it is: its own "##" would not change the id.
  const std::string id = std::string(label) + "###setup_generate";
  // Without a generate step, the button opens a picker whose completion starts preparing; with
  // one, it prepares the content already chosen.
  if (!m->setup_generate_step) {
    if (ImGui::Button(id.c_str(), ImVec2(240, 32))) pick_disc_to_prepare(m, p.family);
  } else {
    const bool chosen = m->content_selected && m->content_path[0] && std::strcmp(m->content_size_text, "--") != 0;
    const bool blocked = has_text(m->setup_blocked_text);
    const std::string why = blocked ? std::string(hux_text("A folder's name stops the build: see above"))
                                    : printf_text(hux_text("Select a verified %s first"), p.noun);
    // The button is enabled only when chosen content has a known size and no folder name blocks
    // the build; the tooltip gives whichever reason applies.
    if (button(id.c_str(), ImVec2(240, 32), chosen && !blocked, why.c_str())) hux_model_prepare_disc(m, m->content_path);
  }
  // Any job running after this step, whoever started it, closes the setup popup so the progress
  // modal replaces it this frame.
  if (m->job_running) ImGui::CloseCurrentPopup();
}

// Why "Continue to launcher" cannot be pressed, the first reason that holds; null for none.
const char* continue_blocker(const LauncherModel* m, const ContentPlan& p, std::string* buffer) {
  // The formatted reason is kept in the caller's buffer, so the returned pointer stays valid while
  // that string lives.
  if (!m->content_selected || !m->content_path[0]) return (*buffer = printf_text(hux_text("Select a %s first"), p.noun)).c_str();
  if (m->job_running) return hux_text("Wait for the current job to finish");
  const char* tracks = p.disc && m->netplay_available && !m->disc_netplay_ok
                           ? hux_text("Disc mount / track layout not accepted")
                           : nullptr;
  // Without a BIOS, only the disc-track reason can remain, and it is null when netplay is
  // unavailable or the disc was accepted.
  if (!m->bios_used) return tracks;
  if (m->bios_needs_prepare)
    return hux_text(hux_model_can_prepare_bios(m) ? "Prepare this BIOS first, or switch to OpenBIOS"
                                                  : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  // BIOS reasons are checked before the track reason, so the tooltip names the BIOS first when
  // both apply.
  if (!m->bios_ok) return hux_text("BIOS check required");
  return tracks;
}

void finish(LauncherModel* m) {
  // The popup closes only when the model accepts finishing; on refusal the setup stays open for
  // another try.
  if (hux_model_finish_setup(m)) ImGui::CloseCurrentPopup();
}

void content_actions(LauncherModel* m, const ContentPlan& p) {
  // Back is this step's way out that changes nothing: Escape takes it.
  const bool back = m->toolchain_managed;
  if (back) {
    if (hux_view_popup_cancel_button(hux_text("Back"), ImVec2(100, 34))) {
      // Clearing toolchain_step_done makes setup_modal draw the toolchain step next frame;
      // clearing toolchain_kept brings back any skipped update offer.
      m->toolchain_step_done = 0;
      m->toolchain_kept = 0;
      m->job_error[0] = m->job_status[0] = '\0';
    }
    ImGui::SameLine();
  }
  // When a BIOS needs a rebuild but the generate section is hidden, its button and the OpenBIOS
  // switch take the place of Continue.
  if (p.bios_rebuild && !p.generate_shown) {
    const char* blocker = hux_model_generate_blocker(m);
    const char* label = hux_model_can_prepare_bios(m) ? hux_model_prepare_bios_label(m) : hux_text("Generate & rebuild");
    // hux_model_generate_blocker's text both disables the button and serves as its tooltip, so one
    // null check covers both.
    if (button((std::string(label) + "###setup_bios_generate").c_str(), ImVec2(220, 34), !blocker, blocker)) {
      hux_model_setup_generate(m);
      if (m->job_running) ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(hux_text("Use OpenBIOS"), ImVec2(130, 34))) hux_model_select_bios(m, "");
    tooltip(hux_text("Play now with the bundled OpenBIOS (no rebuild)."));
    ImGui::SameLine();
  } else if (m->setup_build) {
    // Nothing to press: the setup ends once the rebuild has been asked for.
    if (hux_model_can_generate(m) && m->launch_result != kLaunchRebuild) finish(m);
  } else {
    std::string why;
    const char* blocker = continue_blocker(m, p, &why);
    const std::string label = p.ready_build ? (m->bios_used ? printf_text(hux_text("Confirm BIOS and %s"), p.noun)
                                                            : printf_text(hux_text("Confirm %s"), p.noun))
                                            : std::string(hux_text("Continue to launcher"));
    // Enabling depends on hux_model_can_generate alone; continue_blocker only supplies the
    // tooltip, so the two can disagree.
    if (button((label + "###setup_continue").c_str(), ImVec2(220, 34), hux_model_can_generate(m), blocker)) finish(m);
    ImGui::SameLine();
  }
  quit_button(m);
  // Without Back there is no way out that changes nothing, so the Escape note is shown instead.
  if (!back) escape_note();
}

void content_step(LauncherModel* m, const LauncherTheme* t) {
  ContentPlan p;
  p.family = hux_view_console_family(m->console_name);
  p.noun = media_noun(m);
  p.ready_build = hux_model_setup_uses_prepare(m);
  p.bios_rebuild = hux_model_setup_generate_offered(m);
  // A ready build never shows the generate section, even when prepare callbacks exist.
  p.generate_shown = !p.ready_build && (m->prepare_fn || m->prepare_progress_fn);
  p.disc = disc_console(m);
  content_intro(m, p);
  if (m->bios_used) bios_step(m, p);
  // One disc or a ROM uses the single-file step; two or more discs use the disc list.
  if (m->disc_count < 2) game_file_step(m, t, p);
  else disc_step(m, t);
  if (p.generate_shown) generate_step(m, p);
  if (m->job_running) return;  // the progress modal takes over this frame
  status_lines(m);
  spacer(14);
  content_actions(m, p);
}

void setup_modal(LauncherModel* m, const LauncherTheme* t) {
  const PickerBrowser* browser = hux_picker_browser();
  // The built-in browser replaces the step while open, and the popup widens for it.
  const bool browsing = browser->open && browser->inline_browser;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Reopened on any frame it is not open, so a popup closed by a step returns once the page draws
  // the setup again.
  if (!ImGui::IsPopupOpen(kSetupPopup)) ImGui::OpenPopup(kSetupPopup);
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // ImGuiCond_Always re-centres and resizes every frame; a height of 0 lets the popup fit its
  // content, within the constraints below.
  ImGui::SetNextWindowSize(ImVec2(browsing ? kSetupWidthBrowsing : kSetupWidth, 0), ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(kSetupMinWidth, 0),
                                      ImVec2(FLT_MAX, vp->Size.y * kSetupMaxHeightShare));
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  // No open flag is passed, so the popup has no close button and closes only through
  // CloseCurrentPopup or close_if_open.
  if (!ImGui::BeginPopupModal(kSetupPopup, nullptr, flags)) return;
  if (browsing) hux_view_builtin_picker(m, t, false);
  else if (m->toolchain_managed && !m->toolchain_step_done) toolchain_step(m);
  else content_step(m, t);
  ImGui::EndPopup();
}

}  // namespace

// ---- The page

void hux_page_first_run_setup(LauncherModel* m, const LauncherTheme* theme) {
  if (!m) return;
  // Without a window of its own around it, the frame loop called: a job runs.
  const bool alone = m->job_running;
  // The override replaces the whole id stack, so both popups hash to the same ids whether the main
  // window or the frame loop calls this page.
  ImGui::PushOverrideID(ImHashStr(kScope));
  // Polling before anything is drawn lets a job's result decide this frame which modal appears.
  if (m->job_running || (m->setup_jobs_available && m->setup_active)) hux_job_poll(m);
  // Read after the poll, so a job that just finished hands back to the setup on the same frame.
  const bool setup = m->setup_jobs_available && m->setup_active && !m->job_running;
  // A popup left open but undrawn would still count as open, so whichever modal is not drawn this
  // frame is closed.
  if (!m->job_running) close_if_open(kProgressPopup);
  if (!setup) close_if_open(kSetupPopup);
  if (alone) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Drawn only when the frame loop calls alone, where no main window lies behind the modal.
    hux_view_backdrop(vp->Pos, vp->Size);
  }
  if (setup) setup_modal(m, theme);
  // Checked after the setup modal, so a job started by a button this frame already shows its
  // progress.
  if (m->job_running) hux_view_setup_progress(m, theme);
  ImGui::PopID();
}

void hux_view_setup_progress(LauncherModel* m, const LauncherTheme*) {
  // Safe to call at any time: it draws nothing unless a job is running.
  if (!m || !m->job_running) return;
  if (!ImGui::IsPopupOpen(kProgressPopup)) ImGui::OpenPopup(kProgressPopup);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(kProgressWidth, 0), ImGuiCond_Always);
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  if (!ImGui::BeginPopupModal(kProgressPopup, nullptr, flags)) return;
  // The heading falls back from the job's title to the setup action's label, then to "Setup".
  const char* heading = has_text(m->job_title)            ? m->job_title
                        : has_text(m->setup_action_label) ? m->setup_action_label
                                                          : hux_text("Setup");
  text_in(kThemeAccent, heading);
  wrapped_in(kThemeLabel,
             printf_text(hux_text("Please wait \xE2\x80\x94 %s is working. Do not close this window."), title_of(m)).c_str());
  // No Cancel: a setup job is stopped only as the launcher ends (its window
  // closed); the page goes on from the job's result.
  wrapped_in(kThemeLabel, hux_text("Escape does not stop it: what comes next needs its result."));
  spacer(14);

  // The status keeps two lines' room whatever it says, so the modal does
  // not jump while the job's texts change.
  const char* status = m->job_status[0] ? m->job_status : hux_text("Working\xE2\x80\xA6");
  const float width = ImGui::GetContentRegionAvail().x;
  const float top = ImGui::GetCursorPosY();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Reserves two text lines plus the gap between them, so a status that wraps to one or two lines
  // leaves the bar in place.
  const float two_lines = 2 * ImGui::GetTextLineHeight() + style.ItemSpacing.y;
  wrapped_in(hux_view_status_is_warning(status) ? kThemeWarning : kThemeAccent,
             hux_view_status_fit(status, width, 2).c_str(), width);
  // The cursor is set past the reserved room: with a line height of 16 and a spacing of 4 it ends
  // at top + 36 + 4, whatever the status drew.
  ImGui::SetCursorPosY(top + two_lines + style.ItemSpacing.y);

  spacer(8);
  // A negative job_progress means no known fraction, so the spinner value drives the bar instead.
  hux_view_progress_bar(m->job_progress >= 0 ? m->job_progress : m->job_spinner, kProgressBarHeight);
  if (m->job_error[0]) {
    spacer(8);
    wrapped_in(kThemeWarning, m->job_error);
  }
  ImGui::EndPopup();
}

// ---- Helpers with no frame

int hux_view_console_family(const char* name) {
  // Matching is by substring on the upper-cased name, tried in order, so a name containing "gba"
  // returns kFamilyGba unless it also matches a kFamilyPlayStation word.
  if (!has_text(name)) return kFamilyOther;
  std::string upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  auto holds = [&](const char* part) { return upper.find(part) != std::string::npos; };
  if (holds("PLAYSTATION") || holds("PSX") || holds("PS1")) return kFamilyPlayStation;
  if (holds("GAME BOY ADVANCE") || holds("GBA")) return kFamilyGba;
  if (holds("SUPER NINTENDO") || holds("SNES")) return kFamilySnes;
  return kFamilyOther;
}

PickerCompletion hux_pick_done_toolchain_zip(LauncherModel* m) {
  return on_path([m](const char* path) {
    // A path that would not fit the model's buffer is rejected with an error and the previous zip
    // path is kept, so no shortened path is ever stored.
    if (std::strlen(path) >= sizeof m->toolchain_zip_path) {
      std::snprintf(m->job_error, sizeof m->job_error, "%s",
                    "The toolchain zip's path is too long; move the zip to a shorter path and select it again.");
      return;
    }
    std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
    m->job_error[0] = '\0';
  });
}

PickerCompletion hux_pick_done_prepare_disc(LauncherModel* m) {
  // Picking a disc starts preparing it at once; there is no separate confirm step.
  return on_path([m](const char* path) { hux_model_prepare_disc(m, path); });
}

std::string hux_view_status_fit(const char* text, float width, int max_lines) {
  const std::string t = text ? text : "";
  // The text fits when its byte length stays within kSetupStatusShown and it wraps to no more than
  // max_lines lines at `width`.
  auto fits = [&](const std::string& s) {
    return s.size() <= kSetupStatusShown && hux_view_wrap_lines(s.c_str(), width, nullptr, 0) <= max_lines;
  };
  if (fits(t)) return t;
  // The longest prefix (in whole characters) that fits with the ellipsis.
  auto with_ellipsis = [&](size_t length) {
    while (length > 0 && (static_cast<unsigned char>(t[length]) & 0xC0) == 0x80) --length;
    std::string s = t.substr(0, length);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.pop_back();
    return s + kEllipsis;
  };
  // Binary search on the prefix length; each mid lies below t.size(), so t[length] stays in range
  // inside with_ellipsis.
  size_t lo = 0, hi = t.size();  // with_ellipsis(lo) fits (or lo is 0); hi does not
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (fits(with_ellipsis(mid))) lo = mid;
    else hi = mid;
  }
  // When no prefix fits, lo stays 0 and the result is the ellipsis alone.
  return with_ellipsis(lo);
}

bool hux_view_status_is_warning(const char* text) {
  if (!text) return false;
  // A case-sensitive test: the text must start with "WARNING" or contain one of the two phrases as
  // written.
  return std::strncmp(text, "WARNING", 7) == 0 || std::strstr(text, "Do not close") || std::strstr(text, "DO NOT");
}

std::string hux_view_repo_label(const char* url) {
  std::string u = url ? url : "";
  const size_t scheme = u.find("://");
  std::string rest = scheme == std::string::npos ? u : u.substr(scheme + 3);
  // The query and fragment are dropped before the path is split, so they never become part of the
  // label.
  const size_t cut = rest.find_first_of("?#");
  if (cut != std::string::npos) rest.resize(cut);
  const size_t slash = rest.find('/');
  const std::string host = rest.substr(0, slash);
  std::string parts[2];
  int count = 0;
  size_t at = slash;
  while (at != std::string::npos && count < 2) {
    const size_t next = rest.find('/', at + 1);
    std::string part = rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    // Empty parts from doubled slashes are skipped and do not count toward the two.
    if (!part.empty()) parts[count++] = part;
    at = next;
  }
  if (count == 2) return parts[0] + "/" + parts[1];
  // With fewer than two path parts the host is shown, and the whole text when there is no host.
  return host.empty() ? u : host;
}
