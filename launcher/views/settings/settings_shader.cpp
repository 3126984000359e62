// The "Shader" row of the DISPLAY section: a GLSL preset for the OpenGL
// output, picked from the presets under "assets/shaders" beside the
// executable, from any .glsl or .glslp file through the file picker, or none.
//
// The preset list is kept between frames: it is read again when the combo
// opens, and otherwise only when the folder's modification time changes
// (looked at once a second). Which preset the stored path names is worked out
// once per stored path and list, from file identities taken at the scan.
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "launcher/launcher.h"
#include "launcher/model/theme.h"
#include "launcher/views/common/imgui_compat.h"
#include "launcher/views/settings/settings_sections.h"
#include "launcher/views/common/widgets.h"
#include "launcher/window/picker_browser.h"

namespace fs = std::filesystem;

namespace {

// Resolved beside the executable on first use of hux_view_shader_folder, not against the working
// folder.
constexpr const char kShaderFolder[] = "assets/shaders";
// Prefix of the stored text for the SUPER NINTENDO; stored_identities compares its first 15
// characters (sizeof less the terminator) and looks up the rest under the shader folder.
constexpr const char kStoredPrefix[] = "assets/shaders/";
constexpr double kFolderCheckSeconds = 1.0;
// Fixed widths of the three buttons; the combo gets whatever is left, never less than kComboMin.
constexpr float kComboMin = 120, kBrowseWidth = 78, kFolderWidth = 72, kClearWidth = 64;

// The folder's presence and modification time. A failed stat gives the default (absent, zeros), so
// a missing folder compares equal to itself and causes no rescan every second.
struct FolderStamp {
  bool present = false;
  int64_t seconds = 0, nanoseconds = 0;
  bool operator==(const FolderStamp& o) const {
    return present == o.present && seconds == o.seconds && nanoseconds == o.nanoseconds;
  }
};

// The one shared state of the row, kept in a function-local static. generation rises on every scan
// and every folder change, which invalidates the match memo below.
struct ShaderCache {
  bool folder_known = false;
  std::string folder;
  bool scanned = false;
  std::vector<HuxShaderPreset> presets;
  uint64_t generation = 0;  // counts scans
  FolderStamp stamp;
  double checked_at = -1e9;
  // Whether the combo was open last frame, so the list is read again only on the frame it opens,
  // not every frame it stays open.
  bool combo_open = false;
  // The preset the stored path names, for this list and this stored path.
  uint64_t match_generation = ~uint64_t(0);
  std::string match_for;
  int match = -1;
};

ShaderCache& cache() {
  static ShaderCache c;
  return c;
}

FolderStamp stamp_of(const std::string& folder) {
  FolderStamp s;
  struct stat st;
  // A stat failure or a path that is not a directory leaves present false.
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return s;
  s.present = true;
  s.seconds = int64_t(st.st_mtim.tv_sec);
  s.nanoseconds = int64_t(st.st_mtim.tv_nsec);
  return s;
}

bool identity_of(const char* path, uint64_t* device, uint64_t* inode) {
  struct stat st;
  // On failure the outputs are left as they were; callers keep zeros there, and stored_identities
  // reuses the slot.
  if (!path || !*path || ::stat(path, &st) != 0) return false;
  *device = uint64_t(st.st_dev);
  *inode = uint64_t(st.st_ino);
  return true;
}

// Tests only the first character of one path component.
bool hidden_name(const std::string& name) { return !name.empty() && (name[0] == '_' || name[0] == '.'); }

// The most places a stored path is looked for.
constexpr int kStoredPlaces = 3;

// The stored path's file identities: as it stands (from the working folder),
// taken from the executable's folder, and for "assets/shaders/..." under the
// shader folder itself (the same place unless the folder was pointed elsewhere).
int stored_identities(const char* stored, uint64_t devices[kStoredPlaces], uint64_t inodes[kStoredPlaces]) {
  // Up to three identities. For "assets/shaders/crt/a.glslp" the file is looked up from the
  // working folder, beside the executable, and as "<shader folder>/crt/a.glslp". Places that name
  // the same file simply repeat an identity.
  int n = 0;
  if (identity_of(stored, &devices[n], &inodes[n])) ++n;
  const std::string beside = hux_view_asset_path(stored);
  if (identity_of(beside.c_str(), &devices[n], &inodes[n])) ++n;
  if (std::strncmp(stored, kStoredPrefix, sizeof kStoredPrefix - 1) == 0) {
    const std::string under = hux_view_shader_folder() + "/" + (stored + sizeof kStoredPrefix - 1);
    if (identity_of(under.c_str(), &devices[n], &inodes[n])) ++n;
  }
  return n;
}

// The index of the preset the stored path names, or -1.
int matched_index(const char* stored) {
  ShaderCache& c = cache();
  if (!stored || !*stored) return -1;
  // Same list and same stored text as last time: no stat calls, so this is cheap every frame.
  if (c.match_generation == c.generation && c.match_for == stored) return c.match;
  c.match_generation = c.generation;
  c.match_for = stored;
  c.match = -1;
  uint64_t devices[kStoredPlaces], inodes[kStoredPlaces];
  const int n = stored_identities(stored, devices, inodes);
  // The first preset in sorted order wins. A preset whose identity was unknown at the scan (inode
  // 0) never matches.
  for (size_t i = 0; i < c.presets.size() && c.match < 0; ++i)
    for (int k = 0; k < n; ++k)
      if (c.presets[i].inode && c.presets[i].device == devices[k] && c.presets[i].inode == inodes[k]) c.match = int(i);
  return c.match;
}

void refresh_if_stale(double now) {
  ShaderCache& c = cache();
  // The first call scans unconditionally and starts the one-second clock.
  if (!c.scanned) {
    hux_view_shader_scan();
    c.checked_at = now;
    return;
  }
  if (now - c.checked_at < kFolderCheckSeconds) return;
  c.checked_at = now;
  // Adding, removing or renaming an entry directly in the folder changes its modification time;
  // changes deeper in subfolders may only show when the combo next opens.
  if (!(stamp_of(hux_view_shader_folder()) == c.stamp)) hux_view_shader_scan();
}

void store_preset(LauncherModel* m, const HuxShaderPreset& preset) {
  // Stores the text from hux_view_shader_stored_text rather than the path the walk found.
  hux_model_set_shader_path(m, hux_view_shader_stored_text(m, preset).c_str());
}

// Opens the shader folder, making it first so the player has somewhere to
// put presets.
void open_folder() {
  const std::string& folder = hux_view_shader_folder();
  std::error_code ec;
  // The error_code overloads do not throw; a folder that already exists is not an error.
  fs::create_directories(folder, ec);
  hux_open_folder(fs::absolute(folder, ec).string().c_str());
}

}  // namespace

const std::string& hux_view_shader_folder(void) {
  ShaderCache& c = cache();
  if (!c.folder_known) {
    // Worked out once and kept until hux_view_shader_set_folder.
    c.folder = hux_view_asset_path(kShaderFolder);
    c.folder_known = true;
  }
  return c.folder;
}

void hux_view_shader_set_folder(const char* folder) {
  ShaderCache& c = cache();
  // Null or empty goes back to the default on the next hux_view_shader_folder call. Dropping the
  // list and clearing scanned makes the next refresh scan; the generation bump drops the match
  // memo.
  c.folder_known = folder && *folder;
  c.folder = c.folder_known ? folder : "";
  c.scanned = false;
  c.presets.clear();
  ++c.generation;
}

bool hux_view_shader_is_preset(const char* path) {
  if (!path) return false;
  // extension() includes the dot and is compared lowercased, so "A.GLSLP" counts and "a.glslp.bak"
  // does not.
  const std::string ext = hux_str_lower(fs::path(path).extension().string());
  return ext == ".glsl" || ext == ".glslp";
}

bool hux_view_shader_hidden(const char* relative_path) {
  if (!relative_path) return false;
  std::string part;
  // Splits on both '/' and '\\' and tests each component at its end, so "crt/_old/x.glsl" is
  // hidden through "_old"; empty components are not.
  for (const char* p = relative_path;; ++p) {
    if (*p == '/' || *p == '\\' || !*p) {
      if (hidden_name(part)) return true;
      part.clear();
      if (!*p) return false;
    } else {
      part += *p;
    }
  }
}

std::string hux_view_shader_display_name(const char* relative_path) {
  // "crt/zfast-crt.glslp" loses its extension, '/', '-' and '_' become spaces, and each word's
  // first ASCII letter is uppercased: "Crt Zfast Crt". Bytes of 0x80 and above are left as they
  // are.
  std::string text = fs::path(relative_path ? relative_path : "").replace_extension().generic_string();
  bool word_start = true;
  for (char& ch : text) {
    if (ch == '-' || ch == '_' || ch == '/') ch = ' ';
    const unsigned char u = static_cast<unsigned char>(ch);
    if (word_start && u < 0x80) ch = char(std::toupper(u));
    word_start = std::isspace(u) != 0;
  }
  return text;
}

bool hux_view_shader_matches(const HuxShaderPreset& preset, const char* stored) {
  if (!stored || !*stored) return false;
  uint64_t device = 0, inode = 0;
  // Unlike matched_index this takes the preset's identity now rather than from the scan, and keeps
  // no memo.
  if (!identity_of(preset.path.c_str(), &device, &inode)) return false;
  uint64_t devices[kStoredPlaces], inodes[kStoredPlaces];
  const int n = stored_identities(stored, devices, inodes);
  for (int k = 0; k < n; ++k)
    if (devices[k] == device && inodes[k] == inode) return true;
  return false;
}

void hux_view_shader_scan(void) {
  ShaderCache& c = cache();
  c.presets.clear();
  // Set before any early return, so a missing folder gives an empty list that is read again only
  // once its stamp changes.
  c.scanned = true;
  ++c.generation;
  const std::string& folder = hux_view_shader_folder();
  c.stamp = stamp_of(folder);
  if (!c.stamp.present) return;
  std::error_code ec;
  const fs::path root = fs::absolute(folder, ec).lexically_normal();
  if (ec) return;
  // The error_code forms do not throw; the walk stops at the first error and keeps what it had
  // found.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code entry_ec;
    if (entry.is_directory(entry_ec)) {
      // Nothing under a hidden folder is listed: no need to walk it.
      if (hidden_name(entry.path().filename().string())) it.disable_recursion_pending();
      continue;
    }
    if (!entry.is_regular_file(entry_ec) || entry_ec) continue;
    if (!hux_view_shader_is_preset(entry.path().c_str())) continue;
    const fs::path absolute = fs::absolute(entry.path(), entry_ec).lexically_normal();
    if (entry_ec) continue;
    const std::string relative = absolute.lexically_relative(root).generic_string();
    // Files whose own name starts with '_' or '.' are rejected here; hidden folders were already
    // skipped.
    if (relative.empty() || hux_view_shader_hidden(relative.c_str())) continue;
    HuxShaderPreset preset{hux_view_shader_display_name(relative.c_str()), entry.path().string()};
    // Identity stays 0 if stat fails, so that preset can never be matched.
    identity_of(preset.path.c_str(), &preset.device, &preset.inode);
    c.presets.push_back(std::move(preset));
  }
  // Byte order of the display names; equal names keep the order the walk met them in.
  std::stable_sort(c.presets.begin(), c.presets.end(),
                   [](const HuxShaderPreset& a, const HuxShaderPreset& b) { return a.name < b.name; });
}

const std::vector<HuxShaderPreset>& hux_view_shader_presets(void) { return cache().presets; }

std::string hux_view_shader_stored_text(const LauncherModel* m, const HuxShaderPreset& preset) {
  const bool snes = m && m->console_name && hux_str_equal_nocase(m->console_name, "SUPER NINTENDO");
  std::error_code ec;
  // Example: SUPER NINTENDO, folder "/g/assets/shaders", preset "/g/assets/shaders/crt/a.glslp"
  // gives "crt/a.glslp", stored as "assets/shaders/crt/a.glslp". For other consoles the result may
  // contain "..".
  const fs::path base = snes ? fs::path(hux_view_shader_folder()) : fs::current_path(ec);
  if (ec) return preset.path;
  const fs::path base_abs = fs::absolute(base, ec).lexically_normal();
  if (ec) return preset.path;
  const fs::path file_abs = fs::absolute(preset.path, ec).lexically_normal();
  if (ec) return preset.path;
  const std::string relative = file_abs.lexically_relative(base_abs).generic_string();
  // lexically_relative gives an empty path when no relative form exists; the walk's path is stored
  // instead.
  if (relative.empty()) return preset.path;
  return snes ? kStoredPrefix + relative : relative;
}

std::string hux_view_shader_preview(const char* stored) {
  if (!stored || !*stored) return "None";
  const int i = matched_index(stored);
  // The index is valid because matched_index was just worked out against the current list.
  return i >= 0 ? cache().presets[size_t(i)].name : "Custom";
}

void hux_view_shader(LauncherModel* m, const LauncherTheme* t, float label_column) {
  if (!m || !m->shader_offered) return;
  ShaderCache& c = cache();
  refresh_if_stale(ImGui::GetTime());
  // 8 units when there is no theme.
  const float small = t ? t->metrics[kThemeSpacingSmall] : 8.0f;
  hux_view_row_label("Shader", t, label_column);
  const char* stored = m->settings.shader_path;
  const std::string preview = hux_view_shader_preview(stored);
  const float width =
      std::max(kComboMin, ImGui::GetContentRegionAvail().x - kBrowseWidth - kFolderWidth - kClearWidth - 3 * small);
  ImGui::SetNextItemWidth(width);
  const bool open = ImGui::BeginCombo("##shader_preset", hux_text(preview.c_str()));
  if (!open) {
    c.combo_open = false;
    // The full stored path, which the preview text does not show.
    if (*stored) hux_view_delayed_tooltip(stored);
  } else {
    // The scan bumps generation, so matched_index below works out the match afresh.
    if (!c.combo_open) hux_view_shader_scan();  // the player looks at the list: read it fresh
    c.combo_open = true;
    if (ImGui::Selectable(hux_text("None"), !*stored)) hux_model_clear_shader(m);
    const int matched = matched_index(stored);
    int picked = -1;
    for (size_t i = 0; i < c.presets.size(); ++i) {
      // Indexed ids, with "###preset" fixing the id part, keep duplicate names from sharing an id.
      ImGui::PushID(int(i));
      char label[320];
      // Names too long for 320 bytes are cut by snprintf.
      std::snprintf(label, sizeof label, "%s###preset", c.presets[i].name.c_str());
      if (ImGui::Selectable(label, int(i) == matched)) picked = int(i);
      hux_view_delayed_tooltip(c.presets[i].path.c_str());
      ImGui::PopID();
    }
    // A stored path that is no listed preset shows as a selected, disabled "Custom".
    if (*stored && matched < 0) {
      ImGui::BeginDisabled();
      ImGui::Selectable(hux_text("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
    // The pick changes the stored text, which on the next frame misses the memo and is matched
    // again.
    if (picked >= 0) store_preset(m, c.presets[size_t(picked)]);
  }
  ImGui::SameLine(0, small);
  if (ImGui::Button(hux_text("Browse"), ImVec2(kBrowseWidth, kOptionButtonHeight))) {
    // On the shader chosen before, else in the shader folder.
    PickerRequest r;
    r.title = "Select GLSL shader";
    r.patterns = {"*.glsl", "*.glslp"};
    r.description = "GLSL shader (.glsl .glslp)";
    // Starts at the stored shader looked up beside the executable, else at the shader folder.
    r.start_path = stored && *stored ? hux_view_asset_path(stored) : hux_view_shader_folder();
    r.completion = [m](const char* path) {
      // A null path leaves the setting alone; a chosen path is stored as the picker gives it, not
      // through hux_view_shader_stored_text.
      if (path) hux_model_set_shader_path(m, path);
    };
    hux_view_pick(m, std::move(r));
  }
  ImGui::SameLine(0, small);
  if (ImGui::Button(hux_text("Folder"), ImVec2(kFolderWidth, kOptionButtonHeight))) open_folder();
  hux_view_delayed_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, small);
  // Clear is disabled while nothing is stored.
  ImGui::BeginDisabled(!*stored);
  if (ImGui::Button(hux_text("Clear"), ImVec2(kClearWidth, kOptionButtonHeight))) hux_model_clear_shader(m);
  ImGui::EndDisabled();
}
